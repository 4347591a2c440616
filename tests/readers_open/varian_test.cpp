// The Varian reader: "Varian_rules.txt" bindings, the parameter files of the
// acquisition (studypar above, procpar beside), FDF headers of 2-D and 3-D
// files with the slice reordering, the header's end, and geometry that must
// not pass from one file to the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/varian.h"
#include "convert/rules/rules.h"
#include "fixtures/text_header_fixtures.h"
#include "util/md5.h"
#include "util/program.h"

namespace {

// An FDF file: the declaration lines, a form feed, `tail` (a NUL by default)
// and the pixel bytes.
std::string FDF(const std::vector<std::string>& lines, const std::string& pixels = "",
                const std::string& tail = std::string(1, '\0')) {
  // Every FDF starts with this startup line; the declarations follow one per line.
  std::string text = "#!/usr/local/fdf/startup\n";
  for (const std::string& line : lines) text += line + "\n";
  // A form feed and newline end the declarations; the tail's NUL is the header's last byte, and
  // pixels follow it.
  return text + "\f\n" + tail + pixels;
}

// One parameter-file entry: name line, value line(s), enumeration line.
std::string Entry(const std::string& name, int basic_type, const std::string& values) {
  // The third word is the basic type: these tests pass 1 for numbers and 2 for quoted strings. The
  // value line starts with the count of values.
  return name + " 1 " + std::to_string(basic_type) + " 1e+06 0 0 2 1 0 1 64\n" + values + "\n0\n";
}

class Varian_Reader : public Message_Capture {
 protected:
  Temp_Dir dir_;
  char* saved_inst_ = nullptr;
  char* saved_app_ = nullptr;
  std::string inst_, app_;

  // Inst_Path and Application_Path are globals pointed at inst_ and app_, so those strings must
  // outlive every read; TearDown restores the saved pointers.
  void SetUp() override {
    Message_Capture::SetUp();
    saved_inst_ = Inst_Path;
    saved_app_ = Application_Path;
    std::filesystem::create_directories(dir_ / "inst");
    std::filesystem::create_directories(dir_ / "user");
    // The FDF lives in study/scan.img, so procpar sits beside it and studypar one folder above.
    std::filesystem::create_directories(dir_ / "study/scan.img");
    inst_ = dir_ / "inst/";
    app_ = dir_ / "user/";
    Inst_Path = inst_.data();
    Application_Path = app_.data();
  }
  void TearDown() override {
    Inst_Path = saved_inst_;
    Application_Path = saved_app_;
    // Bindings are global, so they are cleared to keep one test's rules from reaching the next.
    Varian_Clear_Bindings();
    Message_Capture::TearDown();
  }
  // The header reader over an FDF file of the study's scan folder.
  int Read(Prepared_Record** out, const std::string& bytes, const std::string& name = "image0001.fdf") {
    // Replacing record_ destroys the previous record, so pointers from an earlier Read go stale.
    record_ = std::make_unique<Prepared_Record>(dir_.Add("study/scan.img/" + name, bytes));
    (*record_)->format = FORMAT_VARIAN;
    *out = record_.get();
    // Returns 0 on failure; otherwise, in these tests, the slice count z.
    return Varian_Read_Header(nullptr, record_->get());
  }
  std::unique_ptr<Prepared_Record> record_;
};

TEST_F(Varian_Reader, RulesLinesBindTheirSlots) {
  const std::string path = dir_.Add("rules.txt", Text_Lines({
                                                     "# bindings",
                                                     "INT_3 : sfrq ; the frequency",
                                                     "float_12 = tof",
                                                     "STRING_0=\"seqfil\"",
                                                     "STRING_0 = \"\"",
                                                     "string_5\t=\tpslabel",
                                                     "LONG_1 = x",
                                                     "INT_4 =",
                                                     "",
                                                 }));
  // ':' works like '=', ';' starts a comment, case is ignored; float_12 lands in user_float[2],
  // and STRING_0 = "" empties the slot that "seqfil" filled.
  ASSERT_EQ(Varian_Read_Rules(nullptr, path.c_str()), 1);
  ASSERT_NE(user_int[3], nullptr);
  EXPECT_STREQ(user_int[3], "sfrq");
  ASSERT_NE(user_float[2], nullptr);
  EXPECT_STREQ(user_float[2], "tof");
  EXPECT_EQ(user_char[0], nullptr);
  ASSERT_NE(user_char[5], nullptr);
  EXPECT_STREQ(user_char[5], "pslabel");
  EXPECT_EQ(user_int[4], nullptr);
  // The trace numbers rules lines from 1, counting the comment line.
  EXPECT_EQ(Count_Raw("    ==> line[2]  INT_3 = sfrq"), 1);
  EXPECT_EQ(Count_Raw("    \xF1\x05" "WARNING:\x02 line[\x01" "7\x02]: invalid variable in line "
                      "\"\x01LONG_1 = x\x02\""),
            1);
  EXPECT_EQ(Count_Raw("    \xF1\x05" "WARNING:\x02 line[\x01" "8\x02]: Error getting info from line "
                      "\"\x01INT_4 = \x02\""),
            1);
  // A missing rules file returns 0 without a message naming it.
  EXPECT_EQ(Varian_Read_Rules(nullptr, (dir_ / "none.txt").c_str()), 0);
  EXPECT_EQ(Count("none.txt"), 0);
}

TEST_F(Varian_Reader, ParameterFilesAndPerUserRules) {
  dir_.Add("inst/Varian_rules.txt", "INT_1 = sfrq\nINT_2 = np\nFLOAT_4 = tr\nSTRING_2 = storage\n");
  // The per-user file is read after the install file, so its INT_1 wins.
  dir_.Add("user/Varian_rules.txt", "INT_1 = nv\n");
  dir_.Add("study/studypar", Entry("name", 2, "1 \"Smith^Anne\"") + Entry("weight", 1, "1 900"));
  // Everything after the form feed is not read, so "console" never sets the model.
  dir_.Add("study/scan.img/procpar",
           Entry("name", 2, "1 \"Other^Bob\"") + Entry("weight", 1, "1 2000") + Entry("height", 1, "1 180") +
               Entry("scantime", 2, "1 \"1h:2m:30s\"") + Entry("sfrq", 1, "1 100.5") + Entry("np", 1, "1 200") +
               Entry("nv", 1, "1 300") + Entry("tr", 1, "3 0.5\n0.6\n0.7") + Entry("gender", 2, "1 \"Female\"") +
               Entry("orient", 2, "1 \"sag\"") + Entry("position1", 2, "1 \"head first\"") +
               Entry("ident", 2, "1 \"ID-7\"") + "\f" + Entry("console", 2, "1 \"after the end\""));
  Prepared_Record* ima = nullptr;
  ASSERT_EQ(Read(&ima, FDF({"float rank = 2;", "float matrix[] = {4, 3};", "char *storage = \"integer\";"})), 1);
  Image_Header* r = ima->get();
  EXPECT_EQ(Local_Var_Int[1], 300);  // the per-user file's binding
  EXPECT_EQ(Local_Var_Int[2], 200);  // the install file's, kept
  // An array parameter binds its first value, 0.5 of 0.5, 0.6, 0.7.
  EXPECT_FLOAT_EQ(Local_Var_Float[4], 0.5f);
  ASSERT_NE(Local_Var_Str[2], nullptr);
  // A string bound to an FDF declaration keeps the raw text after '='.
  EXPECT_STREQ(Local_Var_Str[2], " \"integer\";");
  EXPECT_FLOAT_EQ(r->g3.patient_weight, 0.9f);  // studypar first
  // Height 180 reads as 1.8, and studypar's weight 900 as 0.9, over procpar's 2000.
  EXPECT_FLOAT_EQ(r->g3.patient_height, 1.8f);
  // "1h:2m:30s" gives 3600 + 120 + 30 = 3750 seconds.
  EXPECT_FLOAT_EQ(r->g4.scan_time, 3750);
  EXPECT_EQ(r->g3.patient_sex, 'O');
  EXPECT_EQ(r->scan_type, 2);
  // position1 "head first" gives entry 16.
  EXPECT_EQ(r->g3.patient_entry, 16);
  EXPECT_STREQ(r->g3.patient_ID, "ID-7");
  EXPECT_EQ(r->g4.model, nullptr);
  char pn[200];
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.patient_name, pn, sizeof pn), "Smith^Anne");
  // Every user slot is emptied once the header is read.
  for (char** table : {user_int, user_float, user_char})
    for (int i = 0; i < 10; ++i) EXPECT_EQ(table[i], nullptr);  // emptied at the end
}

TEST_F(Varian_Reader, ValuePartsOverSeveralLines) {
  // Three te values spread over a value line, a blank line and another line.
  const std::string path =
      dir_.Add("procpar", Entry("te", 1, "3 1 2\n\n3") + Entry("comment", 2, "1 \"a comment\"") +
                              Entry("gender", 2, "1 \"male\""));
  Reader_Input in(nullptr, "test");
  ASSERT_TRUE(in.Open_File(path.c_str(), __LINE__));
  Prepared_Record ima(path);
  EXPECT_EQ(Varian_Read_Procpar(nullptr, "procpar", in, ima.get()), 1);
  EXPECT_STREQ(ima->g3.comments[0], "a comment");
  EXPECT_EQ(ima->g3.patient_sex, 'M');

  Reader_Input again(nullptr, "test");
  ASSERT_TRUE(again.Open_File(path.c_str(), __LINE__));
  std::string line;
  ASSERT_EQ(again.Read_Header_Line(&line, 2048, true, __LINE__), Reader_Input::LINE_FEED);
  int eof = 0;
  bool failed = false;
  std::vector<std::string> values;
  // Values are gathered across lines until the count of 3 is met, skipping the blank line.
  EXPECT_EQ(Varian_Read_Procpar_Line(again, path.c_str(), &eof, &values, &failed), 3);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
  // The next line is the enumeration "0", holding no values, and it neither ends the file nor
  // fails.
  EXPECT_EQ(Varian_Read_Procpar_Line(again, path.c_str(), &eof, &values, &failed), 0);  // the enumeration "0"
  EXPECT_EQ(eof, 0);
  EXPECT_FALSE(failed);

  // A form feed ends the file, also right after a name line.
  const std::string cut = dir_.Add("cut", "gender 1 2 0 0 0 2 1 0 1 64\f1 \"male\"\n0\n");
  Reader_Input third(nullptr, "test");
  ASSERT_TRUE(third.Open_File(cut.c_str(), __LINE__));
  Prepared_Record other(cut);
  EXPECT_EQ(Varian_Read_Procpar(nullptr, "procpar", third, other.get()), 1);
  EXPECT_EQ(other->g3.patient_sex, 0);
}

TEST_F(Varian_Reader, TwoDimensionalHeader) {
  // Text after '#' is ignored; bigendian 0 clears swapping; the first nucleus of the array is
  // used; slice_no gives the image number; the file name without ".fid" gives the patient name.
  const std::string header = FDF({"float rank = 2;", "float matrix[] = {256, 128};  # a comment",
                                  "char *storage = \"unsigned short\";", "int bigendian = 0;", "float TE = 12.5;",
                                  "char *nucleus[] = {\"H1\",\"H1\"};", "float slice_no = 4;",
                                  "char *studyid = \"s_2001\";", "char *file = \"/data/Doe^John.fid\";"});
  Prepared_Record* ima = nullptr;
  ASSERT_EQ(Read(&ima, header + "pixels"), 1);
  Image_Header* r = ima->get();
  EXPECT_EQ(r->x, 256);
  EXPECT_EQ(r->y, 128);
  EXPECT_EQ(r->z, 1);
  // Pixels start right after the NUL that ends the header.
  EXPECT_EQ(r->ima_offset, static_cast<int32_t>(header.size()));
  EXPECT_EQ(r->g2.pix_type, PIX_UINT16);
  EXPECT_EQ(r->g2.pix_sign, 0);
  EXPECT_EQ(r->g2.pix_store, 16);
  EXPECT_EQ(r->g2.pix_swap, 0);
  EXPECT_EQ(r->g2.compression, 0);
  EXPECT_EQ(r->modality, MODALITY_MR);
  EXPECT_STREQ(r->g4.manufacturer, "Varian");
  EXPECT_FLOAT_EQ(r->g4.mr.te, 12.5f);
  EXPECT_STREQ(r->g4.mr.imaging_nucleus, "H1");
  EXPECT_EQ(r->g1.image_num, 4u);
  EXPECT_STREQ(r->g1.study_ID, "s_2001");
  char pn[200];
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.patient_name, pn, sizeof pn), "Doe^John");
}

TEST_F(Varian_Reader, DeclarationCases) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::function<void(int result, Image_Header* ima)> check;
  };
  const std::vector<Case> cases = {
      {"3-D: rank first turns the matrix", {"float rank = 3;", "float matrix[] = {64, 32, 16};"},
       [](int result, Image_Header* ima) {
         // Rank 3 before the matrix swaps its first two numbers; the read returns the depth, 16,
         // and marks the 3-D record compressed.
         EXPECT_EQ(result, 16);
         EXPECT_EQ(ima->x, 32);
         EXPECT_EQ(ima->y, 64);
         EXPECT_EQ(ima->z, 16);
         EXPECT_EQ(ima->g2.compression, 1);
       }},
      {"rank after the matrix turns nothing", {"float matrix[] = {64, 32, 16};", "float rank = 3;"},
       [](int, Image_Header* ima) {
         // Without rank first, the matrix keeps its order.
         EXPECT_EQ(ima->x, 64);
         EXPECT_EQ(ima->y, 32);
       }},
      {"a one-number matrix is refused", {"float matrix[] = {256};"},
       [](int, Image_Header* ima) {
         EXPECT_EQ(ima->x, 0);
         // The refusal logs the single number and leaves x at 0.
         EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Problem with matrix dimentions:   256  "), 1);
       }},
      // Up to four values: the first four of a longer list.
      {"a matrix of five numbers takes the first four", {"float matrix[] = {8, 4, 2, 3, 9};"},
       [](int result, Image_Header* ima) {
         // The 8, 4, 2, 3 give x, y, z, t; 9 is dropped, and the result is the depth 2.
         EXPECT_EQ(result, 2);
         EXPECT_EQ(ima->x, 8);
         EXPECT_EQ(ima->y, 4);
         EXPECT_EQ(ima->t, 3);
         EXPECT_EQ(Count("Problem with matrix dimentions"), 0);
       }},
      {"a span of five numbers and an abscissa of five words take the first four",
       {"char *abscissa[] = {\"cm\", \"mm\", \"in\", \"cm\", \"mm\"};", "float span[] = {1, 2, 3, 4, 5};",
        "float matrix[] = {2, 2};"},
       [](int, Image_Header* ima) {
         // cm scales by 10, mm by 1 and "in" by 25.3998; the fourth span, 4, stays unscaled.
         EXPECT_FLOAT_EQ(ima->g1.dim.x, 10);
         EXPECT_FLOAT_EQ(ima->g1.dim.y, 2);
         EXPECT_FLOAT_EQ(ima->g1.dim.z, 3 * 25.3998f);
         EXPECT_FLOAT_EQ(ima->g1.dim.t, 4);
       }},
      {"a zero depth fails the header", {"float matrix[] = {4, 4, 0};"},
       [](int result, Image_Header*) { EXPECT_EQ(result, 0); }},
      {"storage names double", {"char *storage = \"double\";"},
       [](int, Image_Header* ima) {
         // "double" is rejected with an error, and the pixel store stays 0.
         EXPECT_EQ(ima->g2.pix_store, 0);
         EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 unsupported pixel size ( \"double\";) in Varian header"), 1);
       }},
      {"storage float, then bits", {"char *storage = \"float\";", "float bits = 64;"},
       [](int, Image_Header* ima) {
         // A later bits line overrides the store size that the storage line set.
         EXPECT_EQ(ima->g2.pix_type, PIX_FLOAT_IEEE);
         EXPECT_EQ(ima->g2.pix_config, 1);
         EXPECT_EQ(ima->g2.pix_store, 64);
         EXPECT_EQ(ima->g2.pix_high_bit, 63);
         EXPECT_TRUE(ima->flags & IMA_BYTE_ORDER_KNOWN);
       }},
      {"extents in centimetres, orientation at the image centre",
       {"char *abscissa[] = {\"cm\", \"cm\"};", "float span[] = {25.6, 12.8};", "float roi[] = {25.6, 12.8, 0.5};",
        "float location[] = {1, 2, 3};", "float orientation[] = {1,0,0, 0,1,0, 0,0,1};"},
       [](int, Image_Header* ima) {
         // span 25.6 cm gives 256 mm, and roi's third value, 0.5 cm, gives slice size 5 mm.
         EXPECT_FLOAT_EQ(ima->g1.dim.x, 256);
         EXPECT_FLOAT_EQ(ima->g1.dim.y, 128);
         EXPECT_FLOAT_EQ(ima->g1.size.z, 5);
         EXPECT_FLOAT_EQ(ima->g1.orient_h.x, 1);
         // The identity orientation keeps h and negates v and n.
         EXPECT_FLOAT_EQ(ima->g1.orient_v.y, -1);
         EXPECT_FLOAT_EQ(ima->g1.orient_n.z, -1);
         // centre (10, 20, 30) less half the extents along h, v and n
         EXPECT_FLOAT_EQ(ima->g1.org.x, 10 - 128);
         EXPECT_FLOAT_EQ(ima->g1.org.y, -(20 - 64));
         EXPECT_TRUE((ima->flags & 3) == 3);
       }},
      {"quoted patient position declarations", {"char *position1 = \"feet first\";", "char *position2 = \"prone\";"},
       [](int, Image_Header* ima) {
         // Quoted "feet first" gives entry 32 and "prone" gives position 2.
         EXPECT_EQ(ima->g3.patient_entry, 32);
         EXPECT_EQ(ima->g3.patient_position, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts accumulate over the log, so it is emptied for every case.
    Log().clear();
    Prepared_Record* ima = nullptr;
    const int result = Read(&ima, FDF(c.lines));
    c.check(result, ima->get());
  }
}

// 3-D geometry: the turned directions, the location of the volume's centre,
// and a feet-first prone patient negating x and z, then x and y, of both
// directions; the origin steps back from the centre by half the extents.
TEST_F(Varian_Reader, ThreeDimensionalOrientationLocationAndPatientPosition) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    Vect h, v, org;
  };
  // Rank 3 swaps matrix {4, 2, 3} to x 2, y 4, z 3, and likewise the spans: 2 cm and 1 cm give
  // extents 20 and 10 mm.
  const std::vector<std::string> volume = {"float rank = 3;", "char *abscissa[] = {\"cm\", \"cm\", \"cm\"};",
                                           "float matrix[] = {4, 2, 3};", "float span[] = {1, 2, 3};",
                                           "float location[] = {1, 2, 3};"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = volume;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const char* orientation = "float orientation[] = {0.1,0.2,0.3, 0.4,0.5,0.6, 0,0,0};";
  // Centre (-20, -10, 30), extents (20, 10, 30): org = -30 h - 15 v + 15 n.
  const Row rows[] = {
      {"head first, supine", with({orientation}), {0.5f, 0.4f, 0.6f}, {-0.2f, -0.1f, -0.3f},
       {-12.9f, -10.05f, -13.05f}},
      {"feet first, prone",
       with({"char *position1 = \"feet first\";", "char *position2 = \"prone\";", orientation}),
       {0.5f, -0.4f, -0.6f}, {-0.2f, 0.1f, 0.3f}, {-12.9f, 10.05f, 13.05f}},
  };
  // Negating x and z, then x and y, leaves x as is and flips y and z: h (0.5, 0.4, 0.6) becomes
  // (0.5, -0.4, -0.6).
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Prepared_Record* ima = nullptr;
    // The read returns the depth, 3.
    ASSERT_EQ(Read(&ima, FDF(r.lines)), 3);
    const Image_Group_1& g1 = (*ima)->g1;
    EXPECT_EQ((*ima)->x, 2);
    EXPECT_EQ((*ima)->y, 4);
    EXPECT_FLOAT_EQ(g1.dim.x, 20);
    EXPECT_FLOAT_EQ(g1.dim.y, 10);
    EXPECT_FLOAT_EQ(g1.dim.z, 30);
    for (const auto& [got, want] : {std::pair{g1.orient_h, r.h}, std::pair{g1.orient_v, r.v}, std::pair{g1.org, r.org}}) {
      EXPECT_NEAR(got.x, want.x, 1e-4);
      EXPECT_NEAR(got.y, want.y, 1e-4);
      EXPECT_NEAR(got.z, want.z, 1e-4);
    }
    EXPECT_EQ((*ima)->flags & 3u, 3u);
  }
}

// A header without units after one with them has no scale of its own.
TEST_F(Varian_Reader, GeometryIsNotInheritedFromTheLastFile) {
  Prepared_Record* ima = nullptr;
  ASSERT_EQ(Read(&ima, FDF({"char *abscissa[] = {\"cm\", \"cm\"};", "float span[] = {1, 1};",
                            "float location[] = {1, 1, 1};", "float matrix[] = {2, 2};"})),
            1);
  // 1 cm span gives a 10 mm extent.
  EXPECT_FLOAT_EQ((*ima)->g1.dim.x, 10);
  ASSERT_EQ(Read(&ima, FDF({"float span[] = {1, 1};", "float origin[] = {0, 0};",
                            "float orientation[] = {1,0,0, 0,1,0, 0,0,1};", "float matrix[] = {2, 2};"})),
            1);
  // Without abscissa units the extent is 0, not the previous file's 10.
  EXPECT_FLOAT_EQ((*ima)->g1.dim.x, 0);
  EXPECT_FLOAT_EQ((*ima)->g1.org.x, 0);  // from the origin, not the last file's centre
}

TEST_F(Varian_Reader, HeaderEnds) {
  Prepared_Record* ima = nullptr;
  // With no form feed the header read meets end of file and fails.
  EXPECT_EQ(Read(&ima, "float matrix[] = {2, 2};\nno form feed\n"), 0);
  EXPECT_EQ(Count("End of File while reading: (0 /vs/ 1)"), 1);

  Log().clear();
  // Blank lines between the form feed and the NUL are skipped, so the offset still lands on
  // "data", four bytes before the end.
  const std::string blanks = FDF({"float matrix[] = {2, 2};"}, "data", "\n \n" + std::string(1, '\0'));
  ASSERT_EQ(Read(&ima, blanks), 1);
  EXPECT_EQ((*ima)->ima_offset, static_cast<int32_t>(blanks.size() - 4));

  const std::string other = FDF({"float matrix[] = {2, 2};"}, "data", "x");
  ASSERT_EQ(Read(&ima, other), 1);
  EXPECT_EQ((*ima)->ima_offset, static_cast<int32_t>(other.size() - 4));
  // A non-NUL tail still sets the offset, but the character found is reported as an error.
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 last header char is not NULL (78)"), 1);

  Log().clear();
  // A 2048-character line makes the header fail with "line too long".
  EXPECT_EQ(Read(&ima, "float matrix[] = {2, 2};\n" + std::string(2048, 'a') + "\n\f\n"), 0);
  EXPECT_EQ(Count("line too long in header"), 1);
}

// 3-D slices are transposed with both axes reversed: destination pixel
// r x `x` + c of a slice takes source pixel x y - 1 - r - c y.
TEST_F(Varian_Reader, SlicesAreReordered) {
  std::string pixels;
  for (int i = 0; i < 12; ++i) pixels += static_cast<char>(i);
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "file");
    // Rank 3 turns {3, 2, 2} into x 2, y 3, z 2, one byte per pixel.
    const std::string bytes =
        FDF({"float rank = 3;", "float matrix[] = {3, 2, 2};", "char *storage = \"unsigned char\";"}, pixels);
    Prepared_Record* ima = nullptr;
    // Built from a pointer to the bytes, this record reads as a stream, so both input paths must
    // reorder alike.
    Prepared_Record from_stream(&bytes);
    if (stream) {
      from_stream->format = FORMAT_VARIAN;
      ASSERT_EQ(Varian_Read_Header(nullptr, from_stream.get()), 2);
      ima = &from_stream;
    } else {
      ASSERT_EQ(Read(&ima, bytes), 2);
    }
    ASSERT_EQ((*ima)->x, 2);
    ASSERT_EQ((*ima)->y, 3);
    ASSERT_EQ(Varian_Read_Image(nullptr, ima->get()), 1);
    const uint8_t* d = (*ima)->data;
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> got(d, d + 12);
    // With x 2 and y 3, destination 1 (r 0, c 1) takes 6 - 1 - 0 - 3 = 2, and destination 2 (r 1,
    // c 0) takes 4; the second slice adds 6 to each.
    EXPECT_EQ(got, (std::vector<uint8_t>{5, 2, 4, 1, 3, 0, 11, 8, 10, 7, 9, 6}));
  }
}

TEST_F(Varian_Reader, ShortSlicesFailBeforeAllocation) {
  Prepared_Record* ima = nullptr;
  ASSERT_EQ(Read(&ima, FDF({"float rank = 3;", "float matrix[] = {300, 300, 300};", "char *storage = \"float\";"},
                           "few bytes")),
            300);
  // The volume needs 300³ × 4 = 108000000 bytes but only 9 follow the header, so the read fails.
  EXPECT_EQ(Varian_Read_Image(nullptr, ima->get()), 0);
  EXPECT_EQ(Count("End of File while reading: (9 /vs/ 108000000)"), 1);
}

// A 2-D file's big-endian samples (a file of 512 bytes at least, as the
// recognition wants) load in host order through the pipeline.
TEST_F(Varian_Reader, TwoDimensionalPixelsThroughThePipeline) {
  const std::string path = dir_.Add("study/scan.img/slice.fdf",
                                    FDF({"float rank = 2;", "float matrix[] = {16, 16};", "char *storage = \"short\";"},
                                        Samples_16(256, true, 99)));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  // The expected pixels are the same samples, seed 99, written in host order.
  const std::string samples = Samples_16(256, false, 99);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(samples.data()), samples.size())),
            std::string::npos)
      << lines[0];
  // Format 108 is the code the probe reports for this file.
  EXPECT_NE(lines[0].find(" format=108 x=16 y=16 z=1 t=1 "), std::string::npos) << lines[0];
}

}  // namespace
