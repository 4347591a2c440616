// The colour map of a DSR map code, copied into the one shared table.
#include <cstring>

#include "convert/readers/tiff/colormaps/dsr_maps.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

DSR_Map_Entry color_map[256];

// The map a code selects: codes 100 to 125 are those of 0 to 25; -1 for a
// code without a map.
int Map_Of(uint8_t code) {
  if (code <= 25) return code;
  if (code >= 100 && code <= 125) return code - 100;
  if ((code >= 84 && code <= 91) || code == 95 || code == 96) return code;
  return -1;
}

}  // namespace

const DSR_Map_Entry* DSR_Color_Map(uint8_t code) {
  const int map = Map_Of(code);
  if (map < 0)
    Error_Fct(Error_Window, Warning_Kind, "    " MK_BOLD MK_YELLOW "Warning:" MK_BLACK " Unknow color map (#%d)", code);
  memcpy(color_map, DSR_Color_Table(map), sizeof color_map);
  return color_map;
}
