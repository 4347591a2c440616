// ALOKA, AMICAS, ELSCINT and Fischer private elements.
#include "convert/dicom/nema_private_vendors.h"

#include <cstring>

#include "convert/codecs/rice.h"
#include "convert/core/format_codes.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/nema_value.h"
#include "util/message.h"
#include "util/text_markup.h"

// Set by each (07A1,100A) element and read by the (07A1,1011) branch, which sizes an image from it
// when the header gave none.
int32_t Elscint_Compressed_Length = 0;

namespace {

// Returns the value array only when the element holds at least one value, so callers may read v[0]
// without checking vm.
int32_t* First_Int(HWND owner, DICOM_Attribute* tag) {
  int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
  return v && tag->vm > 0 ? v : nullptr;
}

float* First_Float(HWND owner, DICOM_Attribute* tag) {
  float* v = NEMA_Read_Value_Float(owner, tag, 0);
  return v && tag->vm > 0 ? v : nullptr;
}

// Group 0009 of the ALOKA block: frames, slices and the slice range.
void Aloka_0009(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  // Only the element's low byte is matched, so these cases hold whatever high byte the private
  // block was given (xx26 for any xx).
  switch (tag->element & 0xFF) {
    case 0x26: {
      const int32_t* v = First_Int(owner, tag);
      if (!v) return;
      // The vectors are resized before t and nb_series change, so a failed resize leaves the
      // record as it was; the value is cut to 16 bits (70000 becomes 4464).
      if (!Image_Resize_Image_Vectors(owner, ima, ima->z, (uint16_t)v[0])) return;
      ima->t = (uint16_t)v[0];
      ima->g1.nb_series = (uint16_t)v[0];
      break;
    }
    case 0x28: {
      const int32_t* v = First_Int(owner, tag);
      if (!v) return;
      if (!Image_Resize_Image_Vectors(owner, ima, (uint16_t)v[0], ima->t)) return;
      ima->z = (uint16_t)v[0];
      ima->g1.orient_mode = 0x6004;
      break;
    }
    case 0x3C: {
      const float* v = First_Float(owner, tag);
      if (!v) return;
      // The same 90 is taken off the last position at xx3E, so the spacing there is a plain
      // difference of positions.
      ima->g1.org.z = v[0] - 90.0f;
      break;
    }
    case 0x3E: {
      const float* v = First_Float(owner, tag);
      if (!v) return;
      // The slices spread evenly from the first position to this one; one
      // slice has no spacing to spread.
      if (ima->z > 1) {
        // Relies on z and org.z from xx28 and xx3C, which come earlier in ascending element order;
        // e.g. z = 5, first 30, last 70: org.z = -60 and spacing = (70 - 90 + 60) / 4 = 10.
        ima->g1.spacing.z = (v[0] - 90.0f - ima->g1.org.z) / (float)(ima->z - 1);
      } else {
        Error_Fct(owner, Warning_Kind,
                  MK_WARNING "ALOKA " MK_TAG ": %d slice, slice spacing left unchanged", tag->group, tag->element,
                  ima->z);
      }
      break;
    }
    default: return;
  }
  // Reached only by the handled cases whose value was read, so unknown or empty elements stay
  // unmarked.
  tag->flags |= TAG_USED;
}

// Group 0019 inside an ultrasound region item: the image origin from the
// region's reference pixel.
void Aloka_0019(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header* ima) {
  const int low = tag->element & 0xFF;
  if (low != 0x18 && low != 0x1A) return;
  // The result at the current sequence depth is used as the region index; any value outside the
  // region table, or no table, leaves the element unused.
  const int32_t k = DICOM_Attribute_Sequence_End(owner, root, DICOM_Attribute_Sequence_Depth(owner, root));
  if (k < 0 || k >= ima->g4.us.nb_us_region || !ima->g4.us.region) return;
  const int32_t* v = First_Int(owner, tag);
  if (!v) return;
  const US_Region& r = ima->g4.us.region[k];
  // The offset from the region's reference pixel, scaled to millimetres and negated: ref_x0 = 100,
  // value 40, size.x = 0.5 gives org.x = 30.
  if (low == 0x18)
    ima->g1.org.x = -(float)((int64_t)v[0] - r.ref_x0) * ima->g1.size.x;
  else
    ima->g1.org.y = -(float)((int64_t)v[0] - r.ref_y0) * ima->g1.size.y;
  tag->flags |= TAG_USED;
}

}  // namespace

Image_Header_List Private_Parse_ALOKA_1_2_392_200039_105_2(HWND owner, DICOM_Sequence_Root* root,
                                                           DICOM_Attribute* tag, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_ALOKA_1_2_392_200039_105_2(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  if (tag->group == 0x0009)
    Aloka_0009(owner, tag, ima);
  else if (tag->group == 0x0019)
    Aloka_0019(owner, root, tag, ima);
  return list;
}

Image_Header_List Private_Parse_AMICAS0(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                        Image_Header_List list) {
  (void)root;
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_AMICAS0(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0023) return list;
  switch (tag->element) {
    case 0x1001: case 0x1101: case 0x1201: case 0x1301: {
      Image_Header* ima = list[0];
      // The low four bits of the transfer mode are kept and the high four become 2, so a repeated
      // element gives the same result.
      ima->NEMA_transfert = (uint8_t)((ima->NEMA_transfert & 0x0F) | 0x20);
      tag->flags |= TAG_USED;
      break;
    }
    default: break;
  }
  return list;
}

Image_Header_List Private_Parse_FISCHER(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                        Image_Header_List list) {
  (void)root;
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_FISCHER(%04x,%04x)", tag->group, tag->element);
  const bool companion =
      (tag->group == 0x0011 && tag->element == 0x1040) ||
      (tag->group == 0x0021 && (tag->element == 0x1001 || tag->element == 0x1002 || tag->element == 0x1003 ||
                                tag->element == 0x1106 || tag->element == 0x1107));
  if (companion) {
    // OR keeps the bits already set: a mode of 0x28 becomes 0x68.
    list[0]->NEMA_transfert |= 0x60;
    tag->flags |= TAG_USED;
  }
  return list;
}

Image_Header_List Private_Parse_ELSCINT1(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                         Image_Header_List list) {
  (void)root;
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_ELSCINT1(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x07A1) return list;
  Image_Header* ima = list[0];
  if (tag->element == 0x100A) {
    // A value split over consecutive elements is gathered from the first.
    if (ima->format != FORMAT_ELSCINT_RICE || ima->ima_offset == 0) ima->ima_offset = tag->pos;
    ima->format = FORMAT_ELSCINT_RICE;
    ima->g2.compression = 1;
    // Only the last element's length is kept, not the sum over split elements.
    Elscint_Compressed_Length = tag->length;
    tag->flags |= TAG_USED;
  } else if (tag->element == 0x1011) {
    const uint8_t* value = tag->length > 0 ? NEMA_Read_Value_Buffer(owner, tag, VR_OB) : nullptr;
    if (!value) return list;
    char text[80];
    // At most 79 bytes are copied so the terminator fits the 80-byte buffer.
    const size_t n = tag->length < 79 ? (size_t)tag->length : 79;
    memcpy(text, value, n);
    text[n] = 0;
    Error_Fct(owner, KIND_REPORT, "Format: %s", text);
    const int kind = Elscint_Code_Kind(value, tag->length);
    if (kind != 0) ima->format = FORMAT_PHILIPS_PMSCT;
    if (kind == 2 && (ima->x == 0 || ima->y == 0)) {
      const int32_t L = Elscint_Compressed_Length;
      // Uses the length from this or an earlier file, since the global is never cleared here:
      // 300000 bytes gives a 512 by 512 image.
      const uint16_t side = L > 1024000 ? 1024 : L > 204800 ? 512 : 256;
      ima->x = ima->y = side;
    }
    tag->flags |= TAG_USED;
  }
  return list;
}
