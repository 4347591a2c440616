/*
 * Scripted reader hooks are put into the reader table for as long as a Seam_Fakes object lives.
 * The constructor swaps in a TIFF probe, a record header reader for code 4 that runs
 * Fake_Record_Script, and a list header reader for a set of other codes. That list reader treats
 * each data set at offset 100 k as one 4 x 4 record and chains to the next until Fake_Data_Sets.
 * The globals are state that tests set before a load, and the destructor returns them to their
 * defaults.
 */
#include "seam_fakes.h"

#include <cstdlib>
#include <cstring>

#include "convert/core/header_copy.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"


namespace {
// Reads n bytes at offset into a zeroed 16-byte buffer, so n must stay within 16. It returns false
// on a failed seek or a short read.
bool Bytes_At(uint8_t kind, int handle, const char* input, int64_t size, int64_t offset, const char* text,
              int64_t n) {
  Conv_Input in;
  in.kind = kind;
  in.handle = handle;
  in.input = input;
  in.size = size;
  char buf[16] = {};
  if (Conv_Input_Seek(in, offset) != 0 || Conv_Input_Read(in, buf, n) != n) return false;
  return memcmp(buf, text, static_cast<size_t>(n)) == 0;
}

// Only byte 8 is checked: 'T' there gives 120, anything else 0.
int Fake_TIFF_Get_Format(HWND, uint8_t kind, int handle, const char* input, int64_t size) {
  return Bytes_At(kind, handle, input, size, 8, "T", 1) ? 120 : 0;
}

}  // namespace

// calloc leaves every field and every entry of the three frame arrays at zero, so only count needs
// setting.
Storage_NEMA* Fake_Storage_New(int32_t frames) {
  auto* s = static_cast<Storage_NEMA*>(calloc(1, sizeof(Storage_NEMA)));
  s->count = frames;
  s->file_offset = static_cast<int32_t*>(calloc(static_cast<size_t>(frames), sizeof(int32_t)));
  s->image_offset = static_cast<int32_t*>(calloc(static_cast<size_t>(frames), sizeof(int32_t)));
  s->image_size = static_cast<int32_t*>(calloc(static_cast<size_t>(frames), sizeof(int32_t)));
  return s;
}

std::function<int(Image_Header*)> Fake_Record_Script;
int Fake_Data_Sets = 1;
int Fake_Failing_Data_Set = -1;

namespace {
// With no script set, the read returns 0.
int Fake_Raw_Read_Header(HWND, Image_Header* ima) { return Fake_Record_Script ? Fake_Record_Script(ima) : 0; }

Image_Header_List Fake_NEMA_Read_Header(HWND owner, Image_Header_List list) {
  Image_Header* ima = list[0];
  // The data set number comes from its offset. For example, offset 200 gives k = 2, image number
  // 3, and a next offset of 300 only if Fake_Data_Sets is above 3, else 0 ends the chain.
  const int k = static_cast<int>(ima->data_set_offset / 100);
  if (k == Fake_Failing_Data_Set) {
    // On the failing data set the whole list is freed and null is returned.
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  ima->x = ima->y = 4;
  ima->g2.pix_store = 16;
  ima->g1.image_num = static_cast<uint32_t>(k + 1);
  ima->next_data_set_offset = k + 1 < Fake_Data_Sets ? static_cast<uint32_t>(100 * (k + 1)) : 0;
  return list;
}
}  // namespace

Seam_Fakes::Seam_Fakes() {
  probes_.probes().tiff = Fake_TIFF_Get_Format;
  rows_.push_back(std::make_unique<Reader_Row_Swap>(4));
  rows_.back()->row().header_kind = HEADER_RECORD;
  rows_.back()->row().record_header = Fake_Raw_Read_Header;
  for (int code : {21, 22, 23, 25, 29, 45, 46, 58, 60, 61, 101, 102}) {
    rows_.push_back(std::make_unique<Reader_Row_Swap>(code));
    rows_.back()->row().list_header = Fake_NEMA_Read_Header;
  }
}

Seam_Fakes::~Seam_Fakes() {
  // Restored in reverse order of the swaps.
  while (!rows_.empty()) rows_.pop_back();
  // Resetting the globals means the next test starts with no script, one data set and no failure.
  Fake_Record_Script = nullptr;
  Fake_Data_Sets = 1;
  Fake_Failing_Data_Set = -1;
}
