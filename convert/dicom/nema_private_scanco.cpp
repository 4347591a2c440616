// SCANCO private elements: the units and rescale of the pixel values.
#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/nema_value.h"
#include "util/message.h"

// Reads SCANCO calibration elements of group 0029 into the first record: xx03 supplies the pixel
// units text, xx04 the scale and xx05 the offset. Elements xx00, xx01, xx02 and xx06 are read only
// so they can be marked used. Other elements and groups are left untouched, and a failure to store
// the units aborts the parse with a null list.
Image_Header_List Private_Parse_SCANCO_calibration(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                   Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SCANCO_calibration(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0029) return list;
  Image_Header* ima = list[0];
  const int low = tag->element & 0xFF;
  bool read = false;
  switch (low) {
    case 0x00: read = NEMA_Read_Value_Int(owner, tag, 0) != nullptr; break;
    case 0x01:
    case 0x02: read = NEMA_Read_Value_Str(owner, tag, 0) != nullptr; break;
    case 0x03: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      read = s != nullptr;
      if (s && !NEMA_Take_Text(owner, "NEMA_Private_SCANCO", &ima->g2.pix_units, s[0], "ima->g2.pix_units"))
        return nullptr;
      break;
    }
    case 0x04:
    case 0x05:
    case 0x06: {
      float* f = NEMA_Read_Value_Float(owner, tag, 0);
      read = f != nullptr;
      if (f && low == 0x04) ima->g2.pix_scale = f[0];
      if (f && low == 0x05) ima->g2.pix_offset = f[0];
      break;
    }
    default: break;
  }
  // A tag whose value could not be read stays unmarked.
  if (read) tag->flags |= TAG_USED;
  return list;
}

// Traces the element and returns the list unchanged; nothing is read or marked.
Image_Header_List Private_Parse_SCANCO_statistic(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                 Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SCANCO_statistic(%04x,%04x)", tag->group, tag->element);
  return list;
}
