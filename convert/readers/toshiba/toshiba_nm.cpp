// Toshiba NM containers: a run of blocks, each a 64-byte block header and an
// ACR-NEMA 1.0 data set (big-endian, implicit VR), with the pixels of each
// block elsewhere in the container. Every block is handed to the DICOM file
// reader as a bounded memory stream; the records it makes are then pointed at
// the container (their input, their data set and their pixels).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/toshiba/toshiba.h"
#include "dicom/dicom_attribute.h"
#include "dicom/nema_input.h"
#include "dicom/value_source.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Toshiba_NM";
constexpr int64_t kBlockHeader = 64;
constexpr int64_t kUnit = 1024;

struct Block {
  int64_t start;   // of its 64-byte header in the container
  int64_t length;  // header included
  int32_t pixels;  // offset of its pixel data in the container
  std::unique_ptr<uint8_t, decltype(&free)> bytes{nullptr, &free};  // the whole block
};

void Problem(HWND owner) { Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Problem reading Hitachi NM header"); }

// Reads the block headers and checks every block against the container;
// false after a reported failure.
bool Scan_Blocks(HWND owner, Reader_Input& in, std::vector<Block>* blocks) {
  uint8_t h[kBlockHeader];
  int64_t start = in.Tell();
  if (!in.Read(h, kBlockHeader, __LINE__)) return false;
  const int nb_head = Swab_Get_UShort(1, h + 2);
  int nb_used = Swab_Get_UShort(1, h + 26);
  int64_t length = int64_t{Swab_Get_UShort(1, h + 4)} * kUnit;
  int64_t pixels = int64_t{Swab_Get_UShort(1, h + 6)} * kUnit;
  Error_Fct(owner, KIND_TRACE1, "nb_head = %d", nb_head);
  Error_Fct(owner, KIND_TRACE1, "nb_used = %d", nb_used);
  Error_Fct(owner, KIND_TRACE1, "head_lengt = %d", static_cast<int>(length));
  Error_Fct(owner, KIND_TRACE1, "offset[0]  = %d", static_cast<int>(pixels));
  // The first block holds the first data set: it cannot be empty.
  if (length == 0) {
    Problem(owner);
    return false;
  }
  for (int i = 0;;) {
    if (length > 0) {
      if (i >= TOSHIBA_NM_MAX_BLOCKS) {
        Problem(owner);
        return false;
      }
      // The rest of the block must lie in the container (checked before
      // anything is allocated).
      uint8_t* rest = in.Read_New(length - kBlockHeader, "NEMA_header", __LINE__, kBlockHeader);
      if (!rest) return false;
      Block b{start, length, static_cast<int32_t>(pixels)};
      b.bytes.reset(rest);
      memmove(rest + kBlockHeader, rest, static_cast<size_t>(length - kBlockHeader));
      memcpy(rest, h, kBlockHeader);
      blocks->push_back(std::move(b));
      ++i;
    } else {
      --nb_used;  // an empty block takes no index
    }
    if (i >= nb_used) break;
    start = in.Tell();
    if (!in.Read(h, kBlockHeader, __LINE__)) return false;
    length = int64_t{Swab_Get_UShort(1, h + 4)} * kUnit;
    pixels = int64_t{Swab_Get_UShort(1, h + 6)} * kUnit;
    Error_Fct(owner, KIND_TRACE1, "Read: **********offset[%d]=%d, lenght=%d", i, static_cast<int>(pixels),
              static_cast<int>(length));
  }
  return true;
}

// Values the DICOM reader left in the block stay readable after the block's
// buffer is gone: they are bound to the container at their place there.
void Rebind_Level(DICOM_Attribute* first, int64_t shift, std::unordered_set<DICOM_Attribute*>* seen) {
  for (DICOM_Attribute* t = first; t; t = t->next) {
    if (!seen->insert(t).second) continue;
    if (!t->data && t->length > 0) t->offset = static_cast<int32_t>(t->offset + shift);
    for (int32_t k = 0; k < t->nb_item && t->item; ++k) Rebind_Level(t->item[k], shift, seen);
  }
}

// Points the records that a block gave at the container; false after a
// memory error (reported).
bool Take_Records(HWND owner, Image_Header_List list, const Block& b, const std::string& container,
                  int32_t container_size) {
  std::unordered_set<DICOM_Attribute*> seen;
  for (int k = 0; list[k]; ++k) {
    Image_Header* ima = list[k];
    if (ima->attribute_list && !seen.count(ima->attribute_list)) {
      Rebind_Level(ima->attribute_list, b.start, &seen);
      NEMA_Value_Source_Bind(ima->attribute_list, NEMA_INPUT_FILE, container.c_str(), container_size);
    }
    ima->ima_offset = b.pixels;
    char* path = strdup(container.c_str());
    char* data = strdup(container.c_str());
    if (!path || !data) {
      free(path);
      free(data);
      Report_Strdup_Failure(owner, __LINE__, kSource, "ima_list[i]->file_data");
      return false;
    }
    // Stream records never own their input.
    ima->input_type = INPUT_FILE;
    ima->input = path;
    ima->file_size = container_size;
    ima->data_set_offset = static_cast<uint32_t>(b.start + kBlockHeader);
    free(ima->file_data);
    ima->file_data = data;
  }
  return true;
}

// Makes the block's data set readable by the DICOM reader from `bytes`.
void Point_At_Block(Image_Header* ima, uint8_t* bytes, const Block& b) {
  ima->input_type = INPUT_STREAM;
  ima->input = reinterpret_cast<char*>(bytes);
  ima->file_size = static_cast<int32_t>(b.length);
  ima->data_set_offset = static_cast<uint32_t>(kBlockHeader);
  ima->NEMA_transfert = 0x01;
}

// The first record of a later block: a copy of the list's first record
// without its data set.
Image_Header_List New_Block_List(HWND owner, Image_Header* first) {
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  if (!list) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "head_list", 2, sizeof(Image_Header*));
    return nullptr;
  }
  list[0] = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!list[0]) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "head_list[0]", 1, sizeof(Image_Header));
    free(list);
    return nullptr;
  }
  if (!Vald_Image_Copy_Header(owner, list[0], first)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  if (list[0]->attribute_list && Image_Attributes_Own(owner, list[0])) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Delete(owner, &root, &list[0]->attribute_list, 0xFFFF, 0xFFFF);
  }
  free(list[0]->input);
  list[0]->input = nullptr;
  return list;
}

int Count(Image_Header_List list) {
  int n = 0;
  while (list[n]) ++n;
  return n;
}

// Appends the records of `add` to `joined` and releases the array of `add`;
// false after a memory error (reported; `add` released with its records).
bool Join(HWND owner, Image_Header_List* joined, Image_Header_List add) {
  const int was = Count(*joined);
  const int n = Count(add);
  Error_Fct(owner, KIND_TRACE1, "list: was %d add %d", was, n);
  auto grown = static_cast<Image_Header_List>(realloc(*joined, (was + n + 1) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "ima_list", was + n + 1, sizeof(Image_Header*));
    Vald_Image_Header_Free_List(owner, add);
    return false;
  }
  for (int k = 0; k < n; ++k) grown[was + k] = add[k];
  grown[was + n] = nullptr;
  free(add);
  *joined = grown;
  return true;
}

}  // namespace

Image_Header_List Toshiba_NM_Read_Header(HWND owner, Image_Header_List list) {
  Image_Header* ima = list[0];
  if (ima->input_type != INPUT_FILE) {
    Reader_Multipart_Warning(owner, &Toshiba_NM_Multipart_Done);
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  const std::string container = ima->input ? ima->input : "";
  Reader_Input in(owner, kSource);
  std::vector<Block> blocks;
  if (!in.Open(ima, __LINE__) || !Scan_Blocks(owner, in, &blocks)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  const auto container_size = static_cast<int32_t>(in.Size());
  in.Close();

  Image_Header_List joined = nullptr;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    Image_Header_List block_list = list;
    if (i > 0) {
      Error_Fct(owner, Dump_Kind, "*********************************************************************");
      Error_Fct(owner, Dump_Kind, "************** header: %d ********************************************", static_cast<int>(i));
      Error_Fct(owner, Dump_Kind, "*********************************************************************");
      block_list = New_Block_List(owner, joined[0]);
      if (!block_list) {
        Vald_Image_Header_Free_List(owner, joined);
        return nullptr;
      }
    }
    if (i == 0) {
      free(ima->input);
      ima->input = nullptr;
    }
    Point_At_Block(block_list[0], b.bytes.get(), b);
    Image_Header_List read = NEMA_Read_Header(owner, block_list);  // releases block_list on failure
    if (!read) {
      Problem(owner);
      if (joined) Vald_Image_Header_Free_List(owner, joined);
      return nullptr;
    }
    const bool taken = Take_Records(owner, read, b, container, container_size);
    b.bytes.reset();
    // The data set now read is the one in the container, as after a file.
    NEMA_Input_Type = NEMA_INPUT_FILE;
    NEMA_Input = taken ? read[0]->input : nullptr;
    NEMA_Input_Size = container_size;
    Error_Fct(owner, KIND_TRACE1, "**********offset[%d] = %d", static_cast<int>(i), b.pixels);
    if (!taken) {
      Vald_Image_Header_Free_List(owner, read);
      if (joined) Vald_Image_Header_Free_List(owner, joined);
      return nullptr;
    }
    if (i == 0) {
      joined = read;
    } else if (!Join(owner, &joined, read)) {
      Vald_Image_Header_Free_List(owner, joined);
      return nullptr;
    }
  }
  return joined;
}
