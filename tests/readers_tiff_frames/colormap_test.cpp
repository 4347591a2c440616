// The DSR grey map and colour maps: fixed entries, anchor colours and the
// levels between them, priorities, code selection and the unknown-code
// warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/readers/tiff/colormaps/dsr_maps.h"
#include "convert/rules/rules.h"
#include "fixtures/capture.h"
#include "util/text_markup.h"

namespace {

struct Rgb {
  int r, g, b;
};
struct Anchor {
  int entry;
  Rgb c;
};

// Checks all four fields of one entry and appends `where` to every failure so a bad entry inside a
// loop can be found. Callers that check only colour pass the entry's own priority back in, which
// makes the priority check pass by itself.
void Expect_Entry(const DSR_Map_Entry& e, int r, int g, int b, int p, const std::string& where) {
  EXPECT_EQ(e.red, r) << where;
  EXPECT_EQ(e.green, g) << where;
  EXPECT_EQ(e.blue, b) << where;
  EXPECT_EQ(e.priority, p) << where;
}

// Anchor rows are exact; every channel between two of them lies within 4
// levels of the line that joins them.
void Expect_Anchors(const DSR_Map_Entry* m, const std::vector<Anchor>& rows, const std::string& name) {
  // Rows must be in increasing entry order; with one row only the exact check runs. Example:
  // anchors at 1 {0,240,251} and 23 {0,150,221} give entry 12 the fraction 11/22 = 0.5, so green
  // must be 195 ± 4 and blue 236 ± 4.
  for (size_t k = 0; k < rows.size(); ++k) {
    const Anchor& a = rows[k];
    EXPECT_EQ(m[a.entry].red, a.c.r) << name << " entry " << a.entry;
    EXPECT_EQ(m[a.entry].green, a.c.g) << name << " entry " << a.entry;
    EXPECT_EQ(m[a.entry].blue, a.c.b) << name << " entry " << a.entry;
    // The last anchor has no successor, so stop before reading rows[k + 1].
    if (k + 1 == rows.size()) break;
    const Anchor& b = rows[k + 1];
    // Only entries strictly between two anchors are checked here; neighbouring anchors leave this
    // loop empty.
    for (int i = a.entry + 1; i < b.entry; ++i) {
      // The cast makes the division floating, so f lies strictly between 0 and 1 instead of
      // truncating to 0.
      const double f = double(i - a.entry) / (b.entry - a.entry);
      EXPECT_NEAR(m[i].red, a.c.r + (b.c.r - a.c.r) * f, 4.0) << name << " entry " << i;
      EXPECT_NEAR(m[i].green, a.c.g + (b.c.g - a.c.g) * f, 4.0) << name << " entry " << i;
      EXPECT_NEAR(m[i].blue, a.c.b + (b.c.b - a.c.b) * f, 4.0) << name << " entry " << i;
    }
  }
}

// Snapshot of exactly 256 entries. It is needed because every colour map is written into one
// shared table, so a kept pointer would show whatever map was selected last.
std::vector<DSR_Map_Entry> Copy(const DSR_Map_Entry* m) { return std::vector<DSR_Map_Entry>(m, m + 256); }

// Byte comparison of the whole 256-entry snapshot, so priorities must match as well as colours.
bool Same(const std::vector<DSR_Map_Entry>& a, const std::vector<DSR_Map_Entry>& b) {
  return memcmp(a.data(), b.data(), 256 * sizeof(DSR_Map_Entry)) == 0;
}

// Derives from Message_Capture so tests can count logged warnings. It saves the three
// Background_Color bytes and zeroes them, so grey map entries 254 and 255 start black in every
// test. TearDown puts the saved bytes back.
class Dsr_Maps : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // Save first; zeroing before the copy would lose the value to restore.
    memcpy(saved_background_, Background_Color, 3);
    memset(Background_Color, 0, 3);
  }
  void TearDown() override {
    // Restore before the base teardown, the reverse of the order used in SetUp.
    memcpy(Background_Color, saved_background_, 3);
    Message_Capture::TearDown();
  }
  uint8_t saved_background_[3];
};

// The grey map is a 0..199 ramp, then fixed colours in 200..253, then the background in 254 and
// 255 with priority 0.
TEST_F(Dsr_Maps, GreyMapRampFixedColoursAndBackground) {
  const DSR_Map_Entry* m = DSR_Grey_Map();
  // Repeated calls return the same pointer, so there is a single grey table.
  EXPECT_EQ(DSR_Grey_Map(), m);
  Expect_Entry(m[0], 0, 0, 0, 255, "0");
  Expect_Entry(m[1], 1, 1, 1, 255, "1");
  Expect_Entry(m[4], 5, 5, 5, 255, "4");
  Expect_Entry(m[100], 128, 128, 128, 255, "100");
  Expect_Entry(m[199], 254, 254, 254, 255, "199");
  Expect_Entry(m[200], 34, 34, 34, 255, "200");
  Expect_Entry(m[204], 255, 124, 65, 255, "204");
  Expect_Entry(m[205], 255, 100, 65, 255, "205");
  Expect_Entry(m[206], 32, 80, 53, 255, "206");
  Expect_Entry(m[217], 25, 161, 61, 255, "217");
  Expect_Entry(m[234], 45, 60, 86, 255, "234");
  Expect_Entry(m[243], 90, 255, 255, 255, "243");
  Expect_Entry(m[253], 63, 63, 63, 255, "253");
  // Entries 218..229 repeat 206..217, compared 4 bytes at a time.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(memcmp(&m[218 + k], &m[206 + k], 4), 0) << k;
  Expect_Entry(m[254], 0, 0, 0, 0, "254");
  Expect_Entry(m[255], 0, 0, 0, 0, "255");

  // A background set by the rules after an earlier image reaches the next.
  Background_Color[1] = 200;
  // Snapshot taken before the next call. That call rereads Background_Color and rewrites the same
  // table in place, which is why m itself shows green 200 afterwards.
  const std::vector<DSR_Map_Entry> before = Copy(m);
  EXPECT_EQ(DSR_Grey_Map(), m);
  Expect_Entry(m[254], 0, 200, 0, 0, "254 after the rule");
  Expect_Entry(m[255], 0, 200, 0, 0, "255 after the rule");
  // Only the first 254 entries, at 4 bytes each, must be unchanged by the background update.
  EXPECT_EQ(memcmp(before.data(), m, 254 * 4), 0);
}

// Codes 100 and 125 give the same maps as 0 and 25. Map 7 differing from map 0 shows that Same
// does not pass by default. None of these codes logs a warning.
TEST_F(Dsr_Maps, CodeSelectionAndTheUnknownCodeWarning) {
  const auto map0 = Copy(DSR_Color_Map(0));
  EXPECT_TRUE(Same(map0, Copy(DSR_Color_Map(100))));
  EXPECT_TRUE(Same(Copy(DSR_Color_Map(25)), Copy(DSR_Color_Map(125))));
  EXPECT_FALSE(Same(map0, Copy(DSR_Color_Map(7))));
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);

  // The table from DSR_Color_Table(-1) is the reference for the map returned for each unlisted
  // code.
  const auto dflt = Copy(DSR_Color_Table(-1));
  for (int code : {26, 36, 92, 97, 126, 255}) {
    // Clearing the log makes the counts below cover only this one call.
    Log().clear();
    EXPECT_TRUE(Same(Copy(DSR_Color_Map(static_cast<uint8_t>(code))), dflt)) << code;
    // The warning is matched as the exact raw text the code logs, including its markup and its
    // leading spaces.
    const std::string text = "    " MK_BOLD MK_YELLOW "Warning:" MK_BLACK " Unknow color map (#" + std::to_string(code) + ")";
    EXPECT_EQ(Count_Raw(text), 1) << code;
    EXPECT_EQ(Count_Kind(KIND_WARNING), 1) << code;
  }

  // One shared table: an earlier pointer shows the latest map.
  const DSR_Map_Entry* first = DSR_Color_Map(84);
  // Selecting code 0 rewrites the table that `first` points into, so `first` now reads as map 0.
  DSR_Color_Map(0);
  EXPECT_TRUE(Same(Copy(first), map0));
}

TEST_F(Dsr_Maps, SpotEntries) {
  Expect_Entry(DSR_Color_Map(0)[1], 0, 240, 251, 199, "map 0 entry 1");
  // Map 13 entry 1 is map 0 entry 1 with red and blue swapped and priority 0.
  Expect_Entry(DSR_Color_Map(13)[1], 251, 240, 0, 0, "map 13 entry 1");
  // Code 200 yields the default table.
  const DSR_Map_Entry* d = DSR_Color_Map(200);
  Expect_Entry(d[8], 249, 232, 0, 200, "default entry 8");
  for (int i = 128; i <= 135; ++i) Expect_Entry(d[i], 0, 0, 0, 0, "default zero group");
  Expect_Entry(d[255], 0, 250, 255, 200, "default entry 255");
  const DSR_Map_Entry* m18 = DSR_Color_Map(18);
  // Map 18 priorities rise to 192 at entry 245, then drop back to 191 from entry 246.
  EXPECT_EQ(m18[225].priority, 175);
  EXPECT_EQ(m18[226].priority, 176);
  EXPECT_EQ(m18[245].priority, 192);
  EXPECT_EQ(m18[246].priority, 191);
  // From entry 4, map 18 is grey with each channel within 1 of i − 2; for example, entry 100 must
  // be 98 ± 1.
  for (int i = 4; i < 256; ++i) {
    EXPECT_EQ(m18[i].red, m18[i].green) << i;
    EXPECT_EQ(m18[i].red, m18[i].blue) << i;
    EXPECT_NEAR(m18[i].red, i - 2, 1) << i;
  }
  Expect_Entry(m18[4], 2, 2, 2, 15, "map 18 entry 4");
  Expect_Entry(m18[255], 253, 253, 253, 191, "map 18 entry 255");
  const auto m84 = Copy(DSR_Color_Map(84));
  const auto m85 = Copy(DSR_Color_Map(85));
  // Maps 84 and 85 differ only in entries 2 and 3: blue with priority 200 in 84, black with
  // priority 0 in 85.
  for (int i : {2, 3}) {
    Expect_Entry(m84[i], 0, 0, 255, 200, "map 84");
    Expect_Entry(m85[i], 0, 0, 0, 0, "map 85");
  }
  for (int i = 0; i < 256; ++i)
    if (i != 2 && i != 3) { EXPECT_EQ(memcmp(&m84[i], &m85[i], 4), 0) << i; }
}

TEST_F(Dsr_Maps, BipolarMaps) {
  const std::vector<std::pair<int, std::vector<Anchor>>> anchors = {
      {0, {{1, {0, 240, 251}}, {23, {0, 150, 221}}, {44, {0, 88, 190}}, {71, {0, 35, 148}}, {100, {0, 7, 99}},
           {127, {0, 3, 51}}, {129, {9, 3, 0}}, {163, {90, 11, 0}}, {189, {145, 42, 0}}, {213, {188, 91, 0}},
           {235, {223, 157, 0}}, {255, {251, 240, 0}}}},
      {7, {{1, {235, 253, 250}}, {22, {154, 226, 251}}, {45, {85, 171, 237}}, {75, {29, 84, 197}},
           {99, {10, 29, 148}}, {118, {13, 10, 97}}, {127, {20, 11, 70}}}},
      {9, {{1, {75, 147, 85}}, {24, {24, 126, 84}}, {45, {5, 102, 91}}, {79, {7, 56, 95}}, {102, {15, 28, 77}},
           {123, {19, 6, 34}}, {127, {18, 3, 23}}}},
      {10, {{1, {78, 182, 227}}, {34, {59, 133, 169}}, {127, {9, 3, 61}}, {129, {105, 0, 0}}, {155, {151, 5, 4}},
            {169, {181, 15, 6}}, {207, {219, 71, 18}}, {227, {233, 120, 37}}, {250, {249, 226, 69}},
            {255, {253, 234, 77}}}},
      {11, {{1, {2, 173, 123}}, {71, {58, 68, 133}}, {83, {57, 53, 128}}, {127, {8, 6, 91}}, {129, {77, 14, 17}},
            {163, {167, 36, 34}}, {255, {252, 143, 60}}}},
      {12, {{1, {106, 230, 249}}, {21, {40, 149, 222}}, {31, {3, 107, 209}}, {59, {0, 18, 155}}, {68, {0, 4, 137}},
            {116, {0, 0, 45}}, {127, {0, 0, 27}}, {129, {53, 0, 0}}, {176, {134, 1, 0}}, {194, {164, 33, 0}},
            {217, {206, 110, 0}}, {245, {240, 220, 0}}, {255, {252, 249, 0}}}},
      {16, {{1, {61, 118, 232}}, {127, {11, 8, 42}}, {129, {68, 0, 20}}, {193, {162, 16, 48}},
            {237, {226, 43, 72}}, {252, {249, 68, 91}}, {255, {253, 77, 95}}}},
      {19, {{1, {175, 227, 250}}, {16, {122, 187, 252}}, {38, {69, 129, 243}}, {63, {32, 72, 217}},
            {91, {14, 31, 166}}, {120, {14, 9, 92}}, {127, {20, 10, 70}}, {129, {70, 13, 1}}, {158, {150, 24, 7}},
            {187, {207, 73, 33}}, {219, {244, 157, 82}}, {240, {252, 221, 131}}, {251, {251, 247, 173}},
            {255, {250, 253, 199}}}},
  };
  // The negative side's anchors stop at 127: 128 is the black zero.
  for (const auto& [map, rows] : anchors) {
    // Each map's anchors are checked against the shared table right after it is selected, before
    // any other code is requested.
    const DSR_Map_Entry* m = DSR_Color_Map(static_cast<uint8_t>(map));
    std::vector<Anchor> neg, pos;
    // Splitting by side keeps the interpolation from running from 127 to 129, across the black
    // zero entry 128.
    for (const Anchor& a : rows) (a.entry < 128 ? neg : pos).push_back(a);
    Expect_Anchors(m, neg, "map " + std::to_string(map));
    Expect_Anchors(m, pos, "map " + std::to_string(map));
  }

  const auto m0 = Copy(DSR_Color_Map(0));
  const auto m7 = Copy(DSR_Color_Map(7));
  const auto m9 = Copy(DSR_Color_Map(9));
  const auto m13 = Copy(DSR_Color_Map(13));
  const auto m20 = Copy(DSR_Color_Map(20));
  const auto m22 = Copy(DSR_Color_Map(22));
  const auto m23 = Copy(DSR_Color_Map(23));
  for (int i = 1; i < 128; ++i) {
    const DSR_Map_Entry& e = m7[i];
    // Map 7 is mirrored: entry 256 − i is entry i with red and blue swapped. Entry 1 {235,253,250}
    // gives entry 255 {250,253,235}. Map 23 has the same colour on both sides, compared over 3
    // bytes so priority is ignored.
    Expect_Entry(m7[256 - i], e.blue, e.green, e.red, m7[256 - i].priority, "map 7 mirror");
    EXPECT_EQ(memcmp(&m23[i], &m23[256 - i], 3), 0) << i;
  }
  // Priority by distance from the zero entry.
  const struct {
    // Pairs of entry and expected priority. Entries 123 and 133, both five away from 128, share
    // priority 15, so the priority grows with distance from the zero entry in both directions.
    int entry, priority;
  } prio[] = {{0, 0}, {128, 0}, {123, 15}, {133, 15}, {122, 31}, {114, 31}, {113, 47}, {96, 63}, {95, 79},
              {77, 79}, {76, 95}, {68, 95}, {67, 111}, {59, 111}, {58, 127}, {50, 127}, {49, 143},
              {41, 143}, {40, 159}, {22, 159}, {21, 175}, {13, 175}, {12, 191}, {4, 191}, {3, 199},
              {1, 199}, {252, 191}, {253, 191}, {255, 191}};
  // These nine maps share the priority table; maps 13, 20 and 22 are left out because their
  // priorities are all 0.
  for (int map : {0, 7, 9, 10, 11, 12, 16, 19, 23}) {
    const DSR_Map_Entry* m = DSR_Color_Map(static_cast<uint8_t>(map));
    for (const auto& p : prio) EXPECT_EQ(m[p.entry].priority, p.priority) << "map " << map << " entry " << p.entry;
    Expect_Entry(m[0], 0, 0, 0, 0, "zero");
    Expect_Entry(m[128], 0, 0, 0, 0, "zero");
  }
  for (int i = 0; i < 256; ++i) {
    const std::string at = "entry " + std::to_string(i);
    // Maps 9 and 23 copy map 0 above entry 128, priorities included.
    if (i > 128) { EXPECT_EQ(memcmp(&m9[i], &m0[i], 4), 0) << at; }
    if (i > 128) { EXPECT_EQ(memcmp(&m23[i], &m0[i], 4), 0) << at; }
    // Maps 13, 20 and 22 are maps 0 (red and blue swapped), 7 and 9, each with every priority set
    // to 0.
    Expect_Entry(m13[i], m0[i].blue, m0[i].green, m0[i].red, 0, "map 13 " + at);
    Expect_Entry(m20[i], m7[i].red, m7[i].green, m7[i].blue, 0, "map 20 " + at);
    Expect_Entry(m22[i], m9[i].red, m9[i].green, m9[i].blue, 0, "map 22 " + at);
  }
}

// Entry of group g at step v.
int At(int g, int v) { return 8 * g + v; }

TEST_F(Dsr_Maps, GroupedMaps) {
  // Expected colours for one grouped map: all eight steps of group 1, plus the first and last step
  // of five further groups.
  struct Grouped {
    int map;
    Rgb group1[8];
    Rgb ends[5][2];  // groups 8, 15, 17, 24, 31: step 0 and step 7
  };
  const Grouped maps[] = {
      {1,
       {{22, 75, 218}, {23, 108, 214}, {24, 133, 202}, {26, 160, 182}, {28, 196, 154}, {29, 225, 118}, {31, 231, 74},
        {32, 238, 22}},
       {{{11, 43, 128}, {17, 163, 26}}, {{2, 7, 24}, {2, 17, 18}}, {{8, 0, 1}, {8, 17, 1}},
        {{130, 11, 31}, {143, 163, 36}}, {{215, 20, 53}, {226, 238, 62}}}},
      {2,
       {{2, 43, 255}, {2, 71, 223}, {2, 99, 190}, {2, 128, 158}, {2, 156, 125}, {2, 184, 93}, {2, 212, 60},
        {2, 240, 28}},
       {{{2, 20, 136}, {2, 134, 15}}, {{2, 2, 7}, {2, 17, 0}}, {{6, 0, 2}, {6, 15, 2}}, {{126, 0, 2}, {126, 121, 2}},
        {{245, 0, 2}, {245, 227, 2}}}},
      {3,
       {{0, 0, 249}, {0, 22, 247}, {0, 45, 241}, {0, 86, 231}, {0, 131, 217}, {0, 171, 199}, {0, 212, 177},
        {0, 250, 151}},
       {{{0, 0, 162}, {0, 177, 64}}, {{0, 0, 60}, {0, 30, 0}}, {{22, 0, 0}, {22, 30, 0}}, {{158, 0, 0}, {158, 177, 0}},
        {{255, 0, 0}, {255, 250, 0}}}},
      {8,
       {{246, 255, 244}, {247, 255, 240}, {248, 255, 230}, {249, 244, 215}, {250, 250, 255}, {251, 255, 255},
        {252, 255, 255}, {253, 255, 255}},
       {{{47, 2, 217}, {51, 252, 58}}, {{19, 0, 64}, {19, 65, 7}}, {{64, 0, 18}, {64, 59, 18}},
        {{217, 2, 29}, {219, 231, 31}}, {{244, 253, 211}, {249, 252, 215}}}},
      {14,
       {{22, 74, 213}, {22, 107, 211}, {23, 132, 205}, {24, 158, 195}, {25, 195, 181}, {25, 224, 163}, {26, 231, 141},
        {27, 239, 115}},
       {{{14, 45, 129}, {16, 169, 77}}, {{4, 11, 32}, {4, 24, 26}}, {{19, 1, 4}, {19, 24, 4}},
        {{135, 13, 33}, {137, 169, 35}}, {{218, 21, 54}, {223, 239, 59}}}},
  };
  // The groups whose step 0 and step 7 colours are listed in `ends`, in the same order.
  const int telling[5] = {8, 15, 17, 24, 31};
  for (const Grouped& gm : maps) {
    const std::string name = "map " + std::to_string(gm.map);
    const DSR_Map_Entry* m = DSR_Color_Map(static_cast<uint8_t>(gm.map));
    for (int v = 0; v < 8; ++v) {
      const Rgb& c = gm.group1[v];
      Expect_Entry(m[At(1, v)], c.r, c.g, c.b, m[At(1, v)].priority, name + " group 1");
    }
    for (int k = 0; k < 5; ++k)
      for (int s = 0; s < 2; ++s) {
        const Rgb& c = gm.ends[k][s];
        // s = 0 picks step 0 and s = 1 picks step 7; for example, group 15 at s = 1 is entry 127.
        const int e = At(telling[k], 7 * s);
        Expect_Entry(m[e], c.r, c.g, c.b, m[e].priority, name + " entry " + std::to_string(e));
      }
    // Group 16 (entries 128..135) is the black zero group with priority 0 in every grouped map.
    for (int i = 128; i < 136; ++i) Expect_Entry(m[i], 0, 0, 0, 0, name + " zero group");
    Expect_Entry(m[0], 0, 0, 0, 0, name + " entry 0");
    // Maps 1, 2 and 8 fill entries 1..7 with copies of entry 8, the first entry of group 1; maps 3
    // and 14 leave them black.
    const bool copies = gm.map == 1 || gm.map == 2 || gm.map == 8;
    for (int i = 1; i < 8; ++i) {
      if (copies) { EXPECT_EQ(memcmp(&m[i], &m[8], 4), 0) << name << " entry " << i; }
      else Expect_Entry(m[i], 0, 0, 0, 0, name + " low entry");
    }
  }

  // Priorities by group distance (map 14 has none).
  const struct {
    // Groups 15 and 17 lie one group from the zero group and share priority 15. Group 30 is the
    // only high-side group listed besides 17.
    int group, p;
  } prio[] = {{15, 15}, {17, 15}, {14, 31}, {13, 47}, {12, 63}, {11, 79}, {10, 79}, {9, 95}, {8, 111}, {7, 127},
              {6, 143}, {5, 159}, {4, 159}, {3, 175}, {2, 191}, {1, 199}, {30, 191}};
  for (int map : {1, 2, 3, 8}) {
    const DSR_Map_Entry* m = DSR_Color_Map(static_cast<uint8_t>(map));
    for (const auto& p : prio)
      for (int v = 0; v < 8; ++v) EXPECT_EQ(m[At(p.group, v)].priority, p.p) << map << " group " << p.group;
    // Group 31 at step 3 has priority 199 in map 3 but 191 in maps 1, 2 and 8.
    EXPECT_EQ(m[At(31, 3)].priority, map == 3 ? 199 : 191) << map;
  }
  const DSR_Map_Entry* m14 = DSR_Color_Map(14);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(m14[i].priority, 0) << i;

  // Map 2: red 2 on one side, constant per group on the other; blue 2 there;
  // green and blue on a line within each group.
  const DSR_Map_Entry* m2 = DSR_Color_Map(2);
  // Group 16 is the zero group and has no line to test.
  for (int g = 1; g < 32; ++g) {
    if (g == 16) continue;
    for (int v = 0; v < 8; ++v) {
      if (g < 16) { EXPECT_EQ(m2[At(g, v)].red, 2) << g; }
      else {
        EXPECT_EQ(m2[At(g, v)].red, m2[At(g, 0)].red) << g;
        EXPECT_EQ(m2[At(g, v)].blue, 2) << g;
      }
      const auto& a = m2[At(g, 0)];
      const auto& b = m2[At(g, 7)];
      // Steps follow the line from step 0 to step 7 in steps of v/7. In group 1, green runs from
      // 43 to 240, so step 3 expects 43 + 197·3/7 ≈ 127.4; the table holds 128.
      EXPECT_NEAR(m2[At(g, v)].green, a.green + (b.green - a.green) * v / 7.0, 4) << g << "," << v;
      EXPECT_NEAR(m2[At(g, v)].blue, a.blue + (b.blue - a.blue) * v / 7.0, 4) << g << "," << v;
    }
  }
}

TEST_F(Dsr_Maps, Map3Map15AndTheDefaultMapByTheirRules) {
  const DSR_Map_Entry* m3 = DSR_Color_Map(3);
  // Each row is a group number followed by its green values for steps 0..7.
  const int green_rows[5][9] = {{1, 0, 22, 45, 86, 131, 171, 212, 250},
                                {4, 0, 15, 35, 72, 118, 154, 187, 220},
                                {8, 0, 12, 26, 54, 94, 124, 155, 177},
                                {12, 0, 7, 15, 27, 48, 60, 78, 90},
                                {15, 0, 1, 4, 9, 11, 16, 26, 30}};
  for (const auto& row : green_rows)
    for (int v = 0; v < 8; ++v) EXPECT_EQ(m3[At(row[0], v)].green, row[1 + v]) << row[0] << "," << v;
  const int blue0[15] = {249, 238, 226, 214, 202, 189, 176, 162, 149, 135, 121, 106, 91, 76, 60};
  const int red3[15] = {22, 44, 65, 85, 105, 123, 141, 158, 174, 190, 204, 218, 231, 243, 255};
  for (int g = 1; g < 16; ++g)
    for (int v = 0; v < 8; ++v) {
      // Low-side blue falls by 2v² from the group's base and is clamped at 0. For group 15 (base
      // 60) at step 6, 60 − 72 is below 0, so 0 is expected.
      const int b = blue0[g - 1] - 2 * v * v;
      Expect_Entry(m3[At(g, v)], 0, m3[At(g, v)].green, b < 0 ? 0 : b, m3[At(g, v)].priority, "map 3 low side");
      // High-side group 32 − g takes its green from low-side group g, and its red from red3 read
      // backwards: group 31 (g = 1) gets red3[14] = 255.
      Expect_Entry(m3[At(32 - g, v)], red3[15 - g], m3[At(g, v)].green, 0, m3[At(32 - g, v)].priority,
                   "map 3 high side");
      if (v == 0) { EXPECT_EQ(m3[At(g, 0)].green, 0); }
    }

  const DSR_Map_Entry* m15 = DSR_Color_Map(15);
  const int gbase[15] = {40, 37, 33, 29, 25, 22, 21, 20, 18, 16, 15, 12, 10, 8, 4};
  const int gstep[15] = {26, 24, 22, 22, 20, 18, 18, 16, 14, 12, 10, 8, 6, 4, 2};
  const int bbase[15] = {236, 229, 210, 199, 183, 161, 145, 130, 115, 96, 76, 61, 46, 31, 15};
  const int red15[15] = {12, 26, 42, 58, 72, 88, 104, 122, 138, 152, 164, 184, 198, 218, 226};
  for (int v = 0; v < 8; ++v) {
    Expect_Entry(m15[At(0, v)], 0, 0, 0, 0, "map 15 group 0");
    Expect_Entry(m15[At(16, v)], 0, 0, 0, 0, "map 15 group 16");
    for (int g = 1; g < 16; ++g)
      Expect_Entry(m15[At(g, v)], 2, gbase[g - 1] + v * gstep[g - 1], bbase[g - 1] - v * 2 * (16 - g), 0, "map 15");
    // Map 15 high side: for group 31 at step 7, green is 7·2·15 = 210 and red is red15[14] = 226.
    for (int g = 17; g < 32; ++g) Expect_Entry(m15[At(g, v)], red15[g - 17], v * 2 * (g - 16), 2, 0, "map 15");
  }

  const auto m8 = Copy(DSR_Color_Map(8));
  const DSR_Map_Entry* m21 = DSR_Color_Map(21);
  // Map 21 is map 8 with every priority set to 0.
  for (int i = 0; i < 256; ++i) Expect_Entry(m21[i], m8[i].red, m8[i].green, m8[i].blue, 0, "map 21");

  // Code 255 gives the default map, the same one the unknown-code test compares against.
  const DSR_Map_Entry* d = DSR_Color_Map(255);
  const Rgb low[15] = {{249, 232, 0}, {238, 195, 0}, {226, 162, 0}, {214, 133, 0}, {202, 107, 0},
                       {189, 85, 0},  {176, 65, 0},  {162, 50, 0},  {149, 36, 0},  {135, 25, 0},
                       {121, 16, 0},  {106, 11, 0},  {91, 5, 0},    {76, 4, 0},    {60, 3, 0}};
  const Rgb high[15] = {{0, 3, 22},   {0, 4, 44},    {0, 6, 65},    {0, 11, 85},   {0, 18, 105},
                        {0, 27, 123}, {0, 38, 141},  {0, 53, 158},  {0, 70, 174},  {0, 92, 190},
                        {0, 115, 204}, {0, 144, 218}, {0, 175, 231}, {0, 211, 243}, {0, 250, 255}};
  // Priority indexed by 16 − g, the distance from the zero group. Group 1 gets tens[15] = 200 and
  // group 15 gets tens[1] = 20, and low and high groups at the same distance share a priority.
  // Colours are constant within each group.
  const int tens[16] = {0, 20, 40, 50, 70, 80, 80, 100, 120, 130, 150, 160, 160, 180, 200, 200};
  for (int v = 0; v < 8; ++v) {
    Expect_Entry(d[At(0, v)], 0, 0, 0, 0, "default group 0");
    for (int g = 1; g < 16; ++g) {
      // High-side group 32 − g takes high[15 − g]; group 31 gets {0,250,255}, the same value
      // SpotEntries expects at entry 255.
      Expect_Entry(d[At(g, v)], low[g - 1].r, low[g - 1].g, low[g - 1].b, tens[16 - g], "default low side");
      Expect_Entry(d[At(32 - g, v)], high[15 - g].r, high[15 - g].g, high[15 - g].b, tens[16 - g],
                   "default high side");
    }
  }
}

TEST_F(Dsr_Maps, RampMaps) {
  const std::vector<std::pair<int, std::vector<Anchor>>> anchors = {
      {4, {{4, {11, 5, 19}}, {29, {78, 11, 36}}, {65, {156, 45, 61}}, {98, {201, 74, 81}}, {137, {227, 111, 99}},
           {200, {247, 169, 120}}, {255, {251, 221, 132}}}},
      {5, {{4, {22, 18, 58}}, {16, {95, 24, 55}}, {19, {113, 27, 54}}, {40, {154, 44, 47}}, {66, {186, 65, 40}},
           {123, {213, 109, 23}}, {208, {237, 176, 3}}, {230, {243, 195, 22}}, {254, {251, 214, 70}},
           {255, {252, 215, 73}}}},
      {6, {{4, {49, 13, 7}}, {113, {139, 31, 16}}, {168, {186, 109, 26}}, {255, {255, 219, 41}}}},
      {17, {{4, {49, 0, 3}}, {13, {104, 0, 11}}, {29, {146, 0, 29}}, {47, {179, 6, 46}}, {108, {233, 72, 98}},
            {156, {243, 126, 143}}, {177, {234, 150, 162}}, {209, {215, 185, 192}}, {232, {224, 211, 206}},
            {247, {231, 223, 207}}, {255, {232, 223, 208}}}},
      {24, {{4, {28, 2, 2}}, {40, {98, 45, 33}}, {119, {137, 105, 49}}, {199, {180, 166, 79}},
            {220, {190, 182, 83}}, {255, {235, 235, 197}}}},
      {25, {{4, {5, 9, 36}}, {45, {33, 75, 137}}, {87, {60, 157, 72}}, {129, {227, 224, 106}},
            {174, {181, 97, 64}}, {215, {125, 32, 58}}, {255, {55, 18, 96}}}},
  };
  // Each row covers the entries from the previous row's `last` + 1 through its own `last`. `p`
  // applies to the ramp maps and `tens` to the swapped maps.
  const struct {
    int last, p, tens;
  } prio[] = {{3, 0, 0},       {13, 15, 20},    {31, 31, 40},    {49, 47, 50},    {67, 63, 70},
              {104, 79, 80},   {122, 95, 100},  {141, 111, 120}, {159, 127, 130}, {177, 143, 150},
              {214, 159, 160}, {232, 175, 180}, {255, 191, 200}};
  // A linear scan returns the first row whose `last` reaches i; for example, i = 100 gives 79, or
  // 80 when `tens` is set. The final row ends at 255, so -1 never results for an entry index.
  auto expected_priority = [&](int i, bool tens) {
    for (const auto& p : prio)
      if (i <= p.last) return tens ? p.tens : p.p;
    return -1;
  };
  for (const auto& [map, rows] : anchors) {
    const auto m = Copy(DSR_Color_Map(static_cast<uint8_t>(map)));
    Expect_Anchors(m.data(), rows, "map " + std::to_string(map));
    // Map 24 is paired with code 95 and every other ramp with 96, but the pair is only checked for
    // maps 24 and 25.
    const auto swapped = Copy(DSR_Color_Map(static_cast<uint8_t>(map == 24 ? 95 : 96)));
    for (int i = 0; i < 256; ++i) {
      // Entries 0..3 are black, and the first priority row gives them priority 0.
      if (i < 4) Expect_Entry(m[i], 0, 0, 0, 0, "ramp black");
      EXPECT_EQ(m[i].priority, expected_priority(i, false)) << map << " entry " << i;
      // The paired map is the ramp with red and blue swapped and with the `tens` priorities.
      if (map == 24 || map == 25)
        Expect_Entry(swapped[i], m[i].blue, m[i].green, m[i].red, expected_priority(i, true), "swapped ramp");
    }
  }
}

TEST_F(Dsr_Maps, LabelMaps) {
  // Per pair k, S is the larger level and s the smaller one used in the five 24-entry runs below.
  const int S[12] = {55, 65, 74, 84, 93, 104, 113, 123, 133, 141, 151, 161};
  const int s[12] = {19, 20, 20, 21, 21, 22, 22, 23, 23, 23, 23, 24};
  const DSR_Map_Entry* aq = DSR_Color_Map(84);
  Expect_Entry(aq[4], 48, 75, 150, 200, "AQ 4");
  Expect_Entry(aq[21], 48, 75, 150, 200, "AQ 21");
  Expect_Entry(aq[22], 0, 0, 0, 0, "AQ 22");
  Expect_Entry(aq[31], 0, 0, 0, 0, "AQ 31");
  // Each of the five runs holds 12 pairs of identical entries. The channel not set by S or s only
  // has to match between the two entries of a pair; in the run at 104, green and blue are equal.
  for (int k = 0; k < 12; ++k)
    for (int j = 0; j < 2; ++j) {
      Expect_Entry(aq[32 + 2 * k + j], aq[32 + 2 * k].red, S[k], s[k], 200, "AQ 32 run");
      Expect_Entry(aq[56 + 2 * k + j], s[k], s[k], S[k], 200, "AQ 56 run");
      Expect_Entry(aq[80 + 2 * k + j], S[k], aq[80 + 2 * k].green, s[k], 200, "AQ 80 run");
      Expect_Entry(aq[104 + 2 * k + j], s[k], aq[104 + 2 * k].green, aq[104 + 2 * k].green, 200, "AQ 104 run");
      Expect_Entry(aq[128 + 2 * k + j], s[k], aq[128 + 2 * k].green, S[k], 200, "AQ 128 run");
    }
  // Entry 32 has green S[0] = 55 and blue s[0] = 19; entry 55 closes that run with S[11] = 161 and
  // s[11] = 24.
  Expect_Entry(aq[32], 28, 55, 19, 200, "AQ 32");
  Expect_Entry(aq[55], 58, 161, 24, 200, "AQ 55");
  Expect_Entry(aq[103], 161, 75, 24, 200, "AQ 103");
  Expect_Entry(aq[127], 24, 149, 149, 200, "AQ 127");
  Expect_Entry(aq[150], 24, 92, 161, 200, "AQ 150");
  Expect_Entry(aq[152], 46, 46, 46, 200, "AQ 152");
  Expect_Entry(aq[175], 127, 127, 127, 200, "AQ 175");
  Expect_Entry(aq[177], 25, 27, 25, 200, "AQ 177");
  // Everything after entry 177 is black with priority 0.
  for (int i = 178; i < 256; ++i) Expect_Entry(aq[i], 0, 0, 0, 0, "AQ tail");

  // The CK maps: sequences of pairs at fixed starts, a blue run, black elsewhere.
  const Rgb seq11_first = {0, 109, 238}, seq11_last = {228, 98, 0};
  const Rgb seq19_first = {238, 88, 0}, seq19_last = {0, 109, 238};
  const struct {
    int code;
    std::vector<std::pair<int, int>> coloured;  // inclusive runs
    // Expected colours at entries 26, 47 and 63; an all-zero at63 means entry 63 is not checked
    // for that map.
    Rgb at26, at47, at63;
  } ck[] = {
      {86, {{26, 47}, {64, 85}, {120, 131}, {138, 159}}, seq11_first, seq11_last, {0, 0, 0}},
      {87, {{26, 47}, {64, 85}, {138, 159}}, seq11_first, seq11_last, {0, 0, 0}},
      {88, {{26, 63}, {64, 101}, {120, 175}}, seq19_first, {0, 206, 109}, seq19_last},
      {89, {{26, 63}, {64, 101}, {138, 175}}, seq19_first, {0, 206, 109}, seq19_last},
      {90, {{26, 63}, {64, 101}, {138, 175}}, seq19_last, {0, 174, 0}, seq19_first},
      {91, {{26, 63}, {64, 101}, {120, 175}}, seq19_last, {0, 174, 0}, seq19_first},
  };
  for (const auto& c : ck) {
    const DSR_Map_Entry* m = DSR_Color_Map(static_cast<uint8_t>(c.code));
    const std::string name = "map " + std::to_string(c.code);
    for (int i = 0; i < 256; ++i) {
      bool in = false;
      // An entry is coloured if any inclusive run contains it.
      for (const auto& r : c.coloured) in = in || (i >= r.first && i <= r.second);
      EXPECT_EQ(m[i].priority, in ? 200 : 0) << name << " entry " << i;
      if (!in) Expect_Entry(m[i], 0, 0, 0, 0, name);
      // Every run starts on an even entry, so each odd entry must repeat the even entry just
      // before it, priority included.
      if (in && i % 2 == 1) { EXPECT_EQ(memcmp(&m[i], &m[i - 1], 4), 0) << name << " pair " << i; }
    }
    Expect_Entry(m[26], c.at26.r, c.at26.g, c.at26.b, 200, name + " entry 26");
    Expect_Entry(m[47], c.at47.r, c.at47.g, c.at47.b, 200, name + " entry 47");
    // Only the maps with a non-black at63 have entry 63 checked.
    if (c.at63.r || c.at63.g || c.at63.b) Expect_Entry(m[63], c.at63.r, c.at63.g, c.at63.b, 200, name + " entry 63");
    // In every map here, entry 64 repeats entry 26, so the sequence starting at 64 begins like the
    // one at 26.
    EXPECT_EQ(memcmp(&m[26], &m[64], 4), 0) << name;
    // Codes 86, 88 and 91 cover entry 131 with their run starting at 120, and there it is pure
    // blue.
    if (c.code == 86 || c.code == 88 || c.code == 91) Expect_Entry(m[131], 0, 0, 238, 200, name + " blue");
  }
}

}  // namespace
