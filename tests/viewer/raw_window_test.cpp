// The raw image info window: suggestions that fit a file, the sample grid of
// the preview, the records OK builds, and the window driven through the
// headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/core/pixel.h"
#include "platform/headless.h"
#include "platform/win_edit.h"
#include "tools/context.h"
#include "util/error_text.h"
#include "viewer/image_list.h"
#include "viewer/load.h"
#include "viewer/display.h"
#include "viewer/raw_preview.h"
#include "viewer/raw_window.h"
#include "viewer/tools_proc.h"
#include "viewer_fixture.h"

namespace {

using toolkit_test::Pump;

using toolkit_test::Record;
// Every test reads and clears this shared message list. SetUp empties it and points Error_Callback
// at Record, so a test sees only what its own calls reported.
std::vector<toolkit_test::Recorded>& Seen_Messages() { return toolkit_test::Messages(); }
// Counts the recorded messages whose kind matches exactly. The bool comparison adds 0 or 1 per
// message.
int Count_Kind(uint32_t kind) {
  int n = 0;
  for (const auto& m : Seen_Messages()) n += m.kind == kind;
  return n;
}

// Turns the bytes into a std::string so temp.Add can write binary contents, zero bytes included.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// width x height little-endian 16-bit samples, value (x + y) & 0xFFFF, after `head` zero bytes.
std::string Ramp16(int width, int height, int head = 0) {
  // The result is head + 2 * width * height bytes. For example, 512 x 512 with no head gives
  // 524288, the file size the suggestion and preview tests use.
  std::vector<uint8_t> v(static_cast<size_t>(head), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Sample (x, y) = x + y, low byte first. For example, x = 2, y = 1 writes 03 00. The largest
      // value in a 512 ramp is 1022, so the mask never changes a value here.
      const int s = (x + y) & 0xFFFF;
      v.push_back(static_cast<uint8_t>(s));
      v.push_back(static_cast<uint8_t>(s >> 8));
    }
  return Bytes(v);
}

// Fixture for the raw tests. SetUp sends errors into the recorded list and makes the fixture's
// tools window the current one. TearDown closes any raw windows and frees every image slot, so
// each test starts with no windows and an empty image list.
class Raw : public viewer_test::Tools_Window_Test {
 protected:
  void SetUp() override {
    Tools_Window_Test::SetUp();
    Seen_Messages().clear();
    Error_Callback = Record;
    // Later tests peek WM_IMAGES_LOADED on `tools`, so the code under test must see it as
    // Tools_Window.
    Tools_Window = tools;
    // -1 means the image list is empty, so the next build fills slot 0; many tests read
    // Image_List[0] for this reason.
    Image_Last = -1;
  }
  void TearDown() override {
    // Closing leftover windows frees their slots. Open() below and the window-limit test count on
    // every slot being empty at the start.
    for (int i = 0; i < RAW_WINDOW_MAX; ++i)
      if (Raw_Window[i]) DestroyWindow(Raw_Window[i]);
    for (int i = 0; i < IMAGE_LIST_SLOTS; ++i) {
      Vald_Image_Free_Header(nullptr, Image_List[i]);
      Image_List[i] = nullptr;
    }
    Image_Last = -1;
    Tools_Window = nullptr;
    Tools_Window_Test::TearDown();
  }
  // Builds with the given description; the count.
  int Build(const std::string& path, int64_t size, std::vector<int32_t> desc, int type, int order = 0, int sign = 0,
            int word = 0) {
    // desc is taken by value, so its data pointer stays valid for the call. Its five entries are
    // file head, images, image head, width and height, the order of the suggestion list's columns.
    return Raw_Build_Images(desc.data(), size, path.c_str(), type, order, sign, word);
  }
};

TEST(RawSuggestions, RowsFitTheFile) {
  struct Row {
    int64_t size;
    int type;
    std::vector<int32_t> desc;
    std::vector<int32_t> row0;
  };
  // Each row gives a file size, a pixel type and the typed description, with the first suggestion
  // row expected back. Worked cases: 600000 8-bit bytes with height 1000 give width 500, and the
  // 100000 bytes left over become the file head. Three 500 x 500 images need 750000 bytes, so the
  // count drops to 2. With head 1000 and height 599, (600000 - 1000) / 599 = 1000 columns. The
  // last row uses sides whose product does not fit in 32 bits and expects the small row {2, 2, 0,
  // 7, 7}.
  const Row rows[] = {
      {524288, RAW_16_BITS, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {524288, RAW_16_BITS, {0, 0, 0, 512, 0}, {0, 1, 0, 512, 512}},
      {1000000, RAW_8_BITS, {0, 0, 0, 0, 1000}, {0, 1, 0, 1000, 1000}},
      {600000, RAW_8_BITS, {0, 0, 0, 0, 1000}, {100000, 1, 0, 500, 1000}},
      {600000, RAW_8_BITS, {0, 2, 0, 500, 500}, {100000, 2, 0, 500, 500}},
      {600000, RAW_8_BITS, {0, 3, 0, 500, 500}, {100000, 2, 0, 500, 500}},
      {600000, RAW_8_BITS, {1000, 0, 0, 0, 599}, {1000, 1, 0, 1000, 599}},  // with a file header: a division
      {100, RAW_8_BITS, {0, 0, 0, 2000000000, 2000000000}, {2, 2, 0, 7, 7}},  // no overflow of the product
  };
  for (const Row& r : rows) {
    int32_t table[RAW_SUGGESTION_ROWS][5] = {};
    // Each call must return 1 with -1 as the first argument. Only row 0 of the table is compared.
    ASSERT_EQ(Raw_Suggestions(-1, r.desc.data(), table, r.size, r.type), 1);
    EXPECT_EQ(std::vector<int32_t>(table[0], table[0] + 5), r.row0) << r.size << " " << r.desc[3] << "x" << r.desc[4];
  }

  // The squares of a 512 x 512 16-bit file, and their texts.
  int32_t table[RAW_SUGGESTION_ROWS][5] = {};
  const int32_t zero[5] = {};
  // With nothing typed, rows 1 to 4 are square splits of the 524288 bytes: 1 x 512², 4 x 256², 16
  // x 128² and 64 x 64². Each uses 2 bytes per sample, for example 4 * 256 * 256 * 2 = 524288.
  Raw_Suggestions(0, zero, table, 524288, RAW_16_BITS);
  const int32_t squares[4][5] = {{0, 1, 0, 512, 512}, {0, 4, 0, 256, 256}, {0, 16, 0, 128, 128}, {0, 64, 0, 64, 64}};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(std::vector<int32_t>(table[k + 1], table[k + 1] + 5), std::vector<int32_t>(squares[k], squares[k] + 5));
  // The texts are indexed by the first argument of Raw_Suggestions (0 here). Row 2 is the 4 x 256²
  // split, each field right-aligned in 6 characters after a tab.
  EXPECT_STREQ(Raw_Suggestion_Text[0][2], "\t     0\t     4\t     0\t   256\t   256");
}

// Size = file head + images * (width * height * bytes per pixel + image head). Example: 7 + 3 * (4
// * 2 * 4 + 5) for RGBA. The 65535² 32-bit case is about 5.2e10, well past 32 bits. The
// all-INT32_MAX case is only required to stay positive.
TEST(RawPreview, ComputedSizeIsSixtyFourBits) {
  const int32_t small[5] = {0, 20, 0, 10, 10};
  EXPECT_EQ(Raw_Computed_Size(small, RAW_8_BITS), 2000);
  const int32_t headed[5] = {7, 3, 5, 4, 2};
  EXPECT_EQ(Raw_Computed_Size(headed, RAW_RGBA), 7 + 3 * (4 * 4 * 2 + 5));
  const int32_t big[5] = {0, 3, 0, 65535, 65535};
  EXPECT_EQ(Raw_Computed_Size(big, RAW_32_BITS), 3LL * 4 * 65535 * 65535);
  const int32_t huge[5] = {0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  EXPECT_GT(Raw_Computed_Size(huge, RAW_32_BITS), 0);
}

TEST(RawPreview, SamplePositions) {
  int at[RAW_GRID];
  ASSERT_EQ(Raw_Sample_Positions(512, 5.12f, at), 100);
  const int first[10] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 46};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(at[k], first[k]) << k;
  EXPECT_EQ(at[99], 506);
  ASSERT_EQ(Raw_Sample_Positions(50, 0.5f, at), 100);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(at[k], k / 2) << k;
  EXPECT_EQ(Raw_Sample_Positions(30, 0.5f, at), 60);  // a shorter side ends early
}

TEST_F(Raw, PreviewGridOfA512Ramp) {
  const std::string ramp = temp.Add("ramp.bin", Ramp16(512, 512));
  const int32_t desc[5] = {0, 0, 0, 512, 512};
  int32_t lo = 0, hi = 0;
  // Because every sample is x + y, grid cell (i, j) must equal at[i] + at[j]. The range runs from
  // 0 to 506 + 506 = 1012.
  int32_t(*grid)[RAW_GRID] = Raw_Read_Preview(tools, 0, desc, RAW_16_BITS, 0, 0, 0, 524288, ramp.c_str(), &lo, &hi);
  ASSERT_NE(grid, nullptr);
  int at[RAW_GRID];
  Raw_Sample_Positions(512, 5.12f, at);
  // Checking every 7th row and every 3rd column covers the grid without ten thousand assertions.
  for (int i = 0; i < RAW_GRID; i += 7)
    for (int j = 0; j < RAW_GRID; j += 3) ASSERT_EQ(grid[i][j], at[i] + at[j]) << i << "," << j;
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2 * 506);
  // One byte short of the description: no grid, no message.
  const std::string cut = temp.Add("cut.bin", Ramp16(512, 512).substr(0, 524287));
  // A size one byte below what the description needs gives no grid, and no message is recorded.
  EXPECT_EQ(Raw_Read_Preview(tools, 0, desc, RAW_16_BITS, 0, 0, 0, 524287, cut.c_str(), &lo, &hi), nullptr);
  EXPECT_TRUE(Seen_Messages().empty());
  // Width and height above 65535 are no image.
  const int32_t wide[5] = {0, 0, 0, 70000, 1};
  // A width of 70000 is refused even though the file and size given are large enough.
  EXPECT_EQ(Raw_Read_Preview(tools, 0, wide, RAW_8_BITS, 0, 0, 0, 1 << 20, ramp.c_str(), &lo, &hi), nullptr);
}

TEST_F(Raw, PreviewSamplesByType) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;  // the first pixel (and the rest of a 1 x 1 image)
    int type, order, sign, word;
    int32_t sample;
  };
  // A 1 x 1 image makes every sample position point at the same pixel. Worked values: byte F0 is
  // 240 unsigned or -16 signed. Bytes 01 80 read as 0x8001 in stored order, 0x0180 = 384 swapped,
  // and -32767 when signed. For colour, the sign field picks planar layout. Swapping or planar
  // each reverse the three bytes, and doing both restores the stored order.
  const Row rows[] = {
      {"8 unsigned", {0xF0}, RAW_8_BITS, 0, 0, 0, 240},
      {"8 signed", {0xF0}, RAW_8_BITS, 0, 1, 0, -16},
      {"16 swapped", {0x01, 0x80}, RAW_16_BITS, 1, 0, 0, 384},
      {"16 unswapped", {0x01, 0x80}, RAW_16_BITS, 0, 0, 0, 0x8001},
      {"16 signed", {0x01, 0x80}, RAW_16_BITS, 0, 1, 0, -32767},
      {"32 as stored", {0x50, 0x5D, 0x11, 0x00}, RAW_32_BITS, 0, 0, 0, 1138000},
      {"32 past the signed range", {0xFE, 0xFF, 0xFF, 0xFF}, RAW_32_BITS, 0, 0, 0, 0x7FFFFFFE},
      {"32 signed", {0xFE, 0xFF, 0xFF, 0xFF}, RAW_32_BITS, 0, 1, 0, -2},
      {"32 swapped", {0x00, 0x00, 0x01, 0x00}, RAW_32_BITS, 1, 0, 0, 256},
      {"rgb", {1, 2, 3}, RAW_RGB, 0, 0, 0, 0x010203},
      {"rgb swapped", {1, 2, 3}, RAW_RGB, 1, 0, 0, 0x030201},
      {"rgb planar", {1, 2, 3}, RAW_RGB, 0, 1, 0, 0x030201},
      {"rgb planar swapped", {1, 2, 3}, RAW_RGB, 1, 1, 0, 0x010203},
      {"rgba", {1, 2, 3, 4}, RAW_RGBA, 0, 0, 0, 0x01020304},
  };
  for (const Row& r : rows) {
    const std::string path = temp.Add("px.bin", Bytes(r.bytes));
    const int32_t desc[5] = {0, 0, 0, 1, 1};
    int32_t lo = 0, hi = 0;
    int32_t(*grid)[RAW_GRID] = Raw_Read_Preview(tools, 0, desc, r.type, r.order, r.sign, r.word,
                                                static_cast<int64_t>(r.bytes.size()), path.c_str(), &lo, &hi);
    ASSERT_NE(grid, nullptr) << r.name;
    EXPECT_EQ(grid[0][0], r.sample) << r.name;
    // Cell (99, 99) must repeat the single pixel, just as cell (0, 0) does.
    EXPECT_EQ(grid[99][99], r.sample) << r.name << ": a 1 x 1 image repeats";
  }
}

TEST_F(Raw, FloatReadoutsAndBoundedTexts) {
  // Floats from -1e6 to 2e5: the read-out switches to "%.2g".
  std::vector<uint8_t> bytes;
  // The floats are copied in host byte order with order 0, so the preview reads back the same
  // values. lo and hi return the smallest and largest.
  for (float f : {-1.0e6f, 2.0e5f, 0.0f, 1.0f}) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  const std::string path = temp.Add("float.bin", Bytes(bytes));
  const int32_t desc[5] = {0, 1, 0, 2, 2};
  int32_t lo = 0, hi = 0;
  ASSERT_NE(Raw_Read_Preview(tools, 0, desc, RAW_FLOAT_IEEE, 0, 0, 0, 16, path.c_str(), &lo, &hi), nullptr);
  char text[RAW_READOUT_TEXT];
  // lo and hi come from the float preview just read, and the text shows the float extremes rather
  // than the raw integers.
  Raw_Readout_Text(text, sizeof text, RAW_FLOAT_IEEE, lo, hi);
  EXPECT_STREQ(text, " min: -1e+06   max: 2e+05");

  // A read-out that would take 41 bytes is cut to the 40-byte text.
  std::memset(text, 'x', sizeof text);
  // Scale 1 and offset 0 make the float read-out show -65535 itself. Its fixed-point text needs
  // more than the buffer, so strlen must be exactly one less than its size.
  Raw_Float_Scale = 1.0f;
  Raw_Float_Offset = 0.0f;
  Raw_Readout_Text(text, sizeof text, RAW_FLOAT_IEEE, -65535, -65535);
  EXPECT_EQ(std::strlen(text), sizeof text - 1);
  EXPECT_EQ(std::string(text).rfind(" min: -65535.000000   max: -", 0), 0u);
  Raw_Readout_Text(text, sizeof text, RAW_16_BITS, -5, 70);
  EXPECT_STREQ(text, " min: -5   max: 70");
  // Colour types get blank fields where the numbers would be.
  Raw_Readout_Text(text, sizeof text, RAW_RGB, 0, 0);
  EXPECT_STREQ(text, " min:      max:   ");
}

// The texts of the window within their space, measured in the fonts they
// are drawn in: the suggestion list's column headers between the margins of
// its caption, and every choice between its check box and the end of its
// column (or the list's inner edge).
TEST_F(Raw, ColumnHeadersAndChoicesFitTheirSpace) {
  // Opens a real window on a small ramp so every widget is laid out before it is measured.
  const std::string path = temp.Add("fit.raw", Ramp16(64, 64));
  ASSERT_EQ(Raw_Window_Open(nullptr, nullptr, path.c_str()), 1);
  Pump();
  HWND w = nullptr;
  // Only one raw window is open here, so the last non-null slot is that window.
  for (HWND h : Raw_Window)
    if (h) w = h;
  ASSERT_NE(w, nullptr);
  const Raw_Widgets& r = Raw_Widget[Raw_Slot_Of(w)];
  // Text widths are measured between this call and Y_release below, the same pairing the test uses
  // around every Tools_Text_Width call.
  Y_setup(w, nullptr, "test");
  const Box& caption = r.suggestion_list.frame;
  ASSERT_NE(caption.name, nullptr);
  // Example: border 4 gives a margin of 8 on each side. Any border below 3 gives a fixed 6.
  const int margin = caption.border < 3 ? 6 : 2 * std::max<int>(caption.border, 2);
  const int header = Tools_Text_Width(caption.font, caption.name);
  EXPECT_LE(header, caption.width - 2 * margin) << caption.name;
  EXPECT_GT(header, caption.width / 2);  // measured, not empty
  int items = 0;
  for (const CheckList* l : {&r.sign_list, &r.order_list, &r.word_list, &r.type_list})
    for (int j = 0; j < l->count; ++j) {
      const Button& box = l->check_boxes[j];
      // A border of 0 still leaves 3 pixels at the inner edge. Otherwise the border's size counts,
      // whatever its sign.
      const int d = l->border == 0 ? 3 : std::abs(l->border);
      const int end = std::min(l->x + l->width - d, l->labels[j].x + l->labels[j].width);
      EXPECT_LE(box.x + box.width + Tools_Gap + Tools_Text_Width(l->font, l->List[j]), end) << l->List[j];
      ++items;
    }
  Y_release();
  // At least ten choices across the four lists show that the lists were actually filled.
  EXPECT_GE(items, 10);
}

TEST_F(Raw, PreviewBitmapsAndTheComputedSizeLine) {
  // Grey: the grid's minimum black, its maximum white; colour: blue, green, red bytes.
  static int32_t grid[RAW_GRID][RAW_GRID];
  for (int i = 0; i < RAW_GRID; ++i)
    for (int j = 0; j < RAW_GRID; ++j) grid[i][j] = -100 + i * 10 + j;
  ASSERT_EQ(Raw_Preview_Grey(tools, 3, -100, -100 + 99 * 11, grid), 1);
  ASSERT_NE(Raw_Preview_Bits[3], nullptr);
  EXPECT_EQ(Raw_Preview_Bits[3][0], 0);
  EXPECT_EQ(Raw_Preview_Bits[3][RAW_GRID * RAW_GRID - 1], 255);
  EXPECT_EQ(Raw_Preview_Info[3]->bmiHeader.biBitCount, 8);
  // The grey preview is an 8-bit palette bitmap whose entry n is the grey n, for example entry 200
  // has green 200.
  EXPECT_EQ(Raw_Preview_Info[3]->bmiColors[200].rgbGreen, 200);
  // Cell (0, 1) is pixel 1 of row 0, so it lands at bytes 3 to 5 of the 24-bit bits, blue first:
  // 03, 02, 01.
  grid[0][1] = 0x010203;
  ASSERT_EQ(Raw_Preview_Color(tools, 3, RAW_RGB, grid), 1);
  EXPECT_EQ(Raw_Preview_Info[3]->bmiHeader.biBitCount, 24);
  EXPECT_EQ(Raw_Preview_Bits[3][3], 0x03);
  EXPECT_EQ(Raw_Preview_Bits[3][4], 0x02);
  EXPECT_EQ(Raw_Preview_Bits[3][5], 0x01);
  Raw_Preview_Free(3);

  // The computed size in red when the file is smaller than it.
  auto red_pixels = [&](int64_t file_size) {
    HWND w = viewer_test::Open_Window(300, 100, "size");
    const int32_t desc[5] = {0, 20, 0, 10, 10};
    Raw_Draw_Size(w, POINT{10, 60}, desc, RAW_8_BITS, file_size);
    int red = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x) {
        const uint32_t p = viewer_test::Pixel(w, x, y);  // red ink, anti-aliased edges included
        // Counts pixels that are strongly red, with green and blue low, so anti-aliased red edges
        // still count.
        red += (p >> 16) >= 200 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
      }
    DestroyWindow(w);
    return red;
  };
  EXPECT_GT(red_pixels(1000), 10);
  EXPECT_EQ(red_pixels(2000), 0);
}

// A file whose first rows are dark: the preview shows them at the top, as
// the image that OK adds holds them in its first rows (which the image window
// draws at the top); the preview fills its rectangle and nothing around it.
TEST_F(Raw, PreviewShowsTheFirstImageRowOnTopAsTheBuiltImageHoldsIt) {
  // A 20 x 20 8-bit image with rows 0 to 4 at 0 and the rest at 200. Those are lo and hi, so the
  // preview maps them to black and white.
  std::vector<uint8_t> bytes(20 * 20, 200);
  std::fill(bytes.begin(), bytes.begin() + 20 * 5, 0);
  const std::string path = temp.Add("dark_top.raw", Bytes(bytes));
  const int32_t desc[5] = {0, 1, 0, 20, 20};
  int32_t lo = 0, hi = 0;
  int32_t(*grid)[RAW_GRID] = Raw_Read_Preview(tools, 0, desc, RAW_8_BITS, 0, 0, 0, 400, path.c_str(), &lo, &hi);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(Raw_Preview_Grey(tools, 2, lo, hi, grid), 1);
  HWND w = viewer_test::Open_Window(120, 120, "preview");
  Pump();  // the button face all over
  const RECT rect{10, 10, 110, 110};  // device rows 10..109
  // A 100-pixel rectangle shows each of the 20 rows 5 pixels high. Rows 0 to 4 fill device rows 10
  // to 34, so y = 30 is black and y = 40 is white.
  ASSERT_EQ(Raw_Draw_Preview(w, &rect, 2), 1);
  EXPECT_EQ(viewer_test::Pixel(w, 60, 10), viewer_test::Rgb(0, 0, 0));
  EXPECT_EQ(viewer_test::Pixel(w, 60, 30), viewer_test::Rgb(0, 0, 0));
  EXPECT_EQ(viewer_test::Pixel(w, 60, 40), viewer_test::Rgb(255, 255, 255));
  EXPECT_EQ(viewer_test::Pixel(w, 60, 109), viewer_test::Rgb(255, 255, 255));
  const uint32_t face = viewer_test::Pixel(w, 5, 5);
  ASSERT_NE(face, viewer_test::Rgb(0, 0, 0));
  // The rows just outside the rectangle keep the face colour, so the preview draws only inside it.
  EXPECT_EQ(viewer_test::Pixel(w, 60, 9), face);
  EXPECT_EQ(viewer_test::Pixel(w, 60, 110), face);
  DestroyWindow(w);
  Raw_Preview_Free(2);

  // Image_Get_Pixel takes x and then y. Row y = 0 of the built image holds the first file bytes
  // (0) and row 19 holds the last (200).
  ASSERT_EQ(Raw_Build_Images(desc, 400, path.c_str(), RAW_8_BITS, 0, 0, 0), 1);
  ASSERT_NE(Image_List[0], nullptr);
  EXPECT_EQ(Image_Get_Pixel(nullptr, Image_List[0], 10, 0, 0, 0), 0);
  EXPECT_EQ(Image_Get_Pixel(nullptr, Image_List[0], 10, 19, 0, 0), 200);
}

// On a palette display a preview becomes a device bitmap drawn through the
// one raw palette: the grey ramp for grey previews, the popularity palette for
// colour ones.
TEST_F(Raw, PalettePreviewsBecomeDeviceBitmaps) {
  // The display caps are forced to palette mode for this test and restored at its end, so later
  // tests see the saved value again.
  const int saved_caps = Display_Caps;
  Display_Caps_Forced = RC_PALETTE;
  Display_Caps |= RC_PALETTE;
  static int32_t grid[RAW_GRID][RAW_GRID];
  for (int i = 0; i < RAW_GRID; ++i)
    for (int j = 0; j < RAW_GRID; ++j) grid[i][j] = i < 50 ? 0 : 1000;
  ASSERT_EQ(Raw_Preview_Grey(tools, 4, 0, 1000, grid), 1);
  ASSERT_NE(Raw_Preview_Bitmap[4], nullptr);
  EXPECT_EQ(Raw_Preview_Bits[4], nullptr);  // only the device bitmap stays
  EXPECT_EQ(Raw_Preview_Info[4], nullptr);
  ASSERT_NE(Raw_Palette, nullptr);
  PALETTEENTRY e[1];
  ASSERT_EQ(GetPaletteEntries(Raw_Palette, 200, 1, e), 1u);
  EXPECT_EQ((std::vector<int>{e[0].peRed, e[0].peGreen, e[0].peBlue}), (std::vector<int>{200, 200, 200}));

  // Drawn 100 x 100 at the window's bottom left: the first grid rows (black)
  // at the top, the others (white) below them.
  HWND w = viewer_test::Open_Window(120, 120, "preview");
  // The rectangle's y is measured from the client bottom, as in Click. In the 120-pixel window,
  // 0..100 covers device rows 20 to 119, so rows 20 to 69 are black and y = 19 is outside.
  const RECT rect{0, 0, 100, 100};
  ASSERT_EQ(Raw_Draw_Preview(w, &rect, 4), 1);
  EXPECT_EQ(viewer_test::Pixel(w, 50, 21), viewer_test::Rgb(0, 0, 0));
  EXPECT_EQ(viewer_test::Pixel(w, 50, 119), viewer_test::Rgb(255, 255, 255));
  EXPECT_EQ(viewer_test::Pixel(w, 50, 19), viewer_test::Pixel(w, 110, 19));  // nothing above the rectangle

  // Colour: mostly red, a few blue pixels; the fixed entries stay.
  for (int i = 0; i < RAW_GRID; ++i)
    for (int j = 0; j < RAW_GRID; ++j) grid[i][j] = j < 90 ? 0xFF0000 : 0x0000FF;
  ASSERT_EQ(Raw_Preview_Color(tools, 4, RAW_RGB, grid), 1);
  ASSERT_NE(Raw_Preview_Bitmap[4], nullptr);
  PALETTEENTRY table[256];
  ASSERT_EQ(GetPaletteEntries(Raw_Palette, 0, 256, table), 256u);
  EXPECT_EQ((std::vector<int>{table[16].peRed, table[16].peGreen, table[16].peBlue}), (std::vector<int>{248, 0, 0}));
  EXPECT_EQ((std::vector<int>{table[17].peRed, table[17].peGreen, table[17].peBlue}), (std::vector<int>{0, 0, 248}));
  EXPECT_EQ((std::vector<int>{table[13].peRed, table[13].peGreen, table[13].peBlue}), (std::vector<int>{255, 255, 0}));
  ASSERT_EQ(Raw_Draw_Preview(w, &rect, 4), 1);
  // Red through the palette: its nearest entry (the fixed red or the popular one).
  const uint32_t red = viewer_test::Pixel(w, 10, 60);
  // Whichever entry red maps to, green and blue must be zero and red at least 248.
  EXPECT_EQ(red & 0xFFFF, 0u);
  EXPECT_GE(red >> 16, 248u);
  DestroyWindow(w);
  Raw_Preview_Free(4);
  // Raw_Preview_Free also drops the device bitmap of slot 4.
  EXPECT_EQ(Raw_Preview_Bitmap[4], nullptr);
  Display_Caps_Forced = 0;
  Display_Caps = saved_caps;
}

TEST_F(Raw, BuiltRecordsCarryThePixelTypeOfTheirDescription) {
  struct Row {
    int type, order, sign, word;
    uint8_t pix_type, planes, bits, config;
  };
  // Each row gives a raw type and its choices, then the expected pixel type, planes, bits and
  // config. The high bit is bits - 1, for example 7 for 8-bit and 31 for the floats. The float
  // word choices map to configs 1, 2 and 3.
  const Row rows[] = {
      {RAW_8_BITS, 0, 0, 0, PIX_UINT8, 1, 8, 0},          {RAW_8_BITS, 0, 1, 0, PIX_INT8, 1, 8, 0},
      {RAW_16_BITS, 1, 0, 0, PIX_UINT16, 1, 16, 0},       {RAW_16_BITS, 0, 1, 0, PIX_INT16, 1, 16, 0},
      {RAW_32_BITS, 0, 0, 0, PIX_UINT32, 1, 32, 0},       {RAW_32_BITS, 0, 1, 0, PIX_INT32, 1, 32, 0},
      {RAW_RGB, 0, 0, 0, PIX_RGB8, 3, 8, 0},              {RAW_RGBA, 0, 0, 0, PIX_RGBA8, 4, 8, 0},
      {RAW_FLOAT_IEEE, 0, 0, 1, PIX_FLOAT_IEEE, 1, 32, 1}, {RAW_FLOAT_DG, 0, 0, 0, PIX_FLOAT_DG, 1, 32, 2},
      {RAW_FLOAT_VAX, 0, 0, 0, PIX_FLOAT_VAX, 1, 32, 3},
  };
  // 64 bytes is more than one 2 x 2 image of any type needs.
  const std::string path = temp.Add("bytes.bin", std::string(64, '\x01'));
  for (const Row& r : rows) {
    // Resetting the last index makes every row build into slot 0.
    Image_Last = -1;
    ASSERT_EQ(Build(path, 64, {0, 1, 0, 2, 2}, r.type, r.order, r.sign, r.word), 1) << int(r.pix_type);
    Image_Header* ima = Image_List[0];
    ASSERT_NE(ima, nullptr);
    EXPECT_EQ(ima->g2.pix_type, r.pix_type);
    EXPECT_EQ(ima->g2.pix_plane, r.planes) << int(r.pix_type);
    EXPECT_EQ(ima->g2.pix_high_bit, r.bits - 1) << int(r.pix_type);
    // pix_config is checked only for the float types. This relies on the floats following
    // RAW_FLOAT_IEEE in the type numbering.
    if (r.type >= RAW_FLOAT_IEEE) {
      EXPECT_EQ(ima->g2.pix_config, r.config);
    }
    EXPECT_EQ(ima->x, 2);
    EXPECT_EQ(ima->format, 1);
    EXPECT_STREQ(ima->input, path.c_str());
    EXPECT_EQ(Image_Last, 0);
  }
}

TEST_F(Raw, ImagesFollowTheirHeadsAndShareOneRange) {
  // File header 3, then two 2 x 2 16-bit images each after a 4-byte head.
  std::vector<uint8_t> v(3, 0xEE);
  const int values[2][4] = {{10, 20, 30, 40}, {-5, 0, 0, 90}};
  for (const auto& image : values) {
    v.insert(v.end(), 4, 0xEE);
    for (int s : image) {
      v.push_back(static_cast<uint8_t>(s));
      v.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  const std::string path = temp.Add("heads.bin", Bytes(v));
  const int16_t series_before = static_cast<int16_t>(Raw_Series);
  // The trailing 0 and 1 are order and sign, so bytes FB FF read back as -5.
  ASSERT_EQ(Build(path, static_cast<int64_t>(v.size()), {3, 2, 4, 2, 2}, RAW_16_BITS, 0, 1), 2);
  EXPECT_EQ(Image_Last, 1);
  for (int i = 0; i < 2; ++i) {
    Image_Header* ima = Image_List[i];
    ASSERT_NE(ima, nullptr);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(Image_Get_Pixel(nullptr, ima, static_cast<int16_t>(k % 2), static_cast<int16_t>(k / 2), 0, 0),
                values[i][k])
          << i << "," << k;
    EXPECT_EQ(ima->ima_offset, 3 + 4 + i * (8 + 4));
    EXPECT_EQ(ima->g1.split_index, i);
    EXPECT_EQ(ima->g1.series_num, static_cast<uint32_t>(series_before));
    // Both images carry the minimum and maximum of the whole series, -5 and 90, not their own.
    EXPECT_EQ(ima->g2.series_min, -5);
    EXPECT_EQ(ima->g2.series_max, 90);
  }
  // Each build uses the current series number for all of its images and then advances it by one,
  // wrapping as a 16-bit value.
  EXPECT_EQ(Raw_Series, static_cast<uint16_t>(series_before + 1));
  MSG msg{};
  EXPECT_TRUE(PeekMessageA(&msg, tools, WM_IMAGES_LOADED, WM_IMAGES_LOADED, PM_REMOVE));
}

TEST_F(Raw, ColourImagesByLayoutAndOrder) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;  // two pixels
    int type, order, planes;
    uint32_t first, second;      // red | green << 8 | blue << 16 (| alpha << 24)
  };
  // Image_Get_Pixel packs red | green << 8 | blue << 16, with alpha 0xFF for RGB. The planar row
  // stores the red, green and blue planes of a 2 x 1 image one after another, and order 1 reads
  // bgr. The last Build argument is the sign field, used here as the plane choice.
  const Row rows[] = {
      {"rgb", {1, 2, 3, 4, 5, 6}, RAW_RGB, 0, 0, 0xFF030201u, 0xFF060504u},
      {"rgb planar", {1, 4, 2, 5, 3, 6}, RAW_RGB, 0, 1, 0xFF030201u, 0xFF060504u},
      {"bgr", {3, 2, 1, 6, 5, 4}, RAW_RGB, 1, 0, 0xFF030201u, 0xFF060504u},
      {"rgba", {1, 2, 3, 9, 4, 5, 6, 8}, RAW_RGBA, 0, 0, 0x09030201u, 0x08060504u},
  };
  for (const Row& r : rows) {
    const std::string path = temp.Add("colour.bin", Bytes(r.bytes));
    Image_Last = -1;
    ASSERT_EQ(Build(path, static_cast<int64_t>(r.bytes.size()), {0, 1, 0, 2, 1}, r.type, r.order, r.planes), 1)
        << r.name;
    EXPECT_EQ(static_cast<uint32_t>(Image_Get_Pixel(nullptr, Image_List[0], 0, 0, 0, 0)), r.first) << r.name;
    EXPECT_EQ(static_cast<uint32_t>(Image_Get_Pixel(nullptr, Image_List[0], 1, 0, 0, 0)), r.second) << r.name;
  }
}

TEST_F(Raw, FillValueFromAgreeingCorners) {
  struct Row {
    int16_t corner;
    int16_t other_corner;  // of the second image
    int32_t fill;
  };
  // Each image is 3 x 3, with every pixel but the centre at the row's value and the centre at 500.
  // Agreeing -2000 becomes the fill. Agreeing -1000, and values that differ between the images,
  // both give -65000.
  const Row rows[] = {{-2000, -2000, -2000}, {-1000, -1000, -65000}, {-2000, -3000, -65000}};
  for (const Row& r : rows) {
    std::vector<uint8_t> v;
    for (int image = 0; image < 2; ++image)
      for (int k = 0; k < 9; ++k) {
        const int16_t s = k == 4 ? 500 : (image == 0 ? r.corner : r.other_corner);
        v.push_back(static_cast<uint8_t>(s));
        v.push_back(static_cast<uint8_t>(s >> 8));
      }
    const std::string path = temp.Add("ct.bin", Bytes(v));
    Image_Last = -1;
    // 36 bytes hold two 3 x 3 images of 16-bit signed samples, and both must get the same fill
    // value.
    ASSERT_EQ(Build(path, 36, {0, 2, 0, 3, 3}, RAW_16_BITS, 0, 1), 2);
    EXPECT_EQ(Image_List[0]->g2.pix_fill, r.fill) << r.corner;
    EXPECT_EQ(Image_List[1]->g2.pix_fill, r.fill) << r.corner;
  }
}

TEST_F(Raw, FloatImagesReadBackAsTheirValues) {
  std::vector<uint8_t> v;
  const float values[4] = {100.0f, 150.0f, 175.5f, 200.0f};
  for (float f : values) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    v.insert(v.end(), b, b + 4);
  }
  const std::string path = temp.Add("f.bin", Bytes(v));
  // A float preview first, as the window makes one before OK.
  const int32_t desc[5] = {0, 1, 0, 2, 2};
  int32_t lo = 0, hi = 0;
  ASSERT_NE(Raw_Read_Preview(tools, 0, desc, RAW_FLOAT_IEEE, 0, 0, 0, 16, path.c_str(), &lo, &hi), nullptr);
  ASSERT_EQ(Build(path, 16, {0, 1, 0, 2, 2}, RAW_FLOAT_IEEE), 1);
  Image_Header* ima = Image_List[0];
  for (int k = 0; k < 4; ++k) {
    // Raw pixels of a float image become real values through the image's type, offset and scale,
    // within 0.01.
    const int32_t raw = Image_Get_Pixel(nullptr, ima, static_cast<int16_t>(k % 2), static_cast<int16_t>(k / 2), 0, 0);
    EXPECT_NEAR(Image_Pixel_Real_Value(raw, ima->g2.pix_type, ima->g2.pix_offset, ima->g2.pix_scale), values[k], 0.01)
        << k;
  }
}

// Every message, kind and text, since the last clear.
std::vector<std::pair<uint32_t, std::string>> Kinds_And_Texts() {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto& m : Seen_Messages()) out.emplace_back(m.kind, m.text);
  return out;
}

TEST_F(Raw, ShortFileKeepsOnlyTheImagesRead) {
  // Three 2 x 2 8-bit images described, two and a half in the file: the
  // short read goes to the trace, the message area hears what was read.
  const std::string path = temp.Add("short.bin", std::string(10, '\x07'));
  // With Trace_Mode set, the per-image trace lines are part of the expected sequence.
  Trace_Mode = 1;
  EXPECT_EQ(Build(path, 10, {0, 3, 0, 2, 2}, RAW_8_BITS), 2);
  EXPECT_NE(Image_List[1], nullptr);
  EXPECT_EQ(Image_List[2], nullptr);
  EXPECT_EQ(Image_Last, 1);
  const std::string unread = "\xF1\x04" "ERROR:\x02 Only 2 of 3 raw images could be read from (\x01" + path + "\x02)";
  std::vector<std::pair<uint32_t, std::string>> said;
  for (const auto& m : Kinds_And_Texts())
    if (m.first == KIND_ERRLOG || m.first == KIND_WARNING || m.first == KIND_TRACE1) said.push_back(m);
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {KIND_TRACE1, "ima[0]: 2x2 x 1x1 (2) sign:0"},
      {KIND_TRACE1, "ima[1]: 2x2 x 1x1 (2) sign:0"},
      {KIND_TRACE1, "ima[2]: 2x2 x 1x1 (2) sign:0"},
      {KIND_ERRLOG, "file:scan_proc_raw line:827"},
      {KIND_TRACE1, "EOF while reading (2 /vs/ 4) file: (" + path + ")"},
      {KIND_WARNING, unread},
  };
  EXPECT_EQ(said, expected);

  // Nothing readable: nothing built, nothing posted.
  Pump();
  Seen_Messages().clear();
  // A 20-byte file head already passes the end of a 10-byte file. Nothing is built, Image_Last
  // stays at 1, and exactly one warning is recorded.
  EXPECT_EQ(Build(path, 10, {20, 1, 0, 2, 2}, RAW_8_BITS), 0);
  EXPECT_EQ(Image_Last, 1);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 1);

  // A file gone before OK: the open failure at its line, the system's text
  // and what was read in the message area.
  Seen_Messages().clear();
  const std::string gone = temp / "gone.bin";
  // A missing file builds nothing and reports four messages in a fixed order, with the system text
  // for ENOENT third.
  EXPECT_EQ(Build(gone, 10, {0, 1, 0, 2, 2}, RAW_8_BITS), 0);
  const std::vector<std::pair<uint32_t, std::string>> open_failure = {
      {KIND_ERRLOG, "file:scan_proc_raw line:794"},
      {KIND_TRACE1, "Unable to open file: (" + gone + ")"},
      {KIND_WARNING, Error_Text_Errno(ENOENT)},
      {KIND_WARNING, "\xF1\x04" "ERROR:\x02 Only 0 of 1 raw images could be read from (\x01" + gone + "\x02)"},
  };
  EXPECT_EQ(Kinds_And_Texts(), open_failure);
}

// Failures of the window and its preview name the unit and a fixed line.
TEST_F(Raw, WindowAndPreviewFailuresNameTheirFixedLines) {
  const std::string gone = temp / "gone.bin";
  // A missing file returns -1 from the window opener, and no window is made.
  EXPECT_EQ(Raw_Window_Open(tools, nullptr, gone.c_str()), -1);  // the window is not made
  const std::vector<std::pair<uint32_t, std::string>> window = {
      {KIND_ERRLOG, "File:scan_proc_raw line:220"},
      {KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to open file (\x01" + gone + "\x02)"},
      {KIND_WARNING, Error_Text_Errno(ENOENT)},
  };
  std::vector<std::pair<uint32_t, std::string>> said;
  for (const auto& m : Kinds_And_Texts())
    if (m.first == KIND_ERRLOG || m.first == KIND_WARNING) said.push_back(m);
  EXPECT_EQ(said, window);

  const int32_t desc[5] = {0, 1, 0, 4, 4};
  int32_t lo = 0, hi = 0;
  Seen_Messages().clear();
  // The preview's own open failure uses its own fixed line and wording, separate from the build's.
  EXPECT_EQ(Raw_Read_Preview(tools, 0, desc, RAW_8_BITS, 0, 0, 0, 16, gone.c_str(), &lo, &hi), nullptr);
  const std::vector<std::pair<uint32_t, std::string>> preview_open = {
      {KIND_ERRLOG, "file:scan_proc_raw line:1458"},
      {KIND_WARNING, "\xF1\x04" "Error:\x02 Unable to open file: (\x01" + gone + "\x02)"},
      {KIND_WARNING, Error_Text_Errno(ENOENT)},
  };
  EXPECT_EQ(Kinds_And_Texts(), preview_open);

  // A file shorter than the size it was measured at: the row read runs out.
  const std::string cut = temp.Add("cut.bin", std::string(6, '\x01'));
  Seen_Messages().clear();
  // The size given is 16, the file holds 6 bytes, and rows are 4 bytes wide. The second row gets
  // only 2 of its 4 bytes.
  EXPECT_EQ(Raw_Read_Preview(tools, 0, desc, RAW_8_BITS, 0, 0, 0, 16, cut.c_str(), &lo, &hi), nullptr);
  // Guards the two indexed reads below. Only the first two messages are checked.
  ASSERT_GE(Seen_Messages().size(), 2u);
  EXPECT_EQ(Kinds_And_Texts()[0], std::make_pair(uint32_t{KIND_ERRLOG}, std::string("file:scan_proc_raw line:1564")));
  EXPECT_EQ(Kinds_And_Texts()[1],
            std::make_pair(uint32_t{KIND_WARNING},
                           "\xF1\x04" "Error:\x02 EOF while reading (\x01" "2\x02 /vs/ \x01" "4\x02) file: (\x01" + cut +
                               "\x02)"));
}

TEST_F(Raw, TheListLimitRefusesOK) {
  const std::string path = temp.Add("many.bin", std::string(100, '\x01'));
  // With Image_Last at 7990, 20 more images would pass the list's end, so the build returns -1,
  // stores nothing and warns once. Nine more end exactly at index 7999.
  Image_Last = 7990;
  EXPECT_EQ(Build(path, 100, {0, 20, 0, 1, 1}, RAW_8_BITS), -1);
  EXPECT_EQ(Image_List[7991], nullptr);
  EXPECT_EQ(Image_Last, 7990);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 1);
  EXPECT_EQ(Build(path, 100, {0, 9, 0, 1, 1}, RAW_8_BITS), 9);
  EXPECT_EQ(Image_Last, 7999);
  // A typed count far past the list's slots is refused the same way.
  EXPECT_EQ(Build(path, 100, {0, 2000000000, 0, 1, 1}, RAW_8_BITS), -1);
}

// The window: typed values, the preview, the suggestions and OK.
class Raw_Window_Test : public Raw {
 protected:
  // Returns the first open raw window. TearDown closes every window, so it is the one just opened.
  HWND Open(const std::string& path) {
    EXPECT_EQ(Raw_Window_Open(nullptr, nullptr, path.c_str()), 1);
    Pump();
    for (HWND w : Raw_Window)
      if (w) return w;
    return nullptr;
  }
  static void Type(HWND edit, const std::vector<platform::Key>& keys) {
    SetFocus(edit);
    // Selecting all the text first makes the typed keys replace the edit's contents.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    for (platform::Key k : keys) platform::Headless_Tap(k);
    Pump();
  }
  // A left click at a widget's centre.
  static void Click(HWND window, const Tools& t) {
    RECT client{};
    GetClientRect(window, &client);
    // Widget y counts up from the client bottom, so the centre is flipped against client.bottom
    // before conversion to screen coordinates.
    POINT p{t.x + t.width / 2, client.bottom - (t.y + t.height / 2)};
    ClientToScreen(window, &p);
    platform::Headless_Pointer_Move(p.x, p.y);
    platform::Headless_Button(1, true);
    platform::Headless_Button(1, false);
    Pump();
  }
};

TEST_F(Raw_Window_Test, TypedValuesPreviewAndOK) {
  using K = platform::Key;
  const std::string ramp = temp.Add("ramp.raw", Ramp16(512, 512));
  HWND window = Open(ramp);
  ASSERT_NE(window, nullptr);
  const int slot = Raw_Slot_Of(window);
  ASSERT_GE(slot, 0);
  char title[512];
  GetWindowTextA(window, title, sizeof title);
  EXPECT_EQ(std::string(title), "Raw Image Info " + ramp);
  RECT outer{};
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, 650);
  EXPECT_EQ(outer.bottom - outer.top, 542);
  EXPECT_EQ(Raw_File_Size[slot], 524288);
  Raw_Widgets& w = Raw_Widget[slot];
  // Nonzero flags mean OK is unavailable. They clear only after a preview succeeds.
  EXPECT_NE(w.Button_Raw_OK.flags, 0u);  // off until a preview succeeds
  EXPECT_STREQ(w.suggestion_list.name, "    File_Head Images Image_Head  Width   Height");
  EXPECT_STREQ(w.Button_Raw_OK.name, "OK");
  EXPECT_STREQ(w.Button_Raw_Cancel.name, "Cancel");
  EXPECT_STREQ(w.preview.name, "Image Preview");
  EXPECT_STREQ(w.type_list.List[5], "Float IEEE");

  // "16 Bits" from the type list, then the width typed (letters refused).
  Click(window, w.type_list.labels[RAW_16_BITS]);
  EXPECT_EQ(Raw_Choice[slot][RAW_CHOICE_TYPE], RAW_16_BITS);
  Type(Raw_Edit[slot][RAW_WIDTH], {K::Digit5, K::A, K::Digit1, K::Digit2});
  char text[32];
  GetWindowTextA(Raw_Edit[slot][RAW_WIDTH], text, sizeof text);
  EXPECT_STREQ(text, "512");
  EXPECT_EQ(Raw_Desc[slot][RAW_WIDTH], 512);
  // The completed row: height 512, one image.
  EXPECT_EQ(Raw_Suggestion_Table[slot][0][RAW_HEIGHT], 512);
  EXPECT_EQ(w.Button_Raw_OK.flags, TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINE);

  // The completed row chosen: its values fill the edits, the preview works and OK is on.
  Click(window, w.suggestion_list.labels[0]);
  GetWindowTextA(Raw_Edit[slot][RAW_HEIGHT], text, sizeof text);
  EXPECT_STREQ(text, "512");
  EXPECT_EQ(Raw_Desc[slot][RAW_IMAGES], 1);
  EXPECT_EQ(w.Button_Raw_OK.flags, 0u);
  // The read-out of the chosen row's preview runs from 0 to 506 + 506 = 1012.
  EXPECT_STREQ(Raw_Readout[slot], " min: 0   max: 1012");

  Click(window, w.Button_Raw_OK);
  // OK builds the image and closes the window, so its slot no longer resolves.
  EXPECT_EQ(Raw_Slot_Of(window), -1);
  ASSERT_NE(Image_List[0], nullptr);
  EXPECT_EQ(Image_List[0]->x, 512);
  EXPECT_EQ(Image_List[0]->g2.pix_type, PIX_UINT16);
  EXPECT_EQ(Image_Last, 0);
}

TEST_F(Raw_Window_Test, AShortFileDisablesOKAndEscapeCloses) {
  using K = platform::Key;
  const std::string cut = temp.Add("cut.raw", Ramp16(512, 512).substr(0, 524287));
  HWND window = Open(cut);
  ASSERT_NE(window, nullptr);
  const int slot = Raw_Slot_Of(window);
  Raw_Widgets& w = Raw_Widget[slot];
  Click(window, w.type_list.labels[RAW_16_BITS]);
  Type(Raw_Edit[slot][RAW_WIDTH], {K::Digit5, K::Digit1, K::Digit2});
  // 512 x 51 fits the file and is previewed; 512 x 512 does not.
  Type(Raw_Edit[slot][RAW_HEIGHT], {K::Digit5, K::Digit1});
  EXPECT_EQ(w.Button_Raw_OK.flags, 0u);
  const std::string readout = Raw_Readout[slot];
  EXPECT_EQ(readout, " min: 0   max: 552");  // rows 0..46, columns 0..506
  // Focus stays in the height edit, so this key makes the height 512. That needs 524288 bytes, one
  // more than the file holds.
  platform::Headless_Tap(K::Digit2);
  Pump();
  EXPECT_EQ(Raw_Desc[slot][RAW_HEIGHT], 512);
  EXPECT_NE(w.Button_Raw_OK.flags, 0u);
  // The failed preview disables OK but keeps the read-out of the last preview that worked.
  EXPECT_EQ(Raw_Readout[slot], readout);
  SetFocus(window);
  platform::Headless_Tap(K::Escape);
  Pump();
  EXPECT_EQ(Raw_Slot_Of(window), -1);
}

TEST_F(Raw_Window_Test, ListsFollowThePixelType) {
  const std::string path = temp.Add("any.raw", std::string(400, '\x02'));
  HWND window = Open(path);
  ASSERT_NE(window, nullptr);
  Raw_Widgets& w = Raw_Widget[Raw_Slot_Of(window)];
  // The default type is 8 bits, which shows the sign list and hides the order list.
  EXPECT_TRUE(w.order_list.flags & TOOLS_HIDDEN);  // "8 Bits"
  EXPECT_FALSE(w.sign_list.flags & TOOLS_HIDDEN);
  // A DG float hides sign and order and shows the word list instead.
  Click(window, w.type_list.labels[RAW_FLOAT_DG]);
  EXPECT_TRUE(w.sign_list.flags & TOOLS_HIDDEN);
  EXPECT_TRUE(w.order_list.flags & TOOLS_HIDDEN);
  EXPECT_FALSE(w.word_list.flags & TOOLS_HIDDEN);
  Click(window, w.type_list.labels[RAW_RGBA]);
  EXPECT_FALSE(w.order_list.flags & TOOLS_HIDDEN);
  EXPECT_TRUE(w.word_list.flags & TOOLS_HIDDEN);
  // For RGBA the sign list offers plane layouts, matching its use as the plane choice in the
  // colour tests.
  EXPECT_STREQ(w.sign_list.List[1], "4 plane (r..g..b.)");
}

TEST_F(Raw_Window_Test, TwentyWindowsAtMostAndUnrecognisedFilesOpenOne) {
  const std::string path = temp.Add("unknown.bin", std::string(300, '\x03') + "\nx");
  std::vector<char*> names = {const_cast<char*>(path.c_str()), nullptr};
  // A file that no reader recognises returns -1 and opens one raw window for it.
  EXPECT_EQ(Image_Read_List(tools, nullptr, -1, Image_List, names.data()), -1);
  Pump();
  int open = 0;
  for (HWND w : Raw_Window) open += w != nullptr;
  EXPECT_EQ(open, 1);
  // Opens raw windows until every one of the RAW_WINDOW_MAX slots is taken.
  for (int i = 1; i < RAW_WINDOW_MAX; ++i) EXPECT_EQ(Raw_Window_Open(nullptr, nullptr, path.c_str()), 1);
  Seen_Messages().clear();
  // With every slot taken, another open returns 0 and records exactly one warning.
  EXPECT_EQ(Raw_Window_Open(tools, nullptr, path.c_str()), 0);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 1);
}

}  // namespace
