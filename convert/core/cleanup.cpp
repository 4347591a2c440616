#include "convert/core/version.h"
#include "dicom/nema_db.h"

void DICOM_Module_Free_Private();

// Stand-in while the DICOM library has no private-creator cache to empty;
// weak, so the library's own definition replaces it when it lands.
__attribute__((weak)) void DICOM_Module_Free_Private() {}

void Convert_Library_Cleanup() {
  NEMA_db_Cleanup();
  DICOM_Module_Free_Private();
}
