/*
 * Makes fresh image records and keeps their per-image arrays sized to the record's image count.
 * Vald_Image_New_Header callocs a record, lets Image_Header_Set_Defaults write the values that
 * must not be zero, and gives it its own photometric string. Image_Resize_Array reallocates one
 * array and zeroes the entries it adds. Image_Resize_Image_Vectors runs it over each vector the
 * record has and changes z and t last, since old lengths are worked out from them.
 */
#include "convert/core/image_header.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "util/alloc_report.h"
#include "util/message.h"

uint8_t Header_First_Done = 0;
uint8_t Format_Warning_Done = 0;
int8_t Table_Position_Sign = 1;

// Only fields whose fresh value is not zero are written; the rest relies on a zeroed record, and
// unknown geometry gets UNDEFINED_VALUE so that it stays apart from a real 0.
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
    Report_Alloc_Failure(owner, __LINE__, "conv_header_read", ALLOC_CALLOC, "ima", 1, static_cast<int>(sizeof(Image_Header)));
    return nullptr;
  }
  Image_Header_Set_Defaults(ima);
  ima->g2.pix_photometric = strdup("MONOCHROME2");
  if (!ima->g2.pix_photometric) {
    Report_Strdup_Failure(owner, __LINE__, "conv_header_read", "ima->g2.pix_photometric");
    // On a failed string copy the record is freed too, so the caller gets none and nothing is left
    // allocated.
    free(ima);
    return nullptr;
  }
  return ima;
}

bool Image_Resize_Array(HWND owner, void** array, size_t old_n, size_t new_n, size_t size, const char* source,
                        const char* var) {
  // A null array counts as empty whatever old_n says, so the memset below zeroes the whole new
  // array.
  if (!*array) old_n = 0;
  // A length of 0 still asks for one entry, so realloc is never given size 0.
  void* r = realloc(*array, (new_n ? new_n : 1) * size);
  if (!r) {
    Report_Alloc_Failure(owner, __LINE__, source, ALLOC_REALLOC, var, static_cast<int64_t>(new_n),
                         static_cast<int64_t>(size));
    return false;
  }
  // Example: old_n 3, new_n 5 and size 4 zero bytes 12 to 19; a shrink zeroes nothing.
  if (new_n > old_n) memset(static_cast<uint8_t*>(r) + old_n * size, 0, (new_n - old_n) * size);
  *array = r;
  return true;
}

namespace {

// An existing vector resized; an absent one stays absent.
template <typename T>
bool Resize(HWND owner, T** v, size_t old_n, size_t new_n, const char* var) {
  if (!*v) return true;
  void* p = *v;
  if (!Image_Resize_Array(owner, &p, old_n, new_n, sizeof(T), "conv_header_postproc", var)) return false;
  *v = static_cast<T*>(p);
  return true;
}

}  // namespace

int Image_Resize_Image_Vectors(HWND owner, Image_Header* ima, uint16_t new_z, uint16_t new_t) {
  const size_t old_n = static_cast<size_t>(ima->z) * ima->t;
  const size_t new_n = static_cast<size_t>(new_z) * new_t;
  Image_NM& nm = ima->g4.nm;
  // icon holds 4096 values per image, org_vect starts from nb_org_vect when a reader sized it
  // apart, and frame_time_vector follows t alone.
  bool ok = Resize(owner, &ima->ima_offset_vect, old_n, new_n, "ima->ima_offset_vect") &&
            Resize(owner, &ima->icon, 4096 * old_n, 4096 * new_n, "ima->icon") &&
            Resize(owner, &ima->g1.org_vect, ima->g1.nb_org_vect ? ima->g1.nb_org_vect : old_n, new_n, "ima->g1.org_vect") &&
            Resize(owner, &ima->g1.dim_vect, old_n, new_n, "ima->g1.dim_vect") &&
            Resize(owner, &ima->g1.frame_time_vector, ima->t, new_t, "ima->g1.frame_time_vector") &&
            Resize(owner, &ima->g4.table_pos_vect, old_n, new_n, "ima->g4.table_pos_vect");
  for (uint16_t** v : {&nm.energy_window_vector, &nm.detector_vector, &nm.phase_vector, &nm.rotation_vector,
                       &nm.RR_interval_vector, &nm.time_slot_vector, &nm.slice_vector, &nm.angular_view_vector,
                       &nm.time_slice_vector})
    ok = ok && Resize(owner, v, old_n, new_n, "ima->g4.nm.vector");
  if (!ok) return 0;
  // The new length is kept so the next resize of org_vect starts from it; z and t change after
  // every vector succeeded, as the next call takes old lengths from them.
  if (ima->g1.org_vect) ima->g1.nb_org_vect = static_cast<uint32_t>(new_n);
  ima->z = new_z;
  ima->t = new_t;
  return 1;
}
