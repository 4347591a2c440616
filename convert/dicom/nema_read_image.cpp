// The DICOM image read: the pixel-data element found at the record's data
// offset and read into its pixels. Kept in a unit of its own, apart from the
// frame table's copy and free, so that a program may supply those alone.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "util/message.h"

namespace {
constexpr const char* kSource = "local_NEMA.cpp";
}

int NEMA_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in NEMA_Read_Image()");
  if (!ima) return 0;
  Error_Fct(owner, KIND_TRACE3, "--> mode = %s %s", (ima->NEMA_transfert & 8) ? "EXPLICIT_VR" : "IMPLICIT_VR",
            (ima->NEMA_transfert & 1) ? "BIG_ENDIAN" : "LITTLE_ENDIAN");
  int fd = -1;
  NEMA_Handle h;
  int32_t pos = 0;
  if (ima->input_type == INPUT_FILE) {
    fd = open(ima->input ? ima->input : "", O_RDONLY);
    if (fd < 0) {
      Conv_Report_Open_Failure(owner, kSource, __LINE__, ima->input ? ima->input : "", errno);
      return 0;
    }
    h = NEMA_File_Handle(fd);
    if (lseek(fd, ima->ima_offset, SEEK_SET) < 0) {
      Conv_Report_Seek_Failure(owner, kSource, __LINE__, ima->input, ima->ima_offset, errno);
      close(fd);
      return 0;
    }
  } else {
    h = NEMA_Memory_Handle(&pos, ima->file_size);
    if (ima->ima_offset < 0 || ima->ima_offset > ima->file_size) return 0;
    pos = ima->ima_offset;
  }
  const int kind = ima->input_type == INPUT_FILE ? 1 : 2;
  uint16_t g = 0, e = 0, vr = 0;
  int32_t len = 0;
  int result = 0;
  if (NEMA_Get_Data_Element(owner, kind, h, ima->input, ima->NEMA_transfert, &g, &e, &vr, &len, ima->file_size)) {
    if (g != 0x7FE0) {
      Error_Fct(owner, KIND_TRACE1, "file:%s, line:%d", kSource, __LINE__);
      Error_Fct(owner, KIND_TRACE1, "Expecting Pixel data (group 0x7FE0) !");
    } else {
      if (ima->g2.pix_photometric && strcmp(ima->g2.pix_photometric, "PALETTE COLOR") == 0) ima->g2.pix_plane = 1;
      if (NEMA_Read_7FE0(owner, kind, h, ima->input, ima->NEMA_transfert, g, e, vr, len, ima)) {
        Photometric_Convert(owner, ima);
        result = 1;
      }
    }
  }
  if (fd >= 0) close(fd);
  return result;
}

