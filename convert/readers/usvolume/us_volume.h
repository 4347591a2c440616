// What the ultrasound volume readers set alike on a record.
#pragma once

#include "convert/core/image_header.h"
#include "util/vect.h"

// An ultrasound volume of unsigned 8-bit voxels, one plane, rows along x and
// columns along y.
inline void US_Volume_Set_8Bit(Image_Header* ima) {
  ima->modality = MODALITY_US;
  ima->g2.pix_plane = 1;
  ima->g2.pix_store = ima->g2.pix_size = 8;
  ima->g2.pix_sign = 0;
  ima->g2.pix_high_bit = 7;
  Vect_Set(ima->g1.orient_h, 1, 0, 0, 0);
  Vect_Set(ima->g1.orient_v, 0, 1, 0, 0);
}
