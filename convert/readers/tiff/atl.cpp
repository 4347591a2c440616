// ATL I ultrasound stills: a 512-byte header starting "ATLI", then one or
// more JPEG streams, of which the first is the picture. The stream is
// described here and decoded by the JPEG reader.
#include <cstdint>
#include <cstdlib>

#include "convert/codecs/jpeg_markers.h"
#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_ATL_Image";
constexpr int32_t kHeaderBytes = 512;

// Length of the first JPEG stream of `length` bytes that begin with its
// start marker: its markers are walked, so that markers inside its segments
// (an embedded thumbnail's) and its entropy-coded data are passed over; it
// ends behind its end marker, or where another stream starts, or with the
// data.
int32_t First_Stream_Length(const uint8_t* data, int32_t length) {
  int32_t at = 2;
  while (at < length) {
    const int marker = JPEG_Next_Marker(data, length, &at);
    if (marker == 0) break;
    if (marker == 0xFFD9) return at;
    if (marker == 0xFFD8) return at - 2;
    const bool bare = marker == 0xFF01 || (marker >= 0xFFD0 && marker <= 0xFFD7);
    if (!bare) at = JPEG_Skip_Segment(data, length, at);
  }
  return length;
}

// The record of the still: its JPEG stream after the fixed header.
bool Read_Still(HWND owner, Image_Header* ima) {
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_swap = 1;
  ima->modality = MODALITY_US;
  ima->g4.lossy_flag = 1;
  ima->g2.compression = 1;
  ima->ima_offset = kHeaderBytes;
  Error_Fct(owner, Dump_Kind, "------ ATL Image ------");

  // Two bytes at least behind the header: the start marker.
  if (ima->file_size < kHeaderBytes + 2) {
    Error_Fct(owner, Error_Kind, MK_ERROR "invalid JPEG stream!");
    return false;
  }
  const int32_t length = ima->file_size - kHeaderBytes;
  uint8_t* data = nullptr;
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Seek(kHeaderBytes, __LINE__)) return false;
    data = in.Read_New(length, "ima_in", __LINE__);
    if (!data) return false;
  }
  if (data[0] != 0xFF || data[1] != 0xD8) {
    free(data);
    Error_Fct(owner, Error_Kind, MK_ERROR "invalid JPEG stream!");
    return false;
  }
  const int32_t first = First_Stream_Length(data, length);
  ima->file_size = kHeaderBytes + first;
  ima->g2.compression = static_cast<uint16_t>(JPEG_Analyse_Header(data, first, ima) & 0xFF);
  free(data);
  if (ima->g2.compression < JPEG_STORE_LOSSLESS || ima->g2.compression > JPEG_STORE_COLOUR) {
    Error_Fct(owner, Error_Kind, MK_ERROR "unrecognized JPEG image");
    return false;
  }
  return true;
}

}  // namespace

Image_Header_List ATL_Image_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in ATL_Image_Read_Header()");
  if (Read_Still(owner, list[0])) return list;
  // A failing list reader releases the list it was given.
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

int ATL_Image_Read_Image(HWND owner, Image_Header* ima) { return JPEG_Read_Image(owner, ima); }
