// DSR frames painted: the tissue byte of each pixel through the grey map,
// its colour byte through the colour map of the header's map code where the
// map's priority (or the angio threshold) lets the colour through; the YBR
// kind from luminance and colour differences; B&W playback as it is.
#include <cstdlib>
#include <cstring>

#include "convert/codecs/nema_photometric.h"
#include "convert/readers/tiff/colormaps/dsr_maps.h"
#include "convert/readers/tiff/tiff_image.h"
#include "convert/readers/tiff/tiff_private.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "local_TIFF_image";

// Image map types.
constexpr int kMapBW = 3;
constexpr int kMapYBR = 4;

uint8_t Clamp(int v) { return v <= 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

// The colour code moved by the colour baseline b: the code carries a
// velocity in its high part (the code divided by `step`), moved by `factor`
// times (b - 16) and wrapped once into `span` velocities, its low part kept.
// The sums wrap as 16-bit values.
struct Baseline_Kind {
  int map_type, step, factor, span;
};
constexpr Baseline_Kind kBaselineKinds[] = {{1, 8, 1, 32}, {2, 4, 2, 64}, {8, 2, 3, 96}, {10, 1, 8, 256}};

uint8_t Baseline_Shift(int map_type, uint8_t c, int16_t b) {
  for (const Baseline_Kind& k : kBaselineKinds) {
    if (k.map_type != map_type) continue;
    if (c / k.step == 0) return c;
    auto v = static_cast<int16_t>(c / k.step + static_cast<int16_t>(k.factor * (b - 16)));
    if (v >= k.span) v = static_cast<int16_t>(v - k.span);
    if (v < 0) v = static_cast<int16_t>(v + k.span);
    return static_cast<uint8_t>(v * k.step + c % k.step);
  }
  return c;
}

uint32_t Cell(const DSR_Map_Entry& e, uint8_t fourth) {
  return static_cast<uint32_t>(e.red) | static_cast<uint32_t>(e.green) << 8 | static_cast<uint32_t>(e.blue) << 16 |
         static_cast<uint32_t>(fourth) << 24;
}

}  // namespace

uint8_t* TIFF_Read_Image_DSR(uint8_t* frame, size_t size, Image_Header* ima, const DSR_Header* dsr,
                             int* pixel_code) {
  Error_Fct(Error_Window, KIND_TRACE4, "in TIFF_Read_Image_DSR()");
  Error_Fct(Error_Window, KIND_TRACE4, "--> dsr->image_map_type = %d", dsr->image_map_type);
  if (dsr->image_map_type == kMapBW) {
    Error_Fct(Error_Window, KIND_TRACE4, "--> B&W image (%d planes)", ima->g2.pix_plane);
    return frame;
  }
  ima->g2.pix_plane = 4;
  ima->g2.pix_store = 8;
  *pixel_code = PIX_RGBA8;
  if (!frame) return nullptr;
  const size_t n = static_cast<size_t>(ima->x) * ima->y;
  auto* out = static_cast<uint32_t*>(calloc(n ? n : 1, sizeof(uint32_t)));
  if (!out) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "buffer", static_cast<int64_t>(n),
                         sizeof(uint32_t));
    free(frame);  // the frame is this stage's, as on success
    return nullptr;
  }
  // Bytes past the frame's end read as 0.
  auto byte_at = [&](size_t i) -> uint8_t { return i < size ? frame[i] : 0; };
  const bool index_mode = Keep_Palette_Index != 0;

  if (dsr->image_map_type == kMapYBR) {
    for (size_t k = 0; k < n; ++k) {
      const int y = byte_at(k);
      const size_t pair = (n + k) & ~static_cast<size_t>(1);
      const int u = byte_at(pair), v = byte_at(pair + 1);
      const int l = 4 * y - 240;
      const uint8_t red = Clamp(l + 4 * (u - 64));
      const uint8_t blue = Clamp(l + 4 * (v - 64));
      const float green = (static_cast<float>(l) - 0.299f * red - 0.114f * blue) / 0.587f;
      const uint8_t g = green <= 0 ? 0 : green > 255 ? 255 : static_cast<uint8_t>(green);
      out[k] = Cell({red, g, blue, 0}, 255);
    }
    free(frame);
    return reinterpret_cast<uint8_t*>(out);
  }

  const DSR_Map_Entry* grey = DSR_Grey_Map();
  if (index_mode) *pixel_code = PIX_PALETTE8;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t tissue = byte_at(k);
    out[k] = index_mode ? tissue : Cell(grey[tissue], grey[tissue].priority);
  }

  switch (dsr->image_map_type) {
    case 1: case 2: case 5: case 7: case 8: case 9: case 10: break;
    default:
      free(frame);
      return reinterpret_cast<uint8_t*>(out);
  }
  const DSR_Map_Entry* map = DSR_Color_Map(dsr->color_map[0]);
  const int16_t baseline = static_cast<int16_t>(dsr->color_baseline & 0xFFFF);
  const uint8_t background = dsr->color_map[5];
  const uint8_t threshold = dsr->color_map[6];
  const bool angio = (background == 2 || background == 3) && threshold != 255;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t code = byte_at(n + k);
    const uint8_t priority = map[code].priority;
    const uint8_t shifted = Baseline_Shift(dsr->image_map_type, code, baseline);
    const bool paint = angio ? shifted > 2 * threshold + 2 : byte_at(k) < priority;
    if (paint) {
      if (index_mode) {
        out[k] = (out[k] & ~0xFF00u) | static_cast<uint32_t>(shifted) << 8;
        *pixel_code = PIX_PALETTE16;
      } else {
        out[k] = Cell(map[shifted], 255);
      }
    } else if (shifted != 0 && background == 3) {
      if (index_mode) {
        out[k] = 0;
        *pixel_code = PIX_PALETTE16;
      } else {
        out[k] = Cell(grey[0], 255);
      }
    }
  }
  free(frame);
  return reinterpret_cast<uint8_t*>(out);
}
