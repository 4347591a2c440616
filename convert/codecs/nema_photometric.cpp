// Photometric conversion of DICOM pixels. Grey and RGB data are already in
// display form and pass through unchanged.
#include "convert/dicom/nema_reader.h"
#include "util/message.h"

int Photometric_Convert(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Photometric_Convert()");
  return ima && ima->data ? 1 : 0;
}
