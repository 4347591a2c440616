// Zonare ultrasound elements (group 0059): the polar bounds of a 3-D
// acquisition turned into the first record's origin and spacing.
#include "convert/core/hooks.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/nema_value.h"
#include "util/message.h"

namespace {

// The bounds, kept from element to element and from file to file until
// element xx10 clears them.
struct Zonare_Bounds {
  float azimuth_first, azimuth_last;
  float elevation_first, elevation_last;
  float radius_first, radius_last;
};
// Shared by every call; element xx10 and Zonare_US_Reset zero it.
Zonare_Bounds Bounds{};

void Geometry(HWND owner, Image_Header* ima) {
  if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
  ima->g1.orient_mode = 0x6548;
  ima->g2.pix_store = 8;
  Image_Group_1& g1 = ima->g1;
  g1.org.x = Bounds.radius_first;
  // Radii are in the units of case 0x30: from 0.02 to 0.12 over x = 101 gives a spacing of 0.001.
  NEMA_Spacing_Over(owner, &g1.spacing.x, (double)Bounds.radius_last - Bounds.radius_first, ima->x, "x");
  g1.org.y = Bounds.azimuth_first + 90;
  NEMA_Spacing_Over(owner, &g1.spacing.y, (double)Bounds.azimuth_last - Bounds.azimuth_first, ima->y, "y");
  g1.org.z = Bounds.elevation_first + 90;
  NEMA_Spacing_Over(owner, &g1.spacing.z, (double)Bounds.elevation_last - Bounds.elevation_first, ima->z, "z");
  Error_Fct(owner, KIND_TRACE1, "x: %.2f %.4f", g1.org.x, g1.spacing.x);
  Error_Fct(owner, KIND_TRACE1, "y: %.2f %.4f", g1.org.y, g1.spacing.y);
  Error_Fct(owner, KIND_TRACE1, "z: %.2f %.4f", g1.org.z, g1.spacing.z);
}

}  // namespace

void Zonare_US_Reset() { Bounds = Zonare_Bounds{}; }

Image_Header_List Private_Parse_Zonare_US(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                          Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_Zonare_US(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0059) return list;
  const uint8_t low = tag->element & 0xFF;
  if (low == 0x10) {
    Bounds = Zonare_Bounds{};
    return list;
  }
  const int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
  if (!v) return list;
  Image_Header* ima = list[0];
  switch (low) {
    // Angles arrive in thousandths, radii in hundred-thousandths: -45000 gives -45.0 here.
    case 0x20: Bounds.azimuth_first = v[0] / 1000.0f; break;
    case 0x22: Bounds.azimuth_last = v[0] / 1000.0f; break;
    case 0x24: Bounds.elevation_first = v[0] / 1000.0f; break;
    case 0x26: Bounds.elevation_last = v[0] / 1000.0f; break;
    case 0x30: Bounds.radius_first = v[0] / 100000.0f; break;
    case 0x32: Bounds.radius_last = v[0] / 100000.0f; break;
    case 0x40: ima->x = (uint16_t)v[0]; break;
    case 0x42: ima->y = (uint16_t)v[0]; break;
    case 0x44:
      // The slice count triggers the geometry, so the bounds and x, y must come before it, as they
      // do in ascending element order; a failed resize returns no list.
      if (!NEMA_Set_Images(owner, ima, v[0], ima->t)) return nullptr;
      Geometry(owner, ima);
      break;
    // The product is taken in 64 bits before the subtraction: a value of 5000 with x = y = 64
    // gives 904.
    case 0x46: ima->image_head = (int32_t)((int64_t)v[0] - (int64_t)ima->x * ima->y); break;
    default: break;
  }
  return list;
}
