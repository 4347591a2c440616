// PET matrix files: main header, directory walk, subheaders and pixel
// layouts, refusals, and the real files of the corpus through the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens_pet/ecat7.h"
#include "fixtures/capture.h"
#include "fixtures/ecat7_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// A header list as the pipeline hands it over, released with the guard.
struct List_Guard {
  // Null until a read result is stored; a null list counts as size 0.
  Image_Header_List list = nullptr;
  ~List_Guard() {
    // A null list needs no freeing, so a refused file works with the guard.
    if (list) Vald_Image_Header_Free_List(nullptr, list);
  }
  size_t size() const {
    size_t n = 0;
    while (list && list[n]) ++n;
    return n;
  }
  Image_Header* operator[](size_t i) const { return list[i]; }
};

// Runs the test under a fixed time zone, restoring the old one.
class Time_Zone {
 public:
  // The old TZ value is copied before setenv replaces it; tzset makes the C time functions use the
  // new zone.
  explicit Time_Zone(const char* tz) {
    if (const char* old = getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Time_Zone() {
    // Restores the old TZ, or removes it if there was none, so later tests see the zone they
    // started with.
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Fixture that writes a file to a temporary folder and hands the reader a one-record list, the
// shape in which the pipeline passes it.
class Ecat7_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The reader's list for a file written to the folder.
  Image_Header_List Read(const std::string& bytes, const std::string& name = "scan.v") {
    const std::string path = dir_.Add(name, bytes);
    // The record plus the null that ends the list.
    Image_Header_List list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = Reader_Record_Raw(path, static_cast<int64_t>(bytes.size()), name);
    // The result is the list the reader builds, or null when it refuses the file.
    return Siemens_ECAT_Read_Header(nullptr, list);
  }
  static Image_Header* Reader_Record_Raw(const std::string& path, int64_t size, const std::string& file) {
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->input_type = INPUT_FILE;
    // input and file_data each get their own copy of the path.
    ima->input = strdup(path.c_str());
    ima->file_data = strdup(path.c_str());
    ima->file_size = static_cast<int32_t>(size);
    // The name is the file's stem, with no folder or extension; the series number test relies on
    // it.
    ima->name = strdup(std::filesystem::path(file).stem().c_str());
    ima->format = FORMAT_SIEMENS_ECAT;
    return ima;
  }
  static std::string Be16(std::initializer_list<int16_t> values) {
    Layout_Writer w(0, SWAB_BIG);
    size_t at = 0;
    // Each value takes the next two bytes.
    for (int16_t v : values) w.I16(at, v), at += 2;
    return w.bytes();
  }
};

TEST_F(Ecat7_Test, OneMatrixThroughTheWholeRoad) {
  // Four pixels per data type, as written and as the record must hold them.
  Layout_Writer be(0, SWAB_BIG), le(0, SWAB_LITTLE), be_f(0, SWAB_BIG);
  for (size_t k = 0; k < 4; ++k) {
    const int16_t v[] = {-5, 300, 7, 0};
    const float f[] = {1.5f, -0.25f, 1e6f, 0.0f};
    be.I16(2 * k, v[k]);
    le.I16(2 * k, v[k]);
    be_f.F32(4 * k, f[k]);
  }
  // Float pixels are scaled to integers after the read: their range tells
  // whether they were read as big-endian floats.
  const struct {
    int16_t type;
    std::string pixels, held;
    const char* line;
  } rows[] = {
      {6, be.bytes(), le.bytes(),
       "format=136 x=2 y=2 z=1 t=1 pix_type=5 pix_store=16 photometric=MONOCHROME2 min=-5 max=300"},
      {2, le.bytes(), le.bytes(), "pix_type=5 pix_store=16 photometric=MONOCHROME2 min=-5 max=300"},
      {5, be_f.bytes(), "", "pix_type=25 pix_store=32"},
      {1, std::string("\x09\xF0\x00\x01", 4), std::string("\x09\xF0\x00\x01", 4), "pix_type=2 pix_store=8"},
  };
  // For each data type: write a one-matrix file, probe it, check its line, then check either the
  // pixel checksum or the float range.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    Ecat7_Matrix m;
    m.data_type = row.type;
    m.pixels = row.pixels;
    // Each row overwrites the same file.
    const std::string path = dir_.Add("one.v", WriteEcat7(Ecat7_Main_Header(7), {m}));
    std::vector<std::string> lines;
    float range[2] = {0, 0};
    // The callback copies the record's float range into the two floats passed as context.
    auto visit = [](void* context, const Image_Header* ima, int) {
      static_cast<float*>(context)[0] = ima->g2.float_min;
      static_cast<float*>(context)[1] = ima->g2.float_max;
    };
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, range));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("modality=NM"), std::string::npos) << lines[0];
    // Float rows have no expected bytes. Their range must be -0.25 to 1e6, the smallest and
    // largest of the four floats written.
    if (row.held.empty()) {
      EXPECT_EQ(range[0], -0.25f);
      EXPECT_EQ(range[1], 1e6f);
      continue;
    }
    // For integer types, the checksum of the bytes the record must hold has to appear in the probe
    // line.
    const std::string md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(row.held.data()), row.held.size());
    EXPECT_NE(lines[0].find("pixel_md5=" + md5), std::string::npos) << lines[0];
  }
}

TEST_F(Ecat7_Test, SubheaderFillsTheMatrixRecord) {
  Ecat7_Matrix m;
  // A 3 by 4 by 5 matrix with offsets, a range, a duration, a padded annotation, and a decay
  // factor other than 1.
  m.x = 3, m.y = 4, m.z = 5;
  m.x_offset = 1.5f, m.y_offset = -2.0f, m.z_offset = 0.5f;
  m.image_min = -12, m.image_max = 900;
  m.frame_duration = 2500;
  m.annotation = "  recon  ";
  m.decay = 1.0001f;
  Layout_Writer main = Ecat7_Main_Header(7);
  // An initial bed position of 3, which shows up in org.z below.
  main.F32(ECAT7_INIT_BED, 3.0f);
  List_Guard l{Read(WriteEcat7(main, {m}))};
  ASSERT_EQ(l.size(), 1u);
  const Image_Header* i = l[0];
  EXPECT_EQ(i->x, 3);
  EXPECT_EQ(i->y, 4);
  EXPECT_EQ(i->z, 5);
  // Three 512-byte blocks come before the pixels: 3*512 = 1536.
  EXPECT_EQ(i->ima_offset, 1536);
  EXPECT_EQ(i->g2.compression, 0);
  // The offsets come out multiplied by 10: 1.5 gives 15 and -2 gives -20.
  EXPECT_FLOAT_EQ(i->g1.org.x, 15.0f);
  EXPECT_FLOAT_EQ(i->g1.org.y, -20.0f);
  // z combines the bed position and the z offset, each scaled by -10: 3 gives -30 and 0.5 gives
  // -5.
  EXPECT_FLOAT_EQ(i->g1.org.z, -30.0f - 5.0f);
  EXPECT_FLOAT_EQ(i->g1.spacing.x, 2.0f);
  EXPECT_FLOAT_EQ(i->g1.spacing.z, -3.0f);
  EXPECT_EQ(i->g2.smallest_value, -12);
  EXPECT_EQ(i->g2.largest_value, 900);
  // A duration of 2500 becomes 2.5, divided by 1000.
  EXPECT_FLOAT_EQ(i->g4.scan_time, 2.5f);
  // The blanks around the annotation are trimmed.
  EXPECT_STREQ(i->g1.series_comment, "recon");
  // A decay factor other than 1 adds the one correction "DECY"; with 1.0 below, there is none.
  ASSERT_EQ(i->g4.nm.nb_image_corrections, 1);
  EXPECT_STREQ(i->g4.nm.image_correction[0], "DECY");
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
  EXPECT_EQ(i->flags & 0x30u, 0x30u);
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  EXPECT_STREQ(i->g4.model, "ECAT");

  m.decay = 1.0f;
  List_Guard plain{Read(WriteEcat7(Ecat7_Main_Header(7), {m}), "plain.v")};
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0]->g4.nm.nb_image_corrections, 0);
}

TEST_F(Ecat7_Test, DataTypeGivesThePixelLayout) {
  struct Row {
    int16_t type;
    int store, sign, swap, config;
    bool ok;
  };
  // Types 1 to 7 are accepted with their own storage, sign, swap and config. Types 0 and 8 are
  // refused with a warning; store stays 0, but sign and swap still come out as 1.
  const Row rows[] = {
      {1, 8, 0, 1, 0, true},   {2, 16, 1, 0, 0, true}, {3, 32, 1, 0, 0, true},  {4, 32, 1, 1, 3, true},
      {5, 32, 1, 1, 1, true},  {6, 16, 1, 1, 0, true}, {7, 32, 1, 1, 0, true},  {0, 0, 1, 1, 0, false},
      {8, 0, 1, 1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    // Cleared so each row counts only its own warning.
    Log().clear();
    Ecat7_Matrix m;
    m.data_type = row.type;
    // The subheader block is built from the matrix alone, with no main header.
    const std::string block = Ecat7_Subheader(m);
    Reader_Record r;
    // Cleared first, so the row shows what the reader writes; type 1 leaves the sign at 0.
    r->g2.pix_sign = 0;
    r->g2.pix_swap = 0;
    EXPECT_EQ(Siemens_ECAT_Read_Subheader(nullptr, reinterpret_cast<const uint8_t*>(block.data()), r.get()),
              row.ok ? 1 : 0);
    EXPECT_EQ(r->g2.pix_store, row.store);
    EXPECT_EQ(r->g2.pix_sign, row.sign);
    EXPECT_EQ(r->g2.pix_swap, row.swap);
    EXPECT_EQ(r->g2.pix_config, row.config);
    EXPECT_EQ(r->x, 2);  // set before the layout
    if (!row.ok) {
      const std::string text = MK_BOLD MK_YELLOW "WARNING:" MK_NORMAL MK_BLACK " Invalid data type (=" +
                               std::to_string(row.type) + ")";
      EXPECT_EQ(Count_Raw(text), 1);
    }
  }
  // More than three dimensions: nothing is set.
  Ecat7_Matrix m;
  // A fourth dimension makes the reader refuse the subheader before setting anything.
  m.dims = 4;
  const std::string block = Ecat7_Subheader(m);
  Reader_Record r;
  EXPECT_EQ(Siemens_ECAT_Read_Subheader(nullptr, reinterpret_cast<const uint8_t*>(block.data()), r.get()), 0);
  EXPECT_EQ(r->x, 0);
  EXPECT_EQ(Count("WARNING: Not an image data set"), 1);
}

TEST_F(Ecat7_Test, MainHeaderFillsTheRecord) {
  // Keeps the dates in UTC for the whole test, whatever the machine's zone.
  Time_Zone utc("UTC");
  Layout_Writer main = Ecat7_Main_Header(7);
  // A scan start of 0 gives 1970-01-01 for the series and image dates. A birth time of 86400*365
  // seconds is 365 days later: 1971-01-01.
  main.I32(ECAT7_SCAN_START, 0)
      .Text(ECAT7_ISOTOPE, "F-18    ", 8)
      .F32(ECAT7_HALFLIFE, 6586.2f)
      .Text(ECAT7_RADIOPHARMACEUTICAL, "FDG", 32)
      .F32(ECAT7_BED_ELEVATION, 1.5f)
      .F32(ECAT7_TRANSAXIAL_FOV, 60.0f)
      .Text(ECAT7_STUDY_NAME, "STUDY1", 12, ' ')
      .Text(ECAT7_PATIENT_ID, "                ", 16)  // blanks only: left empty
      .Text(ECAT7_PATIENT_NAME, "DOE^JANE", 32)
      .U8(ECAT7_PATIENT_SEX, 1)
      .I32(ECAT7_PATIENT_BIRTH, 86400 * 365)
      .Text(ECAT7_STUDY_DESCRIPTION, "  brain  ", 32)
      .I16(ECAT7_ACQUISITION_TYPE, 3)
      .I16(ECAT7_ORIENTATION, 3)
      .Text(ECAT7_FACILITY, "Clinic", 20)
      .I16(ECAT7_LWR_TRUE, 350)
      .I16(ECAT7_UPR_TRUE, 650)
      .F32(ECAT7_DOSAGE, 10.0f);
  Reader_Record r;
  // A study comment already present is not replaced by the header's description.
  r->g1.study_comment = strdup("given");
  const int n = Siemens_ECAT_Read_Main_Header(nullptr, reinterpret_cast<const uint8_t*>(main.bytes().data()), r.get());
  EXPECT_EQ(n, 1);
  const Image_Header* i = r.get();
  int y = 0, mo = 0, d = 0;
  ASSERT_TRUE(Vald_Date_Get(&i->g1.series_date, &y, &mo, &d));
  EXPECT_EQ(y * 10000 + mo * 100 + d, 19700101);
  ASSERT_TRUE(Vald_Date_Get(&i->g1.image_date, &y, &mo, &d));
  EXPECT_EQ(y * 10000 + mo * 100 + d, 19700101);
  ASSERT_TRUE(Vald_Date_Get(&i->g3.birth_date, &y, &mo, &d));
  EXPECT_EQ(y * 10000 + mo * 100 + d, 19710101);
  EXPECT_EQ(i->g1.study_date.state, DT_UNDEFINED);
  EXPECT_STREQ(i->g4.nm.radionuclide.original_name, "F-18");
  EXPECT_STREQ(i->g4.nm.radiopharmaceutical.original_name, "FDG");
  EXPECT_FLOAT_EQ(i->g4.nm.half_life, 6586.2f);
  // The bed elevation 1.5 gives 15, and the field of view 60 gives 600, both multiplied by 10.
  EXPECT_FLOAT_EQ(i->g4.table_height, 15.0f);
  EXPECT_FLOAT_EQ(i->g1.dim.x, 600.0f);
  EXPECT_FLOAT_EQ(i->g4.recon_diameter, 600.0f);
  EXPECT_STREQ(i->g1.study_ID, "STUDY1");
  EXPECT_EQ(i->g3.patient_ID, nullptr);
  EXPECT_GT(i->g3.patient_name.nb_part, 0);
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_STREQ(i->g1.study_comment, "given");
  EXPECT_STREQ(i->g3.hospital_name, "Clinic");
  EXPECT_STREQ(i->g4.nm.image_type_3, "RECON TOMO");
  EXPECT_STREQ(i->g4.nm.image_type_4, "EMISSION");
  // Orientation 3 is expected to give position 1 and entry 0x10.
  EXPECT_EQ(i->g3.patient_position, 1);
  EXPECT_EQ(i->g3.patient_entry, 0x10);
  ASSERT_EQ(i->g4.nm.nb_energy_windows, 1);
  EXPECT_FLOAT_EQ(i->g4.nm.energy_window_lower_limit[0], 350.0f);
  EXPECT_FLOAT_EQ(i->g4.nm.energy_window_upper_limit[0], 650.0f);
  // A dosage of 10 becomes 370, multiplied by 37.
  EXPECT_FLOAT_EQ(i->g4.nm.total_dose, 370.0f);
  EXPECT_EQ(i->g1.acquisition_num, 7u);
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
}

TEST_F(Ecat7_Test, SmallCodesOfTheMainHeader) {
  struct Row {
    uint8_t sex_byte;
    char sex;
    int16_t acquisition;
    const char* type_4;
    int16_t orientation;
    int position, entry;
    int16_t file_type;
    int scan_type;
  };
  // Sex byte 0 gives 'M' and 1 gives 'F'; '1' and 2 leave the prefilled 'X'. In the last row,
  // position, entry and scan type keep their prefilled 9, 9 and 77.
  const Row rows[] = {
      {0, 'M', 2, "TRANSMISSION", 0, 2, 0x20, 8, SCAN_DERIVED},
      {'1', 'X', 1, nullptr, 7, 3, 0x10, 14, 128},
      {2, 'X', 6, "TRANSMISSION", 4, 4, 0x20, 3, 0},
      {1, 'F', 7, "EMISSION", 8, 9, 9, 15, 77},  // codes outside the tables leave the fields
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file_type);
    Layout_Writer main = Ecat7_Main_Header(row.file_type);
    main.U8(ECAT7_PATIENT_SEX, row.sex_byte).I16(ECAT7_ACQUISITION_TYPE, row.acquisition);
    main.I16(ECAT7_ORIENTATION, row.orientation);
    Reader_Record r;
    // Prefilled values show which codes leave a field untouched.
    r->g3.patient_sex = 'X';
    r->g3.patient_position = r->g3.patient_entry = 9;
    r->scan_type = 77;
    ASSERT_EQ(Siemens_ECAT_Read_Main_Header(nullptr, reinterpret_cast<const uint8_t*>(main.bytes().data()), r.get()),
              1);
    EXPECT_EQ(r->g3.patient_sex, row.sex);
    EXPECT_STREQ(r->g4.nm.image_type_4, row.type_4);
    EXPECT_EQ(r->g3.patient_position, row.position);
    EXPECT_EQ(r->g3.patient_entry, row.entry);
    EXPECT_EQ(r->scan_type, row.scan_type);
    // The reader keeps the file type of the last main header, and this call returns it.
    EXPECT_EQ(Siemens_ECAT_File_Type(), row.file_type);
  }
}

TEST_F(Ecat7_Test, RefusedFiles) {
  // Not a matrix file at all.
  std::string bytes = WriteEcat7(Ecat7_Main_Header(7), {Ecat7_Matrix{}});
  // Changing the file's opening text makes the reader refuse it as an old format.
  bytes.replace(0, 6, "MATRIZ");
  EXPECT_EQ(Read(bytes), nullptr);
  EXPECT_EQ(Count_Raw(MK_BOLD MK_RED "ERROR:" MK_NORMAL MK_BLACK " old ECAT format"), 1);
  EXPECT_EQ(Count_Raw("\t\t" MK_BOLD "Please contact Brantholme for assistance"), 1);

  // A sinogram.
  Log().clear();
  // File type 1 is refused as a sinogram.
  EXPECT_EQ(Read(WriteEcat7(Ecat7_Main_Header(1), {Ecat7_Matrix{}}), "sino.v"), nullptr);
  EXPECT_EQ(Count_Raw(MK_BOLD MK_RED "ERROR:" MK_NORMAL MK_BLACK " ECAT image type = Sinogram"), 1);
  // This hint line has three tabs; the old-format hint has two.
  EXPECT_EQ(Count_Raw("\t\t\tPlease contact Brantholme for assistance"), 1);

  // "MATRIX6" passes the reader's own test.
  Log().clear();
  bytes = WriteEcat7(Ecat7_Main_Header(7), {Ecat7_Matrix{}});
  // The seventh character becomes '6'.
  bytes[6] = '6';
  List_Guard six{Read(bytes, "six.v")};
  ASSERT_EQ(six.size(), 1u);
  EXPECT_EQ(six[0]->x, 2);

  // A file type outside the table passes, but no subheader is decoded, so
  // the pipeline refuses the list.
  Log().clear();
  const std::string path = dir_.Add("t15.v", WriteEcat7(Ecat7_Main_Header(15), {Ecat7_Matrix{}}));
  // Through the pipeline, the record with size 0 by 0 is refused with the resolution error.
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0), nullptr);
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);

  // A file cut inside the directory.
  Log().clear();
  bytes = WriteEcat7(Ecat7_Main_Header(7), {Ecat7_Matrix{}});
  // 700 bytes keep the 512-byte main header and 188 of the directory's 512 bytes.
  EXPECT_EQ(Read(bytes.substr(0, 700), "cut.v"), nullptr);
  EXPECT_EQ(Count("End of File while reading: (188 /vs/ 512)"), 1);

  // A directory entry pointing past the end of the file.
  Log().clear();
  // The entry names block 90; the reader seeks to (90-1)*512 = 45568, which is past the file's
  // end.
  bytes = Ecat7_Main_Header(7).bytes() + Ecat7_Directory(2, {90}) + Ecat7_Subheader(Ecat7_Matrix{});
  EXPECT_EQ(Read(bytes, "far.v"), nullptr);
  EXPECT_EQ(Count("while seeking pos 45568"), 1);
}

TEST_F(Ecat7_Test, MatrixCountAndDirectoryWalk) {
  // Frames 0 and gates 0 count as one each.
  List_Guard zero{Read(WriteEcat7(Ecat7_Main_Header(7, 0, 0), {Ecat7_Matrix{}}), "zero.v")};
  EXPECT_EQ(zero.size(), 1u);

  // 3 frames x 2 gates with 4 bed positions: six records, each at its own block.
  std::vector<Ecat7_Matrix> six(6);
  // Each matrix gets its own width, 1 to 6, so the records can be told apart.
  for (int k = 0; k < 6; ++k) six[static_cast<size_t>(k)].x = static_cast<int16_t>(k + 1);
  Layout_Writer main = Ecat7_Main_Header(7, 3, 2);
  // Bed positions do not multiply the count, which stays at six records.
  main.I16(ECAT7_NUM_BED_POS, 4);
  List_Guard l{Read(WriteEcat7(main, six), "six.v")};
  ASSERT_EQ(l.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(l[k]->x, k + 1);
    // Record k's pixels are at block 3+2k, because each matrix takes a subheader block and a pixel
    // block: 1536, 2560, and so on.
    EXPECT_EQ(l[k]->ima_offset, static_cast<int32_t>((3 + 2 * k) * 512));
  }

  // Two directory blocks: block 2 points on to block 3.
  Ecat7_Matrix m;
  const std::string sub = Ecat7_Subheader(m) + std::string(512, '\0');
  // The main header expects three matrices. The first directory lists blocks 4 and 6 and points
  // on; the second lists block 8 and points back to block 2.
  std::string bytes = Ecat7_Main_Header(7, 3).bytes() + Ecat7_Directory(3, {4, 6}) + Ecat7_Directory(2, {8}) + sub +
                      sub + sub;
  List_Guard chained{Read(bytes, "chain.v")};
  ASSERT_EQ(chained.size(), 3u);
  // Entry 8's pixels follow its subheader, at 8*512.
  EXPECT_EQ(chained[2]->ima_offset, 8 * 512);

  // The second block lists 5 entries when 1 remains: the overflow warning;
  // the records already assigned keep theirs and the empty slot is dropped.
  Log().clear();
  bytes = Ecat7_Main_Header(7, 3).bytes() + Ecat7_Directory(3, {4, 6}) + Ecat7_Directory(2, {8, 8, 8, 8, 8}) + sub +
          sub + sub;
  List_Guard over{Read(bytes, "over.v")};
  ASSERT_EQ(over.size(), 2u);
  // The second record keeps its block 6 and width 2 from the first directory.
  EXPECT_EQ(over[1]->ima_offset, 6 * 512);
  EXPECT_EQ(over[1]->x, 2);
  EXPECT_EQ(Count_Raw(MK_BOLD MK_YELLOW "WARNING:" MK_NORMAL MK_BLACK " Error creating header list"), 1);

  // No entry at all: one record without a size, which the pipeline refuses.
  Log().clear();
  // An empty directory.
  List_Guard none{Read(Ecat7_Main_Header(7).bytes() + Ecat7_Directory(2, {}) + sub, "none.v")};
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0]->x, 0);
}

TEST_F(Ecat7_Test, DirectoryCountsFromTheFileAreBounded) {
  Ecat7_Matrix m;
  const std::string sub = Ecat7_Subheader(m) + std::string(512, '\0');
  // 32767 x 32767 matrices announced, one listed: one record, no huge list.
  std::string bytes = Ecat7_Main_Header(7, 32767, 32767).bytes() + Ecat7_Directory(2, {3}) + sub;
  List_Guard huge{Read(bytes, "huge.v")};
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0]->x, 2);

  // A block that claims 40 used entries holds only 31: they are taken, with
  // the overflow warning, and the walk ends.
  std::vector<int32_t> entries(31, 3);
  bytes = Ecat7_Main_Header(7, 40).bytes() + Ecat7_Directory(3, entries, 40) + sub;
  List_Guard clamped{Read(bytes, "clamp.v")};
  EXPECT_EQ(clamped.size(), 31u);
  EXPECT_EQ(Count("WARNING: Error creating header list"), 1);

  // Directly: the count still expected is lowered by the entries taken.
  const std::string block = Ecat7_Directory(5, {10, 11});
  int expected = 4;
  int32_t table[4] = {};
  // The call returns the next-block number written as the directory's first field, 5, and stores
  // each entry minus one: 10 becomes 9 and 11 becomes 10.
  EXPECT_EQ(Siemens_ECAT_Read_Directory(nullptr, reinterpret_cast<const uint8_t*>(block.data()), &expected, table), 5);
  EXPECT_EQ(expected, 2);
  EXPECT_EQ(table[0], 9);
  EXPECT_EQ(table[1], 10);

  // The lowest block number has no block before it: it stays out of the
  // file (found by fuzzing: the step to the block before it overflowed).
  const std::string lowest = Ecat7_Directory(0, {INT32_MIN, 1});
  expected = 2;
  EXPECT_EQ(Siemens_ECAT_Read_Directory(nullptr, reinterpret_cast<const uint8_t*>(lowest.data()), &expected, table), 0);
  EXPECT_LT(table[0], 0);
  EXPECT_EQ(table[1], 0);
  // Through the reader, that entry leaves no record.
  List_Guard none{Read(Ecat7_Main_Header(7).bytes() + Ecat7_Directory(0, {INT32_MIN}) + sub, "lowest.v")};
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(Ecat7_Test, SeriesNumberFromTheFileName) {
  const struct {
    const char* name;
    uint32_t series;
  } rows[] = {{"pet_run_1A_b.v", 26}, {"a_b_ff_c.v", 255}, {"a_b_c.v", 0}, {"a_b_c_d_e.v", 0}, {"a_b_zz_c.v", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    List_Guard l{Read(WriteEcat7(Ecat7_Main_Header(7), {Ecat7_Matrix{}}), row.name)};
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]->g1.series_num, row.series);
  }
}

TEST_F(Ecat7_Test, MemoryStreamInput) {
  Ecat7_Matrix m;
  m.x = 4;
  // Two matrices, each 4 wide.
  const std::string bytes = WriteEcat7(Ecat7_Main_Header(7, 2), {m, m});
  Image_Header_List list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  // Stream input: the reader reads from the bytes buffer, not from a file.
  list[0]->input_type = INPUT_STREAM;
  list[0]->input = const_cast<char*>(bytes.data());
  list[0]->file_size = static_cast<int32_t>(bytes.size());
  List_Guard l{Siemens_ECAT_Read_Header(nullptr, list)};
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1]->x, 4);
  // The second matrix's pixels are at block 5: 5*512.
  EXPECT_EQ(l[1]->ima_offset, 5 * 512);
  for (size_t k = 0; k < l.size(); ++k) l[k]->input = nullptr;  // the caller's buffer
}

TEST_F(Ecat7_Test, CorpusFilesOpenWithTheirPixels) {
  // The corpus folder is fixed when the build runs.
  const std::string corpus = BRANTHOLME_CORPUS_DIR;
  // Each matrix's big-endian 16-bit pixels start at the block after its
  // subheader (blocks as the files' directories list them).
  const struct {
    const char* file;
    std::vector<size_t> pixel_offsets;
    size_t xy, z;
    const char* first;
  } rows[] = {
      {"/other/ecat7_tinypet.v", {1536}, 100, 3, "format=136 x=10 y=10 z=1 t=1 pix_type=5 pix_store=16"},
      {"/research/ecat7/synthetic_ecat_integer_16x16x16x4.v", {3 * 512, 20 * 512, 37 * 512, 54 * 512}, 256, 16,
       "format=136 x=16 y=16 z=1 t=1 pix_type=5 pix_store=16"},
  };
  for (const auto& row : rows) {
    const std::string path = corpus + row.file;
    // Skipped unless the file exists.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
    SCOPED_TRACE(row.file);
    List_Guard l{Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0)};
    // One record per matrix.
    ASSERT_EQ(l.size(), row.pixel_offsets.size());
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
    // One probe line per slice.
    ASSERT_EQ(lines.size(), row.pixel_offsets.size() * row.z);
    EXPECT_NE(lines[0].find(row.first), std::string::npos) << lines[0];
    // Every slice holds the file's pixels in the machine's byte order.
    const std::string bytes = Temp_Dir::Read(path);
    for (size_t k = 0; k < lines.size(); ++k) {
      // Line k is slice k%z of matrix k/z. In the 16-cube file, k=17 is slice 1 of matrix 1:
      // 20*512 + 256*2 = 10752.
      const size_t at = row.pixel_offsets[k / row.z] + (k % row.z) * row.xy * 2;
      ASSERT_LE(at + row.xy * 2, bytes.size());
      std::string swapped = bytes.substr(at, row.xy * 2);
      // The bytes of each two-byte sample are swapped before the checksum is taken.
      for (size_t b = 0; b < swapped.size(); b += 2) std::swap(swapped[b], swapped[b + 1]);
      const std::string md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(swapped.data()), swapped.size());
      EXPECT_NE(lines[k].find("pixel_md5=" + md5), std::string::npos) << k << ": " << lines[k];
    }
  }
}

}  // namespace
