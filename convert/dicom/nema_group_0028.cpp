// Image pixel module, functional groups of multi-frame data sets, and the
// frame table of the pixel-data element.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/hooks.h"
#include "convert/core/image_header.h"
#include "convert/core/readers.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"
#include "util/numbers.h"

namespace {

// Reads the image pixel module of group 0028 into the record that NEMA_Frame_Target picks, and
// walks the functional-group sequences of groups 0028 and 5200 with the parse walk. A per-frame
// sequence (5200,9230) turns the first record's frame count into one record per item. Each item
// gets a fresh image number, and the list grows one record at a time through the image-count cache
// Frame_Images. NEMA_Parse_List follows every list the walk returns, because growing or walking
// may hand back a different list. A null list ends the parse, either after an allocation failure
// or when an item finds no frame record.
constexpr const char* kSource0028 = "NEMA_Parse_Group_0028.cpp";

const char* const kPhotometrics[] = {"MONOCHROME1",     "MONOCHROME2",     "PALETTE COLOR", "RGB",     "HSV",
                                     "ARGB",            "CMYK",            "YBR_FULL_422",  "YBR_FULL", "YBR_PARTIAL_422",
                                     "YBR_PARTIAL_420", "YBR_ICT",         "YBR_RCT"};

// The list grown to `count` records, as Vald_Image_Header_Adjust_NbSlices
// does, its records' images summed by the caller. The header read removes
// every record's item marks once the walk is done, and nothing reads a new
// record's marks before: unless the trees are traced or dumped on the way,
// the copies are made without them, and share their descriptions with the
// first record.
int Add_Frame_Records(Image_Header_List* list, int count, int64_t slices) {
  // Tracing or dumping keeps the item marks on the copies, so the resize runs without the copy
  // scope below.
  if (Trace_Mode != 0 || Dump_Kind != 0) return Vald_Image_Header_Adjust_NbSlices_Known(list, count, slices);
  // Held across the resize, so the copies it makes are the ones the comment above describes.
  DICOM_Frame_Record_Copies copies;
  return Vald_Image_Header_Adjust_NbSlices_Known(list, count, slices);
}

int64_t Images(const Image_Header* ima) { return (int64_t)ima->z * ima->t; }

// The images of a per-frame list's records, kept as items add records, so
// that adding the record of item i does not walk the i records before it.
// An item's values go to its own record or to the first (the per-frame
// target rule); the records between them keep what they had when their own
// item was walked. A list grown or shrunk by anyone else is summed anew.
struct Frame_Images {
  int64_t middle = 0;   // records 1 .. last - 1
  size_t last = 0;      // the record of the item walked last
  // The list change count at the moment middle and last were last made to match the list. It
  // starts at all ones.
  uint64_t changes = ~uint64_t{0};

  // Recomputes only when the list changed elsewhere or its size is not last + 1. For example, with
  // 4 records the result is images(0) + images(1..2) + images(3). With 1 record it is images(0)
  // alone.
  int64_t Sum(Image_Header_List list, size_t count) {
    if (changes != Image_List_Changes() || last + 1 != count) {
      middle = count > 2 ? Image_List_Images(list, 1, count - 1) : 0;
      last = count - 1;
    }
    return Images(list[0]) + (last > 0 ? middle + Images(list[last]) : 0);
  }
  // The list after record `count` - 1 was added for the next item.
  void Added(Image_Header_List list, size_t count) {
    // The old last record moves into middle unless it is record 0, which Sum counts on its own.
    // For example, last = 2 and count = 4 give middle += images(list[2]) and last = 3.
    if (last > 0 && last + 1 < count) middle += Images(list[last]);
    last = count - 1;
    // Records the count after the resize, so the next Sum keeps the cache.
    changes = Image_List_Changes();
  }
};

// Walks every item of a sequence element with the parse walk.
Image_Header_List Walk_Items(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list,
                             bool per_frame) {
  DICOM_Attribute_Sequence_Start(owner, root, tag->group, tag->element, tag->flags, 0);
  int32_t n = 0;
  Frame_Images images;
  // A per-frame walk starts with one image in record 0: its frame count n is kept for the trace
  // message, and each item later gets a one-image record.
  if (per_frame) {
    n = list[0]->z;
    list[0]->z = 1;
    list[0]->t = 1;
    if (Image_Count_Hook) Image_Count_Hook(7 * n);
  }
  // The frame records share the elements they take from the first record.
  std::optional<Image_Frame_Trees> shared_trees;
  if (per_frame) shared_trees.emplace();
  // Stops at the first null item as well as at nb_item.
  for (int32_t i = 0; i < tag->nb_item && tag->item && tag->item[i]; ++i) {
    if (per_frame) {
      Image_Header_List grown = list;
      const size_t have = Image_List_Count(grown);
      if (have < (size_t)i + 1) {
        // The new record's images are the present total, so the resize adds a record and does not
        // redistribute the images.
        if (!Add_Frame_Records(&grown, i + 1, images.Sum(grown, have))) {
          // A failed resize may still have moved the list, so the global keeps the list as
          // returned.
          NEMA_Parse_List = grown;
          list = nullptr;
          break;
        }
        list = grown;
        NEMA_Parse_List = list;
        // The resize keeps the records when their images already add up to
        // the count (an item changed a record's frame count): no record for
        // this item.
        if (Image_List_Count(list) < (size_t)i + 1) {
          Error_Fct(owner, Error_Kind, MK_ERROR "Per-frame item %d has no frame record.", i + 1);
          list = nullptr;
          break;
        }
        images.Added(list, (size_t)i + 1);
      }
      // Each item gets the next image number, and all items share the current acquisition number.
      list[i]->g1.image_num = (uint32_t)++Multiframe_Image_Counter;
      list[i]->g1.acquisition_num = (uint32_t)Multiframe_Acquisition_Counter;
      // Record 0 already existed, so only later items are counted as created.
      if (i > 0) {
        Error_Fct(owner, KIND_TRACE1, "Creating frame %4d of %4d", i + 1, n);
        if (Image_Added_Hook) Image_Added_Hook(1);
      }
      if (Progress_Callback) Progress_Callback(1.0);
    }
    DICOM_Attribute_Item_Start(owner, root, 0);
    // The walk may grow or move the list, so only its result is kept. A null result ends the walk
    // and is passed on.
    Image_Header_List walked = DICOM_Attribute_Parse(owner, root, tag->item[i], list);
    DICOM_Attribute_Item_Stop(owner, root, 0);
    if (!walked) {
      list = nullptr;
      break;
    }
    list = walked;
    NEMA_Parse_List = list;
  }
  // The sequence is closed even after a failure.
  DICOM_Attribute_Sequence_Stop(owner, root, 0);
  return list;
}

// Warns when entries 0 and 2 of this colour's descriptor differ from the red descriptor. Entry 1
// is not compared.
void Palette_Check(HWND owner, DICOM_Attribute* tag, Image_Header* ima, int colour) {
  for (int k = 0; k < 3; k += 2) {
    if (ima->g2.palette_desc[colour][k] != ima->g2.palette_desc[0][k])
      Error_Fct(owner, Warning_Kind,
                MK_BOLD MK_YELLOW "WARNING:" MK_BLACK
                                  " (%04X,%04X) Palette Table Descriptor, element should be equal in all 3 colors " MK_BLUE
                                  "%d" MK_BLACK " /vs/ " MK_BLUE "%d",
                tag->group, tag->element, ima->g2.palette_desc[colour][k], ima->g2.palette_desc[0][k]);
  }
}

}  // namespace

Image_Header_List NEMA_Parse_0028(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_0028(%04x,%04x)", tag->group, tag->element);
  // Every element here is stored in the record chosen for the current frame item.
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  const uint16_t el = tag->element;
  // Chooses signed or unsigned reading for the pixel-value elements from a pixel representation
  // (0028,0103) already read. Before that element it reads as unsigned.
  const uint16_t by_sign = ima->g2.pix_sign ? VR_SS : VR_US;
  // These sequences are walked onto the same records. Their items make no new records.
  if (el == 0x9110 || el == 0x9132 || el == 0x9145) return Walk_Items(owner, root, tag, list, false);
  if (tag->length <= 0) return list;

  auto ints = [&](uint16_t vr = 0) { return NEMA_Read_Value_Int(owner, tag, vr); };
  auto floats = [&]() { return NEMA_Read_Value_Float(owner, tag, 0); };
  auto texts = [&]() { return NEMA_Read_Value_Str(owner, tag, 0); };
  int32_t* v = nullptr;
  float* f = nullptr;
  char** s = nullptr;
  switch (el) {
    case 0x0002: if ((v = ints())) { ima->g2.pix_plane = (uint8_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0004:
      if ((s = texts())) {
        NEMA_Set_Text(&ima->g2.pix_photometric, s[0]);
        const char* p = ima->g2.pix_photometric ? ima->g2.pix_photometric : "";
        bool known = false;
        // Each name is a prefix test, so text after a known name still counts as known. A missing
        // value is compared as an empty string and warned about.
        for (const char* name : kPhotometrics) known = known || strncmp(p, name, strlen(name)) == 0;
        if (!known)
          Error_Fct(owner, Warning_Kind,
                    MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Unrecognized Photometric Interpretation (0028,0004): " MK_BLUE
                                      "%s",
                    p);
      }
      break;
    case 0x0006: if ((v = ints())) { ima->g2.pix_config = (uint8_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0008:
      if ((v = ints())) {
        tag->flags |= TAG_USED;
        // Frame counts beyond what the record's 16-bit dimensions hold are capped.
        const int32_t n = std::clamp<int32_t>(v[0], 0, 0xFFFF);
        // The per-image vectors read before the count (a vector element out
        // of order) follow it, as every later reader of them expects.
        if ((int32_t)ima->z * ima->t != n) {
          // The frames go to z when no time spacing is known and to t otherwise. For example, z =
          // 1, t = 1 and n = 10 with an undefined t spacing give z = 10.
          const bool ok = ima->g1.spacing.t == UNDEFINED_VALUE
                              ? Image_Resize_Image_Vectors(owner, ima, (uint16_t)n, ima->t)
                              : Image_Resize_Image_Vectors(owner, ima, ima->z, (uint16_t)n);
          if (!ok) return nullptr;
        }
        if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
      }
      break;
    case 0x0010: if ((v = ints())) { ima->y = (uint16_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0011: if ((v = ints())) { ima->x = (uint16_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0030:
      if ((f = floats())) {
        ima->g1.spacing.y = f[0];
        // A single value, or a zero second value, gives square pixels. The element is then marked
        // deleted, not used.
        if (tag->vm > 1 && f[1] != 0) {
          ima->g1.spacing.x = f[1];
          tag->flags |= TAG_USED;
        } else {
          ima->g1.spacing.x = f[0];
          tag->flags |= TAG_DELETED;
        }
      }
      break;
    case 0x0034:
      if ((f = floats())) {
        // Two values give ratio f0/f1, so 4\3 gives 1.333. One nonzero value gives its reciprocal.
        // Zero divisors leave the ratio unchanged.
        if (tag->vm > 1 && f[1] != 0)
          ima->g4.aspect_ratio = f[0] / f[1];
        else if (tag->vm == 1 && f[0] != 0)
          ima->g4.aspect_ratio = 1.0f / f[0];
        tag->flags |= TAG_USED;
      }
      break;
    case 0x0060:
      if ((s = texts())) {
        const char* c = s[0];
        tag->flags |= 0xA0;
        // Each test compares the given number of characters. "IMP" with length 4 includes its
        // terminator, so only the exact value "IMP" matches it.
        if (strncmp(c, "NONE", 4) == 0) {
        } else if (strncmp(c, "DEF", 3) == 0) {
          ima->g2.compression = 1;
          ima->format = 24;
          Error_Fct(owner, Warning_Kind, "\t" MK_BOLD MK_YELLOW "\t WARNING:" MK_BLACK " (%04X,%04X) -> \x22" "Defined\x22 NEMA compression",
                    tag->group, tag->element);
        } else if (strncmp(c, "CONT", 4) == 0) {
          ima->format = 24;
          Error_Fct(owner, Warning_Kind, "\t" MK_BOLD MK_YELLOW "\t WARNING:" MK_BLACK " (%04X,%04X) -> \x22" "Contained\x22 NEMA compression",
                    tag->group, tag->element);
        } else if (strncmp(c, "IMP", 4) == 0) {
          ima->format = 24;
          Error_Fct(owner, Warning_Kind, "\t" MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " (%04X,%04X) -> \x22" "Implied\x22 NEMA compression",
                    tag->group, tag->element);
        } else if (strncmp(c, "PROP", 4) == 0) {
          ima->format = 24;
          Error_Fct(owner, Warning_Kind, "\t" MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " (%04X,%04X) -> \x22Propriatery\x22 NEMA compression",
                    tag->group, tag->element);
        } else if (strncmp(c, "10", 2) == 0) {
          ima->g2.compression = 27;
        }
      }
      break;
    case 0x0100: if ((v = ints())) { ima->g2.pix_store = (uint16_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0101: if ((v = ints())) { ima->g2.pix_size = (uint16_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0102: if ((v = ints())) { ima->g2.pix_high_bit = (uint8_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0103: if ((v = ints())) { ima->g2.pix_sign = (uint8_t)v[0]; tag->flags |= TAG_USED; } break;
    case 0x0106: if ((v = ints(by_sign))) { ima->g2.smallest_value = v[0]; tag->flags |= TAG_USED; } break;
    case 0x0107: if ((v = ints(by_sign))) { ima->g2.largest_value = v[0]; tag->flags |= TAG_USED; } break;
    case 0x0108: if ((v = ints(by_sign))) { ima->g2.series_min = v[0]; tag->flags |= TAG_USED; } break;
    case 0x0109: if ((v = ints(by_sign))) { ima->g2.series_max = v[0]; tag->flags |= TAG_USED; } break;
    case 0x0120: if ((v = ints(by_sign))) { ima->g2.pix_fill = v[0]; tag->flags |= TAG_USED; } break;
    case 0x0800:
      if ((s = texts())) {
        if (strcmp(s[0], "LEMPEL_ZIV") == 0) ima->format = 61;
        tag->flags |= TAG_USED;
      }
      break;
    case 0x1050: if ((f = floats())) { ima->g2.window_center = Int32_Cut(f[0]); tag->flags |= TAG_USED; } break;
    case 0x1051: if ((f = floats())) { ima->g2.window_width = Int32_Cut(f[0]); tag->flags |= TAG_USED; } break;
    case 0x1052: if ((f = floats())) { ima->g2.pix_offset = f[0]; tag->flags |= TAG_USED; } break;
    // A zero slope is read as 1, so scaling never zeroes every pixel.
    case 0x1053: if ((f = floats())) { ima->g2.pix_scale = f[0] == 0 ? 1 : f[0]; tag->flags |= TAG_USED; } break;
    case 0x1101: case 0x1102: case 0x1103:
      if ((v = ints(by_sign))) {
        // 0 = red, 1 = green, 2 = blue. The same mapping holds for the tables below.
        const int colour = el - 0x1101;
        // Descriptor entries that the element does not give are set to zero.
        for (uint32_t k = 0; k < 3; ++k) ima->g2.palette_desc[colour][k] = k < tag->vm ? (uint16_t)v[k] : 0;
        // Grey and colour data may carry palette tables too: only a palette
        // image's pixels are palette indices.
        const char* p = ima->g2.pix_photometric;
        if (colour == 0 && p && strcmp(p, "PALETTE COLOR") == 0)
          ima->g2.pix_type = ima->g2.pix_store >= 1 && ima->g2.pix_store <= 8 ? 178 : 180;
        tag->flags |= TAG_USED;
        if (colour > 0) Palette_Check(owner, tag, ima, colour);
      }
      break;
    case 0x1201: case 0x1202: case 0x1203:
      if ((v = ints())) {
        const int colour = el - 0x1201;
        // A first descriptor entry of 0 means 65536 entries.
        const int32_t n = ima->g2.palette_desc[colour][0] ? ima->g2.palette_desc[colour][0] : 65536;
        const int32_t count = (int32_t)tag->vm;
        // The table must hold either one value per entry or one value per two entries. Any other
        // count leaves the earlier table in place.
        if (count != n && count != n / 2) {
          Error_Fct(owner, Warning_Kind,
                    MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " (%04X,%04X) Palette Table Data, expecting " MK_BLUE
                                      "%d" MK_BLACK " element but got " MK_BLUE "%d",
                    tag->group, tag->element, n, count);
          break;
        }
        // Zero-filled, so entries that no value reaches are 0.
        auto* table = static_cast<uint16_t*>(calloc((size_t)n, 2));
        if (!table) {
          Report_Alloc_Failure(owner, __LINE__, kSource0028, ALLOC_CALLOC, "ima->g2.palette_red", n, 2);
          // A failed allocation ends the parse with a null list.
          return nullptr;
        }
        // When the byte length equals the entry count, each 16-bit value holds two 8-bit entries,
        // low byte first. For example, n = 256 with 128 values gives 256 entries.
        if (tag->length == n) {
          for (int32_t k = 0; k < count && 2 * k + 1 < n; ++k) {
            table[2 * k] = (uint16_t)(v[k] & 0xFF);
            table[2 * k + 1] = (uint16_t)((v[k] >> 8) & 0xFF);
          }
        } else {
          for (int32_t k = 0; k < count && k < n; ++k) table[k] = (uint16_t)v[k];
        }
        uint16_t** slot = colour == 0 ? &ima->g2.palette_red : colour == 1 ? &ima->g2.palette_grn : &ima->g2.palette_blu;
        // Replaces any table from an earlier element of the same colour.
        free(*slot);
        *slot = table;
        tag->flags |= TAG_USED;
      }
      break;
    case 0x1221: case 0x1222: case 0x1223:
      if ((v = ints())) {
        const int colour = el - 0x1221;
        // The count is capped to fit the 16-bit size field.
        const uint32_t count = std::min<uint32_t>(tag->vm, 0xFFFF);
        // At least one entry is allocated, so a zero count still gives a table.
        auto* table = static_cast<uint16_t*>(calloc(count ? count : 1, 2));
        if (!table) {
          Report_Alloc_Failure(owner, __LINE__, kSource0028, ALLOC_CALLOC, "ima->g2.palette_seg_red", (int)count, 2);
          return nullptr;
        }
        for (uint32_t k = 0; k < count; ++k) table[k] = (uint16_t)v[k];
        uint16_t** slot = colour == 0 ? &ima->g2.palette_seg_red
                          : colour == 1 ? &ima->g2.palette_seg_grn
                                        : &ima->g2.palette_seg_blu;
        uint16_t* size = colour == 0 ? &ima->g2.palette_seg_red_size
                         : colour == 1 ? &ima->g2.palette_seg_grn_size
                                       : &ima->g2.palette_seg_blu_size;
        free(*slot);
        *slot = table;
        *size = (uint16_t)count;
        tag->flags |= TAG_USED;
      }
      break;
    case 0x2110:
      if ((s = texts())) {
        // Any nonzero integer sets the lossy flag, for example "01". "00" or text with no leading
        // number leaves the flag as it was.
        if (strtol(s[0], nullptr, 10) != 0) ima->g4.lossy_flag = 1;
        tag->flags |= TAG_USED;
      }
      break;
    case 0x2112: if ((f = floats())) { ima->g4.lossy_ratio = f[0]; tag->flags |= TAG_USED; } break;
    default: break;
  }
  return list;
}

Image_Header_List NEMA_Parse_5200(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_5200(%04x,%04x)", tag->group, tag->element);
  // A 5200 element without items changes nothing.
  if (!tag->item || tag->nb_item <= 0) return list;
  // Shared groups apply to the current records. The per-frame walk gives each item its own record.
  if (tag->element == 0x9229) return Walk_Items(owner, root, tag, list, false);
  if (tag->element == 0x9230) return Walk_Items(owner, root, tag, list, true);
  return list;
}
