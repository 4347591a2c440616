// The fixed fields that the dental cone-beam readers (Sirona, J.Morita) give
// a record before reading its files: a CT volume of signed 16-bit samples
// whose byte order and orientation are known, patient supine and head first.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "convert/readers/open/record_text.h"

// False after the manufacturer's copy failed (reported).
inline bool Dental_CT_Defaults(HWND owner, Image_Header* ima, const char* manufacturer, uint16_t scan_type,
                               uint8_t compression, const char* source) {
  ima->z = ima->t = 1;
  ima->x = ima->y = 0;
  ima->g2.pix_swap = 0;
  ima->modality = Modality_Letters('C', 'T');
  ima->scan_type = scan_type;
  ima->ima_offset = 0;
  ima->g2.compression = compression;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, manufacturer, "ima->g4.manufacturer", __LINE__, source))
    return false;
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  ima->g2.pix_store = ima->g2.pix_size = 16;
  ima->g2.pix_sign = 1;
  ima->g2.pix_high_bit = 15;
  ima->g2.pix_scale = 1.0f;
  ima->g1.orient_v = {0, 1, 0, 0};
  ima->g3.patient_position = 1;
  ima->g3.patient_entry = 16;
  return true;
}
