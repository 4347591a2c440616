/*
 * Splits a record of z slices by t frames into z*t records of one image each, written to `out` in
 * slice-fastest order. Each part is a copy of the record's header in which every per-image vector
 * is cut down to its own element, and its origin, slice position, numbers and times are derived
 * from its index. The first part copies the DICOM element tree and strips the tags that describe
 * the whole record; later parts share that tree instead of copying it. A frame table with one
 * entry per image is never copied whole: each part gets only its own entry. A part's pixels are
 * found either by a computed file offset or as its slice of the record's one buffer.
 */
#include "convert/core/image_split.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "convert/core/header_copy.h"
#include "convert/core/hooks.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_read.h"
#include "convert/core/orientation.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/dicom_attribute.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "conv_image_split";

// UNDEFINED_VALUE marks a spacing or time the header never set, so such a value adds nothing to a
// part's origin.
bool Given(float v) { return v != UNDEFINED_VALUE; }

// Each tag packs group and element as group<<16 | element, so 0x00540010 deletes (0054,0010).
void Delete_Tags(HWND owner, Image_Header* ima, std::initializer_list<uint32_t> tags) {
  if (!ima->attribute_list) return;
  for (uint32_t tag : tags) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Delete(owner, &root, &ima->attribute_list, static_cast<uint16_t>(tag >> 16),
                           static_cast<uint16_t>(tag & 0xFFFF));
  }
}

// Keeps element k of a per-image vector as its only element.
bool Keep_One(HWND owner, uint16_t** v, size_t k, const char* var) {
  // A record without this vector keeps none, which is not a failure; when it has one, k must lie
  // inside it.
  if (!*v) return true;
  const uint16_t value = (*v)[k];
  // The value is saved before the realloc shrinks the block to one element; on failure realloc
  // leaves `*v` as it was.
  auto* r = static_cast<uint16_t*>(realloc(*v, sizeof(uint16_t)));
  if (!r) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, var, 1, 2);
    return false;
  }
  r[0] = value;
  *v = r;
  return true;
}

bool Nuclear_Medicine(HWND owner, Image_Header* copy, const Image_Header* source, size_t k, bool own_tree) {
  Image_NM& nm = copy->g4.nm;
  if (!Keep_One(owner, &nm.energy_window_vector, k, "ima_out[k]->g4.nm.energy_window_vector") ||
      !Keep_One(owner, &nm.detector_vector, k, "ima_out[k]->g4.nm.detector_vector") ||
      !Keep_One(owner, &nm.phase_vector, k, "ima_out[k]->g4.nm.phase_vector") ||
      !Keep_One(owner, &nm.rotation_vector, k, "ima_out[k]->g4.nm.rotation_vector") ||
      !Keep_One(owner, &nm.RR_interval_vector, k, "ima_out[k]->g4.nm.RR_interval_vector") ||
      !Keep_One(owner, &nm.time_slot_vector, k, "ima_out[k]->g4.nm.time_slot_vector") ||
      !Keep_One(owner, &nm.slice_vector, k, "ima_out[k]->g4.nm.slice_vector") ||
      !Keep_One(owner, &nm.angular_view_vector, k, "ima_out[k]->g4.nm.angular_view_vector") ||
      !Keep_One(owner, &nm.time_slice_vector, k, "ima_out[k]->g4.nm.time_slice_vector"))
    return false;
  // Only the part that owns its element tree deletes these tags, since the parts sharing it would
  // find them already gone.
  if (own_tree)
    Delete_Tags(owner, copy,
              {0x00540010, 0x00540020, 0x00540030, 0x00540050, 0x00540060, 0x00540070, 0x00540080, 0x00540090,
               0x00540100});
  const char* type = source->g4.nm.image_type_3;
  // An existing series number or a missing image type leaves the numbers as the split set them;
  // first() gives -1 for an absent vector, so that number stays too.
  if (copy->g1.series_num != 0 || !type) return true;
  auto first = [](const uint16_t* v) { return v ? static_cast<int>(v[0]) : -1; };
  int image = -1, series = -1;
  if (!strcmp(type, "STATIC") || !strcmp(type, "WHOLE BODY")) {
    // Every vector now holds only this part's element, so for STATIC each part takes its image
    // number from its own detector and its series number from its own energy window.
    image = first(nm.detector_vector), series = first(nm.energy_window_vector);
  } else if (!strcmp(type, "DYNAMIC")) {
    image = first(nm.time_slice_vector), series = first(nm.phase_vector);
  } else if (!strcmp(type, "GATED")) {
    image = first(nm.time_slot_vector), series = first(nm.RR_interval_vector);
  } else if (!strcmp(type, "TOMO")) {
    if (nm.angular_view_vector && nm.rotation_vector)
      image = first(nm.angular_view_vector), series = first(nm.rotation_vector);
  } else if (!strcmp(type, "GATED TOMO")) {
    image = first(nm.angular_view_vector), series = first(nm.time_slot_vector);
  } else if (!strcmp(type, "RECON TOMO")) {
    image = first(nm.slice_vector), series = 1;
  } else if (!strcmp(type, "RECON GATED TOMO")) {
    image = first(nm.slice_vector), series = first(nm.time_slot_vector);
  }
  if (image >= 0) copy->g1.image_num = static_cast<uint32_t>(image);
  if (series >= 0) copy->g1.series_num = static_cast<uint32_t>(series);
  return true;
}

// The DICOM frame table of a record whose parts take their pixels from the
// record's buffer: each part then holds the entry of its own image only
// (none past the table's entries), never a copy of the whole table, which
// grew with the square of the images (7,999 frames of one pixel: 768 MB,
// whether the table had an entry per image or one fewer).
const Storage_NEMA* Per_Image_Table(const Image_Header* source) {
  // Only a record whose pixels are already read qualifies, because its parts then take their
  // pixels from its buffer and need just their own table entry.
  if (!source->data || !source->g2.storage) return nullptr;
  if (Reader_Row_Of(source->format).storage_copy != NEMA_Copy_Compression) return nullptr;
  const auto* table = static_cast<const Storage_NEMA*>(source->g2.storage);
  return table->file_offset && table->image_offset && table->image_size ? table : nullptr;
}

bool Own_Entry(HWND owner, Image_Header* part, const Storage_NEMA* table, int k) {
  Storage_NEMA* own = NEMA_Storage_New(owner, 1);
  if (!own) return false;
  part->g2.storage = own;
  // Past the table's end the part keeps the empty table from NEMA_Storage_New.
  if (k >= table->count) return true;
  own->count = 1;
  own->file_offset[0] = table->file_offset[k];
  own->image_offset[0] = table->image_offset[k];
  own->image_size[0] = table->image_size[k];
  return true;
}

}  // namespace

int Vald_Image_Image_Split(HWND owner, Image_Header* source, Image_Header** out) {
  Error_Fct(owner, KIND_TRACE2, "in Vald_Image_Image_Split(%dx%d)", source->z, source->t);
  const int z = source->z, t = source->t, n = z * t;
  // A record of zero or one image is not split, and the caller gets 0 parts.
  if (n <= 1) return 0;
  // The element is taken out of the record's own tree before any copy, so no part inherits it.
  if (source->attribute_list && Image_Attributes_Own(owner, source)) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Delete(owner, &root, &source->attribute_list, 0xFFF1, 0xFFFF);
  }
  const Image_Group_1& sg = source->g1;
  for (int k = 0; k < n; ++k) {
    if (Progress_Callback) Progress_Callback(0.1);
    // With z=3 and t=2, k=4 gives slice s=1 and frame f=1, so slice_num and frame_num both become
    // 2.
    const int s = k % z, f = k / z;
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    if (!copy) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima_out[k]", 1, static_cast<int>(sizeof(Image_Header)));
      return 0;
    }
    out[k] = copy;
    // A table of one entry per image is not copied whole into each part.
    const Storage_NEMA* table = Per_Image_Table(source);
    void* const kept = source->g2.storage;
    // Hiding the table makes Vald_Image_Copy_Header leave the part's storage empty, so Own_Entry
    // can fill it; the record's table and tree are put back at once, whatever the copy returned.
    if (table) source->g2.storage = nullptr;
    // The first part copies the record's element tree and takes out what
    // no part keeps; the others hold that tree with it.
    DICOM_Attribute* const tree = source->attribute_list;
    // Later parts share a tree only when the first part actually copied one.
    const bool shares = k > 0 && out[0]->attribute_list;
    if (shares) source->attribute_list = nullptr;
    const int copied = Vald_Image_Copy_Header(owner, copy, source);
    source->g2.storage = kept;
    source->attribute_list = tree;
    if (shares) Image_Attributes_Share(copy, out[0]);
    if (!copied || (table && !Own_Entry(owner, copy, table, k))) {
      Error_Fct(owner, KIND_TRACE2, "--> error in Vald_Image_Header_Copy()");
      return 0;
    }
    Image_Group_1& g1 = copy->g1;
    copy->z = copy->t = 1;
    g1.split_index = static_cast<uint16_t>(k + 1);
    copy->image_index = k;
    // A number stays 0 along a dimension of size 1, so a plain slice stack gets no frame numbers.
    copy->slice_num = z > 1 ? s + 1 : 0;
    copy->frame_num = t > 1 ? f + 1 : 0;
    if (sg.org_vect) {
      g1.org = sg.org_vect[k];
      free(g1.org_vect);
      g1.org_vect = nullptr;
    } else {
      g1.org = sg.org;
      if (Given(sg.spacing.z)) {
        // Without per-image origins, slice s lies s spacings along the plane normal from the
        // record's origin, and frame f lies f time spacings after its start.
        g1.org.x += sg.orient_n.x * s * sg.spacing.z;
        g1.org.y += sg.orient_n.y * s * sg.spacing.z;
        g1.org.z += sg.orient_n.z * s * sg.spacing.z;
      }
      if (Given(sg.spacing.t)) g1.org.t = sg.org.t + f * sg.spacing.t;
    }
    if (sg.dim_vect) {
      g1.size = sg.dim_vect[k];
      free(g1.dim_vect);
      g1.dim_vect = nullptr;
    }
    if (source->g4.table_pos_vect) {
      copy->g4.table_position = source->g4.table_pos_vect[k];
      free(copy->g4.table_pos_vect);
      copy->g4.table_pos_vect = nullptr;
    }
    if (source->ima_offset_vect) {
      copy->ima_offset = source->ima_offset_vect[k];
      free(copy->ima_offset_vect);
      copy->ima_offset_vect = nullptr;
    }
    const Vect& nv = sg.orient_n;
    const float ax = std::fabs(nv.x), ay = std::fabs(nv.y), az = std::fabs(nv.z);
    // The slice position divides the origin by the normal along the normal's largest component, so
    // a normal near (0,0,1) gives org.z / nv.z.
    if (ax > ay && ax > az) g1.slice_pos = g1.org.x / nv.x;
    else if (ay > ax && ay > az) g1.slice_pos = g1.org.y / nv.y;
    else if (az > 1.8189894e-12f) g1.slice_pos = g1.org.z / nv.z;

    // When the record has no acquisition number, its image number becomes the parts' acquisition
    // number, the parts count from 1, and the acquisition and image dates and times fill each
    // other's gaps.
    if (sg.acquisition_num == 0) {
      g1.acquisition_num = sg.image_num;
      g1.image_num = 1;
      if (sg.acquisition_date.state == 0 && sg.image_date.state != 0)
        Vald_Date_Copy(&g1.acquisition_date, &sg.image_date);
      if (sg.acquisition_time.state == 0 && sg.image_time.state != 0)
        Vald_Time_Copy(&g1.acquisition_time, &sg.image_time);
      if (sg.image_date.state == 0 && sg.acquisition_date.state != 0)
        Vald_Date_Copy(&g1.image_date, &sg.acquisition_date);
      if (sg.image_time.state == 0 && sg.acquisition_time.state != 0)
        Vald_Time_Copy(&g1.image_time, &sg.acquisition_time);
    }
    // Parts are numbered consecutively from the base: with acquisition_num 0 they run 1 to n.
    g1.image_num += static_cast<uint32_t>(k);

    // A part's time is the first time the record has among image, series and study, plus its
    // origin time in seconds, and it is checked again after the seconds are added.
    const Time_Record* base = sg.image_time.state ? &sg.image_time
                              : sg.series_time.state ? &sg.series_time
                              : sg.study_time.state  ? &sg.study_time
                                                     : nullptr;
    const float seconds = Given(g1.org.t) ? g1.org.t : 0;
    if (base) {
      Vald_Time_Free(&g1.image_time);
      Vald_Time_Copy(&g1.image_time, base);
      if (g1.image_time.state == 2) Vald_Time_Check(&g1.image_time);
      g1.image_time.second += seconds;
    } else {
      Vald_Time_Set_Float(&g1.image_time, 0, 0, seconds);
    }
    Vald_Time_Check(&g1.image_time);

    Image_Build_Matrices(owner, copy);
    // The nuclear-medicine numbers overwrite the image and series numbers set above, and only when
    // the record had no series number.
    if (source->modality == MODALITY_NM && !Nuclear_Medicine(owner, copy, source, static_cast<size_t>(k), !shares))
      return 0;
    if (!shares)
      Delete_Tags(owner, copy,
                {0x00080022, 0x00080023, 0x00080032, 0x00080033, 0x00200012, 0x00200013, 0x00082142, 0x00082143,
                 0x00082144, 0x00180040, 0x00180072, 0x00181063, 0x00181065, 0x00181066, 0x00181242, 0x00181244,
                 0x00280008, 0x00280009});
  }

  // One image's bytes: for 256x256 pixels of 2 bytes that is 131072.
  const int64_t bytes = Image_Pixel_Bytes(source->g2.pix_type);
  const int64_t image = static_cast<int64_t>(source->x) * source->y * bytes;
  if (!source->ima_offset_vect && source->g2.compression == 0) {
    // Uncompressed images lie back to back in the file, so with ima_offset 1024 the part k=2
    // starts at 1024 + 2*131072 = 263168.
    for (int k = 0; k < n; ++k) out[k]->ima_offset = static_cast<int32_t>(source->ima_offset + k * image);
  } else if (source->ima_offset_vect == nullptr && !source->data && Vald_Image_Get_Image(owner, source) <= 0) {
    Error_Fct(owner, Error_Kind, "%c    %cERROR:%c Unable to read image data.", TEXT_BOLD, TEXT_RED, TEXT_BLACK);
    Error_Fct(owner, Error_Kind, "%c\t\t%c file: %c%s", TEXT_BOLD, TEXT_BLUE, TEXT_BLACK,
              source->file_data ? source->file_data : "");
    Error_Fct(owner, KIND_TRACE1, "ERROR: in Vald_Image_Image_Split() !");
    return 0;
  }
  // Each part holds its image where it lies in the record's pixels: the
  // record and its parts hold one buffer, which goes with the last of them.
  if (source->data) {
    // A pixel type of no bytes would place every part at offset 0 of the buffer, so the split is
    // refused.
    if (bytes == 0) return 0;
    for (int k = 0; k < n; ++k) {
      // Part k's pixels start k*image bytes into the record's buffer.
      if (!Image_Pixels_Share(owner, out[k], source, static_cast<size_t>(k * image))) return 0;
      Error_Fct(owner, KIND_TRACE1, "Split[%d] %d x %d", k, source->x * source->y, static_cast<int>(bytes));
    }
  }
  Error_Fct(owner, KIND_TRACE2, "--> created %d images", n);
  return n;
}
