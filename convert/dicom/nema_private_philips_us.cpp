// Philips US imaging elements (group 200D, creators "Philips US Imaging DD
// nnn"): the volume of a 3-D or 4-D file as a second record beside the
// file's own image.
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/header_read.h"
#include "convert/core/hooks.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/nema_value.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

// Builds a second image record for Philips 3D and 4D ultrasound files from group 200D private
// elements spread over several blocks. DD_017 and DD_040 bring the list up to two records. DD_040,
// DD_033 and DD_036 then fill in the second record's dimensions, pixel layout, voxel size, origin
// and data offset, while DD_033 and DD_045 pass some elements to the sequence walker. A
// file-scoped state carries the multi-volume flag, the data position and the frame count and
// stride from DD_017 and DD_033 to DD_036, which builds the per-slice offset table when it reads
// the origin. Philips_US_Reset clears that state; the remaining blocks are only traced.
constexpr const char* kSourcePhilipsUS = "NEMA_Private_Philips_US_Imaging";

// Kept from file to file: a file after a multi-volume file keeps the flag
// and the last data position.
struct Philips_US_State {
  // Set to 1 by DD_017 for a multi-volume type and cleared only by Philips_US_Reset.
  uint8_t multi_volume;
  // The value offset of (200D,xx0E), recorded by DD_033. While it is 0, DD_036 builds no offset
  // table.
  int32_t data_position;
  // Read from (200D,xx10) and (200D,xx11) respectively; both are zeroed at each (200D,xx0E).
  int32_t frame_count;
  int32_t frame_stride;
};
Philips_US_State State{};

void Trace_Entry(HWND owner, const char* number, const DICOM_Attribute* tag) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_Philips_US_Imaging_DD_%s(%04x,%04x)", number, tag->group,
            tag->element);
}

// The element's texts read as LO; none with a count other than `want`
// (warned) when `want` is not 0.
char** Texts(HWND owner, DICOM_Attribute* tag, uint32_t want) {
  char** v = NEMA_Read_Value_Str(owner, tag, VR_LO);
  if (!v) return nullptr;
  // If the multiplicity differs from the requested count, for example two values where three are
  // needed, the result is null and callers return the list unchanged.
  if (want && tag->vm != want) {
    Error_Fct(owner, Warning_Kind,
              MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " (%04X,%04X) Expecting 3 elements but got:%d", tag->group,
              tag->element, tag->vm);
    return nullptr;
  }
  return v;
}

// The i-th text of an element as a number; 0 past its last value.
double Number(char** v, const DICOM_Attribute* tag, uint32_t i) { return i < tag->vm ? strtod(v[i], nullptr) : 0; }

// Brings the list to two records and reports it.
bool Two_Records(HWND owner, Image_Header_List* list) {
  if (!NEMA_List_Records(owner, list, 2, nullptr, kSourcePhilipsUS)) return false;
  Error_Fct(owner, Report_Kind, "\t 3D dataset in Private Philips tags (k=%d)", 2);
  return true;
}

int Count(Image_Header_List list) { return (int)Image_List_Count(list); }

void Plain_Bytes(Image_Header* ima) {
  ima->g2.pix_size = 8;
  ima->g2.pix_sign = 0;
  ima->g2.pix_plane = 1;
  ima->g2.compression = 0;
}

// One file offset per slice of every frame of the multi-volume record.
bool Frame_Offsets(HWND owner, Image_Header* ima) {
  // A count outside 1 to 65535 only triggers a warning and returns success, leaving the record's
  // offsets as they were.
  if (State.frame_count < 1 || State.frame_count > 0xFFFF) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "Invalid frame count (" MK_BLUE "%d" MK_BLACK ")", State.frame_count);
    return true;
  }
  if (!NEMA_Set_Images(owner, ima, ima->z, State.frame_count)) return false;
  const size_t entries = (size_t)ima->z * ima->t;
  // An existing offset vector is reused as it is; a new one is allocated only when there is none.
  if (!ima->ima_offset_vect && !Image_Resize_Array(owner, (void**)&ima->ima_offset_vect, 0, entries, sizeof(int32_t),
                                                   kSourcePhilipsUS, "ima->ima_offset_vect"))
    return false;
  const int64_t slice = (int64_t)ima->x * ima->y;
  for (int64_t j = 0; j < ima->t; ++j)
    for (int64_t k = 0; k < ima->z; ++k) {
      // Each frame starts 36 bytes past the data position plus one stride per frame, and slices
      // within a frame are x*y bytes apart. With data position 1000, stride 500000 and 100 by 100
      // slices, frame 1 slice 2 lies at 1000+36+500000+20000 = 521036.
      const int64_t at = (int64_t)State.data_position + 36 + j * State.frame_stride + k * slice;
      // An offset beyond the 32-bit range reads past any input the record can hold.
      ima->ima_offset_vect[j * ima->z + k] = (int32_t)(at > INT32_MAX ? INT32_MAX : at < 0 ? 0 : at);
    }
  return true;
}

}  // namespace

void Philips_US_Reset() { State = Philips_US_State{}; }

Image_Header_List Private_Parse_Philips_US_Imaging_DD_017(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                          Image_Header_List list) {
  Trace_Entry(owner, "017", tag);
  if (tag->group != 0x200D || (tag->element & 0xFF) != 0x05) return list;
  char** v = Texts(owner, tag, 0);
  if (!v) return list;
  std::string text = v[0];
  // Trailing spaces are removed; a value made only of spaces becomes empty and matches neither
  // type.
  text.erase(text.find_last_not_of(' ') + 1);
  const bool single = text == "3D";
  // Only the first ten characters are compared, so any text beginning "3D_Multi_V" counts as
  // multi-volume.
  const bool multi = text.compare(0, 10, "3D_Multi_Volume", 10) == 0;
  if (!single && !multi) return list;
  if (multi) State.multi_volume = 1;
  if (!Two_Records(owner, &list)) return nullptr;
  tag->flags |= TAG_USED;
  return list;
}

Image_Header_List Private_Parse_Philips_US_Imaging_DD_040(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                          Image_Header_List list) {
  Trace_Entry(owner, "040", tag);
  if (tag->group != 0x200D || (tag->element & 0xFF) != 0x01) return list;
  char** v = Texts(owner, tag, 3);
  if (!v) return list;
  const long x = strtol(v[0], nullptr, 10), y = strtol(v[1], nullptr, 10), z = strtol(v[2], nullptr, 10);
  if (!Two_Records(owner, &list)) return nullptr;
  Image_Header* ima = list[1];
  // The series number is raised here, and again by DD_033's (200D,xx0B) and (200D,xx0E) when they
  // apply.
  ima->g1.series_num += 1;
  NEMA_Volume_Bytes(ima);
  ima->ima_offset = 0;
  ima->modality = MODALITY_US;
  ima->x = (uint16_t)x;
  ima->y = (uint16_t)y;
  if (!NEMA_Set_Images(owner, ima, z, ima->t)) return nullptr;
  if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
  tag->flags |= TAG_USED;
  return list;
}

Image_Header_List Private_Parse_Philips_US_Imaging_DD_033(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                          Image_Header_List list) {
  Trace_Entry(owner, "033", tag);
  // Elements are ignored until a second record exists, which DD_017 or DD_040 creates.
  if (tag->group != 0x200D || Count(list) < 2) return list;
  Image_Header* ima = list[1];
  switch (tag->element & 0xFF) {
    case 0x0B:
      ima->g1.series_num += 1;
      // This uses the tag's own position, whereas (200D,xx0E) below uses the offset of its value.
      ima->ima_offset = tag->pos;
      Plain_Bytes(ima);
      tag->flags |= TAG_USED;
      return list;
    case 0x0E:
      if (tag->length > 0) {
        State.data_position = tag->offset;
        ima->g1.series_num += 1;
        // Pixels start 36 bytes into the value. Count and stride are cleared so that only values
        // read after this element feed the offset table.
        ima->ima_offset = tag->offset + 36;
        State.frame_count = State.frame_stride = 0;
        Plain_Bytes(ima);
      }
      tag->flags |= TAG_USED;
      return list;
    case 0x10:
    case 0x11: {
      const int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) return list;
      if (v[0] != 0) ((tag->element & 0xFF) == 0x10 ? State.frame_count : State.frame_stride) = v[0];
      tag->flags |= TAG_USED;
      return list;
    }
    case 0x16:
    case 0x20: return NEMA_Walk_Sequence(owner, root, tag, list);
    default: return list;
  }
}

Image_Header_List Private_Parse_Philips_US_Imaging_DD_036(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                          Image_Header_List list) {
  Trace_Entry(owner, "036", tag);
  if (tag->group != 0x200D) return list;
  const uint8_t low = tag->element & 0xFF;
  if (low < 0x01 || low > 0x04) return list;
  Image_Header* ima = Count(list) >= 2 ? list[1] : list[0];
  // The dimension (xx01) and series (xx02) elements need exactly three values; size and origin
  // accept any number, and missing values read as 0.
  char** v = Texts(owner, tag, low <= 0x02 ? 3 : 0);
  if (!v) return list;
  switch (low) {
    case 0x01:
      ima->x = (uint16_t)strtol(v[0], nullptr, 10);
      ima->y = (uint16_t)strtol(v[1], nullptr, 10);
      if (!NEMA_Set_Images(owner, ima, strtol(v[2], nullptr, 10), ima->t)) return nullptr;
      if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
      break;
    case 0x02:
      // Turns the record into two series with two time points, keeping the slice count; the values
      // themselves are only checked for their count.
      ima->g1.nb_series = 2;
      if (!NEMA_Set_Images(owner, ima, ima->z, 2)) return nullptr;
      break;
    case 0x03:
      ima->g1.size.x = (float)Number(v, tag, 0);
      ima->g1.size.y = (float)Number(v, tag, 1);
      ima->g1.size.z = (float)Number(v, tag, 2);
      break;
    default:
      ima->g1.org.x = (float)Number(v, tag, 0);
      ima->g1.org.y = (float)Number(v, tag, 1);
      ima->g1.org.z = (float)Number(v, tag, 2);
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
      tag->flags |= TAG_USED;
      // Offsets are built only for a multi-volume type with a recorded data position. Because the
      // state outlives a file, both may come from an earlier file. A failure aborts the parse.
      if (State.multi_volume && State.data_position != 0 && !Frame_Offsets(owner, ima)) return nullptr;
      return list;
  }
  tag->flags |= TAG_USED;
  return list;
}

Image_Header_List Private_Parse_Philips_US_Imaging_DD_045(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                          Image_Header_List list) {
  Trace_Entry(owner, "045", tag);
  if (tag->group != 0x200D) return list;
  const uint8_t low = tag->element & 0xFF;
  if (low == 0xF1 || low == 0xF5) return NEMA_Walk_Sequence(owner, root, tag, list);
  // Only element F3 with a non-empty value goes further.
  if (low != 0xF3 || tag->length <= 0) return list;
  // The value is dumped for a person to study, whatever the trace level; it
  // is read only for that.
  bool loaded = false;
  if (!NEMA_Value_Load(owner, tag, kSourcePhilipsUS, &loaded)) return nullptr;
  NEMA_Dump_Scratch("DD_045.dat", tag->data, (size_t)tag->length);
  return list;
}

// Each handler generated by this macro traces its entry and returns the list unchanged.
#define TRACE_ONLY(n)                                                                                      \
  Image_Header_List Private_Parse_Philips_US_Imaging_DD_##n(HWND owner, DICOM_Sequence_Root*,              \
                                                            DICOM_Attribute* tag, Image_Header_List list) { \
    Trace_Entry(owner, #n, tag);                                                                           \
    return list;                                                                                           \
  }
TRACE_ONLY(039)
TRACE_ONLY(042)
TRACE_ONLY(043)
#undef TRACE_ONLY
