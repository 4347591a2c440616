/*
 * Checks the life of a header record: the values a new record starts with, deep copying with
 * Vald_Image_Copy_Header, and freeing single records and whole lists. Tests build a source with
 * New_Record, give its owned fields heap data from Text and Values, and copy it with Copy_Of. The
 * deep-copy tests free the source before reading the copy, so any storage the copy still shared
 * with its source would be read after release. Pixel data is not copied, a caller's memory-stream
 * buffer is shared rather than duplicated, and list freeing is counted through Free_Header_Hook.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "convert/core/header_copy.h"
#include "convert/core/hooks.h"
#include "dicom/dicom_attribute.h"
#include "seam_fakes.h"

namespace {

// Returns a strdup copy, so the field points at heap memory like the strings a record holds.
char* Text(const char* s) { return strdup(s); }

// Allocates n zeroed elements and fills them first, first+1, and so on; Values<int32_t>(10, 100)
// gives 100..109, which is why the copy's ima_offset_vect[9] reads 109.
template <typename T>
T* Values(size_t n, T first) {
  T* v = static_cast<T*>(calloc(n, sizeof(T)));
  // The casts keep the sum in T, so narrow types such as uint16_t do not promote to int before the
  // store.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<T>(first + static_cast<T>(i));
  return v;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
// returning void.
Image_Header* New_Record() {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  EXPECT_NE(ima, nullptr);
  return ima;
}

// The target is a zeroed calloc'd record the caller owns; Vald_Image_Copy_Header fills it and
// returns 1 on success.
Image_Header* Copy_Of(Image_Header* source) {
  auto* target = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  EXPECT_EQ(Vald_Image_Copy_Header(nullptr, target, source), 1);
  return target;
}

}  // namespace

// Pins a new record's values: z and t of 1, one pixel plane, unit scale, zero offset, MONOCHROME2,
// the 1e21f default on table position and slice location, and date states of 0.
TEST(Image_Record, FreshDefaults) {
  Image_Header* ima = New_Record();
  EXPECT_EQ(ima->z, 1);
  EXPECT_EQ(ima->t, 1);
  EXPECT_EQ(ima->g2.pix_plane, 1);
  EXPECT_EQ(ima->g2.pix_fill, 0x7FFFFFFF);
  EXPECT_EQ(ima->g2.pix_scale, 1.0f);
  EXPECT_EQ(ima->g2.pix_offset, 0.0f);
  EXPECT_STREQ(ima->g2.pix_photometric, "MONOCHROME2");
  // All four components of dim, spacing and size share the 1e21f default, while org starts at
  // zero.
  for (const Vect* v : {&ima->g1.dim, &ima->g1.spacing, &ima->g1.size}) {
    EXPECT_EQ(v->x, 1e21f);
    EXPECT_EQ(v->y, 1e21f);
    EXPECT_EQ(v->z, 1e21f);
    EXPECT_EQ(v->t, 1e21f);
  }
  EXPECT_EQ(ima->g1.org.x, 0.0f);
  EXPECT_EQ(ima->g1.org.t, 0.0f);
  EXPECT_EQ(ima->g4.aspect_ratio, 1.0f);
  EXPECT_EQ(ima->g4.table_position, 1e21f);
  EXPECT_EQ(ima->g4.slice_location, 1e21f);
  EXPECT_EQ(ima->g1.study_date.state, 0);
  EXPECT_EQ(ima->g3.birth_date.state, 0);
  EXPECT_EQ(ima->g1.image_time.state, 0);
  EXPECT_EQ(ima->g1.matrix.v[0], 0.0);  // zero until the orientation sets it
  Vald_Image_Free_Header(nullptr, ima);
}

// The copy gets its own storage, strings and attribute list, but not the pixel buffer, even though
// mem_size is still carried over as 16.
TEST(Image_Record, CopyOwnsItsStorageAndNoPixels) {
  Image_Header* source = New_Record();
  source->format = 23;
  source->z = 10;
  source->input_type = INPUT_FILE;
  source->input = Text("/data/a.dcm");
  source->file_data = Text("/data/a.dcm");
  source->data = static_cast<uint8_t*>(calloc(16, 1));
  source->mem_size = 16;
  source->ima_offset_vect = Values<int32_t>(10, 100);
  auto* storage = Fake_Storage_New(10);
  // Ten per-image sizes, 1000 to 1009, read back from the copy after the source is gone.
  for (int i = 0; i < 10; ++i) storage->image_size[i] = 1000 + i;
  source->g2.storage = storage;
  DICOM_Sequence_Root root;
  // The sequence root is reset before the inserts that attach attributes to the source's list.
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &source->attribute_list, 0x0010, 0x0010), nullptr);
  ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &source->attribute_list, 0x0028, 0x0010), nullptr);

  Image_Header* copy = Copy_Of(source);
  EXPECT_EQ(copy->data, nullptr);
  EXPECT_EQ(copy->mem_size, 16);
  ASSERT_NE(copy->g2.storage, nullptr);
  EXPECT_NE(copy->g2.storage, source->g2.storage);
  EXPECT_NE(copy->input, source->input);
  EXPECT_NE(copy->g2.pix_photometric, source->g2.pix_photometric);
  ASSERT_NE(copy->attribute_list, nullptr);
  EXPECT_NE(copy->attribute_list, source->attribute_list);

  // Freeing the source first means the reads below only pass if the copy owns its storage, offset
  // vector, strings and attribute list.
  Vald_Image_Free_Header(nullptr, source);
  auto* kept = static_cast<Storage_NEMA*>(copy->g2.storage);
  EXPECT_EQ(kept->count, 10);
  EXPECT_EQ(kept->image_size[9], 1009);
  EXPECT_EQ(copy->ima_offset_vect[9], 109);
  EXPECT_STREQ(copy->input, "/data/a.dcm");
  EXPECT_EQ(copy->attribute_list->group, 0x0010);
  Vald_Image_Free_Header(nullptr, copy);
}

// Every owned pointer in the nuclear-medicine, spectroscopy, name, date and comment fields is
// duplicated; one left unset, radionuclide.coding_scheme, stays null.
TEST(Image_Record, NuclearMedicineCopyIsDeep) {
  Image_Header* source = New_Record();
  source->modality = MODALITY_NM;
  source->z = 2;
  source->t = 3;
  Image_NM& nm = source->g4.nm;
  nm.radionuclide.code_value = Text("C-111A1");
  nm.radionuclide.code_meaning = Text("^99m^Technetium");
  nm.patient_gantry_relationship.coding_scheme = Text("99SDM");
  // z = 2 and t = 3 give six images; Values makes the entries 1 to 6, so index 5 reads 6 in the
  // copy.
  nm.energy_window_vector = Values<uint16_t>(6, 1);  // z x t values, whatever the window count
  nm.time_slice_vector = Values<uint16_t>(6, 1);
  nm.nb_energy_windows = 1;
  nm.energy_window_name = static_cast<char**>(calloc(1, sizeof(char*)));
  nm.energy_window_name[0] = Text("PEAK");
  nm.nb_phases = 2;
  // Two phases, so two durations: 500 and 501.
  nm.frame_duration = Values<int32_t>(2, 500);
  // One frame time per time point (t = 3): 0, 1 and 2.
  source->g1.frame_time_vector = Values<float>(3, 0.0f);
  source->g4.spectro.nb_spectro_data = 1;
  source->g4.spectro.data = static_cast<Spectro_Data*>(calloc(1, sizeof(Spectro_Data)));
  source->g4.spectro.data[0].n = 4;
  source->g4.spectro.data[0].x = Values<float>(4, 1.0f);
  source->g4.spectro.data[0].units_x = Text("ppm");
  ASSERT_EQ(Make_Vald_Name_From_Str(&source->g3.patient_name, "SMITH^JOHN", 0), 1);
  // The setter returns 2 here, and the copy keeps that state along with the same text.
  ASSERT_EQ(Vald_Date_Set_Str(&source->g1.study_date, "20181002", "yyyymmdd"), 2);
  source->g3.comments[9] = Text("last comment");

  Image_Header* copy = Copy_Of(source);
  Vald_Image_Free_Header(nullptr, source);

  const Image_NM& c = copy->g4.nm;
  EXPECT_STREQ(c.radionuclide.code_value, "C-111A1");
  EXPECT_STREQ(c.radionuclide.code_meaning, "^99m^Technetium");
  EXPECT_STREQ(c.patient_gantry_relationship.coding_scheme, "99SDM");
  EXPECT_EQ(c.radionuclide.coding_scheme, nullptr);
  ASSERT_NE(c.energy_window_vector, nullptr);
  EXPECT_EQ(c.energy_window_vector[5], 6);
  EXPECT_EQ(c.time_slice_vector[5], 6);
  EXPECT_STREQ(c.energy_window_name[0], "PEAK");
  EXPECT_EQ(c.frame_duration[1], 501);
  EXPECT_EQ(copy->g1.frame_time_vector[2], 2.0f);
  EXPECT_EQ(copy->g4.spectro.data[0].n, 4);
  EXPECT_EQ(copy->g4.spectro.data[0].x[3], 4.0f);
  EXPECT_STREQ(copy->g4.spectro.data[0].units_x, "ppm");
  EXPECT_STREQ(copy->g3.patient_name.family, "SMITH");
  EXPECT_EQ(copy->g1.study_date.state, 2);
  EXPECT_STREQ(copy->g1.study_date.date_str, "20181002");
  EXPECT_STREQ(copy->g3.comments[9], "last comment");
  Vald_Image_Free_Header(nullptr, copy);
}

// With INPUT_STREAM the input is the caller's buffer: the copy points at the same buffer, and
// freeing both records leaves its bytes as they were.
TEST(Image_Record, MemoryStreamBufferStaysTheCallers) {
  static char buffer[64] = "caller's bytes";
  Image_Header* source = New_Record();
  source->input_type = INPUT_STREAM;
  source->input = buffer;
  source->file_data = Text("from stream");
  Image_Header* copy = Copy_Of(source);
  EXPECT_EQ(copy->input, buffer);
  Vald_Image_Free_Header(nullptr, source);
  Vald_Image_Free_Header(nullptr, copy);
  EXPECT_STREQ(buffer, "caller's bytes");
}

TEST(Image_Record, FreeLists) {
  // Static because a lambda that converts to a function pointer cannot capture a local.
  static int freed = 0;
  Free_Header_Hook = [](HWND, Image_Header*) { ++freed; };
  // Four slots for three records; the fourth, zeroed by calloc, ends the list.
  auto list = static_cast<Image_Header_List>(calloc(4, sizeof(Image_Header*)));
  for (int i = 0; i < 3; ++i) list[i] = New_Record();
  list[1]->format = 23;
  list[1]->g2.storage = Fake_Storage_New(1);  // released with its record
  Vald_Image_Header_Free_List(nullptr, list);
  // The hook ran once for each of the three records, the one with storage included.
  EXPECT_EQ(freed, 3);
  // A list holding only its terminator frees no records, so the count stays 3.
  Vald_Image_Header_Free_List(nullptr, static_cast<Image_Header_List>(calloc(1, sizeof(Image_Header*))));
  EXPECT_EQ(freed, 3);
  // Cleared so later tests do not count through this hook.
  Free_Header_Hook = nullptr;
}
