// The grey map of DSR ultrasound images: a grey ramp over entries 0 to 199,
// fixed colours over 200 to 253, the background over 254 and 255.
#include "convert/readers/tiff/colormaps/dsr_maps.h"

#include "convert/rules/rules.h"

namespace {

DSR_Map_Entry grey_map[256];
bool grey_map_built = false;

// The twelve greens that entries 206 to 217, and again 218 to 229, hold.
constexpr DSR_Map_Entry kGreenRamp[12] = {
    {32, 80, 53, 255},  {31, 87, 54, 255},  {31, 95, 54, 255},  {30, 102, 55, 255},
    {29, 110, 56, 255}, {29, 117, 57, 255}, {28, 124, 57, 255}, {27, 132, 58, 255},
    {27, 139, 59, 255}, {26, 147, 60, 255}, {26, 154, 60, 255}, {25, 161, 61, 255},
};

// Fixed colours of entries 200 to 253, as runs (first entry, last entry, colour).
struct Run {
  int first, last;
  DSR_Map_Entry colour;
};
constexpr Run kFixed[] = {
    {200, 201, {34, 34, 34, 255}},    {202, 203, {255, 100, 65, 255}}, {204, 204, {255, 124, 65, 255}},
    {205, 205, {255, 100, 65, 255}},  {230, 231, {63, 63, 63, 255}},   {232, 233, {180, 180, 180, 255}},
    {234, 235, {45, 60, 86, 255}},    {236, 237, {255, 255, 255, 255}}, {238, 239, {140, 140, 140, 255}},
    {240, 241, {18, 18, 18, 255}},    {242, 243, {90, 255, 255, 255}}, {244, 245, {255, 255, 255, 255}},
    {246, 247, {140, 140, 140, 255}}, {248, 253, {63, 63, 63, 255}},
};

void Build() {
  grey_map_built = true;
  for (int i = 0; i < 200; ++i) {
    const uint8_t level = static_cast<uint8_t>(i * 256 / 200);
    grey_map[i] = {level, level, level, 255};
  }
  for (const Run& r : kFixed)
    for (int i = r.first; i <= r.last; ++i) grey_map[i] = r.colour;
  for (int k = 0; k < 12; ++k) grey_map[206 + k] = grey_map[218 + k] = kGreenRamp[k];
}

}  // namespace

const DSR_Map_Entry* DSR_Grey_Map() {
  if (!grey_map_built) Build();
  // The rules may set the background while any record is post-processed:
  // each image takes the colour of its own time.
  for (int i = 254; i < 256; ++i)
    grey_map[i] = {Background_Color[0], Background_Color[1], Background_Color[2], 0};
  return grey_map;
}
