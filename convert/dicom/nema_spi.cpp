// SPI data sets: the compressed pixels follow in groups 7F00 to 7FDF, with
// the Huffman code table of the compression in group 1000.
#include <cstdlib>

#include "convert/core/readers.h"
#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

// Reads compressed SPI pixel sets. Registration first checks that the tree has no standard
// pixel-data element, and only then adds parsers for groups 1000 and 7F00. The group 1000 parser
// builds a Storage_SPI table on the first record at the group header (0000), takes three Huffman
// parameters (0010), sizes the code table (0012) and fills it (0013); 0013 relies on the count set
// by 0012. The 7F00 parser marks the record compressed and takes the pixel offset from its group
// header. A null list return ends the walk as failed.
constexpr const char* kSourceSPI = "NEMA_Parse_Group_SPI.cpp";

const char kExpecting3[] = MK_WARNING MK_TAG " Expecting 3 values but got " MK_BLUE "%d";
const char kExpectingN[] = MK_WARNING MK_TAG " Expecting %d values but got " MK_BLUE "%d";

// Frees the code table, then the table itself; a null table is allowed.
void Free_Table(Storage_SPI* comp) {
  if (!comp) return;
  free(comp->Huffman);
  free(comp);
}

}  // namespace

Image_Header_List SIEMENS_Group_1000(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                     Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE1, "in SIEMENS_Group_1000(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  if (tag->element == 0x0000) {
    // A second group header starts the table afresh.
    if (ima->format == FORMAT_SPI_COMPRESSED) Free_Table(static_cast<Storage_SPI*>(ima->g2.storage));
    auto* comp = static_cast<Storage_SPI*>(calloc(1, sizeof(Storage_SPI)));
    if (!comp) {
      Report_Alloc_Failure(owner, __LINE__, kSourceSPI, ALLOC_CALLOC, "comp", 1, (int)sizeof(Storage_SPI));
      // The record is left with no storage and the null list fails the walk.
      ima->g2.storage = nullptr;
      return nullptr;
    }
    ima->g2.storage = comp;
    ima->format = FORMAT_SPI_COMPRESSED;
    return list;
  }
  // Elements met before a group header, or in a record never marked SPI compressed, are ignored.
  if (ima->format != FORMAT_SPI_COMPRESSED) return list;
  auto* comp = static_cast<Storage_SPI*>(ima->g2.storage);
  // A missing table or an empty element is skipped without failing the walk.
  if (!comp || tag->length <= 0) return list;

  switch (tag->element) {
    case 0x0010: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) break;
      // Anything but exactly three values fails the walk, after the warning.
      if (tag->vm != 3) {
        Error_Fct(owner, Warning_Kind, kExpecting3, tag->group, tag->element, (int)tag->vm);
        return nullptr;
      }
      for (int k = 0; k < 3; ++k) comp->Huffman_param[k] = (uint16_t)v[k];
      break;
    }
    case 0x0012: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v || tag->vm == 0) break;
      // The first value is the entry count, and each entry takes three 16-bit words. Count 5 takes
      // 15 words (30 bytes), and count 0 still gets one word.
      const uint16_t count = (uint16_t)v[0];
      auto* table = static_cast<uint16_t*>(calloc(count ? (size_t)count * 3 : 1, sizeof(uint16_t)));
      if (!table) {
        Report_Alloc_Failure(owner, __LINE__, kSourceSPI, ALLOC_CALLOC, "comp->Huffman", count, 6);
        return nullptr;
      }
      // The old table is replaced only once the new one exists.
      free(comp->Huffman);
      comp->Huffman = table;
      comp->nb_Huffman = count;
      break;
    }
    case 0x0013: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) break;
      // Element 0013 must hold exactly 3 x count values (15 for count 5) and needs a table from
      // 0012; otherwise the walk fails.
      const uint32_t expected = 3u * comp->nb_Huffman;
      if (tag->vm != expected || !comp->Huffman) {
        Error_Fct(owner, Warning_Kind, kExpectingN, tag->group, tag->element, (int)expected, (int)tag->vm);
        return nullptr;
      }
      for (uint32_t k = 0; k < expected; ++k) comp->Huffman[k] = (uint16_t)v[k];
      break;
    }
    default: break;
  }
  return list;
}

Image_Header_List SPI_Group_7F00(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE1, "in SPI_Group_7F00(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  // Only the 7F00 group header of a record already marked SPI compressed or Lempel-Ziv sets
  // compression 1 and the pixel offset to the element's position.
  if ((ima->format == FORMAT_SPI_COMPRESSED || ima->format == FORMAT_SPI_LEMPEL_ZIV) && tag->group == 0x7F00 &&
      tag->element == 0x0000) {
    ima->g2.compression = 1;
    ima->ima_offset = tag->pos;
  }
  return list;
}

void NEMA_Register_SPI(HWND owner, DICOM_Attribute* tree) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  // A tree that holds standard pixel data (7FE0,0010) is read the ordinary way and registers
  // nothing.
  if (DICOM_Attribute_Get(owner, &root, tree, 0x7FE0, 0x0010, 0)) return;
  DICOM_Attribute_Parse_Add_SPI(0x1000, SIEMENS_Group_1000);
  DICOM_Attribute_Parse_Add_SPI(0x7F00, SPI_Group_7F00);
}
