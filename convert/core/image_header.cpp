#include "convert/core/image_header.h"

#include <cstdlib>
#include <cstring>

#include "util/message.h"

uint8_t Header_First_Done = 0;
uint8_t Format_Warning_Done = 0;
int8_t Table_Position_Sign = 1;

void Image_Header_Set_Defaults(Image_Header* ima) {
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_plane = 1;
  ima->g2.pix_fill = NO_FILL_VALUE;
  ima->g2.pix_offset = 0.0f;
  ima->g2.pix_scale = 1.0f;
  const Vect unknown = {UNDEFINED_VALUE, UNDEFINED_VALUE, UNDEFINED_VALUE, UNDEFINED_VALUE};
  ima->g1.dim = unknown;
  ima->g1.spacing = unknown;
  ima->g1.size = unknown;
  ima->g4.aspect_ratio = 1.0f;
  ima->g4.table_position = UNDEFINED_VALUE;
  ima->g4.table_height = UNDEFINED_VALUE;
  ima->g4.recon_diameter = UNDEFINED_VALUE;
  ima->g4.slice_location = UNDEFINED_VALUE;
}

Image_Header* Vald_Image_New_Header(HWND owner) {
  Image_Header* ima = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!ima) {
    Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in calloc (var=%s, dim=%dx%d)", __LINE__,
              "conv_header_read", "ima", 1, static_cast<int>(sizeof(Image_Header)));
    return nullptr;
  }
  Image_Header_Set_Defaults(ima);
  ima->g2.pix_photometric = strdup("MONOCHROME2");
  if (!ima->g2.pix_photometric) {
    Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in strdup (var=%s)", __LINE__, "conv_header_read",
              "ima->g2.pix_photometric");
    free(ima);
    return nullptr;
  }
  return ima;
}
