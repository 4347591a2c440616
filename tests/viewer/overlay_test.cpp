// The image overlay: font size, the four groups, study texts, orientation
// words and the per-modality technical lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "fixtures/screen_capture.h"
#include "util/person_name.h"
#include "viewer/overlay.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::Open_Window;
using viewer_test::Record_Deleter;
using Owned_Record = std::unique_ptr<Image_Header, Record_Deleter>;

// The tests sort overlay items by colour: yellow for the study line, green for the patient lines,
// cyan for the technical lines and this pink for the orientation words and letters.
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);
constexpr COLORREF kOrientation = RGB(255, 155, 155);

// Each test works on an 8 by 8 one-byte record owned through Record_Deleter. The client rectangle
// is kept apart from the window, so a test can change it to lay out for another size.
class Overlay : public ::testing::Test {
 protected:
  HWND window = nullptr;
  HDC dc = nullptr;
  RECT client{0, 0, 600, 400};
  Owned_Record ima{viewer_test::New_Record(8, 8, PIX_UINT8, 1)};
  void SetUp() override {
    window = Open_Window(600, 400);
    dc = GetDC(window);
  }
  void TearDown() override {
    ReleaseDC(window, dc);
    DestroyWindow(window);
  }
  // The four switches turn on, in order, the file name line, the general group, the patient group
  // and the technical group; the tests below use each one on its own.
  std::vector<Overlay_Item> Lay(uint8_t f, uint8_t g, uint8_t p, uint8_t t) {
    return Overlay_Layout(dc, &client, ima.get(), f, g, p, t, nullptr);
  }
  // Keeps the texts of one colour in layout order, which is the order the expected vectors are
  // written in.
  static std::vector<std::string> Texts(const std::vector<Overlay_Item>& items, COLORREF colour) {
    std::vector<std::string> out;
    for (const Overlay_Item& i : items)
      if (i.colour == colour) out.push_back(i.text);
    return out;
  }
  // Returns the first item whose text matches exactly, or nullptr. The pointer points into the
  // vector and is valid only while that vector lives.
  static const Overlay_Item* Find(const std::vector<Overlay_Item>& items, const std::string& text) {
    for (const Overlay_Item& i : items)
      if (i.text == text) return &i;
    return nullptr;
  }
  // The letters of the left (or right) orientation column, top to bottom.
  std::string Side_Word(const std::vector<Overlay_Item>& items, bool right) const {
    std::string word;
    for (const Overlay_Item& i : items)
      if (i.colour == kOrientation && i.text.size() == 1 && (i.x > 300) == right) word += i.text;
    return word;
  }
};

// The client's smaller side here is 400, which gives size 80 and height -11. The font handle is
// kept while the size stays the same, and with every group off the layout returns no items at all.
TEST_F(Overlay, FontSizeFollowsTheSmallerClientSide) {
  Lay(1, 0, 0, 0);
  EXPECT_FLOAT_EQ(Overlay_Font.size, 80);
  EXPECT_EQ(Overlay_Font.height, -11);
  HFONT made = Overlay_Font.font;
  Lay(1, 0, 0, 0);
  EXPECT_EQ(Overlay_Font.font, made);  // kept while the size stays
  client = RECT{0, 0, 1000, 900};
  Lay(1, 0, 0, 0);
  EXPECT_EQ(Overlay_Font.height, -24);  // trunc(96 * 180 / 72) = 240
  EXPECT_TRUE(Lay(0, 0, 0, 0).empty());
}

// With only the general group on, the patient name still sits one line down at y = line + 3,
// because the file name row is kept even though there is no input. Once a file input is set, that
// line shows alone in white at (3, 3).
TEST_F(Overlay, FileNameLineMovesTheGeneralGroupDownEvenWhenEmpty) {
  Make_Vald_Name_From_Parts(&ima->g3.patient_name, "Doe", "Ann", nullptr, nullptr, nullptr);
  std::vector<Overlay_Item> items = Lay(1, 1, 0, 0);
  const int line = Overlay_Font.line_height;
  ASSERT_NE(Find(items, "Doe, Ann"), nullptr);
  EXPECT_EQ(Find(items, "Doe, Ann")->y, line + 3);
  EXPECT_EQ(Find(items, "Doe, Ann")->x, 3);

  ima->input_type = INPUT_FILE;
  ima->input = strdup("/data/ct.dcm");
  items = Lay(1, 0, 0, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "/data/ct.dcm");
  EXPECT_EQ(items[0].x, 3);
  EXPECT_EQ(items[0].y, 3);
  EXPECT_EQ(items[0].colour, RGB(255, 255, 255));
}

// The study part shows study_ID when it is set and study_num otherwise, and "Aquis." appears only
// for a nonzero acquisition. With split_index 3, image 3 shows as "3" but image 1 shows as "1.3".
// The line sits on the bottom row, one line height plus 3 above the bottom edge.
TEST_F(Overlay, StudyTextVariants) {
  struct Row {
    const char* study_id;
    uint32_t acquisition;
    uint16_t split;
    uint32_t image;
    const char* text;
  };
  const Row rows[] = {
      {"S12", 4, 0, 7, "Study:S12, Series:3, Aquis.:4 Image:7"},
      {nullptr, 4, 0, 7, "Study:9, Series:3, Aquis.:4 Image:7"},
      {"S12", 0, 0, 7, "Study:S12, Series:3, Image:7"},
      {nullptr, 0, 0, 7, "Study:9, Series:3, Image:7"},
      {nullptr, 0, 3, 3, "Study:9, Series:3, Image:3"},
      {nullptr, 0, 3, 1, "Study:9, Series:3, Image:1.3"},
  };
  for (const Row& r : rows) {
    // The previous row's study ID is freed before it is replaced, so the loop does not leak one
    // string per row.
    std::free(ima->g1.study_ID);
    ima->g1.study_ID = r.study_id ? strdup(r.study_id) : nullptr;
    ima->g1.study_num = 9;
    ima->g1.series_num = 3;
    ima->g1.acquisition_num = r.acquisition;
    ima->g1.split_index = r.split;
    ima->g1.image_num = r.image;
    const std::vector<Overlay_Item> items = Lay(0, 1, 0, 0);
    const Overlay_Item* study = Find(items, r.text);
    ASSERT_NE(study, nullptr) << r.text;
    EXPECT_EQ(study->y, 400 - Overlay_Font.line_height - 3);
    EXPECT_EQ(study->colour, kYellow);
  }
}

// The corpus's DICOM files at 800 x 800 with every group on: the bottom
// line's study text (left) and date (right) do not run into each other, each
// measured with the overlay's own font. (A Philips MR file's "Image:33" ran
// under its date with glyphs wider than the layout was made for.)
TEST_F(Overlay, TheBottomLineKeepsTheStudyTextClearOfTheDate) {
  const std::string corpus = BRANTHOLME_CORPUS_DIR;
  if (!std::filesystem::exists(corpus + "/dicom/CT_small.dcm")) GTEST_SKIP() << "corpus missing: " << corpus;
  // The window is opened again at 800 by 800 so that drawing and capture match the new client;
  // TearDown releases this DC and window.
  DestroyWindow(window);
  window = Open_Window(800, 800);
  dc = GetDC(window);
  client = RECT{0, 0, 800, 800};
  std::vector<std::string> files;
  for (const char* folder : {"/dicom/", "/dicom-vendor/"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus + folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  int lines_checked = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    if (Vald_Image_Format_Get(nullptr, 0, path.c_str()) <= 2) continue;
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    if (!list) continue;
    const std::vector<Overlay_Item> items = Overlay_Layout(dc, &client, list[0], 1, 1, 1, 1, nullptr);
    const int bottom = 800 - Overlay_Font.line_height - 3;
    const Overlay_Item *study = nullptr, *date = nullptr;
    for (const Overlay_Item& i : items)
      if (i.y == bottom) (i.text.starts_with("Study:") ? study : date) = &i;
    if (study && date) {
      // The end of the study text, measured with the overlay's own font, must lie strictly left of
      // where the date starts.
      const int end = study->x + Overlay_Text_Width(dc, Overlay_Font.font, study->text.c_str());
      EXPECT_LT(end, date->x) << "\"" << study->text << "\" runs under \"" << date->text << "\"";
      ++lines_checked;
    }
    // The file that showed the fault, drawn for a person to look at.
    if (path.ends_with("philips_achieva_mr_classic.dcm")) {
      RECT all{0, 0, 800, 800};
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      Overlay_Draw_Window(dc, &client, list[0], 1, 1, 1, 1);
      EXPECT_TRUE(platform::Capture_Window_Png(window, Screenshot_Path("viewer_overlay_800_philips_mr.png").c_str()));
    }
    Vald_Image_Header_Free_List(nullptr, list);
  }
  // More than five files must have had both texts on the bottom line, so a corpus with few usable
  // files cannot let the test pass without checking anything.
  EXPECT_GT(lines_checked, 5);
}

// A negative spacing swaps the two words on each axis, as the first two rows show. The oblique
// horizontal direction (0.7, 0.7, 0) gives no left or right word, and a horizontal direction along
// z gives FEET and HEAD at the sides.
TEST_F(Overlay, OrientationWordsFollowTheDirectionsAndSpacingSigns) {
  ima->flags |= IMA_ORIENTATION_KNOWN;
  struct Row {
    Vect h, v;
    float sx, sy;
    const char *left, *right, *top, *bottom;
  };
  const Row rows[] = {
      {{1, 0, 0}, {0, 1, 0}, 0.5f, 0.5f, "RIGHT", "LEFT", "ANTERIOR", "POSTERIOR"},
      {{1, 0, 0}, {0, 1, 0}, -0.5f, -0.5f, "LEFT", "RIGHT", "POSTERIOR", "ANTERIOR"},
      {{0.7f, 0.7f, 0}, {0, 0, -1}, 1, 1, "", "", "HEAD", "FEET"},
      {{0, -0.9f, 0}, {0, 0, 1}, 1, 1, "POSTERIOR", "ANTERIOR", "FEET", "HEAD"},
      {{0, 0, 1}, {1, 0, 0}, 1, 1, "FEET", "HEAD", "RIGHT", "LEFT"},
  };
  for (const Row& r : rows) {
    ima->g1.orient_h = r.h;
    ima->g1.orient_v = r.v;
    ima->g1.spacing.x = r.sx;
    ima->g1.spacing.y = r.sy;
    const std::vector<Overlay_Item> items = Lay(0, 1, 0, 0);
    EXPECT_EQ(Side_Word(items, false), r.left);
    EXPECT_EQ(Side_Word(items, true), r.right);
    std::vector<std::string> words;
    for (const Overlay_Item& i : items)
      if (i.colour == kOrientation && i.text.size() > 1) words.push_back(i.text);
    // Words longer than one letter are the top and bottom words, and the top word is expected
    // before the bottom one.
    EXPECT_EQ(words, (std::vector<std::string>{r.top, r.bottom})) << r.top;
  }
  // Letters stand one line apart, centred on the window's middle height.
  const std::vector<Overlay_Item> items = Lay(0, 1, 0, 0);
  const int line = Overlay_Font.line_height;
  std::vector<int> ys;
  for (const Overlay_Item& i : items)
    if (i.colour == kOrientation && i.text.size() == 1 && i.x < 300) ys.push_back(i.y);
  ASSERT_EQ(ys.size(), 4u);  // FEET
  EXPECT_EQ(ys[0], 200 - ((4 * line) >> 1));
  EXPECT_EQ(ys[3], ys[0] + 3 * line);
}

// The patient group alone starts at (3, 3) with one line per field: comment, sex, age in years,
// weight with two decimals, then operator.
TEST_F(Overlay, PatientLinesAndTheMarginAfterTheGeneralGroup) {
  ima->g3.patient_sex = 'F';
  ima->g3.age_years = 42;
  ima->g3.patient_weight = 61.5f;
  ima->g1.image_comment = strdup("late phase");
  Make_Vald_Name_From_Parts(&ima->g3.operator_name, "Kim", nullptr, nullptr, nullptr, nullptr);
  std::vector<Overlay_Item> items = Lay(0, 0, 1, 0);
  EXPECT_EQ(Texts(items, kGreen), (std::vector<std::string>{"image comment  \tlate phase", "patient sex    \tF",
                                                             "patient age    \t42 Years", "patient weight \t61.50",
                                                             "operator name\tKim"}));
  EXPECT_EQ(items[0].x, 3);
  EXPECT_EQ(items[0].y, 3);
  EXPECT_EQ(items[1].y, 3 + Overlay_Font.line_height);

  // With the general group on, the patient lines move to x 13 and start below four lines. Once the
  // orientation is known, they shift right to the average width plus 15, which keeps them clear of
  // the left orientation letters.
  items = Lay(0, 1, 1, 0);
  const Overlay_Item* sex = Find(items, "patient sex    \tF");
  ASSERT_NE(sex, nullptr);
  EXPECT_EQ(sex->x, 13);
  EXPECT_EQ(sex->y, 3 + 4 * Overlay_Font.line_height);  // below the general group's three lines and the comment
  ima->flags |= IMA_ORIENTATION_KNOWN;
  items = Lay(0, 1, 1, 0);
  EXPECT_EQ(Find(items, "patient sex    \tF")->x, Overlay_Font.average_width + 15);
}

TEST_F(Overlay, TechnicalLinesByModality) {
  ima->format = 0;
  ima->z = 1;
  ima->t = 5;
  ima->g2.pix_size = 12;
  ima->g2.pix_store = 16;
  ima->g1.spacing = Vect{-0.5f, 0.25f, 1};
  // The technical lines show the spacing by size, so -0.5 appears as 0.50. The offset -1024 is
  // printed as -1e+03. The MR TI and TE values were never set, so they read 0.
  ima->g1.org.x = UNDEFINED_VALUE;  // no image position line
  ima->g1.orient_h = Vect{1, 0, 0};
  ima->g1.orient_v = Vect{0, 1, 0};
  ima->g2.pix_offset = -1024;
  ima->g2.pix_scale = 1;
  ima->g2.pix_min = -5;
  ima->g2.pix_max = 900;
  ima->g4.kvp = 120;
  ima->g4.mr.tr = 500;
  ima->g4.mr.field_strength = 1.5f;
  ima->g4.scanning_sequence = strdup("SE");

  const std::vector<std::string> common = {"modality:     \tOther",
                                           "resolution   \t8 x 8 (t=5)",
                                           "pixel config:   \tsize:12 store:16 sign:0",
                                           "pixel dim.: \t0.50  0.25",
                                           "image dir H: \t1.00  0.00  0.00",
                                           "image dir V: \t0.00  1.00  0.00",
                                           "pixel:         \toffset:-1e+03 scale:1",
                                           "pixel:         \tmin:-5 max:900"};
  struct Row {
    uint16_t modality;
    const char* name;
    std::vector<std::string> extra;
  };
  const Row rows[] = {
      {MODALITY_OT, "Other", {}},
      {MODALITY_CT, "Computed Tomography", {"tube voltage \t120.00 kV"}},
      {MODALITY_MR,
       "Magnetic Resonance",
       {"TR (Repetition)   \t500.0000 msec", "TI (Inversion)    \t0.0000 msec", "TE (Echo)         \t0.0000 msec",
        "field strength    \t1.50 tesla", "scanning sequence \tSE"}},
  };
  // Every modality shares the common lines. CT adds the tube voltage from kvp, and MR adds five
  // lines ending with the scanning sequence. The row name only labels failures.
  for (const Row& r : rows) {
    ima->modality = r.modality;
    const std::vector<std::string> lines = Texts(Lay(0, 0, 0, 1), kCyan);
    std::vector<std::string> expected = common;
    expected[0] = std::string("modality:     \t") + Image_Modality_Name(r.modality);
    expected.insert(expected.end(), r.extra.begin(), r.extra.end());
    // The format line comes first when the format has a name.
    std::vector<std::string> got = lines;
    // rfind with a start position of 0 checks for a prefix. Dropping a leading format line lets
    // the expected lines stay the same whether or not the format has a name.
    if (!got.empty() && got[0].rfind("image format:", 0) == 0) got.erase(got.begin());
    EXPECT_EQ(got, expected) << r.name;
  }
}

}  // namespace
