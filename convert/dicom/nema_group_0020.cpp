// Study, series, acquisition and image numbers, image position and
// orientation, patient orientation letters, temporal position, dimension
// index and image comments.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_add.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"

// Sets at most one negate flag when an axis code and the matching component of direction have the
// given signs. AXIS_RIGHT with direction.x = 0.9 sets IMA_NEGATE_X. Returns 1 if a flag was set;
// codes outside the six axes set nothing and return 0.
int Image_Axis_Flip_Test(Image_Header* ima, uint8_t code, const Vect& direction) {
  uint32_t bit = 0;
  if ((code == AXIS_RIGHT && direction.x > 0) || (code == AXIS_LEFT && direction.x < 0)) bit = IMA_NEGATE_X;
  else if ((code == AXIS_ANTERIOR && direction.y > 0) || (code == AXIS_POSTERIOR && direction.y < 0)) bit = IMA_NEGATE_Y;
  else if ((code == AXIS_FEET && direction.z > 0) || (code == AXIS_HEAD && direction.z < 0)) bit = IMA_NEGATE_Z;
  ima->flags |= bit;
  return bit ? 1 : 0;
}

namespace {

constexpr const char* kSource0020 = "NEMA_Parse_Group_0020";
// Slice-origin flags cleared whenever an explicit position is parsed.
constexpr uint32_t kSliceOrgBits = SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT | SLICE_ORG_BOT | SLICE_ORG_RIGHT;

// Whether the sequence opened at level `depth` is (group, element).
bool Sequence_At(HWND owner, DICOM_Sequence_Root* root, int depth, uint16_t group, uint16_t element) {
  // depth + 1 makes NEMA_Enclosed_By test the sequence opened at depth itself.
  return NEMA_Enclosed_By(owner, root, depth + 1, group, element);
}

uint8_t Letter_Code(char c) {
  switch (c) {
    case 'R': return AXIS_RIGHT;
    case 'L': return AXIS_LEFT;
    case 'A': return AXIS_ANTERIOR;
    case 'P': return AXIS_POSTERIOR;
    case 'F': return AXIS_FEET;
    case 'H': return AXIS_HEAD;
    // Any other letter gives 0, which neither sets an axis nor fills a high nibble.
    default: return 0;
  }
}

void Orientation_Letters(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  // The tag is marked deleted before any check, so it is deleted even when reading fails or the
  // count is wrong.
  tag->flags |= TAG_DELETED;
  char** s = NEMA_Read_Value_Str(owner, tag, 0);
  if (!s) return;
  if (tag->vm != 2) {
    Error_Fct(owner, Warning_Kind, MK_WARNING MK_TAG " Invalid Patient Orientation", tag->group, tag->element);
    return;
  }
  uint8_t* bytes[2] = {&ima->g1.axis_x_dir, &ima->g1.axis_y_dir};
  for (int k = 0; k < 2; ++k) {
    const char* v = s[k];
    // A recognised first letter sets the low nibble, and the second letter's code is ORed into the
    // high nibble. A single letter reads its terminator as the second character, which adds 0.
    if (const uint8_t first = Letter_Code(v[0])) *bytes[k] = first;
    if (v[0]) *bytes[k] |= (uint8_t)(Letter_Code(v[1]) << 4);
  }
  // Orientation counts as known only when both axes received a code.
  if (ima->g1.axis_x_dir && ima->g1.axis_y_dir) ima->flags |= IMA_ORIENTATION_KNOWN;
}

// Instance numbers of SPI and ACR-NEMA 1.0 files, which may carry letters.
void Letter_Number(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  char** s = NEMA_Read_Value_Str(owner, tag, VR_SH);
  if (!s) return;
  uint32_t n = 0;
  // Digits accumulate in base 10 and blanks, ':' and ';' are skipped. Characters at or above 'A'
  // add their offset from 'A', and others add their raw code: "12A" gives 1, 12, then 120.
  for (const char* c = s[0]; *c; ++c) {
    const unsigned char u = (unsigned char)*c;
    if (u >= '0' && u <= '9') n = n * 10 + (u - '0');
    else if (u == ' ' || u == ':' || u == ';') continue;
    else if (u >= 'A') n = n * 10 + (u - 'A');
    else n = n * 10 + u;
  }
  ima->g1.image_num = n;
  tag->flags |= TAG_DELETED;
}

// Adds the offset to every stored per-frame position; with no vector the length is 0 and nothing
// changes.
void Shift_Positions(Image_Header* ima, float x, float y, float z) {
  const uint32_t n = NEMA_Org_Vect_Length(ima);
  for (uint32_t i = 0; i < n; ++i) {
    ima->g1.org_vect[i].x += x;
    ima->g1.org_vect[i].y += y;
    ima->g1.org_vect[i].z += z;
  }
}

// (0020,0032). 0 after an allocation failure.
int Position(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header* ima, int depth) {
  float* f = NEMA_Read_Value_Float(owner, tag, 0);
  if (!f) return 1;
  // The slice-origin flags are cleared even when the value proves invalid.
  ima->flags &= ~kSliceOrgBits;
  if (tag->vm < 3) {
    Error_Fct(owner, Warning_Kind, MK_WARNING MK_TAG " Invalid image position", tag->group, tag->element);
    // A single value is taken as the table position.
    if (tag->vm == 1) {
      ima->g4.table_position = f[0];
      tag->flags |= TAG_USED | TAG_DELETED;
    }
    return 1;
  }
  const Vect p{f[0], f[1], f[2], 0};
  // At the top level, or outside (0020,9113), the value is the image origin, and every existing
  // per-frame position is shifted by it.
  if (depth == 0 || !Sequence_At(owner, root, depth - 1, 0x0020, 0x9113)) {
    ima->g1.org = p;
    Shift_Positions(ima, p.x, p.y, p.z);
  } else if (Sequence_At(owner, root, depth - 2, 0x5200, 0x9230) && depth >= 2) {
    ima->g1.org = p;
  } else {
    // Otherwise the enclosing item index k selects a slot of the position vector. k must stay
    // below 0xFFFF because z is resized through a 16-bit count.
    const int32_t k = DICOM_Attribute_Sequence_End(owner, root, depth - 1);
    if (k < 0) return 1;
    if (k >= 0xFFFF) return 1;
    // A larger z resizes every per-image vector with it.
    if (k + 1 > ima->z && !Image_Resize_Image_Vectors(owner, ima, (uint16_t)(k + 1), ima->t)) return 0;
    if (!NEMA_Org_Vect_Grow(owner, ima, (uint32_t)k + 1, kSource0020)) return 0;
    ima->g1.org_vect[k] = p;
  }
  tag->flags |= TAG_USED;
  return 1;
}

// Tests both letter codes of an axis byte, low nibble then high, against the cosine direction. A
// report is written when either sets a negate flag.
void Contradiction(HWND owner, DICOM_Attribute* tag, Image_Header* ima, uint8_t axis, const Vect& dir,
                   const char* words) {
  const int low = Image_Axis_Flip_Test(ima, axis & 0x0F, dir);
  const int high = Image_Axis_Flip_Test(ima, (uint8_t)(axis >> 4), dir);
  if (!low && !high) return;
  Error_Fct(owner, Report_Kind, "    (%04x,%04x) \x22%s\x22", tag->group, tag->element, words);
  Error_Fct(owner, Report_Kind, "    \t" MK_BLACK "Contradiction between tags (0020,0020) and (0020,0035).");
}

void Cosines(HWND owner, DICOM_Attribute* tag, Image_Header* ima, uint16_t vr) {
  float* f = NEMA_Read_Value_Float(owner, tag, vr);
  if (!f) return;
  // Too few values keep the vectors as they were; the checks below still run.
  if (tag->vm < 6) {
    Error_Fct(owner, Warning_Kind, MK_WARNING MK_TAG " Invalid image orientation", tag->group, tag->element);
  } else {
    ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
    ima->g1.orient_h = Vect{f[0], f[1], f[2], 0};
    ima->g1.orient_v = Vect{f[3], f[4], f[5], 0};
    tag->flags |= TAG_USED;
  }
  // Only (0020,0035) is checked against the orientation letters, using the vectors even when this
  // tag left them unchanged. (0020,0037) clears every negate flag instead.
  if (tag->element == 0x0035) {
    Contradiction(owner, tag, ima, ima->g1.axis_x_dir, ima->g1.orient_h, "Image Horizontal Direction");
    Contradiction(owner, tag, ima, ima->g1.axis_y_dir, ima->g1.orient_v, "Image Vertical Direction");
  } else {
    ima->flags &= ~(uint32_t)(IMA_NEGATE_X | IMA_NEGATE_Y | IMA_NEGATE_Z);
  }
}

// The frame's own value at the top level of the record's element tree, in
// place of the value the tree was copied with. Only the top level is
// touched: the first record's tree is the one being walked, and the element
// under the walk (a per-frame (0020,1041) itself) must stay where it is. The
// elements are emptied where they stand, never unlinked: a walk of the top
// level may be holding any of them as its next element (a file whose top
// level is out of order). The first is given the value; a repeated one stays
// empty.
void Rewrite(HWND owner, Image_Header* ima, uint16_t element, uint16_t vr, double value) {
  // Nothing is rewritten unless the record's element tree can be made its own first.
  if (!Image_Attributes_Own_Through(owner, ima, 0x0020, element, false)) return;
  const Image_Own_Level own(ima);
  // DS values are passed as a float pointer and all others as an int.
  if (vr == VR_DS) {
    const float f = (float)value;
    DICOM_Attribute_Replace_In_Place(owner, &ima->attribute_list, 0x0020, element, false, vr, 1, &f);
  } else {
    DICOM_Attribute_Replace_In_Place(owner, &ima->attribute_list, 0x0020, element, false, vr, 1, (int)value);
  }
}

// Records the frame's time offset. From the second frame on, an offset different from the previous
// frame's, or NaN, starts a new acquisition: the acquisition counter is incremented, the image
// counter is reset and both are assigned to this frame. Previous 0.0 and value 0.5 starts one.
void Time_Offset(Image_Header* ima, Image_Header_List list, int frame, float value) {
  ima->g1.org.t = value;
  if (frame < 1) return;
  const float previous = list[frame - 1]->g1.org.t;
  if (value == previous && !std::isnan(value)) return;
  ++Multiframe_Acquisition_Counter;
  Multiframe_Image_Counter = 0;
  ima->g1.acquisition_num = (uint32_t)Multiframe_Acquisition_Counter;
  ima->g1.image_num = (uint32_t)Multiframe_Image_Counter;
}

// (0020,9165) inside (0020,9222). 0 after an allocation failure.
int Dimension_Pointer(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header* ima, int depth) {
  // Only pointers read at depth 1 directly inside (0020,9222) are kept.
  if (depth != 1 || !Sequence_At(owner, root, 0, 0x0020, 0x9222)) return 1;
  const int32_t k = DICOM_Attribute_Sequence_End(owner, root, 1);
  if (k < 0) return 1;
  int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
  if (!v) return 1;
  Image_Group_1& g1 = ima->g1;
  const uint32_t old_n = g1.nb_dimension_index;
  // The count never shrinks: with 2 entries and item k = 4 it becomes 5.
  const uint32_t n = std::max<uint32_t>(old_n, (uint32_t)k + 1);
  // The values array is kept as long as the pointers, so that both hold
  // nb_dimension_index entries.
  void* pt = g1.dimension_index_pt;
  if (!Image_Resize_Array(owner, &pt, old_n, n, sizeof(uint32_t), kSource0020, "ima->g1.dimension_index_pt")) return 0;
  g1.dimension_index_pt = static_cast<uint32_t*>(pt);
  // The values array is resized only when it already exists.
  if (g1.dimension_index_val) {
    void* val = g1.dimension_index_val;
    if (!Image_Resize_Array(owner, &val, old_n, n, sizeof(uint16_t), kSource0020, "ima->g1.dimension_index_val"))
      return 0;
    g1.dimension_index_val = static_cast<uint16_t*>(val);
  }
  g1.nb_dimension_index = n;
  g1.dimension_index_pt[k] = (uint32_t)v[0];
  tag->flags |= TAG_USED;
  return 1;
}

// (0020,9157). 0 after an allocation failure.
int Dimension_Values(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
  // Values are accepted only when their count equals the number of dimension pointers; otherwise
  // they are ignored without failing.
  if (!v || tag->vm == 0 || tag->vm != ima->g1.nb_dimension_index) return 1;
  auto* values = static_cast<uint16_t*>(malloc(tag->vm * sizeof(uint16_t)));
  if (!values) {
    Report_Alloc_Failure(owner, __LINE__, kSource0020, ALLOC_MALLOC, "ima->g1.dimension_index_val", tag->vm,
                         sizeof(uint16_t));
    return 0;
  }
  // Each value is truncated to 16 bits.
  for (uint32_t i = 0; i < tag->vm; ++i) values[i] = (uint16_t)v[i];
  free(ima->g1.dimension_index_val);
  ima->g1.dimension_index_val = values;
  tag->flags |= TAG_USED;
  return 1;
}

// Sequence elements whose items are parsed through NEMA_Walk_Sequence.
bool Walked_Sequence(uint16_t el) {
  switch (el) {
    case 0x9071: case 0x9111: case 0x9113: case 0x9116: case 0x9222: case 0x930E: case 0x930F:
    case 0x9310: return true;
    default: return false;
  }
}

}  // namespace

Image_Header_List NEMA_Parse_0020(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  int frame = 0;
  // frame receives the index of the target image in list, which Time_Offset uses to reach the
  // previous frame.
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, &frame);
  const uint16_t el = tag->element;
  if (Walked_Sequence(el)) return NEMA_Walk_Sequence(owner, root, tag, list);
  if (tag->length <= 0) return list;
  const int depth = DICOM_Attribute_Sequence_Depth(owner, root);
  Image_Group_1& g1 = ima->g1;

  bool ok = true;
  auto text = [&](char** field, const char* var) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return false;
    ok = NEMA_Take_Text(owner, kSource0020, field, s[0], var);
    tag->flags |= TAG_USED;
    return ok;
  };
  auto integer = [&](auto* field) {
    int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
    if (!v) return false;
    *field = static_cast<std::remove_reference_t<decltype(*field)>>(v[0]);
    tag->flags |= TAG_USED;
    return true;
  };
  auto first_float = [&](uint16_t vr = 0) -> float* { return NEMA_Read_Value_Float(owner, tag, vr); };

  switch (el) {
    case 0x0010:
      if (text(&g1.study_ID, "ima->g1.study_ID")) {
        // The study ID is stored as text, but the tag is switched from used to deleted. Its
        // leading digits give study_num, which is 0 when none lead.
        tag->flags = (uint16_t)((tag->flags & ~TAG_USED) | TAG_DELETED);
        if (g1.study_ID) g1.study_num = (uint32_t)strtol(g1.study_ID, nullptr, 10);
      }
      break;
    case 0x0011: integer(&g1.series_num); break;
    case 0x0012: integer(&g1.acquisition_num); break;
    case 0x0013:
      // These two format codes take the letter-tolerant numbering; all others read a plain
      // integer.
      if (ima->format == 58 || ima->format == 21) Letter_Number(owner, tag, ima);
      else integer(&g1.image_num);
      break;
    case 0x0020: Orientation_Letters(owner, tag, ima); break;
    case 0x0030:
      if (float* f = first_float()) {
        // Fewer than three values change nothing and leave the tag unmarked.
        if (tag->vm < 3) break;
        g1.org = Vect{f[0], f[1], f[2], 0};
        ima->flags &= ~kSliceOrgBits;
        Shift_Positions(ima, f[0], f[1], f[2]);
        tag->flags |= TAG_USED;
      }
      break;
    case 0x0032: ok = Position(owner, root, tag, ima, depth) != 0; break;
    case 0x0035: Cosines(owner, tag, ima, VR_DS); break;
    case 0x0037: Cosines(owner, tag, ima, 0); break;
    case 0x0050:
      if (float* f = first_float(VR_DS)) {
        ima->g4.table_position = f[0];
        tag->flags |= TAG_USED;
      }
      break;
    case 0x0060: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // Only values starting with R or L are kept; others mark the tag deleted.
      tag->flags |= (s[0][0] == 'R' || s[0][0] == 'L') ? TAG_USED : TAG_DELETED;
      break;
    }
    case 0x0100: integer(&g1.temporal_pos); break;
    case 0x0105: integer(&g1.nb_temporal_pos); break;
    case 0x0110:
      if (float* f = first_float()) {
        // The resolution doubles as the t spacing.
        g1.temporal_resolution = g1.spacing.t = f[0];
        tag->flags |= TAG_USED;
      }
      break;
    case 0x1000: integer(&g1.nb_series); break;
    case 0x1002: integer(&g1.nb_images_acq); break;
    case 0x1004: integer(&g1.nb_acquisitions); break;
    case 0x1040: text(&ima->g4.anatomical_reference, "ima->g4.anatomical_reference"); break;
    case 0x1041:
      if (float* f = first_float()) {
        const float value = f[0];
        ima->g4.table_position = ima->g4.slice_location = value;
        tag->flags |= TAG_USED;
        // A per-frame value found at depth 2 under (5200,9230) also replaces the top-level
        // (0020,1041).
        if (depth == 2 && Sequence_At(owner, root, 0, 0x5200, 0x9230)) Rewrite(owner, ima, 0x1041, VR_DS, value);
      }
      break;
    case 0x4000:
      if (text(&g1.image_comment, "ima->g1.image_comment"))
        ok = NEMA_Take_Text(owner, kSource0020, &ima->g3.comments[3], g1.image_comment, "ima->g3.comments[3]");
      break;
    case 0x9057:
      // A per-frame number is written back as the top-level (0020,0013).
      if (integer(&g1.image_num)) Rewrite(owner, ima, 0x0013, VR_IS, (double)(int32_t)g1.image_num);
      break;
    case 0x9128:
      // A per-frame acquisition number is written back as the top-level (0020,0012).
      if (integer(&g1.acquisition_num)) Rewrite(owner, ima, 0x0012, VR_IS, (double)(int32_t)g1.acquisition_num);
      break;
    case 0x9157: ok = Dimension_Values(owner, tag, ima) != 0; break;
    case 0x9165: ok = Dimension_Pointer(owner, root, tag, ima, depth) != 0; break;
    case 0x930D:
      if (float* f = first_float()) {
        Time_Offset(ima, list, frame, f[0]);
        tag->flags |= TAG_USED;
      }
      break;
    case 0x9301:
      if (float* f = first_float()) {
        // Exactly three values are required; any other count only warns.
        if (tag->vm != 3) {
          Error_Fct(owner, Warning_Kind, MK_WARNING MK_TAG " Invalid image position", tag->group, tag->element);
          break;
        }
        g1.org.x = f[0];
        g1.org.y = f[1];
        g1.org.z = f[2];
        ima->flags &= ~kSliceOrgBits;
        tag->flags |= TAG_USED;
      }
      break;
    case 0x9302:
      if (float* f = first_float()) {
        if (tag->vm != 6) {
          Error_Fct(owner, Warning_Kind, MK_WARNING MK_TAG " Invalid image orientation", tag->group, tag->element);
          break;
        }
        ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
        g1.orient_h = Vect{f[0], f[1], f[2], 0};
        g1.orient_v = Vect{f[3], f[4], f[5], 0};
        tag->flags |= TAG_USED;
      }
      break;
    default: break;
  }
  return ok ? list : nullptr;
}
