// Lumisys files: the item table of the 2048-byte header, the names compared
// over their prefixes, the file name's image number, items pointing outside
// the header, and short and compressed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/lumisys.h"
#include "fixtures/capture.h"
#include "fixtures/lumisys_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

// Derives from Message_Capture, whose Count, Count_Raw and Log the tests use to check the readers'
// messages; dir_ holds the files each test writes.
class Lumisys_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Walks the items of a header written from `items` over a fresh record.
  static int Walk(const std::vector<Lumisys_Item>& items, Reader_Record& r) {
    // No pixels follow, so the string is the header alone, and Lumisys_Read_Items reads its items
    // straight from these bytes.
    const std::string header = WriteLumisys(items, "");
    return Lumisys_Read_Items(nullptr, r.get(), reinterpret_cast<const uint8_t*>(header.data()));
  }
};

TEST_F(Lumisys_Test, TheHeaderDescribesThePixels) {
  const std::string bytes = WriteLumisys({LumisysInt("n_images", 1), LumisysInt("xdim", 2048), LumisysInt("ydim", 2500),
                                          LumisysInt("bitdepth", 12)},
                                         "");
  Reader_Record r(dir_.Add("film.lum", bytes), static_cast<int64_t>(bytes.size()));
  ASSERT_EQ(Lumisys_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->z, 1);
  EXPECT_EQ(r->x, 2048);
  EXPECT_EQ(r->y, 2500);
  EXPECT_EQ(r->g2.pix_size, 12);
  // The pixels start at 2048, right after the fixed header; no item in this test sets that offset.
  EXPECT_EQ(r->ima_offset, 2048);
  EXPECT_EQ(r->modality, Modality_Letters('S', 'C'));
  EXPECT_STREQ(r->g4.sc.manufacturer, "Lumisys");
  EXPECT_EQ(r->g4.sc.conversion_type, 6);
}

TEST_F(Lumisys_Test, TheWholeRoadReadsThePixelsAfterTheHeader) {
  // Four 16-bit samples stored low byte first; read that way their smallest is 1 and their largest
  // 4095, the min and max the probe line must show.
  const std::string pixels("\x01\x00\x02\x00\x03\x00\xFF\x0F", 8);
  const std::string path = dir_.Add(
      "road.lum", WriteLumisys({LumisysInt("xdim", 2), LumisysInt("ydim", 2), LumisysInt("bitdepth", 12)}, pixels));
  std::vector<std::string> lines;
  // Probe_File runs the whole read, header and pixels, and gives one line per image.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=32 x=2 y=2 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=1 max=4095"), std::string::npos) << lines[0];
}

TEST_F(Lumisys_Test, ItemsByName) {
  struct Row {
    const char* what;
    std::vector<Lumisys_Item> items;
    int x, z;
    uint32_t image_num;
    const char* comment;
  };
  // Each row walks its items over a fresh record, then compares x, z, image_num and the first
  // comment. In the file-name rows the digits after the dot give the image number (012 gives 12,
  // TIF gives 0), and the part before the dot becomes the comment. Names match over their first
  // four characters, so n_imx counts as n_images and xdimension as xdim. The last three rows give
  // name, type, text, address and size by hand: a value running past byte 2047 is skipped and
  // leaves the field at its default.
  const Row rows[] = {
      {"image number from the file name", {LumisysText("filename", "IMG00001.012")}, 0, 1, 12, "IMG00001"},
      {"a name not ending in digits", {LumisysText("filename", "IMG00001.TIF")}, 0, 1, 0, "IMG00001"},
      {"a name without extension", {LumisysText("filename", "IMAGE")}, 0, 1, 0, "IMAGE"},
      {"four characters decide n_images", {LumisysInt("n_imx", 3)}, 0, 3, 0, nullptr},
      {"xdimension sets x", {LumisysInt("xdimension", 640)}, 640, 1, 0, nullptr},
      {"a name opening with a digit matches nothing", {LumisysInt("9xdim", 640)}, 0, 1, 0, nullptr},
      // An integer key on a text item, after an integer item: no stale value.
      {"a known name of another type is passed over", {LumisysInt("defwid", 700), LumisysText("xdim", "12")}, 0, 1, 0,
       nullptr},
      {"a text value outside the header", {{"filename", 0, "", 2040, 100}}, 0, 1, 0, nullptr},
      {"an integer at the header's last byte", {{"xdim", 1, "", 2047, 2}}, 0, 1, 0, nullptr},
      {"an address far beyond the header", {{"xdim", 1, "", 0xFFFFFFF0, 2}}, 0, 1, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reader_Record r;
    ASSERT_EQ(Walk(row.items, r), 1);
    EXPECT_EQ(r->x, row.x);
    EXPECT_EQ(r->z, row.z);
    EXPECT_EQ(r->g1.image_num, row.image_num);
    // A row without a comment accepts either no comment at all or an empty one.
    if (row.comment) {
      EXPECT_STREQ(r->g3.comments[0], row.comment);
    } else if (r->g3.comments[0]) {
      EXPECT_STREQ(r->g3.comments[0], "");
    }
  }
}

TEST_F(Lumisys_Test, TextsFillEmptyFieldsAndTimesSetTheCapture) {
  Reader_Record r;
  // study_ID is set beforehand and must keep its value after the walk, since text items only fill
  // fields that are still empty.
  r->g1.study_ID = strdup("kept");
  // Trace mode makes the walk print one line per item, checked below, including the idstring item
  // of type 4.
  Trace_Mode = 1;
  ASSERT_EQ(Walk({LumisysText("source", "LS-85"), LumisysText("desc", "chest"), LumisysInt("defwid", 4000),
                  LumisysInt("deflvl", 2000), LumisysTime("file_time", 0), {"idstring", 4, "note"}},
                 r),
            1);
  EXPECT_STREQ(r->g4.sc.model, "LS-85");
  EXPECT_STREQ(r->g1.study_ID, "kept");
  EXPECT_EQ(r->g2.window_width, 4000);
  EXPECT_EQ(r->g2.window_center, 2000);
  EXPECT_EQ(r->g4.sc.capture_date.state, DT_VALID);
  EXPECT_EQ(r->g4.sc.capture_time.state, DT_VALID);
  // The item's offset, name, address, size and type, then the value.
  EXPECT_EQ(Count_Raw("[0090]          source  addr:0400 size: 5 type:0 = LS-85                         \n"), 1);
  EXPECT_EQ(Count_Raw("[00E8]          defwid  addr:040E size: 2 type:1 = 4000\n"), 1);
  // A time item prints nothing after the equals sign.
  EXPECT_EQ(Count_Raw("[0140]       file_time  addr:0416 size: 4 type:2 = \n"), 1);
  EXPECT_EQ(Count("idstring  addr:"), 1);
}

TEST_F(Lumisys_Test, ShortAndCompressedFiles) {
  // The header is cut to 2047 bytes, one short of its fixed 2048, so the read fails with an
  // end-of-file message quoting both counts.
  const std::string bytes = WriteLumisys({LumisysInt("xdim", 2)}, "").substr(0, 2047);
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, dir_.Add("short.lum", bytes).c_str(), 0), nullptr);
  EXPECT_EQ(Count("End of File while reading: (2047 /vs/ 2048)"), 1);

  // Cleared so the count below sees only the compressed file's messages.
  Log().clear();
  // The 'c' argument makes the fixture write a compressed file, which the reader names in its
  // refusal.
  const std::string packed = WriteLumisys({LumisysInt("xdim", 2)}, std::string(64, '\0'), 'c');
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, dir_.Add("packed.lum", packed).c_str(), 0), nullptr);
  EXPECT_EQ(Count("Unsupported image type ! (format=Lumisys compressed)"), 1);
}

}  // namespace
