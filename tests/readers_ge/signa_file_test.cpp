// Signa "IMGF" files: where the image-file header and the header blocks are
// found, which layout decodes them, the block-table limits, the storage
// record, and whole files through the pipeline with each pixel storage.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_signa.h"
#include "fixtures/address_limit.h"
#include "fixtures/capture.h"
#include "fixtures/ge_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

// An exam block whose description tells which layout decoded it: the
// generation-5 decoder reads "V5" at 282, the 5B one "V5B" at 286 and the
// generation-4 one "V4" at 272 (each ends at a zero byte).
std::string Marked_Exam() {
  Layout_Writer w = GE_Block(GE_EXAM_BLOCK_SIZE);
  w.Text(272, "V4").Text(282, "V5").Text(286, "V5B");
  w.Text(305, "MR").Text(309, "MR").Text(294, "MR");
  return w.bytes();
}

// An image block with the matrix at the offsets of every layout (4 takes it
// always; 5 and 5B only where the image-file header gave 0).
std::string Matrix_Image(int x, int y) {
  Layout_Writer w = GE_Block(GE_IMAGE_BLOCK_SIZE);
  w.I16(29, static_cast<int16_t>(x)).I16(31, static_cast<int16_t>(y));
  return w.bytes();
}

GE_Signa_File Basic_File() {
  GE_Signa_File f;
  f.exam = Marked_Exam();
  f.image = Matrix_Image(f.x, f.y);
  for (int i = 0; i < f.x * f.y; ++i) f.pixels += std::string{'\0', static_cast<char>(i + 1)};
  return f;
}

class GE_Signa_File_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  std::unique_ptr<Reader_Record> File(const std::string& bytes) {
    return std::make_unique<Reader_Record>(dir_.Add("signa.img", bytes), static_cast<int64_t>(bytes.size()));
  }
  // The exam description, which names the layout that decoded the file.
  static std::string Layout(const Reader_Record& ima) {
    return ima->g1.study_comment ? ima->g1.study_comment : "-";
  }
  static std::string Error(const char* what) {
    return std::string("    \xF1\x04" "ERROR:\x02 ") + what + " in GE SIGNA_5 header's";
  }
};

TEST_F(GE_Signa_File_Test, HeaderAtStartOrSearchedBehind3072) {
  GE_Signa_Places p;
  const GE_Signa_File f = Basic_File();
  for (int64_t start : {int64_t{0}, int64_t{3072 + 5}, int64_t{3072 + 251}}) {
    auto ima = File(GE_Table_File(f, start, 0, 0, &p).bytes());
    ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima->get()), 1) << start;
    EXPECT_EQ((*ima)->ima_offset, p.data) << start;
    EXPECT_EQ((*ima)->x, 4);
    EXPECT_EQ((*ima)->y, 3);
    EXPECT_EQ((*ima)->g2.pix_store, 16);
    EXPECT_EQ((*ima)->g2.compression, 1);
    EXPECT_EQ((*ima)->g2.window_center, 40);
    EXPECT_EQ((*ima)->g2.window_width, 400);
    EXPECT_EQ((*ima)->g2.pix_swap, 1);
    EXPECT_EQ((*ima)->g2.pix_high_bit, 11);
    EXPECT_EQ((*ima)->g2.storage, nullptr);
    EXPECT_STREQ((*ima)->g4.manufacturer, "GE");
    EXPECT_EQ(Layout(*ima), "V5");
  }
  // Too far behind 3072: not found.
  auto far = File(GE_Table_File(f, 3072 + 252).bytes());
  EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, far->get()), 0);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\xF0\x02 Bad Magic Number in GE SIGNA_5 header's"), 1);
}

TEST_F(GE_Signa_File_Test, BlockTableLimits) {
  struct Case {
    int size_at;
    int32_t size;
    bool passes;
  } cases[] = {{60, 94, true},     {60, 95, false},    {68, 4106, true}, {68, 4107, false}, {76, 4106, true},
               {76, 4107, false},  {84, 2078, true},   {84, 2079, false}, {108, 3280, true}, {108, 3281, false},
               {68, -1, false},    {76, -8, false},    {60, -5, true},   {84, -5, true}};
  for (const Case& c : cases) {
    Log().clear();
    Layout_Writer w = GE_Table_File(Basic_File());
    w.I32(static_cast<size_t>(c.size_at), c.size);
    auto ima = File(w.bytes());
    EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima->get()), c.passes ? 1 : 0) << c.size_at << " " << c.size;
    EXPECT_EQ(Count_Raw(Error("Bad control block")), c.passes ? 0 : 1) << c.size_at << " " << c.size;
  }
}

TEST_F(GE_Signa_File_Test, IdentifierPositionChoosesTheLayout) {
  // 124 or less: the data-base layout, whose size has no limit; above: the table.
  GE_Signa_File f = Basic_File();
  Layout_Writer db = GE_Data_Base_File(f, 5);
  db.I32(56, 124).I32(108, 5000);
  auto a = File(db.bytes());
  ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, a->get()), 1);
  EXPECT_EQ(Layout(*a), "V5");
  db.I32(56, 125);  // now a table whose sizes are not the standard ones, data-base size over its limit
  auto b = File(db.bytes());
  EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, b->get()), 0);
  EXPECT_EQ(Count_Raw(Error("Bad control block")), 1);
}

TEST_F(GE_Signa_File_Test, MovedHeadersChooseTheVersion) {
  struct Case {
    int exam_shift, serie_shift;
    const char* layout;  // null: fails
  } cases[] = {{0, 0, "V5"}, {3, 0, "V5B"}, {0, 3, "V5"}, {19, 0, "V5B"}, {3, 7, "V5B"}, {20, 0, nullptr},
               {0, 20, nullptr}};
  for (const Case& c : cases) {
    Log().clear();
    auto ima = File(GE_Table_File(Basic_File(), 0, c.exam_shift, c.serie_shift).bytes());
    EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima->get()), c.layout ? 1 : 0) << c.exam_shift << "/" << c.serie_shift;
    if (c.layout) {
      EXPECT_EQ(Layout(*ima), c.layout);
    }
    EXPECT_EQ(Count_Raw(Error("Bad header block")), c.layout ? 0 : 1);
  }
}

TEST_F(GE_Signa_File_Test, SuiteIdCharacters) {
  for (auto [id, passes] : std::vector<std::pair<std::string, bool>>{{"AZ09", true}, {". .9", true}, {"ab01", false},
                                                                     {"SU-1", false}}) {
    Log().clear();
    GE_Signa_File f = Basic_File();
    f.suite_id = id;
    auto ima = File(GE_Table_File(f).bytes());
    EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima->get()), passes ? 1 : 0) << id;
    EXPECT_EQ(Count_Raw(Error("Bad suite ID")), passes ? 0 : 1) << id;
  }
}

TEST_F(GE_Signa_File_Test, FixedPositionsWhenTableSizesAreOdd) {
  struct Case {
    int64_t suite_at;
    uint8_t sign;
  } cases[] = {{0, 0}, {151, 1}};
  for (const Case& c : cases) {
    GE_Signa_Places p;
    GE_Signa_File f = Basic_File();
    // Generation-5 image header fields read from the 1022-byte block.
    Layout_Writer image(f.image.size(), SWAB_BIG);
    image.Bytes(0, f.image.data(), f.image.size()).I16(12, 77);
    f.image = image.bytes();
    auto ima = File(GE_Fixed_File(f, c.suite_at, &p).bytes());
    ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima->get()), 1) << c.suite_at;
    EXPECT_EQ(Layout(*ima), "V5");
    EXPECT_EQ((*ima)->g2.pix_sign, c.sign);
    EXPECT_EQ((*ima)->g1.image_num, 77u);
    EXPECT_EQ((*ima)->ima_offset, p.data);
  }
  // A histogram position of 152 is not used: the suite header is taken at 0,
  // where none stands.
  GE_Signa_Places p;
  Layout_Writer w = GE_Fixed_File(Basic_File(), 152, &p);
  w.I32(static_cast<size_t>(p.start + 80), static_cast<int32_t>(152 - p.start));
  auto ima = File(w.bytes());
  EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima->get()), 0);
  EXPECT_EQ((*ima)->g2.pix_sign, 0);
}

TEST_F(GE_Signa_File_Test, DataBaseLayoutsOfVersions5And4) {
  GE_Signa_Places p;
  auto v5 = File(GE_Data_Base_File(Basic_File(), 5, 0, &p).bytes());
  ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, v5->get()), 1);
  EXPECT_EQ(Layout(*v5), "V5");
  EXPECT_EQ((*v5)->ima_offset, p.data);
  for (int gap : {0, 9}) {
    auto v4 = File(GE_Data_Base_File(Basic_File(), 4, gap, &p).bytes());
    ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, v4->get()), 1) << gap;
    EXPECT_EQ(Layout(*v4), "V4");
    EXPECT_EQ((*v4)->x, 4);  // generation 4 takes the matrix from its image header
  }
  // A version-4 file whose suite ID never comes back.
  Layout_Writer w = GE_Data_Base_File(Basic_File(), 4, 0, &p);
  w.Text(static_cast<size_t>(p.exam), "XXXX");
  auto lost = File(w.bytes());
  EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, lost->get()), 0);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Unable to locate Exam header"), 1);
  // A version-4 file cut short of the series scan: the end-of-file report.
  Log().clear();
  const std::string whole = GE_Data_Base_File(Basic_File(), 4, 0, &p).bytes();
  auto cut = File(whole.substr(0, static_cast<size_t>(p.exam + 1024 + 10239)));
  EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, cut->get()), 0);
  EXPECT_EQ(Count("End of File while reading"), 1);
}

TEST_F(GE_Signa_File_Test, HeaderNumbersAndStorageTables) {
  GE_Signa_File f = Basic_File();
  f.fill = 0x1FFFF;
  f.storage = 2;
  f.unpack = std::string("\x00\x00\x00\x04\x00\x01\x00\x02\x00\x00\x00\x00", 12);
  f.compress = "COMPRESSION";
  Layout_Writer w = GE_Table_File(f);
  w.I32(112, 1024);
  const std::string bytes = w.bytes();
  Reader_Record ima(bytes);  // memory input
  ima->format = FORMAT_GE_SIGNA_5;
  ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima.get()), 1);
  EXPECT_EQ(ima->g2.pix_fill, -1);
  EXPECT_FLOAT_EQ(ima->g2.pix_offset, 1024.0f);
  const auto* comp = static_cast<const Storage_GE_SIGNA_5*>(ima->g2.storage);
  ASSERT_NE(comp, nullptr);
  ASSERT_EQ(comp->unpack_size, 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comp->unpack), 12), f.unpack);
  ASSERT_EQ(comp->compress_size, 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comp->compress), 11), "COMPRESSION");

  // A deep copy: the copy keeps its tables when the source is freed.
  auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a zeroed target
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, ima.get()), 1);
  const auto* copied = static_cast<const Storage_GE_SIGNA_5*>(copy->g2.storage);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->unpack, comp->unpack);
  GE_SIGNA_5_Free(nullptr, ima.get());
  EXPECT_EQ(ima->g2.storage, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied->unpack), 12), f.unpack);
  Vald_Image_Free_Header(nullptr, copy);

  // Storage code 1: no storage record; copies and frees touch none.
  auto plain = File(GE_Table_File(Basic_File()).bytes());
  ASSERT_EQ(GE_SIGNA_5_Read_Header(nullptr, plain->get()), 1);
  EXPECT_EQ(GE_SIGNA_5_Copy_Compression(nullptr, plain->get()), nullptr);
  Image_Header* target = Vald_Image_New_Header(nullptr);
  EXPECT_EQ(GE_SIGNA_5_Copy_Header(nullptr, target, plain->get()), 1);
  EXPECT_EQ(target->g2.storage, nullptr);
  GE_SIGNA_5_Free(nullptr, target);
  Vald_Image_Free_Header(nullptr, target);
}

TEST_F(GE_Signa_File_Test, StorageTableBeyondTheFileFails) {
  GE_Signa_File f = Basic_File();
  f.storage = 3;
  f.unpack = "ABCD";
  Layout_Writer w = GE_Table_File(f);
  w.I32(68, 4000);  // within the limit, beyond the file
  const std::string bytes = w.bytes();
  Reader_Record ima(bytes);
  ima->format = FORMAT_GE_SIGNA_5;  // the storage record made before the failure is freed with the record
  EXPECT_EQ(GE_SIGNA_5_Read_Header(nullptr, ima.get()), 0);
  EXPECT_EQ(Count("End of File while reading"), 1);
}

// A header block the memory cannot hold is reported by its name and fails
// the read. The file is sparse, and the read runs in a child process whose
// address space is limited; the sanitizer's allocator cannot run that way.
TEST_F(GE_Signa_File_Test, BlockBeyondTheMemoryIsReportedByName) {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#else
  GE_Signa_Places p;
  Layout_Writer w = GE_Table_File(Basic_File(), 0, 0, 0, &p);
  constexpr int32_t kHuge = 0x7FF00000;
  w.I32(152, kHuge);  // the image block's size
  const std::string path = dir_.Add("signa.img", w.bytes());
  ASSERT_EQ(truncate(path.c_str(), p.image + kHuge), 0);
  Reader_Record ima(path, p.image + kHuge);
  // In the child: room for 1 GiB more than it holds, then the read.
  auto limited_read = [&] {
    if (!fixtures::Limit_Address_Space(rlim_t{1} << 30)) _exit(2);
    const bool refused = GE_SIGNA_5_Read_Header(nullptr, ima.get()) == 0;
    _exit(refused && Count("memory error in malloc (var=image, dim=2146435072x1)") == 1 ? 0 : 1);
  };
  EXPECT_EXIT(limited_read(), testing::ExitedWithCode(0), "");
#endif
}

// Whole files through the pipeline, one of each layout and storage.
struct Stored_Image {
  int storage;
  std::string pixels, unpack;
};

void Keep_Pixels(void* context, const Image_Header* ima, int) {
  auto* out = static_cast<std::vector<uint16_t>*>(context);
  out->assign(reinterpret_cast<const uint16_t*>(ima->data),
              reinterpret_cast<const uint16_t*>(ima->data) + static_cast<size_t>(ima->x) * ima->y);
}

TEST_F(GE_Signa_File_Test, EveryLayoutAndStorageOpensWithItsPixels) {
  // A 4 x 3 image: row 0 holds 1 2 3 4, row 1 is fill (7) apart from 5 6 at
  // columns 1 and 2, row 2 holds 9 10 11 12.
  const std::vector<uint16_t> want = {1, 2, 3, 4, 7, 5, 6, 7, 9, 10, 11, 12};
  const std::string be = [] {
    std::string s;
    for (uint16_t v : std::vector<uint16_t>{1, 2, 3, 4, 7, 5, 6, 7, 9, 10, 11, 12})
      s += std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    return s;
  }();
  const std::string rows("\x00\x00\x00\x04\x00\x01\x00\x02\x00\x00\x00\x04", 12);
  const std::string spans("\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x09\x00\x0A\x00\x0B\x00\x0C", 20);
  // Differences: +1 +1 +1 +1 +3 -2 +1 +1 +2 +1 +1 +1 (Compress, every pixel);
  // over the spans: 1 2 3 4 5 6 9 10 11 12 (Compack).
  const std::string compress("\x01\x01\x01\x01\x03\x7E\x01\x01\x02\x01\x01\x01", 12);
  const std::string compack = std::string("\x00\x00\x00\x0A", 4) + "\x01\x01\x01\x01\x01\x01\x03\x01\x01\x01";
  const Stored_Image storages[] = {{1, be, ""}, {2, spans, rows}, {3, compress, ""}, {4, compack, rows}};
  for (const Stored_Image& s : storages) {
    GE_Signa_File f = Basic_File();
    f.storage = s.storage;
    f.pixels = s.pixels;
    f.unpack = s.unpack;
    f.fill = 7;
    const std::pair<const char*, std::string> files[] = {
        {"v5", GE_Table_File(f).bytes()},
        {"v5b", GE_Table_File(f, 3072 + 9, 4).bytes()},
        {"v4", GE_Data_Base_File(f, 4, 3).bytes()},
    };
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(std::string(name) + " storage " + std::to_string(s.storage));
      const std::string path = dir_.Add(std::string(name) + ".img", bytes);
      std::vector<std::string> lines;
      std::vector<uint16_t> pixels;
      ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, Keep_Pixels, &pixels));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("format=12 x=4 y=3 z=1 t=1"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("modality=MR"), std::string::npos) << lines[0];
      EXPECT_EQ(pixels, want);
    }
  }
}

}  // namespace
