// The DICOM image read: the pixel-data element found at the record's data
// offset and read into its pixels. Kept in a unit of its own, apart from the
// frame table's copy and free, so that a program may supply those alone.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/nema_input.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {
constexpr const char* kSource = "local_NEMA.cpp";

// The pixel-data element header of a plain little-endian file at `offset`,
// from one positioned read, when it needs none of the element reader's
// repairs: (7FE0,0010), an OB, OW or UN value (explicit VR) or a 4-byte
// length (implicit VR), an even length the file can hold. False sends the
// read through the element reader.
bool Plain_Pixel_Header(NEMA_File_Cursor* file, const Image_Header* ima, uint16_t* vr, int32_t* len) {
  const uint8_t mode = ima->NEMA_transfert;
  if ((mode & ~NEMA_EXPLICIT_VR) != 0 || ima->ima_offset < 0) return false;
  uint8_t b[12];
  const int64_t want = (mode & NEMA_EXPLICIT_VR) ? 12 : 8;
  if (NEMA_File_Read_At(file, ima->ima_offset, b, want) != want) return false;
  if (b[0] != 0xE0 || b[1] != 0x7F || b[2] != 0x10 || b[3] != 0x00) return false;
  uint32_t n;
  if (mode & NEMA_EXPLICIT_VR) {
    *vr = (uint16_t)((b[4] << 8) | b[5]);
    if (*vr != VR_OB && *vr != VR_OW && *vr != VR_UN) return false;
    n = (uint32_t)NEMA_Get_Int(0, b + 8);
  } else {
    if (b[4] == 'O' && b[5] == 'B') return false;
    *vr = 0;
    n = (uint32_t)NEMA_Get_Int(0, b + 4);
  }
  if (n >= 0x80000000u || (n & 1) || (int64_t)n >= ima->file_size) return false;
  *len = (int32_t)n;
  return true;
}
}  // namespace

int NEMA_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in NEMA_Read_Image()");
  if (!ima) return 0;
  Error_Fct(owner, KIND_TRACE3, "--> mode = %s %s", (ima->NEMA_transfert & 8) ? "EXPLICIT_VR" : "IMPLICIT_VR",
            (ima->NEMA_transfert & 1) ? "BIG_ENDIAN" : "LITTLE_ENDIAN");
  NEMA_File_Cursor* file = nullptr;
  NEMA_Handle h;
  int32_t pos = 0;
  if (ima->input_type == INPUT_FILE) {
    // The thread keeps the file open for the next record, with the bytes it
    // read last: the frames of a multi-frame file that lie together come in
    // with few reads.
    file = Conv_Kept_Cursor(ima->input ? ima->input : "");
    if (!file) {
      Conv_Report_Open_Failure(owner, kSource, __LINE__, ima->input ? ima->input : "", errno);
      return 0;
    }
    h = NEMA_Cursor_Handle(file);
  } else {
    h = NEMA_Memory_Handle(&pos, ima->file_size);
    if (ima->ima_offset < 0 || ima->ima_offset > ima->file_size) return 0;
    pos = ima->ima_offset;
  }
  const int kind = ima->input_type == INPUT_FILE ? 1 : 2;
  uint16_t g = 0, e = 0, vr = 0;
  int32_t len = 0;
  int result = 0;
  // The frames are read at their own offsets, so the plain header's position
  // need not be passed on.
  const bool plain = file && Plain_Pixel_Header(file, ima, &vr, &len);
  if (plain) {
    g = 0x7FE0;
    e = 0x0010;
  } else if (file && !NEMA_File_Seek(h, ima->ima_offset)) {
    Conv_Report_Seek_Failure(owner, kSource, __LINE__, ima->input, ima->ima_offset, errno);
    return 0;
  }
  if (plain ||
      NEMA_Get_Data_Element(owner, kind, h, ima->input, ima->NEMA_transfert, &g, &e, &vr, &len, ima->file_size)) {
    if (g != 0x7FE0) {
      Error_Fct(owner, KIND_TRACE1, "file:%s, line:%d", kSource, __LINE__);
      Error_Fct(owner, KIND_TRACE1, "Expecting Pixel data (group 0x7FE0) !");
    } else if (e == 0x0010 && (len == 0 || !ima->g2.storage)) {
      // An empty element, or one in which the header's walk found no frame.
      Error_Fct(owner, Error_Kind,
                MK_ERROR "No frame in the pixel data (7FE0,0010) of " MK_BLUE "%d" MK_BLACK " bytes!", len);
    } else {
      if (ima->g2.pix_photometric && strcmp(ima->g2.pix_photometric, "PALETTE COLOR") == 0) ima->g2.pix_plane = 1;
      if (NEMA_Read_7FE0(owner, kind, h, ima->input, ima->NEMA_transfert, g, e, vr, len, ima)) {
        Photometric_Convert(owner, ima);
        result = 1;
      }
    }
  }
  return result;
}

