/*
 * Releases the NEMA database and then the DICOM module's private data.
 */
#include "convert/core/version.h"
#include "dicom/dicom_module.h"
#include "dicom/nema_db.h"

void Convert_Library_Cleanup() {
  NEMA_db_Cleanup();
  DICOM_Module_Free_Private();
}
