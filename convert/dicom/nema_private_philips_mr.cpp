// Philips MR private elements: geometry, patient position and acquisition
// values of the older MR block, the per-frame image numbers and comments of
// the Imaging DD blocks, and the slice count and spacing of 3D volumes.
#include <cstdlib>
#include <cstring>

#include "convert/core/header_copy.h"
#include "convert/core/hooks.h"
#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_add.h"
#include "dicom/nema_value.h"
#include "util/message.h"

namespace {

// Maps Philips MR private elements onto the image records the DICOM walk builds.
// Private_Parse_PHILIPS_MR writes into the first record through a switch on the combined group and
// element, and marks a tag used only when the element is known and its value was read. The Imaging
// DD handlers match on the element's low byte in group 2005, so they work in whichever block slot
// the creator holds. The DD_005 handler only passes (2005,xx0F) to the sequence walker, so its
// items reach the other handlers. Private_Parse_Philips3D resizes the first record to the slice
// count from group 3001 and sets the slice spacing.
constexpr const char* kSourceDD = "NEMA_Private_Philips_MR_Imaging_DD";

// Origin at the image centre.
void Centre_Origin(Image_Header* ima, uint32_t extra) {
  // The edge-origin flags are cleared before the centre flags are set, so afterwards the record
  // carries only the centre origin among them.
  ima->flags &= ~(uint32_t)(SLICE_ORG_BOT | SLICE_ORG_RIGHT);
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT | extra;
}

}  // namespace

Image_Header_List Private_Parse_PHILIPS_MR(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                           Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_PHILIPS_MR(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  Image_Group_1& g1 = ima->g1;
  const uint32_t key = (uint32_t)tag->group << 16 | tag->element;
  // Reads the first float of the value into the field and returns whether one was read; if reading
  // fails, the field is left as it was.
  auto real = [&](float* field) {
    float* f = NEMA_Read_Value_Float(owner, tag, 0);
    if (f) *field = f[0];
    return f != nullptr;
  };
  bool used = true;
  switch (key) {
    case 0x00191006: used = real(&ima->g4.gantry_slew); break;
    case 0x00191007: used = real(&ima->g4.gantry_tilt); break;
    case 0x00191008:
    case 0x00191009:
    case 0x0019100F:
    case 0x0019101B:
    case 0x00211020: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      used = v != nullptr;
      if (!v) break;
      // Only codes 1 and 2 are stored, as 0x10 and 0x20; any other code leaves the previous value.
      if (key == 0x00191008 && (v[0] == 1 || v[0] == 2)) ima->g3.patient_entry = v[0] == 1 ? 0x10 : 0x20;
      // Position codes 1 to 4 are stored unchanged; any other code is ignored but the tag is still
      // marked used.
      if (key == 0x00191009 && v[0] >= 1 && v[0] <= 4) ima->g3.patient_position = (uint8_t)v[0];
      // Counts are cut to 16 bits, so 70000 would be stored as 4464.
      if (key == 0x0019100F) g1.nb_images_acq = (uint16_t)v[0];
      if (key == 0x0019101B) g1.nb_temporal_pos = (uint16_t)v[0];
      if (key == 0x00211020) g1.image_num = (uint32_t)v[0];
      break;
    }
    case 0x0019100B:
    case 0x0019100C:
    case 0x0019100D:
    case 0x0019100E:
    case 0x0019110B:
    case 0x0019110C:
    case 0x0019110D: {
      float* f = NEMA_Read_Value_Float(owner, tag, 0);
      used = f != nullptr;
      if (!f) break;
      const float v = f[0];
      switch (tag->element) {
        // The x and y positions change sign while z is stored as given. Elements 100B to 100D also
        // move the origin to the image centre, whereas 110B to 110D only set the coordinate; on z,
        // 110C also sets the second orientation flag.
        case 0x100B: g1.org.x = -v; Centre_Origin(ima, 0); break;
        case 0x100C: g1.org.z = v; Centre_Origin(ima, IMA_ORIENTATION_KNOWN_2); break;
        case 0x100D: g1.org.y = -v; Centre_Origin(ima, 0); break;
        // A thickness already set by another element is kept; this element fills it only while it
        // is still undefined.
        case 0x100E: if (g1.size.z == UNDEFINED_VALUE) g1.size.z = v; break;
        case 0x110B: g1.org.x = -v; break;
        case 0x110C: g1.org.z = v; ima->flags |= IMA_ORIENTATION_KNOWN_2; break;
        case 0x110D: g1.org.y = -v; break;
        default: break;
      }
      break;
    }
    case 0x0019101A: used = real(&ima->g4.mr.flip_angle); break;
    case 0x001910D7: used = real(&ima->g4.mr.percent_sampling); break;
    case 0x00191209: used = real(&ima->g4.mr.field_strength); break;
    case 0x00211100: {
      Date_Record* d = NEMA_Read_Value_Date(owner, tag, 0);
      used = d != nullptr;
      if (d) Vald_Date_Copy(&g1.series_date, d);
      break;
    }
    case 0x00211110: {
      Time_Record* t = NEMA_Read_Value_Time(owner, tag, 0);
      used = t != nullptr;
      if (t) Vald_Time_Copy(&g1.series_time, t);
      break;
    }
    default: used = false; break;
  }
  if (used) tag->flags |= TAG_USED;
  return list;
}

Image_Header_List Private_Parse_Philips_MR_Imaging_DD_001(HWND owner, DICOM_Sequence_Root* root,
                                                          DICOM_Attribute* tag, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_Philips_MR_Imaging_DD_001(%04x,%04x)", tag->group, tag->element);
  // Other groups are returned untouched.
  if (tag->group != 0x2005) return list;
  // The target is the record of the frame being walked, which is not necessarily the first record
  // in the list.
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  switch (tag->element & 0xFF) {
    case 0x0A:
      if (int32_t* v = NEMA_Read_Value_Int(owner, tag, 0))
        if (ima->g1.image_num == 1) ima->g1.image_num = (uint32_t)v[0];
      break;
    case 0x11: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // If the text cannot be stored, the whole parse is aborted by returning no list.
      if (!NEMA_Take_Text(owner, kSourceDD, &ima->g1.image_comment, s[0], "ima->g1.image_comment")) return nullptr;
      // The frame's own (0020,4000) carries the comment; any other is
      // emptied where it stands, as the tree may be the one being walked.
      if (!Image_Attributes_Own_Through(owner, ima, 0x0020, 0x4000, true)) break;
      const Image_Own_Level own(ima);
      DICOM_Attribute_Replace_In_Place(owner, &ima->attribute_list, 0x0020, 0x4000, true, VR_LT, 1,
                                       ima->g1.image_comment ? ima->g1.image_comment : "");
      break;
    }
    default: break;
  }
  return list;
}

Image_Header_List Private_Parse_Philips_MR_Imaging_DD_005(HWND owner, DICOM_Sequence_Root* root,
                                                          DICOM_Attribute* tag, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_Philips_MR_Imaging_DD_005(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x2005 || (tag->element & 0xFF) != 0x0F) return list;
  return NEMA_Walk_Sequence(owner, root, tag, list);
}

Image_Header_List Private_Parse_Philips3D(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                          Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_Philips_MR_Imaging_DD(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x3001) return list;
  Image_Header* ima = list[0];
  switch (tag->element & 0xFF) {
    case 0x01: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) break;
      // Every per-image vector follows the slice count.
      if (ima->z == 1 && !Image_Resize_Image_Vectors(owner, ima, (uint16_t)v[0], ima->t)) return nullptr;
      // The hook is told five units per slice, so 60 slices report 300.
      if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x03:
      if (float* f = NEMA_Read_Value_Float(owner, tag, 0)) {
        // The value is multiplied by ten, so 0.25 becomes 2.5.
        ima->g1.spacing.z = f[0] * 10;
        tag->flags |= TAG_USED;
      }
      break;
    default: break;
  }
  return list;
}
