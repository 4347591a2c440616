// The uncompressed TIFF reader: records per subfile, strip tables, colour
// maps, orientation, byte orders, and strips that do not fit the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/image_read.h"
#include "convert/core/orientation.h"
#include "convert/core/readers.h"
#include "dicom/capture.h"
#include "fixtures/address_limit.h"
#include "fixtures/hostile_fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

std::string Md5(const std::string& s) { return Md5_Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// A list of records and its release.
struct List_Guard {
  Image_Header_List list = nullptr;
  ~List_Guard() { Vald_Image_Header_Free_List(nullptr, list); }
  size_t Size() const {
    size_t n = 0;
    while (list && list[n]) ++n;
    return n;
  }
  Image_Header* operator[](size_t i) const { return list[i]; }
};

class Tiff_Uncompressed : public Message_Capture {
 protected:
  std::string Add(const std::string& bytes, const std::string& name = "image.tif") { return dir_.Add(name, bytes); }
  // The records of a file, headers only.
  void Headers(const std::string& bytes, List_Guard* g) {
    g->list = Vald_Image_Header_Read(nullptr, 0, Add(bytes).c_str(), 0);
  }
  // The pixel md5 of each record of a memory stream, read the whole way.
  std::vector<std::string> Stream_Md5s(const std::string& bytes) {
    std::vector<std::string> out;
    List_Guard g;
    g.list = Vald_Image_Header_Read(nullptr, static_cast<int32_t>(bytes.size()), bytes.data(), 0);
    EXPECT_NE(g.list, nullptr);
    for (size_t i = 0; i < g.Size(); ++i) {
      Image_Header_Orient(nullptr, g[i]);
      if (Vald_Image_Get_Image(nullptr, g[i]) <= 0) break;
      out.push_back(Md5_Hex(g[i]->data, static_cast<size_t>(g[i]->x) * g[i]->y * Image_Pixel_Bytes(g[i]->g2.pix_type)));
    }
    // The stream must not stay referenced by records after their release.
    for (size_t i = 0; i < g.Size(); ++i)
      if (g[i]->input_type == INPUT_STREAM) g[i]->input = nullptr;
    return out;
  }
  Temp_Dir dir_;
};

// Three pages of 4 x 2 grey samples, each with NewSubfileType.
std::string Three_Pages(Swab_Mode mode, std::vector<uint32_t>* strips) {
  Tiff_Builder b(mode);
  for (int p = 0; p < 3; ++p) strips->push_back(b.Data(Tiff_Ramp(8, 50 * p)));
  for (int p = 0; p < 3; ++p)
    b.Dir().Long(254, {2}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Short(262, {1})
        .Long(273, {(*strips)[static_cast<size_t>(p)]}).Short(277, {1}).Long(279, {8});
  return b.Bytes();
}

TEST_F(Tiff_Uncompressed, EachSubfileIsARecordAtItsFirstStrip) {
  for (Swab_Mode mode : {SWAB_LITTLE, SWAB_BIG}) {
    std::vector<uint32_t> strips;
    const std::string bytes = Three_Pages(mode, &strips);
    List_Guard g;
    Headers(bytes, &g);
    ASSERT_EQ(g.Size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g[i]->format, FORMAT_TIFF_UNCOMPRESSED);
      EXPECT_EQ(g[i]->g1.image_num, i + 1);
      EXPECT_EQ(g[i]->ima_offset, static_cast<int32_t>(strips[i]));
      EXPECT_EQ(g[i]->g2.compression, 2);
      EXPECT_EQ(g[i]->x, 4);
      EXPECT_EQ(g[i]->y, 2);
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(Add(bytes).c_str(), 0, &lines));
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> md5s;
    for (int p = 0; p < 3; ++p) {
      md5s.push_back(Md5(Tiff_Ramp(8, 50 * p)));
      EXPECT_NE(lines[static_cast<size_t>(p)].find("pixel_md5=" + md5s.back()), std::string::npos) << lines[static_cast<size_t>(p)];
    }
    // Content recognition of a stream looks at 512 bytes at least.
    EXPECT_EQ(Stream_Md5s(bytes + std::string(512, '\0')), md5s);
  }
  // The raw directory walk is reported on every read.
  EXPECT_GE(Count("--------------- Raw TIFF dir ---------------"), 1);
  EXPECT_GE(Count_Raw("TIFF: dir at \x01" "00000020\x02 has \x01" "9\x02 entries"), 1);
  EXPECT_GE(Count("TIFF: dir end"), 1);
}

// A record per directory, each added without a walk of the records before:
// 20,000 directories took seconds.
TEST_F(Tiff_Uncompressed, DirectoriesAddRecordsWithoutWalkingTheList) {
  constexpr int kPages = 2000;
  const std::vector<uint8_t> bytes = fixtures::Hostile_TIFF_Directories(kPages);
  const uint64_t walked = Image_List_Walked();
  List_Guard g;
  Headers(std::string(bytes.begin(), bytes.end()), &g);
  ASSERT_EQ(g.Size(), static_cast<size_t>(kPages));
  EXPECT_EQ(g[kPages - 1]->g1.image_num, static_cast<uint32_t>(kPages));
  EXPECT_LT(Image_List_Walked() - walked, 8u * kPages);
}

TEST_F(Tiff_Uncompressed, PagesWithoutSubfileTypeAreRecordsByTheirStrips) {
  Tiff_Builder b;
  const uint32_t a = b.Data(Tiff_Ramp(4, 1));
  const uint32_t c = b.Data(Tiff_Ramp(6, 9));
  b.Dir().Short(256, {2}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {a}).Long(279, {4});
  // A directory of tags only adds them to the page before it.
  b.Dir().Ascii(271, "Maker");
  b.Dir().Short(256, {3}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {c}).Long(279, {6});
  List_Guard g;
  Headers(b.Bytes(), &g);
  ASSERT_EQ(g.Size(), 2u);
  EXPECT_EQ(g[0]->x, 2);
  EXPECT_EQ(g[0]->ima_offset, static_cast<int32_t>(a));
  EXPECT_EQ(g[0]->g1.image_num, 1u);
  EXPECT_STREQ(g[0]->g4.manufacturer, "Maker");
  EXPECT_EQ(g[1]->x, 3);
  EXPECT_EQ(g[1]->ima_offset, static_cast<int32_t>(c));
  EXPECT_EQ(g[1]->g1.image_num, 2u);
}

// Before: a main page without NewSubfileType followed by a reduced copy
// (NewSubfileType 1) kept only the copy, its tags written over record 0.
TEST_F(Tiff_Uncompressed, TheMainPageIsRecordZeroWhateverThePageOrder) {
  const std::string main_pixels = Tiff_Ramp(16, 40), thumb_pixels = Tiff_Ramp(4, 200);
  auto file = [&](bool thumbnail_first, bool main_has_subfile) {
    Tiff_Builder b(SWAB_LITTLE);
    const uint32_t m = b.Data(main_pixels), t = b.Data(thumb_pixels);
    auto main_page = [&] {
      b.Dir();
      if (main_has_subfile) b.Long(254, {0});
      b.Short(256, {4}).Short(257, {4}).Short(258, {8}).Short(259, {1}).Long(273, {m}).Long(279, {16});
    };
    auto thumbnail = [&] {
      b.Dir().Long(254, {1}).Short(256, {2}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {t}).Long(279, {4});
    };
    if (thumbnail_first) thumbnail(), main_page();
    else main_page(), thumbnail();
    return b.Bytes();
  };
  for (bool thumbnail_first : {false, true})
    for (bool main_has_subfile : {false, true}) {
      SCOPED_TRACE(std::string(thumbnail_first ? "thumbnail first" : "main first") +
                   (main_has_subfile ? ", main with NewSubfileType 0" : ", main without NewSubfileType"));
      std::vector<std::string> lines;
      ASSERT_TRUE(Probe_File(Add(file(thumbnail_first, main_has_subfile)).c_str(), 0, &lines));
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find(" x=4 y=4 "), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("pixel_md5=" + Md5(main_pixels)), std::string::npos) << lines[0];
      EXPECT_NE(lines[1].find(" x=2 y=2 "), std::string::npos) << lines[1];
      EXPECT_NE(lines[1].find("pixel_md5=" + Md5(thumb_pixels)), std::string::npos) << lines[1];
      List_Guard g;
      Headers(file(thumbnail_first, main_has_subfile), &g);
      ASSERT_EQ(g.Size(), 2u);
      EXPECT_EQ(g[0]->g1.image_num, 1u);
      EXPECT_EQ(g[1]->g1.image_num, 2u);
    }
}

TEST_F(Tiff_Uncompressed, ColourMaps) {
  auto map_file = [](std::vector<uint16_t> map, const std::string& pixels) {
    Tiff_Builder b = Tiff_Plain(SWAB_LITTLE, 4, 2, 8, 1, pixels);
    b.Short(262, {3}).Short(320, std::move(map));
    return b.Bytes();
  };
  std::vector<uint16_t> identity;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) identity.push_back(static_cast<uint16_t>(k * 256));
  {
    List_Guard g;
    Headers(map_file(identity, Tiff_Ramp(8)), &g);
    ASSERT_EQ(g.Size(), 1u);
    EXPECT_STREQ(g[0]->g2.pix_photometric, "MONOCHROME2");
    EXPECT_EQ(g[0]->g2.palette_red, nullptr);
    EXPECT_EQ(g[0]->g2.palette_desc[0][0], 0);
  }
  std::vector<uint16_t> other = identity;
  other[256 + 7] = 0;  // green of entry 7
  {
    List_Guard g;
    Headers(map_file(other, Tiff_Ramp(8)), &g);
    ASSERT_EQ(g.Size(), 1u);
    EXPECT_STREQ(g[0]->g2.pix_photometric, "PALETTE COLOR");
    ASSERT_NE(g[0]->g2.palette_grn, nullptr);
    EXPECT_EQ(g[0]->g2.palette_grn[7], 0);
    EXPECT_EQ(g[0]->g2.palette_blu[7], 7 * 256);
    EXPECT_EQ(g[0]->g2.palette_desc[1][0], 256);
    EXPECT_EQ(g[0]->g2.palette_desc[1][2], 16);
  }
  // A map of 4 entries for 8-bit samples is padded to 256 black entries,
  // so that sample 200 reads black instead of past the map.
  {
    List_Guard g;
    const std::vector<uint16_t> small = {0xFFFF, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0xFFFF, 0};
    Headers(map_file(small, std::string("\x00\x01\x02\xC8\x00\x01\x02\xC8", 8)), &g);
    ASSERT_EQ(g.Size(), 1u);
    EXPECT_EQ(g[0]->g2.palette_desc[0][0], 256);
    EXPECT_EQ(g[0]->g2.palette_red[0], 0xFFFF);
    EXPECT_EQ(g[0]->g2.palette_red[200], 0);
    ASSERT_GT(Vald_Image_Get_Image(nullptr, g[0]), 0);
    const int n = g[0]->g2.pix_plane;
    ASSERT_GE(n, 3);
    const uint8_t* px = g[0]->data;
    EXPECT_EQ(px[0], 255);  // entry 0: red
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[n * 1 + 1], 255);  // entry 1: green
    EXPECT_EQ(px[n * 3 + 0] + px[n * 3 + 1] + px[n * 3 + 2], 0);  // entry 200: the padding
  }
}

TEST_F(Tiff_Uncompressed, OrientationFlags) {
  const struct {
    uint16_t orientation;
    uint32_t flags;
  } cases[] = {{1, 0}, {2, 0x1000}, {3, 0x3000}, {4, 0x2000}, {5, 0x4000}, {6, 0x4000}, {8, 0x4000}, {9, 0}};
  for (const auto& c : cases) {
    Tiff_Builder b = Tiff_Plain(SWAB_BIG, 4, 2, 8, 1, Tiff_Ramp(8));
    b.Short(274, {c.orientation});
    List_Guard g;
    Headers(b.Bytes(), &g);
    ASSERT_EQ(g.Size(), 1u);
    EXPECT_EQ(g[0]->flags & 0x7000u, c.flags) << "orientation " << c.orientation;
  }
}

TEST_F(Tiff_Uncompressed, StripsMustLieInTheFile) {
  // The strip is the last thing in the file: it ends exactly at the end.
  const std::string pixels = Tiff_Ramp(8, 3);
  Tiff_Builder b(SWAB_LITTLE);
  b.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Short(277, {1})
      .Long(279, {8});
  std::string head = b.Bytes();
  const uint32_t at = static_cast<uint32_t>(head.size());
  b.Long(273, {at});
  std::string bytes = b.Bytes();
  ASSERT_EQ(bytes.size(), head.size() + 12);  // one entry more
  // Put the pixels where the strip offset says (the end of the file).
  const uint32_t end = static_cast<uint32_t>(bytes.size());
  Tiff_Builder exact(SWAB_LITTLE);
  exact.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Short(277, {1})
      .Long(279, {8}).Long(273, {end});
  bytes = exact.Bytes() + pixels;
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(Add(bytes, "exact.tif").c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5(pixels)), std::string::npos);

  // One byte more than the file holds.
  Tiff_Builder over(SWAB_LITTLE);
  over.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Short(277, {1})
      .Long(279, {9}).Long(273, {end});
  EXPECT_FALSE(Probe_File(Add(over.Bytes() + pixels, "over.tif").c_str(), 0, &lines));
  EXPECT_EQ(Count_Raw(MK_ERROR "End of File while reading"), 1);
}

// Before: a buffer of the byte counts' sum was allocated before anything
// was read (four strips of 0x7FFFFFFF bytes: 8 GiB for 4 pixels). Now only
// the image's bytes are taken from strips that lie in the file; a strip
// past the end refuses the file. Read under an address-space limit, which
// makes the old allocation fail.
TEST_F(Tiff_Uncompressed, StripsGiveWhatTheImageNeedsAndNoMore) {
  Tiff_Builder huge(SWAB_BIG);
  const uint32_t at = huge.Data(Tiff_Ramp(4, 9));
  huge.Dir().Long(254, {0}).Short(256, {1}).Short(257, {4}).Short(258, {8}).Short(259, {1}).Short(262, {1})
      .Long(273, {at, at + 1, at + 2, at + 3}).Short(277, {1}).Long(278, {1})
      .Long(279, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
  const std::string path = Add(huge.Bytes(), "counts.tif");
#ifndef BRANTHOLME_ADDRESS_SANITIZER
  auto limited_read = [&] {
    if (!fixtures::Limit_Address_Space(rlim_t{256} << 20)) _exit(2);
    std::vector<std::string> lines;
    const bool loaded = Probe_File(path.c_str(), 0, &lines);
    _exit(!loaded && Count("End of File while reading") == 1 && Count("memory error") == 0 ? 0 : 1);
  };
  EXPECT_EXIT(limited_read(), testing::ExitedWithCode(0), "");
#endif
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), 0, &lines));
  EXPECT_EQ(Count_Raw(MK_ERROR "End of File while reading"), 1);

  // Counts larger than the rows they hold, inside the file: the image's
  // bytes, strip after strip.
  Tiff_Builder padded(SWAB_LITTLE);
  const uint32_t p = padded.Data(Tiff_Ramp(64, 3));
  padded.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {p, p + 30})
      .Short(277, {1}).Long(279, {30, 30});
  ASSERT_TRUE(Probe_File(Add(padded.Bytes(), "padded.tif").c_str(), 0, &lines));
  EXPECT_NE(lines.back().find("pixel_md5=" + Md5(Tiff_Ramp(8, 3))), std::string::npos) << lines.back();
}

TEST_F(Tiff_Uncompressed, StripsShorterThanTheImageAreRefused) {
  // No StripByteCounts at all, then counts that add up to less than 4 x 2.
  Tiff_Builder none = Tiff_Plain(SWAB_LITTLE, 4, 2, 8, 1, Tiff_Ramp(8));
  Tiff_Builder b(SWAB_LITTLE);
  const uint32_t at = b.Data(Tiff_Ramp(8));
  b.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {at}).Short(277, {1});
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(Add(b.Bytes(), "none.tif").c_str(), 0, &lines));
  Tiff_Builder s(SWAB_LITTLE);
  const uint32_t at2 = s.Data(Tiff_Ramp(8));
  s.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {at2, at2 + 4})
      .Short(277, {1}).Long(279, {4, 3});
  EXPECT_FALSE(Probe_File(Add(s.Bytes(), "short.tif").c_str(), 0, &lines));
  EXPECT_EQ(Count("TIFF strips hold 0 bytes, the image needs 8"), 1);
  EXPECT_EQ(Count("TIFF strips hold 7 bytes, the image needs 8"), 1);
  // Two strips that add up: read one after the other.
  Tiff_Builder two(SWAB_LITTLE);
  const uint32_t p1 = two.Data(Tiff_Ramp(4, 100));
  const uint32_t p2 = two.Data(Tiff_Ramp(4, 7));
  two.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {p2, p1})
      .Short(277, {1}).Long(279, {4, 4});
  ASSERT_TRUE(Probe_File(Add(two.Bytes(), "two.tif").c_str(), 0, &lines));
  EXPECT_NE(lines.back().find("pixel_md5=" + Md5(Tiff_Ramp(4, 7) + Tiff_Ramp(4, 100))), std::string::npos);
}

TEST_F(Tiff_Uncompressed, SixteenBitSamplesInEitherByteOrder) {
  const uint16_t values[4] = {1, 0x1234, 0xFF00, 513};
  std::string little, big;
  for (uint16_t v : values) {
    little += static_cast<char>(v & 0xFF);
    little += static_cast<char>(v >> 8);
    big += static_cast<char>(v >> 8);
    big += static_cast<char>(v & 0xFF);
  }
  for (Swab_Mode mode : {SWAB_LITTLE, SWAB_BIG}) {
    const std::string bytes = Tiff_Plain(mode, 2, 2, 16, 1, mode ? big : little).Bytes();
    List_Guard g;
    Headers(bytes, &g);
    ASSERT_EQ(g.Size(), 1u);
    ASSERT_GT(Vald_Image_Get_Image(nullptr, g[0]), 0);
    const auto* px = reinterpret_cast<const uint16_t*>(g[0]->data);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], values[i]) << "mode " << mode << " sample " << i;
  }
}

TEST_F(Tiff_Uncompressed, CompressedPagesOfAMixedFileArePassedOver) {
  Tiff_Builder b(SWAB_LITTLE);
  const uint32_t lzw = b.Data(std::string(5, '\x80'));
  const uint32_t raw = b.Data(Tiff_Ramp(8, 20));
  b.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {5}).Long(273, {lzw})
      .Short(277, {1}).Long(279, {5});
  b.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {raw})
      .Short(277, {1}).Long(279, {8});
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(Add(b.Bytes()).c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5(Tiff_Ramp(8, 20))), std::string::npos);
  EXPECT_EQ(Count("is compressed (5): not read"), 1);

  // Only compressed pages: nothing to read.
  Tiff_Builder c(SWAB_LITTLE);
  const uint32_t at = c.Data(std::string(5, '\x80'));
  c.Dir().Short(256, {4}).Short(257, {2}).Short(259, {5}).Long(273, {at}).Long(279, {5});
  List_Guard g;
  g.list = TIFF_Read_Header_Uncompressed(nullptr, [&] {
    auto* list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = Vald_Image_New_Header(nullptr);
    list[0]->input_type = INPUT_FILE;
    list[0]->input = strdup(Add(c.Bytes(), "lzw.tif").c_str());
    list[0]->format = FORMAT_TIFF_UNCOMPRESSED;
    return list;
  }());
  EXPECT_EQ(g.list, nullptr);
  EXPECT_EQ(Count("no uncompressed page in TIFF file"), 1);
}

// A first directory outside the input gives no record; a later directory
// whose entries run past the end keeps the records read before it.
TEST_F(Tiff_Uncompressed, DirectoriesOutsideTheInput) {
  auto read = [&](const std::string& bytes) {
    auto* list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = Vald_Image_New_Header(nullptr);
    list[0]->input_type = INPUT_FILE;
    list[0]->input = strdup(Add(bytes, "dirs.tif").c_str());
    list[0]->file_size = static_cast<int32_t>(bytes.size());
    list[0]->format = FORMAT_TIFF_UNCOMPRESSED;
    return TIFF_Read_Header_Uncompressed(nullptr, list);
  };
  Tiff_Builder outside = Tiff_Plain(SWAB_LITTLE, 4, 2, 8, 1, Tiff_Ramp(8));
  outside.First_Ifd(0x10000);
  EXPECT_EQ(read(outside.Bytes()), nullptr);

  Tiff_Builder b(SWAB_BIG);
  const uint32_t p1 = b.Data(Tiff_Ramp(8, 1)), p2 = b.Data(Tiff_Ramp(8, 2));
  for (uint32_t at : {p1, p2})
    b.Dir().Long(254, {0}).Short(256, {4}).Short(257, {2}).Short(258, {8}).Short(259, {1}).Long(273, {at})
        .Short(277, {1}).Long(279, {8});
  const std::string whole = b.Bytes();
  List_Guard g;
  g.list = read(whole.substr(0, whole.size() - 30));  // the second directory's last entries are cut
  ASSERT_EQ(g.Size(), 1u);
  EXPECT_EQ(g[0]->ima_offset, static_cast<int32_t>(p1));
  EXPECT_EQ(Count("TIFF: dir end"), 1);
}

TEST_F(Tiff_Uncompressed, ColourPlanesAndTexts) {
  // Three samples stored plane after plane.
  std::string planes = std::string(4, '\x10') + std::string(4, '\x20') + std::string(4, '\x30');
  Tiff_Builder b = Tiff_Plain(SWAB_BIG, 2, 2, 8, 3, planes);
  b.Short(284, {2}).Ascii(271, "Maker").Ascii(272, "");
  List_Guard g;
  Headers(b.Bytes(), &g);
  ASSERT_EQ(g.Size(), 1u);
  EXPECT_STREQ(g[0]->g4.manufacturer, "Maker");
  EXPECT_EQ(g[0]->g4.model, nullptr);
  EXPECT_STREQ(g[0]->g2.pix_photometric, "RGB");
  ASSERT_GT(Vald_Image_Get_Image(nullptr, g[0]), 0);
  EXPECT_EQ(g[0]->data[0], 0x10);
  EXPECT_EQ(g[0]->data[1], 0x20);
  EXPECT_EQ(g[0]->data[2], 0x30);
  EXPECT_EQ(g[0]->data[3], 0x10);
}

}  // namespace
