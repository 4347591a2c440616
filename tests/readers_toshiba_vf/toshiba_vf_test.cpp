// Toshiba VF files: the block map, the patient database, the width guess and
// the reader from bytes to records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/toshiba_vf/toshiba_vf.h"
#include "dicom/dicom_attribute.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"
#include "fixtures/toshiba_vf_fixtures.h"
#include "readers_toshiba/lists.h"
#include "util/person_name.h"
#include "util/text_markup.h"

namespace {

using fixtures::Vf_AA_Block;
using fixtures::Vf_Block;
using fixtures::Vf_Database;
using fixtures::Vf_Db_Record;
using fixtures::Vf_Entry;
using fixtures::Vf_Textured;

// Bytes with the parts placed at their offsets, zero elsewhere.
std::string Place(size_t size, const std::vector<std::pair<size_t, std::string>>& parts) {
  // Parts are written in the order given, so a later part overwrites an earlier one where they
  // overlap; every byte not covered by a part stays zero.
  std::string out(size, '\0');
  for (const auto& [at, bytes] : parts) out.replace(at, bytes.size(), bytes);
  return out;
}

std::string F32s(Swab_Mode mode, std::vector<float> v) {
  // Each value takes 4 bytes in the byte order of mode, packed one after another, so I32s(mode,
  // {256, 256}) is 8 bytes with the first value at offset 0.
  Layout_Writer w(4 * v.size(), mode);
  for (size_t i = 0; i < v.size(); ++i) w.F32(4 * i, v[i]);
  return w.bytes();
}
std::string I32s(Swab_Mode mode, std::vector<int32_t> v) {
  Layout_Writer w(4 * v.size(), mode);
  for (size_t i = 0; i < v.size(); ++i) w.I32(4 * i, v[i]);
  return w.bytes();
}

// Fixture for the Toshiba VF reader: it maps test bytes into blocks, reads files from a temporary
// folder and counts the captured messages.
class Toshiba_VF_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  void TearDown() override {
    // Map and the reader point Toshiba_VF.data at buffers owned by a test; the block list is freed
    // and the pointer cleared so that the next test starts with neither.
    Toshiba_VF_Free_Blocks();
    Toshiba_VF.data = nullptr;
    Toshiba_VF.data_size = 0;
    Message_Capture::TearDown();
  }
  // The block map of the bytes: "label@offset:size" per node.
  std::string Map(const std::string& bytes, Swab_Mode mode) {
    // The list is freed and the file state reset first because one test calls Map more than once;
    // the new list is built from these bytes alone.
    Toshiba_VF_Free_Blocks();
    Toshiba_VF_Reset_File_State();
    Toshiba_VF.data = reinterpret_cast<const uint8_t*>(bytes.data());
    Toshiba_VF.data_size = static_cast<int32_t>(bytes.size());
    // Step_1 builds Toshiba_VF.block_list from Toshiba_VF.data; the string below lists the nodes
    // in the order they are kept.
    Toshiba_VF_Step_1(mode, static_cast<int32_t>(bytes.size()));
    // The label is chosen by kind >> 16, so index 0 ("--") marks a stretch that is not a
    // recognised block.
    static const char* const kLabels[] = {"--", "VF", "AA", "II", "BB"};
    std::string out;
    for (VF_Block* b = Toshiba_VF.block_list; b; b = b->next)
      out += std::string(out.empty() ? "" : " ") + kLabels[b->kind >> 16] + "@" + std::to_string(b->offset) + ":" +
             std::to_string(b->size);
    return out;
  }
  Image_Header_List Read(const std::string& name) {
    // The folder is passed with a trailing slash, next to the bare file name.
    const std::string folder = dir_.path() + "/";
    return Toshiba_VF_Read_Header(nullptr, File_List(dir_ / name, FORMAT_TOSHIBA_VF, folder.c_str(), name.c_str()));
  }
  // Counts entries up to the first null; a refused file gives a null list and so 0, which lets
  // ASSERT_EQ(Size(list), 1) fail without reading past the list.
  static int Size(Image_Header_List list) {
    int n = 0;
    while (list && list[n]) ++n;
    return n;
  }
  // Joins every captured message as plain text, so that a failing assertion can print the whole
  // log.
  static std::string Messages() {
    std::string out;
    for (const Captured_Message& m : Log()) out += Plain_Text(m.text) + "\n";
    return out;
  }
};

TEST_F(Toshiba_VF_Test, BlockScanSortsEveryByteRange) {
  const std::string vf1 = Vf_Block(SWAB_BIG, 3, {}, {{1, 1, 4, 7}});  // 48 bytes
  struct Case {
    const char* what;
    std::string bytes;
    const char* list;
  } cases[] = {
      {"image rest", vf1 + std::string(40000, '\x11'), "VF@0:48 II@48:40000"},
      {"short rest", vf1 + std::string(32768, '\x11'), "VF@0:48 --@48:32768"},
      {"one more byte", vf1 + std::string(32772, '\x11'), "VF@0:48 II@48:32772"},
      {"AA counts off", vf1 + Vf_AA_Block(SWAB_BIG, {{200, 64}}, true) + std::string(64, '\x11'),
       "VF@0:48 --@48:176"},
      // The rest is not a multiple of 4: the last stretch ends past the end.
      {"ragged end", vf1 + std::string(10, '\x11'), "VF@0:48 --@48:12"},
  };
  // The cases show that a stretch after the blocks is listed as II only when it is longer than
  // 32768 bytes: 40000 and 32772 are, exactly 32768 stays "--", and the 10-byte rest is listed
  // rounded up to 12 bytes.
  for (const Case& c : cases) EXPECT_EQ(Map(c.bytes, SWAB_BIG), c.list) << c.what;
}

TEST_F(Toshiba_VF_Test, HandedOutBlockIsListedTwiceAndFoundAsHanded) {
  for (Swab_Mode mode : {SWAB_BIG, SWAB_LITTLE}) {
    const std::string root = Vf_Block(mode, 3, {}, {{1, 1, 4, 7}});
    const std::string aa = Vf_AA_Block(mode, {{400, 48}});  // n = 5: 112 bytes, listed as 16 x (n + 2)
    // The 500 bytes hold the root at 0 to 48, the AA block at 48 whose one entry points at offset
    // 400, and a second VF block at 400; 160 to 400 and 448 to 500 are gaps.
    const std::string bytes = Place(500, {{0, root}, {48, aa}, {400, Vf_Block(mode, 4, {}, {{2, 1, 4, 9}})}});
    // The block at 400 appears twice at the same offset: once as BB, reached through the AA entry,
    // then again as a VF block.
    EXPECT_EQ(Map(bytes, mode), "VF@0:48 AA@48:112 --@160:240 BB@400:48 VF@400:48 --@448:52") << mode;
    Image_Header_List list = File_List("x", FORMAT_TOSHIBA_VF);
    // file_size bounds the search, which is why offset 900 in a 500-byte file finds nothing.
    list[0]->file_size = 500;
    // At 400 the BB node comes first in the list, and that is the node Find_Block is expected to
    // return.
    VF_Block* b = Toshiba_VF_Find_Block(list, 400);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind >> 16, VF_HANDED);
    // Offset 0 starts a VF node that is not handed out, and 404 lies inside a block rather than at
    // its start; neither is found.
    EXPECT_EQ(Toshiba_VF_Find_Block(list, 0), nullptr);
    EXPECT_EQ(Toshiba_VF_Find_Block(list, 404), nullptr);
    EXPECT_EQ(Toshiba_VF_Find_Block(list, 900), nullptr);
    Vald_Image_Header_Free_List(nullptr, list);
    // The AA dump lists its used entry; the hexadecimal dump pads the last row.
    Stool_01000719(mode, Toshiba_VF.block_list->next, "", KIND_WARNING);
    // The last node is --@448:52; 52 bytes make three full 16-byte rows and 4 bytes in row 0x30,
    // whose empty places are printed as "--".
    VF_Block* last = Toshiba_VF.block_list;
    while (last->next) last = last->next;
    Stool_Unknown(mode, last, "", KIND_WARNING);
  }
  // Each dump line is counted twice because the loop runs once for each byte order and prints the
  // same text in both.
  EXPECT_EQ(Count("AA  [00000030] --> dim=00000005 (code=00000000) (0 child) 1 tags"), 2);
  EXPECT_EQ(Count("    [tag:0003] 00000190  00000030"), 2);
  EXPECT_EQ(Count("0030 00 00 00 00  -- -- -- --   -- -- -- --  -- -- -- --  ...."), 2);
}

TEST_F(Toshiba_VF_Test, HostileOffsetsAndChainsStayInTheData) {
  // A trailer chain that points back at itself, a header whose entries lie
  // past the end, an AA block announcing a table larger than the file.
  Layout_Writer loop(64, SWAB_BIG);
  loop.Bytes(0, "VF", 2).U16(8, 32).U16(10, 32).U16(14, 32).U32(32, 0xFFFFF002).U32(44, 0);
  loop.U32(44, 0xFFFFFFF0);  // the next entry far outside
  Layout_Writer self(64, SWAB_BIG);
  self.Bytes(0, "VF", 2).U16(8, 32).U16(10, 32).U16(14, 32).U32(32, 0xFFFFF002).U32(44, 32);
  Layout_Writer wide(64, SWAB_BIG);
  wide.Bytes(0, "VF", 2).U16(8, 0xFFF0).U16(10, 0xFFFF).U16(14, 0xFFFF);
  Layout_Writer aa(96, SWAB_BIG);
  aa.U32(4, 0x01000719).U32(32 + 12, 0x7FFFFFFF).U32(48 + 12, 0x7FFFFFFC).U32(64 + 12, 0);
  // The loop and self files each map to one 64-byte node: the walk neither follows the chain out
  // of the data nor goes round it again.
  EXPECT_EQ(Map(loop.bytes(), SWAB_BIG), "VF@0:64");
  EXPECT_EQ(Map(self.bytes(), SWAB_BIG), "VF@0:64");
  // The announced sizes of the wide header give one node of 65535 bytes, and no other node is
  // listed.
  EXPECT_EQ(Map(wide.bytes(), SWAB_BIG), "VF@0:65535");
  // The aa bytes have no "VF" magic; they give one unknown stretch from offset 4 to the end (92
  // bytes), and the walk logs a mismatch at 0x20.
  EXPECT_EQ(Map(aa.bytes(), SWAB_BIG), "--@4:92");
  EXPECT_GE(Count("mismatch at offset:0x00000020"), 1);
}

TEST_F(Toshiba_VF_Test, WidthAndHeightGuesses) {
  const struct {
    int samples, width, height;
  } heights[] = {{90000, 300, 300}, {89999, 300, 298}, {100000, 100, 514}, {100000, 4000, 32}, {100, 0, 514}};
  for (const auto& h : heights) EXPECT_EQ(Toshiba_VF_Height(h.samples, h.width), h.height) << h.samples << " " << h.width;

  const std::string flat(131072, '\x05');
  // 131072 bytes are 65536 two-byte samples, a 256 x 256 square, and this constant stretch is
  // expected to give that square's side.
  EXPECT_EQ(Toshiba_VF_Guess_Width(SWAB_BIG, nullptr, reinterpret_cast<const uint8_t*>(flat.data()), 131072), 256);
  const std::string constant(200000, '\x05');
  // 200000 bytes are 100000 samples, which make no square, and the constant stretch is expected to
  // give width 0.
  EXPECT_EQ(Toshiba_VF_Guess_Width(SWAB_BIG, nullptr, reinterpret_cast<const uint8_t*>(constant.data()), 200000), 0);
  for (Swab_Mode mode : {SWAB_BIG, SWAB_LITTLE}) {
    for (int w : {512, 320}) {
      // A textured stretch gives back its own width in both byte orders, for both 512 and 320.
      const std::string t = Vf_Textured(mode, w, 400);
      EXPECT_EQ(Toshiba_VF_Guess_Width(mode, nullptr, reinterpret_cast<const uint8_t*>(t.data()),
                                       static_cast<int32_t>(t.size())),
                w)
          << mode;
    }
  }
}

// Adds reading of the patient database for one image header to the VF fixture.
class Toshiba_VF_Db_Test : public Toshiba_VF_Test {
 protected:
  // The database read for an image of the given name; the record stays in
  // `ima_` for the test to look at.
  int Read_Db(const std::string& db, const char* name, Swab_Mode mode = SWAB_BIG) {
    // The database is stored as "patient_database" in the fixture folder and is opened from there
    // for the read.
    dir_.Add("patient_database", db);
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->name = strdup(name);
    // The database is built in mode, and the reader takes its byte order from the header's
    // pix_swap.
    ima_->g2.pix_swap = mode;
    Reader_Input in(nullptr, "test");
    EXPECT_TRUE(in.Open_File((dir_ / "patient_database").c_str(), __LINE__));
    // The tests expect 1 when a record for the image name is found and 0 otherwise.
    return Toshiba_VF_Read_db_A(nullptr, in, ima_);
  }
  void TearDown() override {
    // Tests that free ima_ themselves set it to null, so it is freed only once.
    if (ima_) Vald_Image_Free_Header(nullptr, ima_);
    Toshiba_VF_Test::TearDown();
  }
  Image_Header* ima_ = nullptr;
};

TEST_F(Toshiba_VF_Db_Test, FoundRecordFillsPatientAndStudy) {
  for (Swab_Mode mode : {SWAB_BIG, SWAB_LITTLE}) {
    const std::string db = Vf_Database(
        mode, {{{"00999.1", {{2, "OTHER"}, {3, "ONE"}}},
                {"00123.4", {{1, "PID7"}, {2, "SMITH"}, {3, "JOHN"}, {7, "knee"}, {4, "03/14/1950"}, {18, "remark"}}}}});
    // "Run00123.4" selects the record keyed "00123.4" and skips the first record, "00999.1".
    ASSERT_EQ(Read_Db(db, "Run00123.4", mode), 1);
    EXPECT_STREQ(ima_->g1.study_ID, "00123.4");
    EXPECT_STREQ(ima_->g3.patient_ID, "PID7");
    EXPECT_STREQ(ima_->g3.patient_name.family, "SMITH");
    EXPECT_STREQ(ima_->g3.patient_name.given, "JOHN");
    EXPECT_STREQ(ima_->g1.series_comment, "knee");
    EXPECT_STREQ(ima_->g1.study_comment, "remark");
    // Item 4, "03/14/1950", is checked only as giving a defined birth date.
    EXPECT_NE(ima_->g3.birth_date.state, DT_UNDEFINED);
    // The header is freed within the loop, so the second byte order starts with a new one and
    // TearDown does not free it again.
    Vald_Image_Free_Header(nullptr, ima_);
    ima_ = nullptr;
  }
}

TEST_F(Toshiba_VF_Db_Test, SecondChunkAndNamesWithoutFamily) {
  // The first chunk's record does not match; the search goes on at the next
  // chunk's first byte. Item 3 alone is parsed as a whole name.
  const std::string db = Vf_Database(SWAB_BIG, {{{"555.1", {{3, "X"}}}}, {{"00123.4", {{3, "DOE JANE"}}}}});
  ASSERT_EQ(Read_Db(db, "Run00123.4"), 1);
  EXPECT_STREQ(ima_->g3.patient_name.family, "DOE");
  EXPECT_STREQ(ima_->g3.patient_name.given, "JANE");
}

TEST_F(Toshiba_VF_Db_Test, MissingOrUnreadableRecordWarns) {
  const std::string raw = "\t" MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " We where unable to find \"Run00123.4\" in the database";
  // 1546 zero bytes hold no record, so the read gives 0 and the warning appears once in its
  // marked-up form.
  EXPECT_EQ(Read_Db(std::string(1546, '\0'), "Run00123.4"), 0);
  EXPECT_EQ(Count_Raw(raw), 1);
  Vald_Image_Free_Header(nullptr, ima_);
  ima_ = nullptr;
  // A key of 200 digits running to the chunk's end: no record, no overflow.
  EXPECT_EQ(Read_Db(Vf_Database(SWAB_BIG, {{{std::string(200, '1'), {}}, {"00123.4", {}}}}), "Run00123.4"), 0);
  Vald_Image_Free_Header(nullptr, ima_);
  ima_ = nullptr;
  // A name without "un" reads nothing and says nothing.
  EXPECT_EQ(Read_Db(Vf_Database(SWAB_BIG, {{{"00123.4", {}}}}), "R0012345"), 0);
  // The two warnings come from the zero-byte database and the 200-digit key; the "R0012345" name
  // adds none.
  EXPECT_EQ(Count("unable to find"), 2);
}

}  // namespace

namespace {

// The offset at which the pixels begin, which is also the size of the part of a linked file before
// them.
constexpr int32_t kPixels = 2048;

// A "VF" or "FV" file: a root block at 0 with the tags, values at 1000, a
// block that is never a root ending at 2048 (so that the pixels make a
// stretch of their own) and a 256 x 256 textured stretch at 2048.
std::string Linked_File(Swab_Mode mode, std::vector<Vf_Entry> tags) {
  // The 48-byte block at kPixels - 48 ends exactly where the textured 256 x 256 stretch begins.
  return Place(kPixels, {{0, Vf_Block(mode, 3, {}, tags)},
                         {1000, I32s(mode, {256, 256})},
                         {1008, F32s(mode, {0.25f, 0.2f})},
                         {kPixels - 48, Vf_Block(mode, 8, {}, {{1, 1, 4, 7}})}}) +
         Vf_Textured(mode, 256, 256);
}
// kSize points at the two integers at 1000 and kFov at the two floats at 1008; kLink covers 131072
// bytes at kPixels, which are 256 x 256 two-byte samples, the textured stretch.
const Vf_Entry kSize{103, 4, 8, 1000}, kFov{166007, 5, 8, 1008}, kLink{100, 34, 131072, kPixels};

TEST_F(Toshiba_VF_Test, LinkedImageTakesTheTaggedValues) {
  for (Swab_Mode mode : {SWAB_BIG, SWAB_LITTLE}) {
    // Run1 is written again on each pass with the bytes of that pass's byte order.
    dir_.Add("Run1", Linked_File(mode, {kSize, {7113, 1, 4, 25}, kFov, kLink}));
    Image_Header_List list = Read("Run1");
    ASSERT_EQ(Size(list), 1) << mode;
    const Image_Header* ima = list[0];
    // Width and height come from the two integers at 1000 that kSize points at.
    EXPECT_EQ(ima->x, 256);
    EXPECT_EQ(ima->y, 256);
    EXPECT_EQ(ima->ima_offset, kPixels);
    EXPECT_EQ(ima->g1.image_num, 2u);
    EXPECT_EQ(ima->g1.series_num, 1u);
    EXPECT_EQ(ima->g2.pix_swap, mode);
    // The expected sizes are 1000 times the floats at 1008: 0.2 gives x = 200 and 0.25 gives y =
    // 250.
    EXPECT_FLOAT_EQ(ima->g1.dim.x, 200);
    EXPECT_FLOAT_EQ(ima->g1.dim.y, 250);
    EXPECT_EQ(ima->flags & 0xB033u, 0x3033u);  // linked, not guessed
    EXPECT_STREQ(ima->g4.manufacturer, "Toshiba");
    Vald_Image_Header_Free_List(nullptr, list);
  }
  // Tag 9 starts a new series: 101, image 1.
  dir_.Add("Run2", Linked_File(SWAB_BIG, {kSize, {7113, 1, 4, 25}, {9, 1, 4, 1}, kLink}));
  Image_Header_List list = Read("Run2");
  ASSERT_EQ(Size(list), 1);
  // With tag 9 the series becomes 101 and the image number 1.
  EXPECT_EQ(list[0]->g1.series_num, 101u);
  EXPECT_EQ(list[0]->g1.image_num, 1u);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_VF_Test, ChildBlocksAreFollowedAndABrokenRootIsReported) {
  // Root at 0 links a table of two children at 600 (one missing) and the
  // child at 300 holds the size and the image link; a second root at 900
  // has a value past the end of the file.
  const Swab_Mode mode = SWAB_BIG;
  const std::string bytes =
      Place(kPixels, {{0, Vf_Block(mode, 3, {}, {{20002, 44, 8, 1016}, {1, 0xF002, 8, 600}})},
                      {300, Vf_Block(mode, 4, {}, {kSize, kLink})},
                      {600, I32s(mode, {300, 1200})},
                      {900, Vf_Block(mode, 3, {}, {{43201, 44, 16, 0x7FFFFFF0}})},
                      {1000, I32s(mode, {256, 256})},
                      {1016, std::string("1.2.3.4")},
                      {kPixels - 48, Vf_Block(mode, 8, {}, {{1, 1, 4, 7}})}}) +
      Vf_Textured(mode, 256, 256);
  dir_.Add("Run1", bytes);
  Image_Header_List list = Read("Run1");
  ASSERT_EQ(Size(list), 1);
  EXPECT_EQ(list[0]->x, 256);
  EXPECT_EQ(list[0]->ima_offset, kPixels);
  ASSERT_NE(list[0]->attribute_list, nullptr);
  EXPECT_EQ(list[0]->attribute_list->group, 0x0020);
  EXPECT_EQ(list[0]->attribute_list->element, 0x000D);
  // The warning appears once, for the root at 900 whose value lies at 0x7FFFFFF0; the image from
  // the first root is still read.
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Problems with this file!"), 1);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_VF_Test, BlockDumpShowsValuesByType) {
  // Trace_Mode 2 turns on the block dump during the read; it is reset before the ASSERT so that a
  // failing check leaves it off for later tests.
  Trace_Mode = 2;
  dir_.Add("Run1", Linked_File(SWAB_BIG, {{20002, 44, 8, 1016}, {7001, 7001, 8, 1000}, {7002, 7002, 24, 1000},
                                          {166007, 5, 8, 1008}, kLink}));
  Image_Header_List list = Read("Run1");
  Trace_Mode = 0;
  ASSERT_EQ(Size(list), 1);
  Vald_Image_Header_Free_List(nullptr, list);
  EXPECT_EQ(Count("---------- Stool_VF (start) ----------------"), 1);
  EXPECT_EQ(Count("**************************** VF03 ************[00000000]**************"), 1);
  EXPECT_EQ(Count("VF03  [00000000] --> (link=00000000) (0 child)"), 1);
  // Entry 7001 is printed as its four numbers in hexadecimal (7001 = 1B59, 1000 = 3E8), followed
  // by an error because its type expects 28 bytes and the entry gives 8.
  EXPECT_EQ(Count("0030     00001B59 00001B59 00000008 000003E8 ERROR: Expecting 28 bytes"), 1);
  EXPECT_EQ(Count("00001B5A 00000018 000003E8  256 256 1"), 1);  // six integers from 1000
  EXPECT_EQ(Count(" 0.25             0.2"), 1);
  // The link entry is printed in the same way: 100 = 64, 34 = 22, 131072 = 20000, 2048 = 800.
  EXPECT_EQ(Count("00000064 00000022 00020000 00000800 link image"), 1);
}

TEST_F(Toshiba_VF_Test, StateOfAnEarlierFileDoesNotCarryOver) {
  // Run1 sets the size and the field of view, so the state of the first read holds both.
  dir_.Add("Run1", Linked_File(SWAB_BIG, {kSize, kFov}));
  Image_Header_List first = Read("Run1");
  ASSERT_EQ(Size(first), 1);
  Vald_Image_Header_Free_List(nullptr, first);
  dir_.Add("Run2", Linked_File(SWAB_BIG, {kLink}));
  Image_Header_List list = Read("Run2");
  ASSERT_EQ(Size(list), 1);
  // Run2 has only the link, and x and dim.x are 0: nothing is kept from Run1.
  EXPECT_EQ(list[0]->x, 0);
  EXPECT_FLOAT_EQ(list[0]->g1.dim.x, 0);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_VF_Test, UnlinkedStretchesAreGuessed) {
  const std::string root = Vf_Block(SWAB_BIG, 3, {}, {{1, 1, 4, 7}});
  const std::string stop = Vf_Block(SWAB_BIG, 8, {}, {{1, 1, 4, 7}});
  // With no link entry, the stretch at 2048 comes from the block map and its width is guessed.
  dir_.Add("Run1", Place(kPixels, {{0, root}, {kPixels - 48, stop}}) + Vf_Textured(SWAB_BIG, 256, 256));
  Image_Header_List list = Read("Run1");
  ASSERT_EQ(Size(list), 1);
  EXPECT_EQ(list[0]->x, 256);
  EXPECT_EQ(list[0]->y, 256);
  EXPECT_EQ(list[0]->ima_offset, kPixels);
  // The 0x8000 bit, which the linked test expects clear, is set for a guessed stretch.
  EXPECT_TRUE(list[0]->flags & 0x8000);
  Vald_Image_Header_Free_List(nullptr, list);

  // A constant stretch: no width, and the pipeline refuses the list.
  dir_.Add("Run2", Place(kPixels, {{0, root}, {kPixels - 48, stop}}) + std::string(200000, '\x05'));
  list = Read("Run2");
  ASSERT_EQ(Size(list), 1);
  // 200000 constant bytes give width 0 and, by the height rule above, 100000 samples with width 0
  // give 514.
  EXPECT_EQ(list[0]->x, 0);
  EXPECT_EQ(list[0]->y, 514);
  Vald_Image_Header_Free_List(nullptr, list);
  std::vector<std::string> lines;
  // The check passes when the probe fails or when it prints no line.
  EXPECT_FALSE(Probe_File((dir_ / "Run2").c_str(), FORMAT_TOSHIBA_VF, &lines) && !lines.empty());
  EXPECT_EQ(Count("Invalid image resolution"), 1);
}

TEST_F(Toshiba_VF_Test, SecondMultiImageStretchGetsItsOwnRecord) {
  // Two 200 x 200 images of two-byte samples: 160000 bytes per stretch.
  const int32_t part = 2 * 200 * 200 * 2;
  const std::string root = Vf_Block(SWAB_BIG, 3, {{10, 0, 4, 2}}, {{1, 1, 4, 7}});
  const std::string stop = Vf_Block(SWAB_BIG, 8, {}, {{1, 1, 4, 7}});
  const std::string two = Vf_Textured(SWAB_BIG, 200, 200) + Vf_Textured(SWAB_BIG, 200, 200);
  const int32_t first = static_cast<int32_t>(root.size());
  // The second stretch begins after the first stretch and the stop block.
  const int32_t second = first + part + static_cast<int32_t>(stop.size());
  dir_.Add("Run1", root + two + stop + two);
  Image_Header_List list = Read("Run1");
  ASSERT_EQ(Size(list), 2);
  EXPECT_EQ(list[0]->z, 2);
  EXPECT_EQ(list[0]->x, 200);
  EXPECT_EQ(list[0]->y, 200);
  ASSERT_NE(list[0]->ima_offset_vect, nullptr);
  EXPECT_EQ(list[0]->ima_offset_vect[0], first);
  // The second image of the first stretch begins half a stretch, 80000 bytes, after the first.
  EXPECT_EQ(list[0]->ima_offset_vect[1], first + part / 2);
  EXPECT_EQ(list[1]->z, 1);
  EXPECT_EQ(list[1]->ima_offset_vect, nullptr);
  EXPECT_EQ(list[1]->ima_offset, second);
  EXPECT_EQ(list[1]->x, 200);
  // The second stretch is expected as one tall image: 80000 samples at width 200 give 400 rows,
  // within the 514 limit.
  EXPECT_EQ(list[1]->y, 400);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_VF_Test, RefusedFiles) {
  const std::string good = Linked_File(SWAB_BIG, {kSize, kLink});
  // A part of a multi-part file: warned only when the whole file exists.
  dir_.Add("R0012345.5", good);
  // R0012345 does not exist yet, so the part is refused without the multi-part warning.
  EXPECT_EQ(Read("R0012345.5"), nullptr);
  EXPECT_EQ(Count("Multi-part file format!"), 0);
  dir_.Add("R0012345", good);
  // Once R0012345 exists, reading the same part gives the warning and names the whole file.
  EXPECT_EQ(Read("R0012345.5"), nullptr);
  EXPECT_EQ(Count("Multi-part file format!"), 1);
  EXPECT_EQ(Count("This file (R0012345.5), shoul already"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "be included in file: " MK_BLUE "R0012345"), 1);

  // A 64-byte header whose second entry holds 0xFFFFFFFF, then a good file; the header makes the
  // reader refuse the file as raw data.
  dir_.Add("VF.raw", Place(64, {{0, Vf_Block(SWAB_BIG, 3, {}, {{1, 1, 4, 7}, {2, 1, 4, 0xFFFFFFFF}})}}) + good);
  EXPECT_EQ(Read("VF.raw"), nullptr);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Not an image: *** Raw Data *** "), 1);

  dir_.Add("bad", "XX" + good.substr(2));
  EXPECT_EQ(Read("bad"), nullptr);
  // Any first two bytes other than "VF" or "FV" refuse the file with this warning.
  EXPECT_EQ(Count("WARNING: first 2 bytes should be \"VF\" or \"FV\""), 1);

  // With the flag cleared, both stream reads are refused, yet the count only goes from 1 to 2 and
  // "to DICOM." appears once: only the first stream read warns.
  Toshiba_VF.stream_warned = 0;
  EXPECT_EQ(Toshiba_VF_Read_Header(nullptr, Stream_List(good, FORMAT_TOSHIBA_VF)), nullptr);
  EXPECT_EQ(Toshiba_VF_Read_Header(nullptr, Stream_List(good, FORMAT_TOSHIBA_VF)), nullptr);
  EXPECT_EQ(Count("Multi-part file format!"), 2);
  EXPECT_EQ(Count("to DICOM."), 1);
}

TEST_F(Toshiba_VF_Test, PartNumberOverHundredAddsToSeries) {
  dir_.Add("R0012345.123", Linked_File(SWAB_BIG, {kSize, kLink}));
  Image_Header_List list = Read("R0012345.123");
  ASSERT_EQ(Size(list), 1);
  // This folder has no R0012345, so the part is read; its part number 123 gives series 124.
  EXPECT_EQ(list[0]->g1.series_num, 124u);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_VF_Test, DatabaseOfTheParentFolderFillsTheRecord) {
  const std::string sub = dir_ / "images";
  // The database lies in the parent of the folder that holds the image.
  Temp_Dir::Write(dir_ / "patient_database", Vf_Database(SWAB_BIG, {{{"00123.4", {{2, "SMITH"}, {3, "JOHN"}}}}}));
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // Part number 400 of a name beginning with 'R' is no part of another
  // file; its key 00123_400 begins with the record's key.
  const char* name = "Run00123.400";
  Temp_Dir::Write(sub + "/" + name, Linked_File(SWAB_BIG, {kSize, {22001, 44, 4, 0x41424300}, kLink}));
  const std::string folder = sub + "/";
  Image_Header_List list =
      Toshiba_VF_Read_Header(nullptr, File_List(sub + "/" + name, FORMAT_TOSHIBA_VF, folder.c_str(), name));
  // On failure the captured messages are printed, to show why the read gave no record.
  ASSERT_EQ(Size(list), 1) << Messages();
  // Part number 400 gives series 401.
  EXPECT_EQ(list[0]->g1.series_num, 401u);
  EXPECT_STREQ(list[0]->g1.study_ID, "00123.4");  // the database comes first
  EXPECT_STREQ(list[0]->g3.patient_name.family, "SMITH");
  Vald_Image_Header_Free_List(nullptr, list);
}

}  // namespace
