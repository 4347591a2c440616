// The frame table's copy and release, and element lists read from memory
// blocks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_complete.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {
// The frame table is built by the pixel-data parser; its messages name it.
constexpr const char* kSource = "NEMA_Parse_Group_7FE0.cpp";
}

Image_Header_List NEMA_Parse_List = nullptr;

// Returns a zeroed record (count 0, null arrays), or nullptr after a reported failure; a failed
// reserve frees the record, so the caller never owns a half-built one.
Storage_NEMA* NEMA_Storage_New(HWND owner, int32_t n) {
  auto* s = static_cast<Storage_NEMA*>(calloc(1, sizeof(Storage_NEMA)));
  if (!s) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g2.storage", 1, (int)sizeof(Storage_NEMA));
    return nullptr;
  }
  // With n of 0 or less, the three arrays stay null until a later reserve.
  if (n > 0 && !NEMA_Storage_Reserve(owner, s, n)) {
    free(s);
    return nullptr;
  }
  return s;
}

int NEMA_Storage_Reserve(HWND owner, Storage_NEMA* s, int32_t n) {
  // Never shrinks below the entries held and never reallocs zero bytes: count 5 and n 3 give room
  // for 5; count 0 and n 0 give 1.
  n = std::max({n, s->count, 1});
  const char* names[3] = {"storage->file_offset", "storage->image_offset", "storage->image_size"};
  int32_t** arrays[3] = {&s->file_offset, &s->image_offset, &s->image_size};
  for (int k = 0; k < 3; ++k) {
    auto* grown = static_cast<int32_t*>(realloc(*arrays[k], (size_t)n * sizeof(int32_t)));
    // An array already grown stays assigned and valid, and count is unchanged, so the record can
    // still be freed whole.
    if (!grown) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, names[k], n, 4);
      return 0;
    }
    // Only the new tail is zeroed, so held entries survive: count 2 and n 5 clear entries 2 to 4.
    // Reserve never changes count; its callers set it.
    memset(grown + s->count, 0, (size_t)(n - s->count) * sizeof(int32_t));
    *arrays[k] = grown;
  }
  return 1;
}

void NEMA_Storage_Free(Storage_NEMA* s) {
  if (!s) return;
  free(s->file_offset);
  free(s->image_offset);
  free(s->image_size);
  free(s);
}

void NEMA_Free_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NEMA_Free_Header()");
  // The storage pointer is cleared after freeing, so a second call on the same header does
  // nothing.
  if (!ima || !ima->g2.storage) return;
  NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima->g2.storage));
  ima->g2.storage = nullptr;
}

void* NEMA_Copy_Compression(HWND owner, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE4, "in NEMA_Copy_Compression()");
  if (!source || !source->g2.storage) return nullptr;
  const auto* from = static_cast<const Storage_NEMA*>(source->g2.storage);
  // The entries the source holds and no more: every writer of an entry
  // reserves its room first, and a copy sized by the record's images made
  // each of a file's records hold a table as long as the file's frames
  // (1,250 one-bit frames: 1,250 tables of 1,250 entries).
  const int32_t have = std::max(from->count, 0);
  // Asks for at least one entry so the copy's arrays are allocated even when the source holds
  // none.
  Storage_NEMA* to = NEMA_Storage_New(owner, std::max(have, 1));
  if (!to) return nullptr;
  if (have > 0) {
    memcpy(to->file_offset, from->file_offset, (size_t)have * 4);
    memcpy(to->image_offset, from->image_offset, (size_t)have * 4);
    memcpy(to->image_size, from->image_size, (size_t)have * 4);
  }
  // count is set only after the entries are copied, so it never exceeds what the arrays hold.
  to->count = have;
  to->first_bit = from->first_bit;
  to->cut_reported = from->cut_reported;
  return to;
}

// Builds an element list from a memory block; on a bad tag, a failed value read or a zero-length
// element past the block, it returns the list built so far.
DICOM_Attribute* NEMA_Read_Stream(Image_Header* ima, const uint8_t* block, int32_t length) {
  HWND owner = Error_Window;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute* list = nullptr;
  DICOM_Private_Creators creators;
  int32_t pos = 0;
  NEMA_Handle h = NEMA_Memory_Handle(&pos, length);
  bool fragments = false;
  // Stops once fewer than 4 bytes remain.
  while ((int64_t)pos + 4 <= length) {
    DICOM_Attribute el;
    memset(&el, 0, sizeof el);
    el.mode = ima->NEMA_transfert;
    el.flags = TAG_FROM_DICOM;
    el.pos = pos;
    uint16_t VR = 0;
    if (!NEMA_Get_Data_Element(owner, 2, h, block, el.mode, &el.group, &el.element, &VR, &el.length, length)) {
      Error_Fct(owner, KIND_TRACE3, "--> ****** NEMA_Get_Data_Element()==0 ******");
      Error_Fct(owner, Warning_Kind, MK_WARNING "Invalid tag at pos=" MK_BLUE " 0x%08X", (unsigned)el.pos);
      return list;
    }
    el.VR = VR;
    Error_Fct(owner, KIND_TRACE5, "(%04x,%04x) VR:%c%c length:%d pos:%d of %d", el.group, el.element,
              el.VR ? el.VR >> 8 : '0', el.VR ? el.VR & 0xFF : '0', el.length, el.pos, ima->file_size);
    el.offset = pos;
    if (!(el.group == 0 && el.element == 0) && el.length == 0 && el.offset > length) {
      Error_Fct(owner, KIND_TRACE3, "--> ****** end of file ******");
      return list;
    }
    NEMA_Element_Cut(owner, &el, length);
    NEMA_Element_Complete(owner, &el, creators, true);
    // fragments carries over between elements, so one element's answer can depend on those before
    // it.
    if (NEMA_Element_Has_Value(&el, &fragments)) {
      el.data = NEMA_Read_Buffer(owner, 2, h, block, el.mode, el.length);
      if (!el.data) {
        free(el.description);
        return list;
      }
      el.mode &= (uint8_t)~NEMA_SWAP_PAIRS;
    }
    if (DICOM_Attribute* added = DICOM_Attribute_Insert(owner, &root, &list, &el, 0)) creators.Note(added);
    // el's buffers are released after every insert, whether or not it succeeded.
    free(el.data);
    free(el.description);
  }
  Error_Fct(owner, KIND_TRACE3, "--> ****** end of stream ******");
  return list;
}
