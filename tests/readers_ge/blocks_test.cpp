// Signa header blocks of generations 5, 5B and 4, decoded from blocks written
// field by field; the code names of the image headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/readers/ge/ge_signa.h"
#include "fixtures/capture.h"
#include "fixtures/ge_fixtures.h"
#include "fixtures/reader_record.h"

namespace {

using namespace fixtures;

// Signature every header decoder shares. The tests pass a null window handle, the raw block bytes
// and the record, and every call is expected to return 1.
typedef int (*Decoder)(HWND, const uint8_t*, Image_Header*);

// Bundles one generation's offset tables with its three decoders, so a test can loop over
// kGenerations and write each field at that generation's own offset. The layout members are
// references, so an entry holds no copies of the fixture tables.
struct Generation {
  const char* name;
  const GE_Exam_Layout& exam;
  const GE_Serie_Layout& serie;
  const GE_Image_Layout& image;
  Decoder exam_fn, serie_fn, image_fn;
};

// The order is relied on: tests pick entries by index ([0] is 5, [1] is 5B, [2] is 4) and compare
// addresses with &kGenerations[2] or &kGenerations[0] to tell generations apart.
const Generation kGenerations[] = {
    {"5", kGE5Exam, kGE5Serie, kGE5Image, GE_SIGNA_5_Header_Exam, GE_SIGNA_5_Header_Serie, GE_SIGNA_5_Header_Image},
    {"5B", kGE5BExam, kGE5BSerie, kGE5BImage, GE_SIGNA_5B_Header_Exam, GE_SIGNA_5B_Header_Serie,
     GE_SIGNA_5B_Header_Image},
    {"4", kGE4Exam, kGE4Serie, kGE4Image, GE_SIGNA_4_Header_Exam, GE_SIGNA_4_Header_Serie, GE_SIGNA_4_Header_Image},
};

// Points into the writer's own buffer, so the pointer is only usable while the writer it came from
// is alive.
const uint8_t* Bytes(const Layout_Writer& w) { return reinterpret_cast<const uint8_t*>(w.bytes().data()); }

// Deriving from Message_Capture gives every test Log(), Count and Count_Raw, which see the
// messages the decoders print.
class GE_Blocks_Test : public Message_Capture {
 protected:
  // Decodes a block into the record.
  static int Run(Decoder f, const Layout_Writer& w, Image_Header* ima) { return f(nullptr, Bytes(w), ima); }
  // An exam block of the given type (4 always writes the two letters only).
  static Layout_Writer Exam(const Generation& g, const std::string& type) {
    // Every exam block starts from GE_Block at the exam size. Fields a test does not write keep
    // whatever GE_Block put there.
    Layout_Writer w = GE_Block(GE_EXAM_BLOCK_SIZE);
    w.Text(static_cast<size_t>(g.exam.exam_type), type);
    return w;
  }
};

// Each lookup must match a code exactly. The neighbours 17 and 19 of 18, and 257 and 512 of 256,
// all give "Unknow", so a bit test or range test in a lookup would fail here.
TEST_F(GE_Blocks_Test, CodeNamesAreWholeValues) {
  struct Case {
    const char* (*lookup)(int32_t);
    int32_t code;
    const char* text;
  } cases[] = {
      {GE_SIGNA_5_Plane_Name, 18, "Oblique Axial"},   {GE_SIGNA_5_Plane_Name, 17, "Unknow"},
      {GE_SIGNA_5_Plane_Name, 19, "Unknow"},          {GE_SIGNA_5_Plane_Name, 256, "Mixed"},
      {GE_SIGNA_5_Plane_Name, 257, "Unknow"},         {GE_SIGNA_5_Plane_Name, 512, "Unknow"},
      {GE_SIGNA_5_Plane_Name, 1, "Scout"},            {GE_SIGNA_5_SFOV_Type_Name, 3, "Unknow"},
      {GE_SIGNA_5_SFOV_Type_Name, 32, "No SfovType"}, {GE_SIGNA_5_Recon_Algo_Name, 128, "Experimental"},
      {GE_SIGNA_5_Recon_Algo_Name, 256, "Unknow"},    {GE_SIGNA_5_Scan_Mode_Name, 8192, "Rotgencal mode"},
      {GE_SIGNA_5_Scan_Mode_Name, 16384, "Unknow"},   {GE_SIGNA_5_Scan_Mode_Name, 1, "Axial mode"},
  };
  // The code is streamed into the failure message so a failing case names itself.
  for (const Case& c : cases) EXPECT_STREQ(c.lookup(c.code), c.text) << c.code;
  // Zero and negative codes give "Unknow" in all four tables. This includes -8192 and -32768,
  // whose two's-complement bit patterns contain bits that table entries use.
  for (auto lookup : {GE_SIGNA_5_Plane_Name, GE_SIGNA_5_SFOV_Type_Name, GE_SIGNA_5_Recon_Algo_Name,
                      GE_SIGNA_5_Scan_Mode_Name})
    for (int32_t code : {0, -1, -2, -32768, -8192}) EXPECT_STREQ(lookup(code), "Unknow") << code;
}

// Only "CT" in the first two letters makes an exam CT. "CTX" and "CT " count, while "CX ", "C  "
// and blanks fall to MR. An MR exam turns the magnet value 15000 into 1.5; a CT exam leaves the
// seeded field strength.
TEST_F(GE_Blocks_Test, ExamTypeChoosesModalityAndMagnet) {
  struct Case {
    const char* type;
    bool ct;
  } cases[] = {{"CTX", true}, {"CT ", true}, {"MR ", false}, {"   ", false}, {"CX ", false}, {"C  ", false}};
  for (const Generation& g : kGenerations) {
    for (const Case& c : cases) {
      Reader_Record ima;
      // Seeded with 3.0 so the CT cases can show the field strength was not touched.
      ima->g4.mr.field_strength = 3.0f;
      Layout_Writer w = Exam(g, c.type);
      w.I32(static_cast<size_t>(g.exam.magnet), 15000);
      ASSERT_EQ(Run(g.exam_fn, w, ima.get()), 1);
      EXPECT_EQ(ima->modality, c.ct ? MODALITY_CT : MODALITY_MR) << g.name << " " << c.type;
      EXPECT_FLOAT_EQ(ima->g4.mr.field_strength, c.ct ? 3.0f : 1.5f) << g.name << " " << c.type;
    }
  }
  // Generation 4 with the magnet written at raw offset 77. 5000 is expected to give 0.5, the same
  // value/10000 scaling as 15000 giving 1.5 above.
  Reader_Record ima;
  Layout_Writer w = Exam(kGenerations[2], "MR");
  w.I32(77, 5000);
  ASSERT_EQ(GE_SIGNA_4_Header_Exam(nullptr, Bytes(w), ima.get()), 1);
  EXPECT_FLOAT_EQ(ima->g4.mr.field_strength, 0.5f);
}

TEST_F(GE_Blocks_Test, ExamTextsNumbersAndPeople) {
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    Layout_Writer w = Exam(g, "MR");
    const size_t hw = static_cast<size_t>(g.exam.hospital_width);
    // Padding with blanks to the full hospital width tests trimming of a long blank tail as well
    // as the two leading blanks.
    w.Text(static_cast<size_t>(g.exam.hospital), "  GENERAL HOSP", hw, ' ');
    w.U16(static_cast<size_t>(g.exam.number), 0xFFFF);
    w.Text(static_cast<size_t>(g.exam.patient_id), " P-17 ");
    // The name is blank-padded to 25. The decoder must still split it at '^' into two parts, with
    // "DOE" as the family name.
    w.Text(static_cast<size_t>(g.exam.patient_name), "DOE^JOHN", 25, ' ');
    w.Text(static_cast<size_t>(g.exam.description), "HEAD  ");
    Reader_Record ima;
    ASSERT_EQ(Run(g.exam_fn, w, ima.get()), 1);
    EXPECT_STREQ(ima->g3.hospital_name, "GENERAL HOSP");
    EXPECT_STREQ(ima->g3.patient_ID, "P-17");
    EXPECT_STREQ(ima->g1.study_comment, "HEAD");
    EXPECT_EQ(ima->g1.study_num, 65535u);  // unsigned 16 bits, not 4294967295
    ASSERT_EQ(ima->g3.patient_name.nb_part, 2);
    EXPECT_STREQ(ima->g3.patient_name.family, "DOE");

    // Blanks leave the field empty; texts and names already there are kept.
    Layout_Writer blank = Exam(g, "MR");
    // A hospital field of blanks only must leave hospital_name null, not set it to an empty
    // string.
    blank.Text(static_cast<size_t>(g.exam.hospital), "", hw, ' ');
    blank.Text(static_cast<size_t>(g.exam.patient_name), "ROE^RICHARD");
    Reader_Record empty;
    ASSERT_EQ(Run(g.exam_fn, blank, empty.get()), 1);
    EXPECT_EQ(empty->g3.hospital_name, nullptr);
    // Set a hospital name before decoding w, which carries "GENERAL HOSP". The earlier value must
    // survive.
    empty->g3.hospital_name = strdup("CITY CLINIC");
    ASSERT_EQ(Run(g.exam_fn, w, empty.get()), 1);
    EXPECT_STREQ(empty->g3.hospital_name, "CITY CLINIC");
    // The family name taken from "ROE^RICHARD" by the blank block also survives decoding w's
    // "DOE^JOHN".
    EXPECT_STREQ(empty->g3.patient_name.family, "ROE");
  }
}

// The age unit chooses the slot. In these cases unit 0 fills years and 1 fills months. Unit 2
// fills days, and unit 3 is weeks turned into days (3 gives 21, 2 gives 14). Unit 4 fills nothing,
// so every slot keeps 9.
TEST_F(GE_Blocks_Test, ExamAgeBySexAndUnit) {
  struct Case {
    int16_t age, unit;
    uint16_t years, months, days;
  } cases[] = {
      {3, 3, 9, 9, 21}, {2, 3, 9, 9, 14}, {40, 0, 40, 9, 9}, {5, 1, 9, 5, 9}, {6, 2, 9, 9, 6}, {7, 4, 9, 9, 9},
  };
  for (const Generation& g : kGenerations) {
    for (const Case& c : cases) {
      Reader_Record ima;
      // Seeding every slot with 9 shows which slots the decoder leaves alone.
      ima->g3.age_years = ima->g3.age_months = ima->g3.age_days = 9;
      Layout_Writer w = Exam(g, "MR");
      // The writer's setters return the writer, so the age and its unit are written in one chained
      // expression.
      w.I16(static_cast<size_t>(g.exam.age), c.age).I16(static_cast<size_t>(g.exam.age_unit), c.unit);
      ASSERT_EQ(Run(g.exam_fn, w, ima.get()), 1);
      EXPECT_EQ(ima->g3.age_years, c.years) << g.name << " unit " << c.unit;
      EXPECT_EQ(ima->g3.age_months, c.months) << g.name << " unit " << c.unit;
      EXPECT_EQ(ima->g3.age_days, c.days) << g.name << " unit " << c.unit;
    }
    // Sex: 1 and 2 are known; "unknown" (0) and codes beyond leave the sex.
    for (auto [code, sex] : std::vector<std::pair<int16_t, char>>{{1, 'M'}, {2, 'F'}, {0, 'O'}, {3, 'O'}, {7, 'O'}}) {
      Reader_Record ima;
      // Seeded with 'O' so codes 0, 3 and 7 can be seen to leave the sex as it was.
      ima->g3.patient_sex = 'O';
      Layout_Writer w = Exam(g, "MR");
      w.I16(static_cast<size_t>(g.exam.sex), code);
      ASSERT_EQ(Run(g.exam_fn, w, ima.get()), 1);
      EXPECT_EQ(ima->g3.patient_sex, sex) << g.name << " code " << code;
    }
  }
}

// Only generations 5 and 5B are tried. A negative date leaves the earlier date and the undefined
// time. 1000000000 seconds replaces the date and makes the time valid.
TEST_F(GE_Blocks_Test, ExamDateReplacesUnlessNegative) {
  for (const Generation* g : {&kGenerations[0], &kGenerations[1]}) {
    Reader_Record ima;
    // A known date, 1999-12-31, shows whether -1 overwrote it.
    Vald_Date_Set(&ima->g1.study_date, 1999, 12, 31);
    Layout_Writer w = Exam(*g, "MR");
    w.I32(static_cast<size_t>(g->exam.date), -1);
    ASSERT_EQ(Run(g->exam_fn, w, ima.get()), 1);
    EXPECT_EQ(ima->g1.study_date.year, 1999) << g->name;
    EXPECT_EQ(ima->g1.study_time.state, DT_UNDEFINED) << g->name;
    w.I32(static_cast<size_t>(g->exam.date), 1000000000);  // 2001-09-09 in every time zone
    // The same record is reused, so this run proves a valid value replaces a date that is already
    // set.
    ASSERT_EQ(Run(g->exam_fn, w, ima.get()), 1);
    EXPECT_EQ(ima->g1.study_date.year, 2001) << g->name;
    EXPECT_EQ(ima->g1.study_date.month, 9) << g->name;
    EXPECT_EQ(ima->g1.study_time.state, DT_VALID) << g->name;
  }
}

// Generations 5 and 5B share the position and entry codes, low 16 bits only.
TEST_F(GE_Blocks_Test, SeriePositionAndEntryByLowHalf) {
  struct Case {
    uint32_t value;
    uint8_t position, entry;  // from 2 and 16
  } cases[] = {{8, 4, 0}, {3, 2, 0}, {9, 0, 0}, {0x00010001, 1, 16}, {2, 2, 32}, {0, 2, 16}, {5, 2, 0}, {4, 3, 0}};
  for (const Generation* g : {&kGenerations[0], &kGenerations[1]}) {
    for (const Case& c : cases) {
      Reader_Record ima;
      // Seeds 2 and 16 show when a field is left alone. For example, a value of 0 keeps both
      // seeds.
      ima->g3.patient_position = 2;
      ima->g3.patient_entry = 16;
      Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
      // One value goes into both fields, so each case checks one code against both tables. For
      // 0x00010001, only the low half (1) counts: it gives position 1 and entry 16, as plain 1
      // would.
      w.U32(static_cast<size_t>(g->serie.position), c.value).U32(static_cast<size_t>(g->serie.entry), c.value);
      ASSERT_EQ(Run(g->serie_fn, w, ima.get()), 1);
      EXPECT_EQ(ima->g3.patient_position, c.position) << g->name << " " << c.value;
      EXPECT_EQ(ima->g3.patient_entry, c.entry) << g->name << " " << c.value;
    }
  }
}

// The series number is read as unsigned 16 bits, so 0xFFFE gives 65534. Description and anatomical
// reference are trimmed. A protocol of blanks stores nothing: it keeps a comment already there and
// leaves a null one null.
TEST_F(GE_Blocks_Test, SerieTextsAndNumber) {
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
    w.U16(static_cast<size_t>(g.serie.number), 0xFFFE);
    w.Text(static_cast<size_t>(g.serie.description), " AX T2 ", 29, ' ');
    w.Text(static_cast<size_t>(g.serie.anatomical_ref), "SN ");
    w.Text(static_cast<size_t>(g.serie.protocol), "", 25, ' ');
    // Position and entry 1 are codes that the generation-4 test accepts without a warning.
    w.U32(static_cast<size_t>(g.serie.position), 1).U32(static_cast<size_t>(g.serie.entry), 1);
    Reader_Record ima;
    ima->g3.comments[0] = strdup("KEPT");
    ASSERT_EQ(Run(g.serie_fn, w, ima.get()), 1);
    EXPECT_EQ(ima->g1.series_num, 65534u);
    EXPECT_STREQ(ima->g1.series_comment, "AX T2");
    EXPECT_STREQ(ima->g4.anatomical_reference, "SN");
    EXPECT_STREQ(ima->g3.comments[0], "KEPT");
    // Freed and nulled so the second run shows that a blank protocol leaves comments[0] null.
    free(ima->g3.comments[0]);
    ima->g3.comments[0] = nullptr;
    ASSERT_EQ(Run(g.serie_fn, w, ima.get()), 1);
    EXPECT_EQ(ima->g3.comments[0], nullptr);  // blanks only
  }
}

// Generation 5 only ORs bits into scan_type. For CT, scan codes 1, 2 and 3 add scout, axial and
// screen save, and 4 adds nothing. For MR, series types 4 and 9 add derived, 5 adds screen save,
// and 1, 2 and 10 add nothing.
TEST_F(GE_Blocks_Test, Signa5SerieAddsScanTypeBits) {
  struct Case {
    uint16_t modality;
    int16_t scan, serie_type;
    uint16_t bits;
  } cases[] = {
      {MODALITY_CT, 2, 0, SCAN_AXIAL},   {MODALITY_MR, 2, 0, 0},         {MODALITY_CT, 1, 3, SCAN_SCOUT},
      {MODALITY_CT, 3, 0, SCAN_SCRN_SAVE}, {MODALITY_CT, 4, 0, 0},       {MODALITY_MR, 0, 4, SCAN_DERIVED},
      {MODALITY_MR, 0, 9, SCAN_DERIVED}, {MODALITY_MR, 0, 1, 0},         {MODALITY_MR, 0, 2, 0},
      {MODALITY_MR, 0, 5, SCAN_SCRN_SAVE}, {MODALITY_MR, 0, 10, 0},
  };
  for (const Case& c : cases) {
    Reader_Record ima;
    ima->modality = c.modality;
    ima->scan_type = 0x100;  // bits are only ever added
    Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
    // Written at fixed offsets 74 and 68 rather than through the layout.
    w.I16(74, c.scan).I16(68, c.serie_type);
    ASSERT_EQ(GE_SIGNA_5_Header_Serie(nullptr, Bytes(w), ima.get()), 1);
    EXPECT_EQ(ima->scan_type, 0x100 | c.bits) << c.scan << "/" << c.serie_type;
  }
}

// 5B and 4 assign scan_type instead of adding to it. For CT, codes 1 and 2 set scout and axial,
// while 3 and 0 leave the seeded 4. For MR, codes 0 and 1 set it to 0.
TEST_F(GE_Blocks_Test, Signa5BAnd4SerieSetScanType) {
  struct Case {
    uint16_t modality;
    int16_t scan;
    uint16_t bits;  // from 4
  } cases[] = {{MODALITY_CT, 1, SCAN_SCOUT}, {MODALITY_CT, 2, SCAN_AXIAL}, {MODALITY_CT, 3, 4}, {MODALITY_CT, 0, 4},
               {MODALITY_MR, 1, 0},          {MODALITY_MR, 0, 0}};
  for (const Generation* g : {&kGenerations[1], &kGenerations[2]}) {
    for (const Case& c : cases) {
      Reader_Record ima;
      ima->modality = c.modality;
      // Seeding 4 lets a case that expects 4 prove the field was left alone.
      ima->scan_type = 4;
      Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
      w.I16(static_cast<size_t>(g->serie.scan_type), c.scan);
      w.U32(static_cast<size_t>(g->serie.position), 1).U32(static_cast<size_t>(g->serie.entry), 1);
      ASSERT_EQ(Run(g->serie_fn, w, ima.get()), 1);
      EXPECT_EQ(ima->scan_type, c.bits) << g->name << " " << c.scan;
    }
  }
  // 5B: a code beyond the table leaves scan_type, also for MR.
  Reader_Record ima;
  ima->modality = MODALITY_MR;
  ima->scan_type = 4;
  Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
  // Code 7 at raw offset 74, past the codes the table knows.
  w.I16(74, 7);
  ASSERT_EQ(GE_SIGNA_5B_Header_Serie(nullptr, Bytes(w), ima.get()), 1);
  EXPECT_EQ(ima->scan_type, 4);
}

// Generation 4 reads the position as a whole 32-bit value, so 65537 is not taken as 1. Like 0 and
// 3, it gives 0 and a warning. Valid positions map 1→1, 8→4 and 4→3. Entries map 1→16, 2→32 and
// 3→0.
TEST_F(GE_Blocks_Test, Signa4SeriePositionIsWholeValueAndWarns) {
  struct Case {
    int32_t position, entry;
    uint8_t want_position, want_entry;
    const char* warning;  // none when null
  } cases[] = {
      {1, 1, 1, 16, nullptr},
      {8, 2, 4, 32, nullptr},
      {4, 1, 3, 16, nullptr},
      {0, 1, 0, 16, "Bad patient position (0)"},
      {3, 1, 0, 16, "Bad patient position (3)"},
      {65537, 1, 0, 16, "Bad patient position (65537)"},
      {2, 3, 2, 0, "Bad patient position (3)"},
  };
  for (const Case& c : cases) {
    // The log is cleared for each case so the counts see only this decoding.
    Log().clear();
    Reader_Record ima;
    // Seeding 9 shows that a bad position writes 0 rather than keeping the old value.
    ima->g3.patient_position = 9;
    Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
    w.I32(72, c.position).I32(76, c.entry);
    ASSERT_EQ(GE_SIGNA_4_Header_Serie(nullptr, Bytes(w), ima.get()), 1);
    EXPECT_EQ(ima->g3.patient_position, c.want_position) << c.position;
    EXPECT_EQ(ima->g3.patient_entry, c.want_entry) << c.entry;
    if (c.warning)
      EXPECT_EQ(Count_Raw(std::string("    \xF1\x05WARNING:\x02 ") + c.warning), 1) << c.position;
    else
      EXPECT_EQ(Count("Bad patient"), 0);
  }
}

// A series date of 0 is taken as a valid time, not as "none". The expected values come from
// localtime of 0, so the test holds in any time zone, even where that gives 1969.
TEST_F(GE_Blocks_Test, Signa4SerieDateZeroIsNineteenSeventy) {
  Reader_Record ima;
  Layout_Writer w = GE_Block(GE_SERIE_BLOCK_SIZE);
  // Position and entry 1 at offsets 72 and 76 keep the decoder from warning. The date at offset 15
  // is 0.
  w.I32(72, 1).I32(76, 1).I32(15, 0);
  ASSERT_EQ(GE_SIGNA_4_Header_Serie(nullptr, Bytes(w), ima.get()), 1);
  std::time_t zero = 0;
  std::tm tm{};
  localtime_r(&zero, &tm);
  EXPECT_EQ(ima->g1.series_date.state, DT_VALID);
  EXPECT_EQ(ima->g1.series_date.year, tm.tm_year + 1900);
  EXPECT_EQ(ima->g1.series_date.day, tm.tm_mday);
  EXPECT_EQ(ima->g1.series_time.hour, tm.tm_hour);
}

class GE_Image_Test : public GE_Blocks_Test {
 protected:
  // The generation is unused: every generation's image block has the size GE_IMAGE_BLOCK_SIZE.
  static Layout_Writer Image(const Generation&) { return GE_Block(GE_IMAGE_BLOCK_SIZE); }
};

// The origin is the top-left corner, and the two directions are normalized along the top edge and
// down the right edge. For generation 5, (-120,120,0), (120,120,0) and (120,-120,0) give h=(1,0,0)
// and v=(0,-1,0). The test also expects orient_mode 1 and the low three flag bits all set.
TEST_F(GE_Image_Test, GeometryFromCorners) {
  struct Case {
    const Generation& g;
    float tl[3], tr[3], br[3];
  } cases[] = {
      {kGenerations[0], {-120, 120, 0}, {120, 120, 0}, {120, -120, 0}},
      {kGenerations[1], {0, 0, 0}, {250, 0, 0}, {250, -250, 0}},
      {kGenerations[2], {-125, 125, 10}, {125, 125, 10}, {125, -125, 10}},
  };
  // An MR image block with the three corners, decoded into `ima`.
  auto decode = [](const Generation& g, const float* tl, const float* tr, const float* br, Image_Header* ima) {
    Layout_Writer w = Image(g);
    GE_Corners(w, g.image.top_left, tl, tr, br);
    // Marks the record as MR because the image decoders branch on the modality. The lambda sets it
    // for every call.
    ima->modality = MODALITY_MR;
    return Run(g.image_fn, w, ima);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g.name);
    Reader_Record ima;
    ASSERT_EQ(decode(c.g, c.tl, c.tr, c.br, ima.get()), 1);
    EXPECT_FLOAT_EQ(ima->g1.org.x, c.tl[0]);
    EXPECT_FLOAT_EQ(ima->g1.org.y, c.tl[1]);
    EXPECT_FLOAT_EQ(ima->g1.org.z, c.tl[2]);
    EXPECT_FLOAT_EQ(ima->g1.org.t, 0.0f);
    EXPECT_FLOAT_EQ(ima->g1.orient_h.x, 1.0f);
    EXPECT_FLOAT_EQ(ima->g1.orient_h.y, 0.0f);
    EXPECT_FLOAT_EQ(ima->g1.orient_v.x, 0.0f);
    EXPECT_FLOAT_EQ(ima->g1.orient_v.y, -1.0f);
    EXPECT_FLOAT_EQ(ima->g1.orient_v.z, 0.0f);
    EXPECT_EQ(ima->g1.orient_mode, 1);
    EXPECT_EQ(ima->flags & 0x7u, 0x7u);

    // Three equal corners: zero directions, the origin still the corner.
    Reader_Record flat;
    ASSERT_EQ(decode(c.g, c.tl, c.tl, c.tl, flat.get()), 1);
    EXPECT_FLOAT_EQ(flat->g1.org.x, c.tl[0]);
    EXPECT_EQ(flat->g1.orient_h.x, 0.0f);
    EXPECT_EQ(flat->g1.orient_v.y, 0.0f);
  }
}

TEST_F(GE_Image_Test, MatrixAndExtent) {
  // 5 and 5B fill x and y only while they are 0; 4 always writes them.
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    // Generation 4 is recognized by its address in kGenerations.
    const bool always = &g == &kGenerations[2];
    Layout_Writer w = Image(g);
    // The matrix is two int16 values (x, then y 2 bytes on). The pixel size is two floats 4 bytes
    // apart.
    w.I16(static_cast<size_t>(g.image.matrix), 256).I16(static_cast<size_t>(g.image.matrix + 2), 256);
    w.F32(static_cast<size_t>(g.image.pixel_size), 0.9375f).F32(static_cast<size_t>(g.image.pixel_size + 4), 0.9f);
    Reader_Record fresh;
    fresh->modality = MODALITY_MR;
    ASSERT_EQ(Run(g.image_fn, w, fresh.get()), 1);
    EXPECT_EQ(fresh->x, 256);
    // The extent is the matrix times the pixel size: 256 × 0.9375 = 240.
    EXPECT_FLOAT_EQ(fresh->g1.dim.x, 240.0f);
    EXPECT_EQ(fresh->g1.dim.y, 256 * 0.9f);  // 230.4 in single precision

    Reader_Record set;
    set->modality = MODALITY_MR;
    set->x = 512;
    set->y = 128;
    // The same block decoded into a record with 512×128 preset. Generations 5 and 5B keep those
    // sizes and derive dim.x from them (512 × 0.9375 = 480). Generation 4 overwrites them with
    // 256, giving 240.
    ASSERT_EQ(Run(g.image_fn, w, set.get()), 1);
    EXPECT_EQ(set->x, always ? 256 : 512);
    EXPECT_EQ(set->y, always ? 256 : 128);
    EXPECT_FLOAT_EQ(set->g1.dim.x, (always ? 256 : 512) * 0.9375f);
  }
}

// An image number of -1 is read as unsigned, giving 65535. For MR, spacing.z is thickness plus gap
// (5 + 1.5 = 6.5) and times are in microseconds. A duration of 2.5e6 gives 2.5 s, TR 2000000 gives
// 2000, and TE 90000 gives 90. For CT, the gap and the duration stand as written.
TEST_F(GE_Image_Test, CTAndMRValues) {
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    Layout_Writer w = Image(g);
    const GE_Image_Layout& l = g.image;
    w.F32(static_cast<size_t>(l.thickness), 5.0f).F32(static_cast<size_t>(l.spacing), 1.5f);
    w.I16(static_cast<size_t>(l.number), -1);

    // MR: times in microseconds; the CT-only fields stay as they were.
    Layout_Writer mr = w;
    mr.F32(static_cast<size_t>(l.duration), 2.5e6f);
    mr.I32(static_cast<size_t>(l.tr), 2000000).I32(static_cast<size_t>(l.ti), 0).I32(static_cast<size_t>(l.te), 90000);
    mr.I16(static_cast<size_t>(l.echo_number), 2);
    Reader_Record m;
    m->modality = MODALITY_MR;
    // Seeded so the test can show MR decoding leaves the CT-only table height alone.
    m->g4.table_height = 77.0f;
    ASSERT_EQ(Run(g.image_fn, mr, m.get()), 1);
    EXPECT_EQ(m->g1.image_num, 65535u);
    EXPECT_FLOAT_EQ(m->g1.size.z, 5.0f);
    EXPECT_FLOAT_EQ(m->g1.spacing.z, 6.5f);
    EXPECT_FLOAT_EQ(m->g4.scan_time, 2.5f);
    EXPECT_FLOAT_EQ(m->g4.mr.tr, 2000.0f);
    EXPECT_FLOAT_EQ(m->g4.mr.ti, 0.0f);
    EXPECT_FLOAT_EQ(m->g4.mr.te, 90.0f);
    EXPECT_EQ(m->g4.mr.echo_number, 2);
    EXPECT_FLOAT_EQ(m->g4.table_height, 77.0f);
    EXPECT_EQ(m->g4.kvp, 0.0f);

    // CT: seconds as they stand; the MR fields stay as they were.
    Layout_Writer ct = w;
    ct.F32(static_cast<size_t>(l.duration), 2.5f);
    ct.I32(static_cast<size_t>(l.kv), 120).I32(static_cast<size_t>(l.ma), 250);
    ct.F32(static_cast<size_t>(l.table_height), 150.5f).F32(static_cast<size_t>(l.tilt), -12.0f);
    // A TR value in a CT block must not reach mr.tr, which stays exactly 0.
    ct.I32(static_cast<size_t>(l.tr), 2000000);
    Reader_Record c;
    c->modality = MODALITY_CT;
    ASSERT_EQ(Run(g.image_fn, ct, c.get()), 1);
    EXPECT_FLOAT_EQ(c->g1.spacing.z, 1.5f);
    EXPECT_FLOAT_EQ(c->g4.scan_time, 2.5f);
    EXPECT_FLOAT_EQ(c->g4.kvp, 120.0f);
    EXPECT_FLOAT_EQ(c->g4.tube_current, 250.0f);
    EXPECT_FLOAT_EQ(c->g4.table_height, 150.5f);
    EXPECT_FLOAT_EQ(c->g4.gantry_tilt, -12.0f);
    EXPECT_EQ(c->g4.mr.tr, 0.0f);
  }
}

TEST_F(GE_Image_Test, Signa5CTRotationAndScanField) {
  // Generation 5 CT: the code at raw offset 498 maps 0, 1 and 2 to themselves, and 3 leaves the
  // seeded 9. The scan diameter at offset 332 is stored as written.
  for (auto [code, want] : std::vector<std::pair<uint16_t, uint8_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 9}}) {
    Layout_Writer w = Image(kGenerations[0]);
    w.U16(498, code).F32(332, 480.0f);
    Reader_Record ima;
    ima->modality = MODALITY_CT;
    ima->g4.rotation_direction = 9;
    ASSERT_EQ(GE_SIGNA_5_Header_Image(nullptr, Bytes(w), ima.get()), 1);
    EXPECT_EQ(ima->g4.rotation_direction, want) << code;
    EXPECT_FLOAT_EQ(ima->g4.scan_diameter, 480.0f);
  }
}

// The contrast mode is matched as a whole value: 1 stores oral, 2 stores intravenous and 3 stores
// both. 4 and -1 store neither, even though -1 has every bit set.
TEST_F(GE_Image_Test, ContrastAgentsByMode) {
  struct Case {
    int16_t mode;
    bool iv, oral;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}, {4, false, false}, {-1, false, false}};
  for (const Generation& g : kGenerations) {
    // Signa 4 stores contrast agents of CT images only.
    const uint16_t modality = &g == &kGenerations[2] ? MODALITY_CT : MODALITY_MR;
    for (const Case& c : cases) {
      Layout_Writer w = Image(g);
      // The intravenous field ends where the oral one begins (15 bytes on).
      w.Text(static_cast<size_t>(g.image.iv_agent), " IOHEXOL", 17, ' ');
      w.Text(static_cast<size_t>(g.image.oral_agent), "BARIUM", 17, ' ');
      w.I16(static_cast<size_t>(g.image.contrast_mode), c.mode);
      Reader_Record ima;
      ima->modality = modality;
      ASSERT_EQ(Run(g.image_fn, w, ima.get()), 1);
      // EXPECT_STREQ with nullptr passes only when the stored pointer is null too.
      EXPECT_STREQ(ima->g4.contrast_IV, c.iv ? "IOHEXOL" : nullptr) << g.name << " mode " << c.mode;
      EXPECT_STREQ(ima->g4.contrast_oral, c.oral ? "BARIUM" : nullptr) << g.name << " mode " << c.mode;
    }
    // Blank agents store nothing; an agent already there is kept.
    Layout_Writer blank = Image(g);
    blank.Text(static_cast<size_t>(g.image.iv_agent), "", 32, ' ');
    // Written after the 32-blank fill, which runs past the intravenous field into the oral one.
    // Reversing the order would blank "ORAL X".
    blank.Text(static_cast<size_t>(g.image.oral_agent), "ORAL X", 17, ' ');
    // Mode 3 asks for both agents, yet the blank intravenous text still leaves contrast_IV null.
    blank.I16(static_cast<size_t>(g.image.contrast_mode), 3);
    Reader_Record ima;
    ima->modality = modality;
    ASSERT_EQ(Run(g.image_fn, blank, ima.get()), 1);
    EXPECT_EQ(ima->g4.contrast_IV, nullptr) << g.name;
    EXPECT_STREQ(ima->g4.contrast_oral, "ORAL X") << g.name;
    ima->g4.contrast_IV = strdup("KEPT");
    // The block now carries "NEW", yet the intravenous agent already in the record must stay
    // "KEPT".
    blank.Text(static_cast<size_t>(g.image.iv_agent), "NEW", 17, ' ');
    ASSERT_EQ(Run(g.image_fn, blank, ima.get()), 1);
    EXPECT_STREQ(ima->g4.contrast_IV, "KEPT") << g.name;
  }
  // An MR image of generation 4 never stores agents.
  Layout_Writer w = Image(kGenerations[2]);
  // Raw offsets 69 and 103, with mode 3, which would store the agent for a CT image.
  w.Text(69, "IOHEXOL").I16(103, 3);
  Reader_Record mr;
  mr->modality = MODALITY_MR;
  ASSERT_EQ(GE_SIGNA_4_Header_Image(nullptr, Bytes(w), mr.get()), 1);
  EXPECT_EQ(mr->g4.contrast_IV, nullptr);
}

// Generation 5 ORs bits into the existing scan_type, while 5B and 4 replace it. Planes 18 and 24
// give oblique. Plane 1 with scout 2 or 1 adds scout plus coronal or sagittal. Plane 32 over a
// preset axial keeps axial in 5 and clears it in the others.
TEST_F(GE_Image_Test, PlaneAndScoutBits) {
  struct Case {
    int16_t plane, scout;
    uint16_t before;
    uint16_t added;     // generation 5: bits added to `before`
    uint16_t replaced;  // 5B and 4: scan_type afterwards
  } cases[] = {
      {18, 0, 0, SCAN_OBLIQUE, SCAN_OBLIQUE},
      {3, 0, 0, 0, 0},
      {1, 2, 0, SCAN_SCOUT | SCAN_CORONAL, 20},
      {1, 1, 0, SCAN_SCOUT | SCAN_SAGITTAL, 18},
      {2, 1, 0, SCAN_AXIAL, SCAN_AXIAL},
      {8, 1, 0, SCAN_CORONAL, SCAN_CORONAL},
      {32, 0, SCAN_AXIAL, 0, 0},
      {64, 0, 0, 0, 0},
      {2, 2, SCAN_SCOUT, SCAN_AXIAL | SCAN_CORONAL, SCAN_AXIAL},  // series scout bit: 5 keeps it, the rest replace
      {24, 0, 0, SCAN_OBLIQUE, SCAN_OBLIQUE},
  };
  for (const Generation& g : kGenerations) {
    // Generation 5 is recognized by its address, and is the only one that adds.
    const bool adds = &g == &kGenerations[0];
    for (const Case& c : cases) {
      Layout_Writer w = Image(g);
      w.I16(static_cast<size_t>(g.image.plane), c.plane).I16(static_cast<size_t>(g.image.scout), c.scout);
      Reader_Record ima;
      ima->modality = MODALITY_MR;
      // A preset value distinguishes adding from replacing.
      ima->scan_type = c.before;
      ASSERT_EQ(Run(g.image_fn, w, ima.get()), 1);
      EXPECT_EQ(ima->scan_type, adds ? (c.before | c.added) : c.replaced)
          << g.name << " plane " << c.plane << " scout " << c.scout;
    }
  }
}

// Every generation is tried. A negative date (-5) keeps 1999. On the same record, 1000000000 then
// replaces it with 2001.
TEST_F(GE_Image_Test, ImageDateReplacesUnlessNegative) {
  for (const Generation& g : kGenerations) {
    Layout_Writer w = Image(g);
    w.I32(static_cast<size_t>(g.image.date), -5);
    Reader_Record ima;
    ima->modality = MODALITY_MR;
    Vald_Date_Set(&ima->g1.image_date, 1999, 1, 2);
    ASSERT_EQ(Run(g.image_fn, w, ima.get()), 1);
    EXPECT_EQ(ima->g1.image_date.year, 1999) << g.name;
    w.I32(static_cast<size_t>(g.image.date), 1000000000);
    ASSERT_EQ(Run(g.image_fn, w, ima.get()), 1);
    EXPECT_EQ(ima->g1.image_date.year, 2001) << g.name;
  }
}

}  // namespace

namespace {

// Turns dump output on (Dump_Kind KIND_TRACE1, Trace_Mode 1) so the header dumps reach the
// captured log. The previous Dump_Kind is saved and restored around each test.
class GE_Dump_Test : public GE_Blocks_Test {
 protected:
  void SetUp() override {
    GE_Blocks_Test::SetUp();
    // Saved before the change, since Dump_Kind is shared state that later tests read.
    saved_dump_ = Dump_Kind;
    Dump_Kind = KIND_TRACE1;
    Trace_Mode = 1;
  }
  void TearDown() override {
    Dump_Kind = saved_dump_;
    GE_Blocks_Test::TearDown();
  }
  // A dump line: the label and its colon in black, padded to the width, then
  // a blank and the value in blue.
  static std::string Line(const std::string& label, size_t width, const std::string& value) {
    std::string l = label + ":";
    // The padding never shortens a label. For example, "Exam number:" becomes 24 characters, and a
    // label longer than the width stays whole.
    l.resize(std::max(width, l.size()), ' ');
    return "\x02" + l + "\x01 " + value;
  }

 private:
  uint32_t saved_dump_ = 0;
};

// Exam dump for a CT exam of generation 5. 0xFFFF prints as 65535. Age 3 with unit 3 prints "3
// Weeks". A code outside its table prints "(invalid!)" and the raw value. The detector line
// appears in place of the magnet line.
TEST_F(GE_Dump_Test, ExamDumpNamesCodesAndTheExamKind) {
  Layout_Writer w = GE_Block(GE_EXAM_BLOCK_SIZE);
  w.Text(305, "CT").U16(8, 0xFFFF).U16(66, 2).U16(68, 9).I16(122, 3).U16(124, 3).U16(44, 1);
  Reader_Record ima;
  ASSERT_EQ(GE_SIGNA_5_Header_Exam(nullptr, Bytes(w), ima.get()), 1);
  EXPECT_EQ(Count_Raw("\x02\xF1------ GE Signa_5 Exam header ------"), 1);
  EXPECT_EQ(Count_Raw(Line("Exam number", 24, "65535")), 1);
  EXPECT_EQ(Count_Raw(Line("Tube Type", 24, "TT9800")), 1);
  // Built by hand because an invalid entry's label is not padded the way Line pads it.
  EXPECT_EQ(Count_Raw("\x02" "DAS Type: (invalid!)\x01 9"), 1);
  EXPECT_EQ(Count_Raw(Line("Patient age", 24, "3 Weeks")), 1);
  EXPECT_EQ(Count_Raw(Line("Detector Type", 24, "Xenon Det")), 1);
  EXPECT_EQ(Count("Magnet Strength"), 0);  // CT exams show the detector instead

  // An MR exam of generation 5B shows its magnet in tesla.
  Log().clear();
  Layout_Writer mr = GE_Block(GE_EXAM_BLOCK_SIZE);
  // A magnet value of 15000 must be dumped as "1.50 Tesla".
  mr.Text(309, "MR").I32(82, 15000);
  ASSERT_EQ(GE_SIGNA_5B_Header_Exam(nullptr, Bytes(mr), ima.get()), 1);
  EXPECT_EQ(Count_Raw(Line("Magnet Strength", 24, "1.50 Tesla")), 1);
  EXPECT_EQ(Count("Detector Type"), 0);
}

// The "(Compress)" banner appears only when compression is 3. The code names come from the tables
// tested above: plane 18 is "Oblique Axial", scan mode 8192 is "Rotgencal mode", and axial type 3
// is "Unknow". Labels are padded to 29.
TEST_F(GE_Dump_Test, ImageDumpBannerByStorageAndCodeNames) {
  Layout_Writer w = GE_Block(GE_IMAGE_BLOCK_SIZE);
  w.I16(114, 18).I32(278, 8192).I16(306, 3).I16(314, 16);
  // Storage 0 and 3 run the same block, so only the banner count may differ.
  for (int storage : {0, 3}) {
    Log().clear();
    Reader_Record ima;
    ima->modality = MODALITY_CT;
    ima->g2.compression = static_cast<uint8_t>(storage);
    ASSERT_EQ(GE_SIGNA_5_Header_Image(nullptr, Bytes(w), ima.get()), 1);
    EXPECT_EQ(Count_Raw("\x02\xF1------ GE Signa_5 Image header (Compress) ------"), storage == 3 ? 1 : 0);
    EXPECT_EQ(Count("Image header (Rectangluar)"), 0);
    EXPECT_EQ(Count_Raw(Line("Plane Type", 29, "Oblique Axial")), 1);
    EXPECT_EQ(Count_Raw("\x02\xF1------ GE Signa_5 Image header (CT data) ------"), 1);
    EXPECT_EQ(Count_Raw(Line("Scan Type", 29, "Rotgencal mode")), 1);
    EXPECT_EQ(Count_Raw(Line("Axial Type", 29, "Unknow")), 1);
    EXPECT_EQ(Count_Raw(Line("Recon Algo", 29, "Bone")), 1);
  }
  // Generation 4: the series dump names the position by its low half.
  Log().clear();
  Layout_Writer serie = GE_Block(GE_SERIE_BLOCK_SIZE);
  serie.I32(72, 8).I32(76, 2);
  Reader_Record ima;
  ASSERT_EQ(GE_SIGNA_4_Header_Serie(nullptr, Bytes(serie), ima.get()), 1);
  // Position 8 and entry 2 are dumped as "Decubitus Right" and "Feet First", with labels padded to
  // 23.
  EXPECT_EQ(Count_Raw(Line("Patient Position", 23, "Decubitus Right")), 1);
  EXPECT_EQ(Count_Raw(Line("Patient Entry", 23, "Feet First")), 1);
}

// Runs under the base fixture, which leaves Dump_Kind as it is. With Trace_Mode 9, the trace line
// naming the function appears once, but no header banner or dump line does.
TEST_F(GE_Blocks_Test, NoDumpAtKindZero) {
  Layout_Writer w = GE_Block(GE_IMAGE_BLOCK_SIZE);
  Reader_Record ima;
  ima->g2.compression = 1;
  Trace_Mode = 9;  // traces pass, dumps do not
  ASSERT_EQ(GE_SIGNA_5_Header_Image(nullptr, Bytes(w), ima.get()), 1);
  EXPECT_EQ(Count("in GE_SIGNA_5_Header_Image()"), 1);
  EXPECT_EQ(Count("Image header"), 0);
  EXPECT_EQ(Count("Plane Type"), 0);
}

}  // namespace
