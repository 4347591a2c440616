// The grey and colour maps of DSR ultrasound images: the tissue byte of a
// pixel is shown through the grey map, its colour code through the colour map
// of the image's map code.
#pragma once

#include <cstdint>

// One map entry; the order of the four bytes is fixed, so that an entry also
// reads as one little-endian word with red in the low byte.
struct DSR_Map_Entry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t priority;
};
static_assert(sizeof(DSR_Map_Entry) == 4, "a map entry is four bytes");

// The 256-entry grey map, built at the first call. Entries 254 and 255 hold
// the rules' background colour as it stands at each call.
const DSR_Map_Entry* DSR_Grey_Map();

// Fills the shared colour-map table with the map of `code` and returns it;
// a code without a map is reported and gets the default map.
const DSR_Map_Entry* DSR_Color_Map(uint8_t code);

// The constant table of one map (0 to 25, 84 to 91, 95, 96); any other
// number gives the default map.
const DSR_Map_Entry* DSR_Color_Table(int map);
