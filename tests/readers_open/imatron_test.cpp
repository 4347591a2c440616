// Imatron CT files: the descriptor walks over the file header and the slice
// headers, the pointer table that ends the slices, the data offset, dates,
// the slice origin, and descriptors that point outside their areas.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/imatron.h"
#include "fixtures/capture.h"
#include "fixtures/imatron_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "util/swab.h"

namespace {

using namespace fixtures;

// Fixture that captures messages and owns a temporary directory for the written scan files.
class Imatron_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // A file of 4x2 pixels per slice with the given headers.
  static Imatron_File Basic(int slices) {
    Imatron_File f;
    // NLEVEL is written last so that the pointer-table test can pop it and push its own value.
    f.file_header = {ImatronInts("IDATYP", {0}), ImatronFloats("PIXLEN", {0.5f}), ImatronInts("ISTHCF", {300}),
                     ImatronInts("NLEVEL", {static_cast<int16_t>(slices)})};
    // Slice i gets XORG of -10 × (i + 1), so -10 then -20, and a YORG of 2. The checks on org_vect
    // below read these back.
    for (int i = 0; i < slices; ++i)
      f.slices.push_back({ImatronInts("NCOLS", {4}), ImatronInts("NROWS", {2}),
                          ImatronFloats("XORG", {-10.0f * static_cast<float>(i + 1)}), ImatronFloats("YORG", {2.0f})});
    // Each slice holds 4 × 2 = 8 pixels with the bytes 01 00, which the pipeline test reports as
    // min=1 max=1.
    for (int i = 0; i < 8 * slices; ++i) f.pixels += std::string("\x01\x00", 2);
    return f;
  }
  int Read(const Imatron_File& f, std::unique_ptr<Reader_Record>* out) {
    const std::string bytes = WriteImatron(f);
    *out = std::make_unique<Reader_Record>(dir_.Add("scan.img", bytes), static_cast<int64_t>(bytes.size()));
    return Imatron_Read_Header(nullptr, (*out)->get());
  }
};

TEST_F(Imatron_Test, VaxFloatsOfTheEncoderReadBack) {
  for (float v : {0.0f, 1.0f, -2.5f, 0.5f, 1340.25f, 1e-30f}) {
    const std::string b = VaxFloat(v);
    // Each listed value, zero and a very small magnitude included, must decode from offset 0 of b
    // to exactly the float that was encoded.
    EXPECT_EQ(Swab_Get_Float_VAX(0, b.data()), v);
  }
  // 1.0 as a VAX F-float: exponent 129, no fraction.
  EXPECT_EQ(VaxFloat(1.0f), std::string("\x80\x40\x00\x00", 4));
}

TEST_F(Imatron_Test, TwoSlicesThroughTheWholeRoad) {
  Imatron_File f = Basic(2);
  const std::string path = dir_.Add("two.img", WriteImatron(f));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=85 x=4 y=2 z=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=1 max=1"), std::string::npos) << lines[0];
}

TEST_F(Imatron_Test, FileAndSliceHeadersFillTheRecord) {
  Imatron_File f = Basic(2);
  // The padded patient ID comes back without its blanks.
  f.file_header.push_back(ImatronText("IPATID", "  P-77 "));
  f.file_header.push_back(ImatronText("IPATNA", "DOE^JANE"));
  f.file_header.push_back(ImatronText("IHOSP", "St. Elsewhere"));
  f.file_header.push_back(ImatronText("IADATE", "05JAN1989"));
  f.file_header.push_back(ImatronText("IATIME", "10:11:12"));
  f.file_header.push_back(ImatronText("ICONTR", "OMNIPAQUE"));
  f.file_header.push_back(ImatronFloats("DOSECN", {300.0f}));
  f.file_header.push_back(ImatronInts("KERNEL", {5}));  // known to the format, changes nothing
  f.slices[0].push_back(ImatronInts("IPATOR", {5}));
  f.slices[0].push_back(ImatronFloats("FVACT", {130.0f}));
  f.slices[0].push_back(ImatronInts("IROTA", {-1}));
  f.slices[0].push_back(ImatronInts("ITILT", {-12}));
  f.slices[1].push_back(ImatronInts("IPATOR", {-1}));  // only the first slice sets these
  f.slices[1].push_back(ImatronFloats("FVACT", {80.0f}));
  f.slices[1].push_back(ImatronInts("IROTA", {1}));
  f.slices[1].push_back(ImatronInts("ITILT", {7}));
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->x, 4);
  EXPECT_EQ(i->y, 2);
  EXPECT_EQ(i->z, 2);
  EXPECT_EQ(i->modality, MODALITY_CT);
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
  EXPECT_EQ(i->g2.pix_offset, -1000.0f);
  EXPECT_EQ(i->g2.pix_store, 16);
  EXPECT_EQ(i->g1.size.x, 0.5f);
  // An ISTHCF of 300 reads back as a slice size of 3.0, and PIXLEN gives the in-plane size.
  EXPECT_EQ(i->g1.size.z, 3.0f);
  EXPECT_STREQ(i->g4.manufacturer, "Imatron");
  EXPECT_STREQ(i->g3.patient_ID, "P-77");
  EXPECT_STREQ(i->g3.hospital_name, "St. Elsewhere");
  EXPECT_GT(i->g3.patient_name.nb_part, 0);
  // The template follows the shape of the date text, day first with the month in letters.
  // DateTemplates covers the other shapes.
  EXPECT_STREQ(i->g1.series_date.date_template, "ddmmmyyyy");
  EXPECT_STREQ(i->g1.image_time.time_str, "10:11:12");
  EXPECT_EQ(i->g4.contrast_flag, 2);
  EXPECT_STREQ(i->g4.contrast_IV, "OMNIPAQUE");
  EXPECT_EQ(i->g4.contrast_dose, 300.0f);
  // IPATOR 5 of the first slice gives position 2, entry 16 and the right-origin flag. The -1 in
  // the second slice changes none of them.
  EXPECT_EQ(i->g3.patient_position, 2);
  EXPECT_EQ(i->g3.patient_entry, 16);
  EXPECT_EQ(i->flags & SLICE_ORG_RIGHT, SLICE_ORG_RIGHT);
  // FVACT, IROTA and ITILT of the first slice set kVp, rotation direction 2 and the tilt; the
  // second slice's values are ignored.
  EXPECT_EQ(i->g4.kvp, 130.0f);
  EXPECT_EQ(i->g4.rotation_direction, 2);
  EXPECT_EQ(i->g4.gantry_tilt, -12.0f);
  ASSERT_NE(i->g1.org_vect, nullptr);
  EXPECT_EQ(i->g1.org_vect[0].x, -10.0f);
  EXPECT_EQ(i->g1.org_vect[1].x, -20.0f);
  EXPECT_EQ(i->g1.org_vect[1].y, 2.0f);
  // Without ITARGT, IRING or INOUT, the slice's z origin is 1340, the same value as the bare
  // IPATOR rows of SliceOriginAndPatientOrientation.
  EXPECT_EQ(i->g1.org_vect[0].z, 1340.0f);
  // The pixels follow the last slice header: blocks 0-4 and two SHD blocks.
  EXPECT_EQ(i->ima_offset, 7 * 512);
}

TEST_F(Imatron_Test, ThePointerTableDecidesTheSlicesAndTheOffset) {
  struct Row {
    const char* what;
    int nlevel;                        // 0: no NLEVEL entry
    std::vector<uint16_t> blocks;      // slice data blocks (a 0 follows)
    int slices_written;
    int z;
    int offset_blocks;
  };
  // Traced: blocks 40 and 41 give z 2, and the pixels start at block 42, one past the last. The 0
  // after five blocks stops the table before NLEVEL's 8, so data starts at block 10. Without
  // NLEVEL only block 5 is taken, so data starts at block 6. A first word of 0 leaves z 0 and the
  // offset at block 5.
  const Row rows[] = {
      {"blocks 40 and 41", 2, {40, 41}, 2, 2, 42},
      {"a 0 in word 5 ends the slices", 8, {5, 6, 7, 8, 9}, 5, 5, 10},
      {"no NLEVEL: one slice", 0, {5, 6}, 2, 1, 6},
      {"first word 0", 3, {0}, 0, 0, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Imatron_File f = Basic(row.slices_written);
    // Drops the NLEVEL that Basic wrote last, so the row decides whether NLEVEL is present and
    // what it holds.
    f.file_header.pop_back();
    if (row.nlevel) f.file_header.push_back(ImatronInts("NLEVEL", {static_cast<int16_t>(row.nlevel)}));
    f.slice_blocks = row.blocks;
    if (f.slices.empty()) f.slices.push_back({});
    std::unique_ptr<Reader_Record> r;
    // The read succeeds in every row, even where no slice is taken.
    ASSERT_EQ(Read(f, &r), 1);
    EXPECT_EQ((*r)->z, row.z);
    EXPECT_EQ((*r)->ima_offset, row.offset_blocks * 512);
  }
}

TEST_F(Imatron_Test, StudyKindsAndPixelTypes) {
  struct Row {
    std::vector<Imatron_Value> values;
    const char* comment;
    int scan_type;
    int store, size, type;
  };
  // ISTUDY picks the study comment and the scout type; 104 and -2 share one comment. IDATYP 2, 8
  // and 6 give float, 12-of-16-bit and 8-bit pixels, and 9 gives none.
  const Row rows[] = {
      {{ImatronInts("ISTUDY", {1})}, "LOCALIZATION", SCAN_SCOUT, 0, 0, 0},
      {{ImatronText("IDIAG", "x"), ImatronInts("ISTUDY", {104})}, "Test & Calibration", SCAN_AXIAL, 0, 0, 0},
      {{ImatronInts("ISTUDY", {-2})}, "Test & Calibration", SCAN_AXIAL, 0, 0, 0},
      {{ImatronInts("ISTUDY", {55})}, "Func Image Proc: Area Under the Curve", SCAN_AXIAL, 0, 0, 0},
      {{ImatronInts("IDATYP", {2})}, nullptr, SCAN_AXIAL, 32, 32, PIX_FLOAT_IEEE},
      {{ImatronInts("IDATYP", {8})}, nullptr, SCAN_AXIAL, 16, 12, 0},
      {{ImatronInts("IDATYP", {6})}, nullptr, SCAN_AXIAL, 8, 8, 0},
      {{ImatronInts("IDATYP", {9})}, nullptr, SCAN_AXIAL, 0, 0, 0},
      // A float where an integer belongs is passed over.
      {{ImatronFloats("IDATYP", {2.0f})}, nullptr, SCAN_AXIAL, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment ? row.comment : "pixel type");
    Imatron_File f;
    f.file_header = row.values;
    // The slice header holds only NCOLS, so the pixel fields come from IDATYP alone.
    f.slices = {{ImatronInts("NCOLS", {4})}};
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r), 1);
    // The IDATYP rows have no comment to compare, so only their scan type and pixel fields are
    // checked.
    if (row.comment) {
      EXPECT_STREQ((*r)->g1.study_comment, row.comment);
    }
    EXPECT_EQ((*r)->scan_type, row.scan_type);
    EXPECT_EQ((*r)->g2.pix_store, row.store);
    EXPECT_EQ((*r)->g2.pix_size, row.size);
    EXPECT_EQ((*r)->g2.pix_type, row.type);
  }
  // A study comment already set keeps the record as it was.
  Imatron_File f;
  f.file_header = {ImatronInts("ISTUDY", {1})};
  f.slices = {{ImatronInts("NCOLS", {4})}};
  const std::string bytes = WriteImatron(f);
  Reader_Record r(dir_.Add("set.img", bytes), static_cast<int64_t>(bytes.size()));
  // strdup gives the record a heap string of its own. ISTUDY 1 then leaves both that comment and
  // the axial scan type untouched.
  r->g1.study_comment = strdup("given");
  ASSERT_EQ(Imatron_Read_Header(nullptr, r.get()), 1);
  EXPECT_STREQ(r->g1.study_comment, "given");
  EXPECT_EQ(r->scan_type, SCAN_AXIAL);
}

TEST_F(Imatron_Test, SliceOriginAndPatientOrientation) {
  struct Row {
    std::vector<Imatron_Value> values;
    float z;
    int position, entry;
    bool right;
  };
  // With ITARGT 3 and INOUT 25, IRING 1 versus -1 moves z by 16. Negative IPATOR values give entry
  // 32 and positive ones 16; -7 also sets the right-origin flag. IPATOR 0 and 6 set nothing.
  const Row rows[] = {
      {{ImatronInts("ITARGT", {3}), ImatronInts("IRING", {1}), ImatronInts("INOUT", {25})}, 1290.5f, 0, 0, false},
      {{ImatronInts("ITARGT", {3}), ImatronInts("IRING", {-1}), ImatronInts("INOUT", {25})}, 1274.5f, 0, 0, false},
      {{ImatronInts("IPATOR", {3})}, 1340.0f, 4, 16, false},
      {{ImatronInts("IPATOR", {-4})}, 1340.0f, 3, 32, false},
      {{ImatronInts("IPATOR", {-7})}, 1340.0f, 4, 32, true},
      {{ImatronInts("IPATOR", {0})}, 1340.0f, 0, 0, false},
      {{ImatronInts("IPATOR", {6})}, 1340.0f, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.z);
    Reader_Record r;
    // The slice walk writes into org_vect[0], so the test supplies the one-entry array itself.
    r->g1.org_vect = static_cast<Vect*>(calloc(1, sizeof(Vect)));
    Imatron_File f;
    f.slices = {row.values};
    const std::string bytes = WriteImatron(f);
    // The walk alone, over the SH block (3) and the slice's data block (5).
    const Imatron_Area sh{reinterpret_cast<const uint8_t*>(bytes.data()) + 3 * 512, 512};
    const Imatron_Area shd{reinterpret_cast<const uint8_t*>(bytes.data()) + 5 * 512, 512};
    // The entry count passed is the number of values written, so the walk visits exactly the row's
    // entries.
    ASSERT_EQ(Imatron_Read_Slice_Header(nullptr, r.get(), 0, sh, shd, static_cast<int>(row.values.size()), 6), 1);
    EXPECT_EQ(r->g1.org_vect[0].z, row.z);
    EXPECT_EQ(r->g3.patient_position, row.position);
    EXPECT_EQ(r->g3.patient_entry, row.entry);
    EXPECT_EQ((r->flags & SLICE_ORG_RIGHT) != 0, row.right);
  }
}

TEST_F(Imatron_Test, DateTemplates) {
  const struct {
    const char* text;
    const char* tmplt;
  } rows[] = {{"05JAN1989", "ddmmmyyyy"}, {"JAN-05-89", "mmm-dd-yy"}, {"05-JAN-89", "dd-mmm-yy"},
              {"01-05-89", "mm-dd-yy"},   {"1989", "mm-dd-yy"}};
  for (const auto& row : rows) {
    Date_Record d{};
    // A text that fits none of the known shapes, such as 1989, falls back to mm-dd-yy. date_str
    // keeps the text unchanged.
    Imatron_Date_Set_Str(&d, row.text);
    EXPECT_STREQ(d.date_str, row.text);
    EXPECT_STREQ(d.date_template, row.tmplt) << row.text;
    // Both strings are heap copies that belong to the record, so the test frees them.
    free(d.date_str);
    free(d.date_template);
  }
}

TEST_F(Imatron_Test, BadEntryTypes) {
  Imatron_File f = Basic(1);
  Imatron_Value bad = ImatronInts("ICALIB", {1});
  bad.type = 'X';
  // Inserted at the front so that it is the first file-header entry the walk meets. The read fails
  // with a message that names the type letter and the tag.
  f.file_header.insert(f.file_header.begin(), bad);
  std::unique_ptr<Reader_Record> r;
  EXPECT_EQ(Read(f, &r), 0);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 bad data type (=X, tag=ICALIB) in File Header"), 1);

  // In the first slice header it fails the read.
  Log().clear();
  Imatron_File g = Basic(2);
  // The first entry of both slice headers gets an unknown type.
  g.slices[0][0].type = 'Q';
  g.slices[1][0].type = 'Q';
  EXPECT_EQ(Read(g, &r), 0);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 reading Imatron header"), 1);
  // A later slice passes it over without a message.
  Log().clear();
  const std::string bytes = WriteImatron(g);
  const Imatron_Area sh{reinterpret_cast<const uint8_t*>(bytes.data()) + 3 * 512, 512};
  const Imatron_Area shd{reinterpret_cast<const uint8_t*>(bytes.data()) + 6 * 512, 512};
  Reader_Record later;
  later->g1.org_vect = static_cast<Vect*>(calloc(2, sizeof(Vect)));
  // Slice index 1 with its 4 entries: the bad NCOLS entry is skipped, and the walk goes on to
  // XORG.
  EXPECT_EQ(Imatron_Read_Slice_Header(nullptr, later.get(), 1, sh, shd, 4, 6), 1);
  EXPECT_EQ(later->g1.org_vect[1].x, -20.0f);
  EXPECT_EQ(Count("ERROR"), 0);
}

TEST_F(Imatron_Test, DescriptorsOutsideTheirAreasReadNothingOutside) {
  // Counts beyond 512, values past the end of the data area or at position
  // 0, entries beyond the descriptor table: each is cut or passed over.
  Imatron_File f = Basic(1);
  Imatron_Value many = ImatronInts("IREP", {1});
  many.count = 600;
  Imatron_Value past = ImatronText("IHOSP", "far away");
  past.position = 250;  // bytes 498.. of a one-block area: 14 bytes remain
  past.count = 200;
  Imatron_Value zero = ImatronInts("NLEVEL", {1});
  zero.position = 0;
  f.file_header.push_back(many);
  f.file_header.push_back(past);
  f.file_header.push_back(zero);
  while (f.file_header.size() < 42) f.file_header.push_back(ImatronInts("IREF", {0}));
  std::string bytes = WriteImatron(f);
  // Claim far more file-header entries than the one FH block holds.
  bytes[2] = static_cast<char>(500 & 0xFF);
  bytes[3] = static_cast<char>(500 >> 8);
  Reader_Record r(dir_.Add("bounds.img", bytes), static_cast<int64_t>(bytes.size()));
  // The read still succeeds: each out-of-area descriptor is cut or skipped rather than failing the
  // header.
  ASSERT_EQ(Imatron_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Imatron file size(=600) > 512"), 1);
  EXPECT_EQ(r->z, 1);  // the NLEVEL at position 0 has no value
  // The slice header is unaffected, so NCOLS still gives x.
  EXPECT_EQ(r->x, 4);

  // A slice-header entry of 600 values says so in the slice header's words.
  Imatron_File g = Basic(1);
  Imatron_Value slice_many = ImatronInts("ISLREP", {1});
  slice_many.count = 600;
  g.slices[0].push_back(slice_many);
  std::unique_ptr<Reader_Record> s;
  Log().clear();
  ASSERT_EQ(Read(g, &s), 1);
  // Unlike the file-header message, the text places "Imatron header" after the size.
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 file size(=600) > 512 in Imatron header"), 1);
}

TEST_F(Imatron_Test, ShortFilesFail) {
  const std::string bytes = WriteImatron(Basic(2));
  // Cut inside the second slice's data area.
  const std::string cut = bytes.substr(0, 6 * 512 + 100);
  Reader_Record r(cut);
  EXPECT_EQ(Imatron_Read_Header(nullptr, r.get()), 0);
  EXPECT_EQ(Count_Raw("End of File while reading: (100 /vs/ 512) ()"), 1);
}

}  // namespace
