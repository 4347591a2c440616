// Frames of the TIFF codes read through the TIFF library: plain images,
// fields joined and doubled, the DEFF and DSR strip tables, the DSR painting
// stage and its palettes, and whole DEFF and DSR cine files through the
// pipeline.
#include <gtest/gtest.h>
#include <malloc.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/codecs/nema_photometric.h"
#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/tiff/colormaps/dsr_maps.h"
#include "convert/readers/tiff/tiff_image.h"
#include "convert/readers/tiff/tiff_private.h"
#include "convert/rules/rules.h"
#include "fixtures/address_limit.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "frame_files.h"
#include "util/text_markup.h"

namespace {

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string Rgba(const DSR_Map_Entry& e, int alpha) {
  return std::string{static_cast<char>(e.red), static_cast<char>(e.green), static_cast<char>(e.blue),
                     static_cast<char>(alpha)};
}

class Tiff_Frames : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    Error_Kind = KIND_ERROR;
    memcpy(saved_background_, Background_Color, 3);
    memset(Background_Color, 0, 3);
    // Memory streams are spooled into a private folder.
    memcpy(saved_scratch_, Scratch_Dir, sizeof saved_scratch_);
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", scratch_.path().c_str());
  }
  void TearDown() override {
    memcpy(Scratch_Dir, saved_scratch_, sizeof saved_scratch_);
    memcpy(Background_Color, saved_background_, 3);
    Message_Capture::TearDown();
  }
  // The header read of a file, with the format the recognition would give.
  std::unique_ptr<Reader_Record> Header(const std::string& bytes, int format, const std::string& name = "f.tif") {
    const std::string path = dir_.Add(name, bytes);
    auto r = std::make_unique<Reader_Record>(path, static_cast<int64_t>(bytes.size()));
    (*r)->format = static_cast<uint16_t>(format);
    EXPECT_EQ(TIFF_Read_Header(nullptr, r->get()), 1);
    return r;
  }
  // Header, preparation and image read, as the pipeline runs them.
  std::unique_ptr<Reader_Record> Read(const std::string& bytes, int format, int result = 1) {
    auto r = Header(bytes, format);
    EXPECT_EQ(TIFF_PreProc(nullptr, r->get()), 1);
    EXPECT_EQ(TIFF_Read_Image(nullptr, r->get()), result);
    return r;
  }
  // Every split image's pixel bytes of a file read through the pipeline.
  std::vector<std::string> Probe(const std::string& bytes, std::vector<std::string>* lines = nullptr) {
    const std::string path = dir_.Add("cine.tif", bytes);
    std::vector<std::string> own;
    struct Sink {
      std::vector<std::string> pixels;
    } sink;
    Probe_Visit visit = [](void* c, const Image_Header* ima, int) {
      const size_t n = static_cast<size_t>(ima->x) * ima->y * Image_Pixel_Bytes(ima->g2.pix_type);
      static_cast<Sink*>(c)->pixels.push_back(ima->data ? Bytes(ima->data, n) : std::string());
    };
    EXPECT_TRUE(Probe_File(path.c_str(), 0, lines ? lines : &own, nullptr, false, visit, &sink));
    return sink.pixels;
  }
  Temp_Dir dir_, scratch_;
  uint8_t saved_background_[3];
  char saved_scratch_[256];
};

// ---------------------------------------------------------------------------
// Plain images.

TEST_F(Tiff_Frames, PlainImagesGreyRgbRgba) {
  const std::string grey = "\x01\x02\x03\x04\x05\x06";
  const std::string rgb = Tiff_Ramp(12, 10);
  const std::string rgba = Tiff_Ramp(16, 40);
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"3x2 grey", Tiff_Plain(SWAB_LITTLE, 3, 2, 8, 1, grey).Bytes(), grey},
      {"3x2 grey, big-endian", Tiff_Plain(SWAB_BIG, 3, 2, 8, 1, grey).Bytes(), grey},
      {"2x2 RGB", Tiff_Plain(SWAB_LITTLE, 2, 2, 8, 3, rgb).Bytes(), rgb},
      {"2x2 RGBA", [&] {
         Tiff_Builder b;
         const uint32_t at = b.Data(rgba);
         b.Dir().Long(256, {2}).Long(257, {2}).Short(258, {8, 8, 8, 8}).Short(259, {1}).Short(262, {2})
             .Long(273, {at}).Short(277, {4}).Long(278, {2}).Long(279, {16}).Short(338, {1});
         return b.Bytes();
       }(), rgba},
  };
  for (const Case& c : cases) {
    auto r = Read(c.file, FORMAT_TIFF);
    ASSERT_NE((*r)->data, nullptr) << c.what;
    EXPECT_EQ(Bytes((*r)->data, c.expected.size()), c.expected) << c.what;
  }
  EXPECT_EQ(Count_Kind(KIND_ERROR), 0);
}

TEST_F(Tiff_Frames, LibraryWrittenTiffThroughThePipeline) {
  Libtiff_Spec spec;  // LZW, 16 x 8, sample = column + row
  const std::string path = dir_.Add("lzw.tif", "");
  ASSERT_TRUE(Libtiff_Write(path, spec));
  std::vector<std::string> lines;
  struct Sink {
    std::string pixels;
  } sink;
  Probe_Visit visit = [](void* c, const Image_Header* ima, int) {
    static_cast<Sink*>(c)->pixels = Bytes(ima->data, static_cast<size_t>(ima->x) * ima->y);
  };
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &sink));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=120 x=16 y=8 z=1 t=1 pix_type=2 "), std::string::npos) << lines[0];
  std::string expected;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) expected += static_cast<char>(x + y);
  EXPECT_EQ(sink.pixels, expected);
}

// ---------------------------------------------------------------------------
// Fields: rows A0 A1 B0 B1 as stored.

TEST_F(Tiff_Frames, InterlacedFieldsAreJoinedByTheStorageCode) {
  const std::string stored = "A0A1B0B1";  // 2 columns, 4 rows
  const struct {
    int code;
    const char* joined;
  } cases[] = {{2, "A0B0A1B1"}, {3, "B0A0B1A1"}, {0x12, "A0B0A1B1"}, {1, "A0A1B0B1"}};
  for (const auto& c : cases) {
    auto r = Header(Tiff_Plain(SWAB_LITTLE, 2, 4, 8, 1, stored).Bytes(), FORMAT_TIFF);
    (*r)->g2.compression = static_cast<uint8_t>(c.code);
    uint32_t* frame = TIFF_Read_Image_TIFF(r->get(), static_cast<TIFF*>((*r)->g2.storage), 2, 4);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(frame), 8), c.joined) << c.code;
    free(frame);
  }
}

// A DSR frame of one field: rows doubled, then the doubled rows smoothed
// where both neighbours are below 200 (odd rows for the first field, even
// rows for the second).
TEST_F(Tiff_Frames, OneFieldIsDoubledAndSmoothed) {
  const struct {
    std::array<uint32_t, 2> fields;
    int code;
    int tissue[8];
  } cases[] = {
      {{0, kNoField}, 5, {10, 10, 20, 10, 30, 210, 30, 210}},
      {{kNoField, 0}, 4, {10, 10, 10, 10, 20, 210, 30, 210}},
  };
  const DSR_Map_Entry* grey = DSR_Grey_Map();
  for (const auto& c : cases) {
    Dsr_File f;
    f.map_type = 1;
    f.strip = std::string("\x0A\x0A\x1E\xD2", 4);  // rows (10, 10) and (30, 210)
    f.frames = {c.fields};
    auto r = Read(f.Bytes(), FORMAT_DSR);
    EXPECT_EQ((*r)->y, 4);
    EXPECT_EQ((*r)->g2.compression, c.code);
    std::string expected;
    for (int t : c.tissue) expected += Rgba(grey[t], 255);
    EXPECT_EQ(Bytes((*r)->data, 32), expected) << c.code;
  }
}

// ---------------------------------------------------------------------------
// Strip tables.

TEST_F(Tiff_Frames, DeffStripTablesPerFrame) {
  Deff_File f;
  f.data = std::string(200, '\0');
  f.pairs = {{100, 10}, {110, 10}, {120, 10}};
  auto r = Header(f.Bytes(), FORMAT_DEFF);
  ASSERT_EQ((*r)->t, 3);
  DEFF_Header* deff = TIFF_DEFF(static_cast<TIFF*>((*r)->g2.storage));
  ASSERT_NE(deff, nullptr);
  const uint32_t base = deff->strip_array[0] - 100;
  ASSERT_EQ(TIFF_DEFF_New_Strip_Setup(3, r->get()), 1);
  EXPECT_EQ(deff->rows_per_strip, 2u);
  EXPECT_EQ(deff->offsets[1][0], base + 110);
  EXPECT_EQ(deff->counts[1][0], 10u);
  uint32_t** counts = deff->counts;
  const uint32_t frame2 = deff->offsets[2][0];
  EXPECT_EQ(TIFF_DEFF_New_Strip_Setup(3, r->get()), 1);
  EXPECT_EQ(deff->counts, counts);
  EXPECT_EQ(deff->offsets[2][0], frame2);

  // Interlaced, two planes: field 0 plane 0, field 0 plane 1, field 1 plane 0, field 1 plane 1.
  Deff_File two;
  two.samples = 3;
  two.planar = 2;
  two.interlaced = 1;
  two.data = std::string(100, '\0');
  two.pairs = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
  auto r2 = Header(two.Bytes(), FORMAT_DEFF);
  DEFF_Header* d2 = TIFF_DEFF(static_cast<TIFF*>((*r2)->g2.storage));
  ASSERT_EQ(TIFF_DEFF_New_Strip_Setup((*r2)->t, r2->get()), 1);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(d2->offsets[0][k] - d2->strip_array[0], k);
}

TEST_F(Tiff_Frames, DsrFieldCountsFromTheOffsets) {
  Dsr_File f;
  f.strip = std::string(1000, '\0');
  f.strip_bytes = 1000;
  f.frames = {{0, 200}, {400, kNoField}};
  auto r = Header(f.Bytes(), FORMAT_DSR);
  DSR_Header* dsr = TIFF_DSR(static_cast<TIFF*>((*r)->g2.storage));
  ASSERT_NE(dsr, nullptr);
  ASSERT_EQ(TIFF_DSR_New_Strip_Setup((*r)->t, r->get()), 1);
  const uint32_t base = dsr->frame_info[0].first_field_offset;
  ASSERT_EQ(dsr->nb_field[0], 2);
  ASSERT_EQ(dsr->nb_field[1], 1);
  EXPECT_EQ(dsr->offsets[0][0], base);
  EXPECT_EQ(dsr->offsets[0][1], base + 200);
  EXPECT_EQ(dsr->offsets[1][0], base + 400);
  EXPECT_EQ(dsr->counts[0][0], 200u);
  EXPECT_EQ(dsr->counts[0][1], 200u);
  EXPECT_EQ(dsr->counts[1][0], 600u);
  int32_t* nb_field = dsr->nb_field;
  EXPECT_EQ(TIFF_DSR_New_Strip_Setup((*r)->t, r->get()), 1);
  EXPECT_EQ(dsr->nb_field, nb_field);
  EXPECT_EQ(dsr->counts[1][0], 600u);
}

// Offsets out of order would give negative counts; fields reaching past the
// strip's bytes would read beyond it: both are refused and no frame reads.
TEST_F(Tiff_Frames, DsrFieldOffsetsOutOfOrderOrPastTheStripAreRefused) {
  const struct {
    std::vector<std::array<uint32_t, 2>> frames;
    const char* message;
  } cases[] = {
      {{{8, 12}, {0, 4}}, "DSR field offsets are not ascending"},
      {{{0, 4}, {8, 20}}, "DSR fields run past their strip of 16 bytes"},
  };
  for (const auto& c : cases) {
    Log().clear();
    Dsr_File f;
    f.strip = std::string(16, '\x10');
    f.frames = c.frames;
    auto r = Header(f.Bytes(), FORMAT_DSR);
    EXPECT_EQ(TIFF_DSR_New_Strip_Setup((*r)->t, r->get()), 0);
    EXPECT_EQ(Count(c.message), 1) << c.message;
    // No frame read: the image read fails and leaves no pixels.
    EXPECT_EQ(TIFF_Read_Image(nullptr, r->get()), 0);
    EXPECT_EQ(Count("Unable to read frame[0] (out of 2) !"), 1);
    EXPECT_EQ((*r)->g2.pix_plane, 4);
    EXPECT_EQ((*r)->data, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The DSR painting stage.

class Dsr_Stage : public Tiff_Frames {
 protected:
  // Paints one frame of x * y tissue bytes followed by as many colour bytes.
  std::string Paint(DSR_Header& dsr, const std::string& tissue, const std::string& colour, int* code = nullptr,
                    size_t size = 0) {
    ima_->x = static_cast<uint16_t>(tissue.size());
    ima_->y = 1;
    ima_->g2.pix_plane = 1;
    const std::string both = tissue + colour;
    auto* frame = static_cast<uint8_t*>(malloc(both.size()));
    memcpy(frame, both.data(), both.size());
    int pixel_code = 0;
    uint8_t* out = TIFF_Read_Image_DSR(frame, size ? size : both.size(), ima_.get(), &dsr, &pixel_code);
    if (code) *code = pixel_code;
    const std::string result = Bytes(out, 4 * tissue.size());
    free(out);
    return result;
  }
  Reader_Record ima_;
};

// Allocations that fail, in a child whose address space is limited.
// Before: the stage returned none without releasing the frame it had taken
// over (one frame lost per failure); the DSR tags whose tables could not be
// made failed without a word.
TEST_F(Dsr_Stage, AllocationFailuresReleaseTheFrameAndAreReported) {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#else
  auto paint = [this] {
    DSR_Header dsr{};
    dsr.image_map_type = 1;
    ima_->x = 4096;  // an output of 64 MiB
    ima_->y = 4096;
    if (!fixtures::Limit_Address_Space(rlim_t{16} << 20)) _exit(2);
    const size_t mapped = mallinfo2().hblkhd;
    auto* frame = static_cast<uint8_t*>(calloc(1 << 20, 1));
    if (!frame) _exit(2);
    int code = 0;
    const bool refused = TIFF_Read_Image_DSR(frame, 1 << 20, ima_.get(), &dsr, &code) == nullptr;
    _exit(refused && mallinfo2().hblkhd == mapped && Count("memory error in calloc (var=buffer") == 1 ? 0 : 1);
  };
  EXPECT_EXIT(paint(), testing::ExitedWithCode(0), "");

  // 32767 frames whose frame table (12 bytes each) does not fit the room.
  Tiff_Builder b;
  const uint32_t at = b.Data(std::string(8, '\x10'));
  b.Dir().Long(256, {2}).Long(257, {2}).Short(258, {8}).Short(259, {1}).Short(262, {1}).Long(273, {at})
      .Short(277, {1}).Long(278, {2}).Long(279, {8}).Short(33781, {1}).Short(33782, {32767})
      .Short(33783, {40, 0, 0, 0, 4, 0});
  const std::string path = dir_.Add("many.tif", b.Bytes());
  auto open_file = [&] {
    if (!fixtures::Limit_Address_Space(rlim_t{128} << 10)) _exit(2);
    TIFF* tif = TIFF_Private_Open(path.c_str());
    _exit(tif && Count_Raw(MK_ERROR "No space for strip array.") == 1 ? 0 : 1);
  };
  EXPECT_EXIT(open_file(), testing::ExitedWithCode(0), "");
#endif
}

TEST_F(Dsr_Stage, BlackAndWhitePlaybackPassesTheBufferThrough) {
  DSR_Header dsr{};
  dsr.image_map_type = 3;
  ima_->g2.pix_plane = 1;
  auto* frame = static_cast<uint8_t*>(calloc(8, 1));
  int code = PIX_RGBA8;
  EXPECT_EQ(TIFF_Read_Image_DSR(frame, 8, ima_.get(), &dsr, &code), frame);
  EXPECT_EQ(ima_->g2.pix_plane, 1);
  free(frame);
}

TEST_F(Dsr_Stage, GreyAndLuminanceKinds) {
  const DSR_Map_Entry* grey = DSR_Grey_Map();
  DSR_Header dsr{};
  dsr.image_map_type = 0;
  int code = 0;
  EXPECT_EQ(Paint(dsr, "\x64\xC8", std::string("\x05\x05", 2), &code), Rgba(grey[100], 255) + Rgba(grey[200], 255));
  EXPECT_EQ(Rgba(grey[100], 255), std::string("\x80\x80\x80\xFF"));
  EXPECT_EQ(code, PIX_RGBA8);
  EXPECT_EQ(ima_->g2.pix_plane, 4);

  dsr.image_map_type = 4;  // Y, then the U V pair shared by two pixels
  EXPECT_EQ(Paint(dsr, "\x64\x64", "\x40\x40"), std::string("\xA0\xA0\xA0\xFF\xA0\xA0\xA0\xFF"));
  EXPECT_EQ(Paint(dsr, "\x3C\x3C", "\x40\x40"), std::string("\x00\x00\x00\xFF\x00\x00\x00\xFF", 8));
}

TEST_F(Dsr_Stage, ColourPaintedByPriorityBaselineAndAngioThreshold) {
  const DSR_Map_Entry* grey = DSR_Grey_Map();
  DSR_Header dsr{};
  // Map 84, code 4: priority 200.
  dsr.image_map_type = 7;
  dsr.color_map[0] = 84;
  const DSR_Map_Entry* aq = DSR_Color_Table(84);
  EXPECT_EQ(Paint(dsr, "\x96\xDC", "\x04\x04"), Rgba(aq[4], 255) + Rgba(grey[220], 220 < 218 ? 0 : 255));

  // Type 1: the velocity group moves with the baseline, the step stays.
  const DSR_Map_Entry* m1 = DSR_Color_Table(1);
  dsr.image_map_type = 1;
  dsr.color_map[0] = 1;
  dsr.color_baseline = 16;
  EXPECT_EQ(Paint(dsr, std::string("\0\0", 2), "\x08\xFA"), Rgba(m1[8], 255) + Rgba(m1[250], 255));
  dsr.color_baseline = 17;
  EXPECT_EQ(Paint(dsr, std::string("\0\0", 2), "\x08\xFA"), Rgba(m1[16], 255) + Rgba(m1[2], 255));

  // The other grouped kinds and the whole-code kind, wrapped once.
  const DSR_Map_Entry* m0 = DSR_Color_Table(0);
  const struct {
    int16_t type;
    int32_t baseline;
    uint8_t code, shifted;
  } shifts[] = {{2, 17, 4, 12}, {2, 17, 253, 5}, {8, 15, 3, 189}, {8, 17, 200, 14},
                {10, 17, 250, 2}, {10, 15, 5, 253}, {5, 30, 9, 9}};
  dsr.color_map[0] = 0;
  for (const auto& c : shifts) {
    dsr.image_map_type = c.type;
    dsr.color_baseline = c.baseline;
    EXPECT_EQ(Paint(dsr, std::string("\0", 1), std::string(1, static_cast<char>(c.code))), Rgba(m0[c.shifted], 255))
        << "type " << c.type << " code " << int(c.code);
  }

  // Angio: background 3, threshold 10; painted above 22 whatever the tissue.
  dsr.image_map_type = 9;
  dsr.color_map[0] = 0;
  dsr.color_map[5] = 3;
  dsr.color_map[6] = 10;
  EXPECT_EQ(Paint(dsr, "\xF0\x28\x28", std::string("\x1E\x0F\x00", 3)),
            Rgba(m0[30], 255) + Rgba(grey[0], 255) + Rgba(grey[40], 255));

  // Colour bytes the frame does not hold count as 0.
  dsr.image_map_type = 7;
  dsr.color_map[0] = 84;
  dsr.color_map[5] = 0;
  EXPECT_EQ(Paint(dsr, "\x28\x28", "\x04\x04", nullptr, 2), Rgba(grey[40], 255) + Rgba(grey[40], 255));
}

TEST_F(Dsr_Stage, IndexModeKeepsTissueAndColourIndices) {
  Keep_Palette_Index = 1;
  DSR_Header dsr{};
  dsr.image_map_type = 7;
  dsr.color_map[0] = 1;  // code 9: priority 199
  int code = 0;
  const std::string out = Paint(dsr, "\x28\xF0", "\x09\x09", &code);
  EXPECT_EQ(code, PIX_PALETTE16);
  EXPECT_EQ(out, std::string("\x28\x09\x00\x00\xF0\x00\x00\x00", 8));
  EXPECT_EQ(Paint(dsr, "\x28\xF0", std::string("\0\0", 2), &code), std::string("\x28\0\0\0\xF0\0\0\0", 8));
  EXPECT_EQ(code, PIX_PALETTE8);
}

// ---------------------------------------------------------------------------
// Whole files.

TEST_F(Tiff_Frames, DsrCineThroughThePipeline) {
  // Two frames of two fields, 2 x 2 each; the fields interleave into 2 x 4.
  Dsr_File f;
  f.strip = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16);
  f.frames = {{0, 4}, {8, 12}};
  f.map_type = 3;
  std::vector<std::string> lines;
  const auto frames = Probe(f.Bytes(), &lines);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(lines[0].find("format=111 x=2 y=4 z=1 t=1 pix_type=2 "), std::string::npos) << lines[0];
  EXPECT_EQ(frames[0], std::string("\x01\x02\x05\x06\x03\x04\x07\x08"));
  EXPECT_EQ(frames[1], std::string("\x09\x0A\x0D\x0E\x0B\x0C\x0F\x10"));

  // Fields compressed with the directory's compression (PackBits: one
  // literal run of four bytes each).
  Dsr_File packed = f;
  packed.compression = 32773;
  packed.strip.clear();
  for (int k = 0; k < 4; ++k) packed.strip += '\x03' + f.strip.substr(4 * k, 4);
  packed.frames = {{0, 5}, {10, 15}};
  EXPECT_EQ(Probe(packed.Bytes()), frames);

  // The same frames painted through the grey map.
  f.map_type = 0;
  lines.clear();
  const auto painted = Probe(f.Bytes(), &lines);
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_NE(lines[0].find("pix_type=194 "), std::string::npos) << lines[0];
  const DSR_Map_Entry* grey = DSR_Grey_Map();
  std::string expected;
  for (int t : {9, 10, 13, 14, 11, 12, 15, 16}) expected += Rgba(grey[t], 255);
  EXPECT_EQ(painted[1], expected);
}

TEST_F(Tiff_Frames, DsrCineFromAMemoryStream) {
  Dsr_File f;
  f.map_type = 3;
  f.strip = "abcdefghijklmnop";
  f.frames = {{0, 4}, {8, 12}};
  const std::string bytes = f.Bytes();
  {
    Reader_Record r(bytes);
    r->format = FORMAT_DSR;
    ASSERT_EQ(TIFF_Read_Header(nullptr, r.get()), 1);
    ASSERT_EQ(TIFF_PreProc(nullptr, r.get()), 1);
    ASSERT_EQ(TIFF_Read_Image(nullptr, r.get()), 1);
    EXPECT_EQ(Bytes(r->data, 16), "abefcdghijmnklop");
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

TEST_F(Tiff_Frames, DsrTwoSampleFramesCarryTheirColourPlane) {
  // Each field: its 2 x 1 tissue row, then its colour row.
  Dsr_File f;
  f.samples = 2;
  f.field_rows = 1;
  f.map_type = 7;
  f.color_map = std::string("\x54\0\0\0\0\0", 6);  // map 84
  f.strip = std::string("\x28\x28\x04\x00" "\x32\x32\x00\x04", 8);
  f.frames = {{0, 4}};
  auto r = Read(f.Bytes(), FORMAT_DSR);
  ASSERT_EQ((*r)->y, 2);
  const DSR_Map_Entry* grey = DSR_Grey_Map();
  const DSR_Map_Entry* aq = DSR_Color_Table(84);
  EXPECT_EQ(Bytes((*r)->data, 16), Rgba(aq[4], 255) + Rgba(grey[40], 255) + Rgba(grey[50], 255) + Rgba(aq[4], 255));
}

TEST_F(Tiff_Frames, DsrIndexPalettes) {
  Keep_Palette_Index = 1;
  Dsr_File f;
  f.map_type = 0;
  f.strip = std::string("\x64\x01\x02\x03\x04\x05\x06\x07", 8);
  f.frames = {{0, 4}};
  auto r = Read(f.Bytes(), FORMAT_DSR);
  EXPECT_EQ((*r)->g2.pix_type, PIX_PALETTE8);
  EXPECT_STREQ((*r)->g2.pix_photometric, "PALETTE COLOR");
  EXPECT_EQ((*r)->g2.palette_desc[0][0], 256);
  ASSERT_NE((*r)->g2.palette_red, nullptr);
  EXPECT_EQ((*r)->g2.palette_red[100], 128 * 257);
  EXPECT_EQ((*r)->g2.palette_grn[100], 128 * 257);
  EXPECT_EQ((*r)->g2.palette_blu[100], 128 * 257);
  EXPECT_EQ(Bytes((*r)->data, 8), std::string("\x64\x01\x04\x05\x02\x03\x06\x07"));

  // Colour indices in one frame make every frame 16-bit.
  // Each field: a 2 x 1 tissue row, then its colour row.
  f.map_type = 7;
  f.color_map = std::string("\x01", 1);
  f.samples = 2;
  f.field_rows = 1;
  f.strip = std::string("\x28\x28\0\0" "\x28\x28\0\0" "\x28\x28\x09\0" "\x28\x28\0\0", 16);
  f.frames = {{0, 4}, {8, 12}};
  auto r2 = Read(f.Bytes(), FORMAT_DSR);
  EXPECT_EQ((*r2)->g2.pix_type, PIX_PALETTE16);
  EXPECT_EQ((*r2)->g2.palette_desc[0][0], 0);
  const DSR_Map_Entry* m1 = DSR_Color_Table(1);
  EXPECT_EQ((*r2)->g2.palette_red[9 * 256 + 17], m1[9].red * 257);
  EXPECT_EQ((*r2)->g2.palette_grn[100], 128 * 257);
  const auto* words = reinterpret_cast<const uint16_t*>((*r2)->data);
  EXPECT_EQ(words[0], 0x28);
  EXPECT_EQ(words[4], 0x28 + 9 * 256);
  EXPECT_EQ(words[5], 0x28);
}

TEST_F(Tiff_Frames, DeffCineThroughThePipeline) {
  // Three frames of one 2 x 2 strip.
  Deff_File f;
  f.data = Tiff_Ramp(12, 1);
  f.pairs = {{0, 4}, {4, 4}, {8, 4}};
  const auto frames = Probe(f.Bytes());
  ASSERT_EQ(frames.size(), 3u);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(frames[j], f.data.substr(4 * j, 4)) << j;

  // Interlaced RGB in separate planes: each field's planes one after the other.
  Deff_File rgb;
  rgb.samples = 3;
  rgb.planar = 2;
  rgb.interlaced = 1;
  rgb.field_rows = 1;
  rgb.width = 1;
  rgb.data = "RGBrgb";  // field 0: red, green, blue planes; field 1 likewise
  rgb.pairs = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
  auto r = Read(rgb.Bytes(), FORMAT_DEFF);
  EXPECT_EQ((*r)->y, 2);
  EXPECT_EQ(Bytes((*r)->data, 6), "RGBrgb");
}

TEST_F(Tiff_Frames, AnUnreadableFrameStopsTheReadAndStaysZero) {
  Deff_File f;
  f.data = Tiff_Ramp(8, 1);
  f.pairs = {{0, 4}, {4000, 4}, {4, 4}};
  auto r = Read(f.Bytes(), FORMAT_DEFF);
  EXPECT_EQ(Count("Unable to read frame[1] (out of 3) !"), 1);
  EXPECT_EQ(Bytes((*r)->data, 4), f.data.substr(0, 4));
  EXPECT_EQ(Bytes((*r)->data + 4, 8), std::string(8, '\0'));

  // Strips each inside the file but together larger than it.
  Log().clear();
  Deff_File big;
  big.interlaced = 1;
  big.field_rows = 1;
  big.data = std::string(600, '\x05');
  big.pairs = {{0, 500}, {0, 500}};
  auto r2 = Read(big.Bytes(), FORMAT_DEFF, 0);
  EXPECT_EQ(Count("frame strips hold more bytes than the file"), 1);
  EXPECT_EQ(Count("Unable to read frame[0] (out of 1) !"), 1);
  EXPECT_EQ((*r2)->data, nullptr);
}

}  // namespace
