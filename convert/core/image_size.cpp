#include "convert/core/image_size.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "convert/core/reformat.h"
#include "util/message.h"
#include "util/text.h"
#include "util/text_markup.h"

int64_t Image_Claim_Bytes(const Image_Claim& claim) {
  return Image_Size_Product({claim.x, claim.y, claim.images, claim.pixel_bytes});
}

bool Image_Claim_Allowed(HWND owner, const Image_Claim& claim, int64_t data_bytes, Image_Data kind) {
  const int64_t bytes = Image_Claim_Bytes(claim);
  const int64_t data = std::max<int64_t>(data_bytes, 0);
  bool allowed = bytes >= 0;
  if (allowed && bytes > kImageFreeBytes) {
    // Divisions, so that no product of file values can overflow.
    allowed = kind == Image_Data::PLAIN ? data >= bytes / kPlainShortfall : bytes / kCodedExpansion <= data;
  }
  if (allowed) return true;
  char image[32], held[32];
  if (bytes >= 0)
    Str_Byte_Size(bytes, image);
  else
    snprintf(image, sizeof image, "more than 8 Eb");
  Str_Byte_Size(data, held);
  Error_Fct(owner, Error_Kind,
            MK_ERROR "Image of " MK_BLUE "%lldx%lld" MK_BLACK " pixels x " MK_BLUE "%lld" MK_BLACK
                     " (%s) is more than " MK_BLUE "%s" MK_BLACK " of data can hold!",
            static_cast<long long>(claim.x), static_cast<long long>(claim.y), static_cast<long long>(claim.images),
            image, held);
  return false;
}

Image_Claim Image_Record_Claim(const Image_Header* ima) {
  Image_Claim claim;
  claim.x = ima->x;
  claim.y = ima->y;
  claim.images = static_cast<int64_t>(ima->z) * ima->t;
  const int64_t planes = ima->g2.pix_plane > 1 ? ima->g2.pix_plane : 1;
  const int64_t sample = std::max<int64_t>((ima->g2.pix_store + 7) / 8, 1);
  claim.pixel_bytes = planes * sample;
  return claim;
}

int64_t Image_Record_Data_Bytes(const Image_Header* ima) {
  int64_t bytes = ima->file_size;
  if (ima->input_type == INPUT_FILE && ima->file_data && ima->input && strcmp(ima->file_data, ima->input) != 0) {
    struct stat st;
    if (stat(ima->file_data, &st) == 0 && S_ISREG(st.st_mode)) bytes = std::max<int64_t>(bytes, st.st_size);
  }
  return bytes;
}

Image_Data Image_Record_Data_Kind(const Image_Header* ima) {
  const uint8_t c = ima->g2.compression;
  return c == 0 || c == 0x80 || c == 255 ? Image_Data::PLAIN : Image_Data::CODED;
}
