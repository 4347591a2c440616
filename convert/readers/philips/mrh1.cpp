// MRH1 files: chunks of a 4-character key, a little-endian 32-bit length and
// the data, from byte 0 to the "EOF1" chunk. Only the "IMG1" chunk counts:
// 2048 unused bytes, then rows of 256 one-byte differences.
#include "convert/readers/philips/mrh1.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Philips_MRH1";
// The matrix is fixed at 256 x 256 whatever the file holds.
constexpr int kSide = 256;
// Bytes skipped at the start of the image chunk data before the first difference code.
constexpr int64_t kUnused = 2048;

// A chunk head: key and length. A length outside 0 .. the bytes left fails
// as a short read.
bool Read_Chunk_Head(HWND owner, Reader_Input& in, char key[4], int32_t* length) {
  // Lengths are little-endian. Checking them against the bytes left guards the Skip below, and the
  // input is closed on failure.
  if (!in.Read(key, 4, __LINE__) || !in.Read_I32(0, length, __LINE__)) return false;
  if (*length < 0 || *length > in.Remaining()) {
    Conv_Report_Read_Failure(owner, kSource, __LINE__, in.Name().c_str(), in.Remaining(), *length, 0);
    in.Close();
    return false;
  }
  return true;
}

}  // namespace

int Philips_MRH1_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Philips_MRH1_Read_Header()");
  ima->flags |= IMA_BYTE_ORDER_KNOWN | SLICE_ORG_BOT;
  ima->z = ima->t = 1;
  Image_Group_2& g2 = ima->g2;
  g2.pix_sign = 1;
  g2.pix_swap = 0;
  ima->g1.orient_mode = 0;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_size = 12;
  g2.pix_high_bit = 11;
  ima->g2.compression = 1;
  ima->x = ima->y = kSide;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Philips", "ima->g4.manufacturer", __LINE__, kSource)) return 0;

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  for (;;) {
    char key[4];
    int32_t length = 0;
    if (!Read_Chunk_Head(owner, in, key, &length)) return 0;
    // Back by the 8-byte head, so the image offset points at the "IMG1" key that
    // Philips_MRH1_Read_Image checks again.
    const int64_t at = in.Tell() - 8;
    if (!in.Skip(length, __LINE__)) return 0;
    Error_Fct(owner, KIND_TRACE3, "-->key:\"%4.4s\" length:%d", key, length);
    // With several image chunks, the last one wins.
    if (memcmp(key, "IMG1", 4) == 0) ima->ima_offset = static_cast<int32_t>(at);
    // Without an "EOF1" chunk, the loop runs until a head read fails, and the header read gives 0.
    if (memcmp(key, "EOF1", 4) == 0) break;
  }
  in.Close();
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "------ ------ ------ ------ ------");
  return 1;
}

// Each row starts again from 0. Bit 6 is copied into bit 7, making each byte a 7-bit signed
// difference of -64..63: bytes 0x05 and 0x7E (0xFE, so -2) give samples 5 and 3. Only the stored
// value is clamped to -1024..4096; the running sum is not. Samples past the end of the data keep
// the zero from calloc.
int Philips_MRH1_Unpack(HWND, Image_Header* ima, const uint8_t* data, int64_t length) {
  auto* px = reinterpret_cast<int16_t*>(ima->data);
  const int64_t columns = ima->x, rows = ima->y;
  int64_t pos = kUnused;
  int64_t sample = 0;
  for (int64_t row = 0; row < rows && pos < length; ++row) {
    int16_t v = 0;
    for (int64_t col = 0; col < columns && pos < length; ++col) {
      uint8_t b = data[pos++];
      if (b & 0x40) b |= 0x80;
      v = static_cast<int16_t>(v + static_cast<int8_t>(b));
      px[sample++] = v <= -1024 ? -1024 : v >= 4096 ? 4096 : v;
    }
  }
  return 1;
}

int Philips_MRH1_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Philips_MRH1_Read_Image()");
  const int64_t n = static_cast<int64_t>(ima->x) * ima->y;
  // Zeroed so unfilled samples are 0; an empty matrix still gets one 2-byte sample, so the pointer
  // is valid.
  auto* pixels = static_cast<uint8_t*>(calloc(static_cast<size_t>(n ? n : 1), 2));
  if (!pixels) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->data", n, 2);
    return 0;
  }
  free(ima->data);
  ima->data = pixels;

  Reader_Input in(owner, kSource);
  // The image offset points at the chunk head, so the key and length are read again here.
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return 0;
  char key[4];
  int32_t length = 0;
  if (!in.Read(key, 4, __LINE__)) return 0;
  if (memcmp(key, "IMG1", 4) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Invalid key:\"%4.4s\" (should be \"IMG1\")", key);
    return 0;
  }
  if (!in.Read_I32(0, &length, __LINE__)) return 0;
  uint8_t* data = in.Read_New(length, "data", __LINE__);
  if (!data) return 0;
  in.Close();
  Philips_MRH1_Unpack(owner, ima, data, length);
  free(data);
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  return 1;
}
