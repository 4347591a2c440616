// Toshiba PMTF information data: the 3-D and 4-D volumes of Toshiba
// ultrasound files, kept in an embedded data set (0029,xx90) whose private
// groups carry typed parameter records (2101), time data, volume slices and
// slice angles (4101).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/hooks.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/dicom_stool.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

// Source name used in this file's allocation-failure reports.
constexpr const char* kSourcePMTF = "NEMA_Private_Toshiba_PMTF";
// Rule printed above and below each dump banner.
constexpr const char kDashes[] = "-------------------------------------------------------------------------------";

// File position of the value of the last (0029,xx90) element.
int32_t PMTF_Base = 0;

// The title is a format that takes the group and element.
void Banner(HWND owner, const char* title, uint16_t group, uint16_t element) {
  Error_Fct(owner, Dump_Kind, "%s", kDashes);
  Error_Fct(owner, Dump_Kind, title, group, element);
  Error_Fct(owner, Dump_Kind, "%s", kDashes);
}

int Count(Image_Header_List list) { return (int)Image_List_Count(list); }

// Null until Make_Template has attached a list to the first record.
Image_Header* Template(Image_Header_List list) {
  return list[0]->reader_list ? list[0]->reader_list[0] : nullptr;
}

// The template list hung on the first record: one copy of it, set up as an
// 8-bit ultrasound volume.
bool Make_Template(HWND owner, Image_Header* first) {
  // Two slots; the second stays null and ends the list.
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  if (!list) {
    Report_Alloc_Failure(owner, __LINE__, kSourcePMTF, ALLOC_CALLOC, "ima->reader_list", 2, sizeof(Image_Header*));
    return false;
  }
  first->reader_list = list;
  auto* ima = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!ima) {
    Report_Alloc_Failure(owner, __LINE__, kSourcePMTF, ALLOC_CALLOC, "ima->reader_list[0]", 1, sizeof(Image_Header));
    return false;
  }
  list[0] = ima;
  // The template starts as a copy of the first record's header and is then cut down to a single
  // 1×1 image.
  if (!Vald_Image_Copy_Header(owner, ima, first)) return false;
  ima->x = ima->y = 1;
  if (!NEMA_Set_Images(owner, ima, 1, 1)) return false;
  ima->g1.spacing.z = 1.0f;
  NEMA_Volume_Bytes(ima);
  ima->ima_offset = 1;
  // Volumes made from the template go to the next series number.
  ima->g1.series_num += 1;
  ima->modality = MODALITY_US;
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = nullptr;
  ima->g1.orient_mode = 0x6548;
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  return true;
}

// ---- Item lists of group 4101 ---------------------------------------------------

struct PMTF_Item {
  int32_t pos;  // of the item's header within the value
  uint16_t group;
  uint16_t element;
  uint32_t size;
};

// The items of a value, up to the end marker (element E0DD), the end of the
// value, or an item that would pass the value's end.
std::vector<PMTF_Item> Items(const DICOM_Attribute* tag) {
  std::vector<PMTF_Item> items;
  if (!tag->data) return items;
  const int64_t length = tag->length;
  int64_t pos = 0;
  // Each item has an 8-byte header of group, element and a 32-bit size, read in the element's byte
  // order.
  while (pos + 8 <= length) {
    const uint8_t* p = tag->data + pos;
    PMTF_Item item{(int32_t)pos, NEMA_Get_UShort(tag->mode, p), NEMA_Get_UShort(tag->mode, p + 2),
                   (uint32_t)NEMA_Get_Int(tag->mode, p + 4)};
    // The end marker and any item that would pass the value's end are not listed; the scan stops
    // there.
    if (item.element == 0xE0DD || pos + 8 + (int64_t)item.size > length) break;
    items.push_back(item);
    pos += 8 + (int64_t)item.size;
  }
  return items;
}

// Prints only when dumping is on.
void List_Items(HWND owner, const DICOM_Attribute* tag, const std::vector<PMTF_Item>& items, const char* title) {
  if (!Dump_Kind) return;
  Banner(owner, title, tag->group, tag->element);
  // Items whose header lies at or after the value length minus the last item's size minus 16 are
  // listed. Together with the first two items, this shows the head and tail of a long list.
  const int64_t tail = items.empty() ? 0 : (int64_t)tag->length - ((int64_t)items.back().size + 16);
  for (size_t k = 0; k < items.size(); ++k) {
    if (k < 2 || items[k].pos >= tail)
      Error_Fct(owner, Dump_Kind, "(4101:0001) [%3d] %04x,%04x (size=%d)", (int)k, items[k].group, items[k].element,
                (int)items[k].size);
    else if (k == 2)
      Error_Fct(owner, Dump_Kind, "(4101:0001) [...] ....,....  ....");
  }
  Banner(owner, "-----                    Toshiba (%04x,%04x)  Stop                      ----- ", tag->group,
         tag->element);
}

// Element xx01 of group 4101.
void Time_Data(HWND owner, Image_Header_List list, const DICOM_Attribute* tag, const std::vector<PMTF_Item>& items) {
  // The template's orientation mode is set even when nothing is traced.
  if (Image_Header* t = Template(list)) t->g1.orient_mode = 0x544;
  if (Trace_Mode < 1) return;
  for (size_t k = 0; k < items.size(); ++k) {
    const uint8_t* p = tag->data + items[k].pos;
    if (k == 0) {
      // Item 0 holds pairs of 16-bit numbers, four bytes per entry, each traced in hex and
      // decimal.
      for (uint32_t i = 0; i + 4 <= items[0].size; i += 4) {
        const uint16_t a = NEMA_Get_UShort(tag->mode, p + 8 + i), b = NEMA_Get_UShort(tag->mode, p + 10 + i);
        Error_Fct(owner, KIND_TRACE1, "-> [%3d]  %04x, %04x = ( %3d, %6d )", (int)(i / 4), a, b, a, b);
      }
    } else if (items[k].size >= 16) {
      // Other items of at least 16 bytes show the first 16 data bytes after their header.
      Error_Fct(owner, KIND_TRACE1,
                "[%3d] %04x,%04x = %d (%02x %02x %02x %02x - %02x %02x %02x %02x  - %02x %02x %02x %02x  - %02x %02x "
                "%02x %02x",
                (int)k, items[k].group, items[k].element, (int)items[k].size, p[8], p[9], p[10], p[11], p[12], p[13],
                p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22], p[23]);
    }
  }
}

// Slices per volume (the template's z) and the volume count item 0 gives;
// false when there is nothing to place.
bool Volumes(HWND owner, Image_Header_List list, const DICOM_Attribute* tag, const std::vector<PMTF_Item>& items,
             int* z, int* n) {
  const Image_Header* t = Template(list);
  if (!t || items.empty()) return false;
  *z = t->z;
  if (*z == 0) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "(%04X,%04X) No slices per volume: the volumes are not read", tag->group,
              tag->element);
    return false;
  }
  *n = (int)((items[0].size / 4) / (uint32_t)*z);
  return true;
}

// Element xx03: one record per volume, each holding the input offset of every slice.
Image_Header_List Image_Data(HWND owner, Image_Header_List list, const DICOM_Attribute* tag,
                             const std::vector<PMTF_Item>& items) {
  int z = 0, n = 0;
  if (!Volumes(owner, list, tag, items, &z, &n)) return list;
  // Only a list with fewer records is grown, to the first record plus n volumes made from the
  // template.
  if (Count(list) < n + 1) {
    if (!NEMA_List_Records(owner, &list, 1, nullptr, kSourcePMTF) ||
        !NEMA_List_Records(owner, &list, n + 1, Template(list), kSourcePMTF))
      return nullptr;
    if (Image_Count_Hook) Image_Count_Hook(n * 6);
  }
  // Relies on the null entry that ends the list.
  for (int p = 1; list[p]; ++p) {
    Image_Header* ima = list[p];
    ima->g1.acquisition_num = (uint32_t)p;
    // At least z entries, so every slice of a volume has a slot even when the record's own z × t
    // is smaller.
    const size_t entries = std::max<size_t>((size_t)z, (size_t)ima->z * ima->t);
    // Any earlier offset vector is replaced.
    free(ima->ima_offset_vect);
    ima->ima_offset_vect = static_cast<int32_t*>(calloc(entries, sizeof(int32_t)));
    if (!ima->ima_offset_vect) {
      Report_Alloc_Failure(owner, __LINE__, kSourcePMTF, ALLOC_CALLOC, "ima->ima_offset_vect", (int64_t)entries, 4);
      return nullptr;
    }
  }
  // Items after item 0 are the slices, z per volume; items beyond n × z are ignored.
  for (size_t k = 1; k < items.size() && (int64_t)(k - 1) < (int64_t)n * z; ++k) {
    // Item k goes to record (k - 1) / z + 1 at slice (k - 1) % z: with z = 32, item 33 is slice 0
    // of record 2.
    Image_Header* ima = list[(k - 1) / (size_t)z + 1];
    // Skips the 8-byte item header and adds the element's offset and PMTF_Base to reach a position
    // in the input.
    const int64_t at = (int64_t)items[k].pos + tag->offset + PMTF_Base + 8;
    ima->ima_offset_vect[(k - 1) % (size_t)z] = (int32_t)at;
  }
  return list;
}

// Element xx04: slice angles. A volume's z axis is reversed when the angle decreases from its
// first slice to its last.
Image_Header_List Angles(HWND owner, Image_Header_List list, const DICOM_Attribute* tag,
                         const std::vector<PMTF_Item>& items) {
  int z = 0, n = 0;
  if (!Volumes(owner, list, tag, items, &z, &n)) return list;
  std::vector<int> start((size_t)n, 0), stop((size_t)n, 0);
  const uint8_t mode = tag->mode;
  // Signed 12-bit value in the low bits of a 16-bit word: 0x7FF stays 2047, while 0xFFE gives 4094
  // - 4096 = -2.
  auto twelve = [&](const uint8_t* p) {
    const int v = NEMA_Get_UShort(mode, p) & 0xFFF;
    return v & 0x800 ? v - 0x1000 : v;
  };
  for (size_t k = 1; k < items.size(); ++k) {
    if (items[k].size < 20) continue;  // shorter than the fields read below
    const uint8_t* p = tag->data + items[k].pos;
    // Only the angle at byte 20 of the item decides the direction; the other fields are just
    // traced.
    const int a = twelve(p + 20);
    Error_Fct(owner, KIND_TRACE2, "[%3d]  %d   %d %d   %d", (int)k, NEMA_Get_Short(mode, p + 18), a, twelve(p + 22),
              NEMA_Get_Int(mode, p + 24));
    const size_t volume = (k - 1) / (size_t)z, slice = (k - 1) % (size_t)z;
    if (volume >= (size_t)n) continue;
    // Keeps the angles of each volume's first and last slices.
    if (slice == 0) start[volume] = a;
    if (slice == (size_t)z - 1) stop[volume] = a;
  }
  // With one slice the first and last angles are the same, so no volume would be flipped.
  if (z < 2) return list;
  for (int p = 1; list[p] && p <= n; ++p)
    if (stop[(size_t)p - 1] < start[(size_t)p - 1]) {
      list[p]->g1.org.z = -list[p]->g1.org.z;
      list[p]->g1.spacing.z = -list[p]->g1.spacing.z;
    }
  return list;
}

// ---- Typed records of group 2101 ---------------------------------------------------

std::string Wide_Text(const uint8_t* p, size_t chars) {
  // Keeps the first byte of each two-byte character, so chars characters span 2 × chars bytes.
  std::string s;
  for (size_t i = 0; i < chars; ++i) s += (char)p[2 * i];
  return s;
}

// " first ten ... last ten" of an array of `count` values shown by `one`.
template <class Show>
std::string Array_Text(uint32_t n, uint32_t count, Show one) {
  std::string s;
  // n is the byte length. Up to 79 bytes show every value; above that, 4-byte values number at
  // least 20, so the first ten and last ten never overlap.
  if (n <= 79) {
    for (uint32_t i = 0; i < count; ++i) s += one(i);
    return s;
  }
  for (uint32_t i = 0; i < 10; ++i) s += one(i);
  s += " ...";
  for (uint32_t i = count - 10; i < count; ++i) s += one(i);
  return s;
}

// Output longer than the 64-byte buffer is cut.
std::string Format(const char* format, double v) {
  char b[64];
  snprintf(b, sizeof b, format, v);
  return b;
}

// Types are four characters padded with blanks. Values are read in byte order 0 whatever the
// element's mode, and types not listed print nothing.
void Dump_Record(HWND owner, const char* name, const std::string& type, const uint8_t* v, uint32_t n) {
  if (type == "FL  " && n >= 4) {
    Error_Fct(owner, Dump_Kind, "%8.8s = %.3f", name, Swab_Get_Float(0, v));
  } else if (type == "FD  " && n >= 8) {
    Error_Fct(owner, Dump_Kind, "%8.8s = %.3f", name, Swab_Get_Double(0, v));
  } else if ((type == "SL  " || type == "UL  ") && n >= 4) {
    Error_Fct(owner, Dump_Kind, "%8.8s = %d", name, Swab_Get_Int(0, v));
  } else if (type == "ST  ") {
    // ST shows at most 200 characters.
    Error_Fct(owner, Dump_Kind, "%8.8s = %s", name, Wide_Text(v, std::min<uint32_t>(n / 2, 200)).c_str());
  } else if (type == "LT  " && n >= 4) {
    // LT is shown as a hex word, not as text.
    Error_Fct(owner, Dump_Kind, "%8.8s = 0x%08x", name, (unsigned)Swab_Get_Int(0, v));
  } else if (type == "OBFL" || type == "OBSL" || type == "OBUL") {
    const uint32_t count = n / 4;
    const std::string values = Array_Text(n, count, [&](uint32_t i) {
      return type == "OBFL" ? Format(" %10.3f", Swab_Get_Float(0, v + 4 * i))
                            : Format(" %10.0f", (double)(type == "OBSL" ? (int64_t)Swab_Get_Int(0, v + 4 * i)
                                                                        : (int64_t)(uint32_t)Swab_Get_Int(0, v + 4 * i)));
    });
    Error_Fct(owner, Dump_Kind, "%8.8s[%d] = %s", name, (int)count, values.c_str());
  } else if (type == "OBUS") {
    // OBUS entries are 16 bytes each; the words at bytes 0, 2, 6, 8 and 10 are printed in a
    // date-and-time layout.
    const uint32_t count = n / 16;
    auto one = [&](uint32_t i) {
      const uint8_t* r = v + 16 * i;
      char b[64];
      snprintf(b, sizeof b, " %4d-%02d-%02d  %02d:%02d", Swab_Get_UShort(0, r), Swab_Get_UShort(0, r + 2),
               Swab_Get_UShort(0, r + 6), Swab_Get_UShort(0, r + 8), Swab_Get_UShort(0, r + 10));
      return std::string(b);
    };
    std::string values;
    // Above 79 bytes only the first and last three entries are shown.
    if (n <= 79) {
      for (uint32_t i = 0; i < count; ++i) values += one(i);
    } else {
      for (uint32_t i = 0; i < 3; ++i) values += one(i);
      values += " ...";
      for (uint32_t i = count - 3; i < count; ++i) values += one(i);
    }
    Error_Fct(owner, Dump_Kind, "%8.8s[%d] = %s", name, (int)count, values.c_str());
  }
}

// Records are matched by their eight-character name; values under four bytes are ignored.
void Apply_Record(HWND owner, Image_Header* ima, const std::string& name, const uint8_t* v, uint32_t n) {
  if (n < 4) return;
  // Both readings of the same four bytes are taken, and each name uses one of them.
  const int32_t d = Swab_Get_Int(0, v);
  const float f = Swab_Get_Float(0, v);
  Image_Group_1& g1 = ima->g1;
  if (name == "00010131") {
    // Minus half the value: 64 gives -32.
    g1.org.z = (float)(-d * 0.5);
  } else if (name == "00020001") {
    ima->y = (uint16_t)d;
  } else if (name == "00020002") {
    ima->x = (uint16_t)d;
  } else if (name == "00020003") {
    // When the z origin is already negative, the z spacing is derived from the span -2 × org.z and
    // d, so 00010131 must come first to take effect.
    NEMA_Set_Images(owner, ima, d, ima->t);
    if (g1.org.z < 0) NEMA_Spacing_Over(owner, &g1.spacing.z, g1.org.z * -2.0, d, "z");
  } else if (name == "00020005") {
    g1.us_radius = -f;
  } else if (name == "00020007") {
    g1.org.x = f;
  } else if (name == "00020008") {
    // Uses the width, so 00020002 must come first.
    NEMA_Spacing_Over(owner, &g1.spacing.x, f, ima->x, "x");
  } else if (name == "00020009") {
    g1.org.y = f;
  } else if (name == "0002000A") {
    NEMA_Spacing_Over(owner, &g1.spacing.y, f, ima->y, "y");
    g1.org.y += 90;
  } else if (name == "0002004B") {
    // Scales the x spacing set by 00020008.
    g1.spacing.x *= f;
  } else if (name == "00020100") {
    // Bytes per sample; the record holds at most 256 bits.
    if (d < 1 || d > 32) {
      Error_Fct(owner, Warning_Kind, MK_WARNING "Invalid bytes per sample (" MK_BLUE "%d" MK_BLACK ") ignored", d);
      return;
    }
    // E.g. 2 bytes give 16 stored bits and high bit 15.
    ima->g2.pix_store = ima->g2.pix_size = (uint16_t)(8 * d);
    ima->g2.pix_high_bit = (uint8_t)(8 * d - 1);
  } else if (name == "0002010B") {
    ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
    const int bytes = ima->g2.pix_store / 8;
    if (bytes == 0) {
      Error_Fct(owner, Warning_Kind, MK_WARNING "Row of " MK_BLUE "%d" MK_BLACK " bytes with no bytes per sample", d);
      return;
    }
    // Row bytes divided by bytes per sample: 1024 bytes of 2-byte samples give 512 columns, which
    // needs 00020100 to come first.
    ima->x = (uint16_t)(d / bytes);
  }
}

// A value of the element, read from the input when the header read left it
// there; `*loaded` then asks the caller to free it again.
const uint8_t* Value_Of(HWND owner, DICOM_Attribute* tag, bool* loaded) {
  // Null both when the load fails and when there is no value; callers tell these apart by the
  // element length.
  if (!NEMA_Value_Load(owner, tag, kSourcePMTF, loaded)) return nullptr;
  return tag->data;
}

// Frees only a value loaded here, not one the header read kept.
void Unload(DICOM_Attribute* tag, bool loaded) {
  if (!loaded) return;
  free(tag->data);
  tag->data = nullptr;
}

// From trace level 1 on, writes the raw value to a scratch file named after the group and element.
void Dump_File(const DICOM_Attribute* tag) {
  if (Trace_Mode < 1 || !tag->data) return;
  char name[32];
  snprintf(name, sizeof name, "%04x_%04x.dat", tag->group, tag->element);
  NEMA_Dump_Scratch(name, tag->data, (size_t)tag->length);
}

// (0029,xx90): the embedded data set parsed with the walk of the whole data set.
Image_Header_List Embedded_Data_Set(HWND owner, DICOM_Attribute* tag, Image_Header_List list) {
  Image_Header* first = list[0];
  // The template is made once, at the first embedded data set.
  if (!first->reader_list && !Make_Template(owner, first)) return nullptr;
  bool loaded = false;
  if (!Value_Of(owner, tag, &loaded)) {
    // An empty element is accepted and marked used; a failed load of a non-empty one ends the
    // parse.
    if (tag->length > 0) return nullptr;
    tag->flags |= TAG_USED;
    return list;
  }
  // Recorded before parsing so that Image_Data sees it for the 4101 elements inside.
  PMTF_Base = tag->offset;
  DICOM_Attribute* elements = NEMA_Read_Stream(first, tag->data, tag->length);
  if (Dump_Kind) {
    Error_Fct(owner, Dump_Kind, "\n\n\n");
    Banner(owner, "-----                    Toshiba (%04x,%04x)  Start                      ----- ", tag->group,
           tag->element);
    // The dump walks the elements with its own root.
    DICOM_Sequence_Root dump;
    DICOM_Attribute_Sequence_Reset(owner, &dump);
    DICOM_Attribute_Stool(owner, &dump, elements, Dump_Kind);
    Banner(owner, "-----                    Toshiba (%04x,%04x)  Stop                      ----- ", tag->group,
           tag->element);
  }
  // The embedded elements are parsed against the same record list with a fresh root; the root is
  // then reset and the parsed elements deleted.
  DICOM_Sequence_Root fresh;
  DICOM_Attribute_Sequence_Reset(owner, &fresh);
  Image_Header_List result = DICOM_Attribute_Parse(owner, &fresh, elements, list);
  DICOM_Attribute_Sequence_Reset(owner, &fresh);
  DICOM_Attribute_Delete(owner, &fresh, &elements, (uint16_t)0xFFFF, (uint16_t)0xFFFF);
  Unload(tag, loaded);
  tag->flags |= TAG_USED;
  return result;
}

// All items of the sequence are walked between one start and one stop, ending early when the list
// becomes null.
Image_Header_List Sequence_7015(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list) {
  if (!tag->item || tag->nb_item <= 0) return list;
  DICOM_Attribute_Sequence_Start(owner, root, tag->group, tag->element, 0, 0);
  for (int32_t i = 0; i < tag->nb_item && tag->item[i] && list; ++i) {
    if (Progress_Callback) Progress_Callback(0.1);
    list = NEMA_Walk_Item(owner, root, tag->item[i], list);
  }
  DICOM_Attribute_Sequence_Stop(owner, root, 0);
  return list;
}

}  // namespace

// Clears the base of the embedded data set.
void PMTF_Reset() { PMTF_Base = 0; }

// Called from Private_Parse_PMTF with the template as header, so the records shape the volumes
// made from it later.
void PMTF_Read_Typed_Records(HWND owner, Image_Header* ima, DICOM_Attribute* tag) {
  if (!tag->data) return;
  Banner(owner, "-----                    Toshiba (%04x,%04x)  Start                      ----- ", tag->group,
         tag->element);
  const int64_t length = tag->length;
  int64_t pos = 0;
  // A record whose value would pass the value's end ends the records.
  while (pos + 28 <= length) {
    const uint8_t* r = tag->data + pos;
    // Each record has a 28-byte header: an 8-character name in 16 bytes, a 4-character type at
    // byte 16 and the value size at byte 24; the value follows.
    const uint32_t n = (uint32_t)Swab_Get_Int(0, r + 24);
    if (pos + 28 + (int64_t)n > length) break;
    const std::string name = Wide_Text(r, 8);
    const std::string type = Wide_Text(r + 16, 4);
    // Records are dumped before being applied, so the dump shows every record whatever its effect.
    if (Dump_Kind) Dump_Record(owner, name.c_str(), type, r + 28, n);
    Apply_Record(owner, ima, name, r + 28, n);
    pos += 28 + (int64_t)n;
  }
  Banner(owner, "-----                    Toshiba (%04x,%04x)  Stop                      ----- ", tag->group,
         tag->element);
}

Image_Header_List Private_Parse_PMTF(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                     Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_PMTF(%04x,%04x)", tag->group, tag->element);
  // Only the low byte is compared, so any private block matches.
  const uint8_t low = tag->element & 0xFF;
  switch (tag->group) {
    case 0x0029:
      if (low == 0x89) {
        // The value is read but not kept.
        NEMA_Read_Value_Str(owner, tag, 0);
        tag->flags |= TAG_USED;
      } else if (low == 0x90) {
        return Embedded_Data_Set(owner, tag, list);
      }
      return list;
    case 0x2101:
    case 0x3101:
    case 0x4101: {
      bool loaded = false;
      // An empty element passes; a failed load of one with data ends the parse.
      if (!Value_Of(owner, tag, &loaded) && tag->length > 0) return nullptr;
      Dump_File(tag);
      tag->flags |= TAG_USED;
      // Group 3101 is only dumped and marked used.
      if (tag->group == 0x2101) {
        if (Image_Header* t = Template(list)) PMTF_Read_Typed_Records(owner, t, tag);
      } else if (tag->group == 0x4101 && tag->data && (low == 0x01 || low == 0x03 || low == 0x04)) {
        const std::vector<PMTF_Item> items = Items(tag);
        static const char* const kTitles[] = {
            "-----                    Toshiba (%04x,%04x)  Start  (time data)         ----- ",
            "-----                    Toshiba (%04x,%04x)  Start  (image data)        ----- ",
            "-----                    Toshiba (%04x,%04x)  Start  (angles)            ----- "};
        // Picks the banner for time data, image data or angles.
        List_Items(owner, tag, items, kTitles[low == 0x01 ? 0 : low == 0x03 ? 1 : 2]);
        if (low == 0x01) Time_Data(owner, list, tag, items);
        else if (low == 0x03) list = Image_Data(owner, list, tag, items);
        else list = Angles(owner, list, tag, items);
      }
      // Image_Data stores input offsets, not pointers into this buffer, so a value loaded here can
      // be freed once the items are used.
      Unload(tag, loaded);
      return list;
    }
    case 0x7015:
      // Sequences xx71 to xx73 are walked item by item; other 7015 elements pass untouched.
      if (low >= 0x71 && low <= 0x73) return Sequence_7015(owner, root, tag, list);
      return list;
    default: return list;
  }
}
