// Lunar bone-densitometry scan files: a 16-byte little-endian lead, an "a"
// record and a list of "b" records, each a code, a size and its data. The
// records are walked and traced; no image size is found in them.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "util/message.h"
#include "util/swab.h"

namespace {

constexpr const char* kSource = "local_Ge_Lunar";
constexpr int kLeadBytes = 16;
constexpr int kMaxBRecords = 40;

// One record at the input's position: its head, then its data, traced.
// `size` is the record's data size; false after a failure (reported).
bool Walk_Record(HWND owner, Reader_Input& in, char kind, uint16_t* size, bool stop_at_empty) {
  const int64_t at = in.Tell();
  uint8_t head[4];
  if (!in.Read(head, sizeof head, __LINE__)) return false;
  const uint16_t code = Swab_Get_UShort(0, head);
  *size = Swab_Get_UShort(0, head + 2);
  if (*size == 0 && stop_at_empty) return true;
  std::string data;
  if (*size) {
    std::unique_ptr<uint8_t, decltype(&free)> bytes(in.Read_New(*size, "buf_2", __LINE__), &free);
    if (!bytes) return false;
    const char* text = reinterpret_cast<const char*>(bytes.get());
    data.assign(text, strnlen(text, *size));
  }
  Error_Fct(owner, KIND_TRACE1, "[%04x] %c code: %04X, size: %d, data: %s", static_cast<unsigned>(at), kind, code,
            *size, data.c_str());
  return true;
}

}  // namespace

int GE_Lunar_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_Lunar_Read_Header()");
  ima->flags |= SLICE_ORG_BOT;
  ima->scan_type = SCAN_AXIAL;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->g1.orient_h.x = 1;
  ima->g1.orient_h.y = 0;
  ima->g1.orient_h.z = 0;
  ima->g1.orient_v.x = 0;
  ima->g1.orient_v.y = -1;
  ima->g1.orient_v.z = 0;

  Reader_Input in(owner, kSource);
  uint8_t lead[kLeadBytes];
  if (!in.Open(ima, __LINE__) || !in.Read(lead, kLeadBytes, __LINE__)) return 0;
  const uint16_t b_list = Swab_Get_UShort(0, lead + 2);
  const int8_t a_shift = static_cast<int8_t>(lead[12]);
  uint16_t size = 0;
  if (!in.Seek(static_cast<uint16_t>(14 + a_shift), __LINE__) || !Walk_Record(owner, in, 'a', &size, false))
    return 0;
  if (!in.Seek(static_cast<uint16_t>(b_list + 80), __LINE__)) return 0;
  for (int i = 0; i < kMaxBRecords; ++i) {
    if (!Walk_Record(owner, in, 'b', &size, true)) return 0;
    if (size == 0) break;
  }
  ima->ima_offset = static_cast<int32_t>(in.Tell());
  return ima->z;
}
