// DEFF and DSR ultrasound TIFF files built from their layout: one image
// directory describing a frame, the frames' strips in the data area, and the
// private data that lists them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/tiff_fixtures.h"

constexpr uint32_t kNoField = 0xFFFFFFFFu;

// A DSR file: fields of `field_rows` rows by `width` bytes, all inside one
// strip; each frame names its two field offsets, relative to the strip's
// start (kNoField: absent).
struct Dsr_File {
  uint16_t width = 2;
  uint16_t field_rows = 2;
  uint16_t samples = 1;  // 2: each field holds a tissue plane, then a colour plane
  int16_t map_type = 0;
  uint16_t compression = 1;  // of every field strip
  std::string strip;
  std::vector<std::array<uint32_t, 2>> frames;
  std::string color_map;  // tag 33789 bytes; none when empty
  int32_t baseline = 16;
  uint32_t strip_bytes = 0;  // StripByteCounts written instead of the strip's size when not 0

  std::string Bytes(Swab_Mode mode = SWAB_LITTLE) const {
    Tiff_Builder b(mode);
    const uint32_t sub = b.Private_Dir({{258, 4, 1, b.Longs({0})}});
    const uint32_t at = b.Data(strip);
    std::vector<uint16_t> info;
    for (const auto& f : frames) {
      info.insert(info.end(), {40, static_cast<uint16_t>(40 * info.size() / 6)});
      for (uint32_t o : f) {
        const uint32_t v = o == kNoField ? o : at + o;
        info.insert(info.end(), {static_cast<uint16_t>(v & 0xFFFF), static_cast<uint16_t>(v >> 16)});
      }
    }
    b.Dir()
        .Long(256, {width})
        .Long(257, {field_rows})
        .Short(258, std::vector<uint16_t>(samples, 8))
        .Short(259, {compression})
        .Short(262, {1})
        .Long(273, {at})
        .Short(277, {samples})
        .Long(278, {field_rows})
        .Long(279, {strip_bytes ? strip_bytes : static_cast<uint32_t>(strip.size())})
        .Short(33781, {1})
        .Short(33782, {static_cast<uint16_t>(frames.size())})
        .Short(33783, info)
        .Short(33786, {static_cast<uint16_t>(map_type)})
        .Long(33790, {static_cast<uint32_t>(baseline)})
        .Long(33799, {sub});
    if (!color_map.empty()) b.Raw(33789, 1, static_cast<uint32_t>(color_map.size()), color_map);
    return b.Bytes();
  }
};

// A DEFF file: every frame's strips as (offset, byte count) pairs relative
// to the data block's start, field after field, plane after plane.
struct Deff_File {
  uint16_t width = 2;
  uint16_t field_rows = 2;
  uint16_t samples = 1;
  uint16_t planar = 1;  // 2: separate planes
  uint16_t interlaced = 0;
  std::string data;
  std::vector<std::array<uint32_t, 2>> pairs;

  std::string Bytes() const {
    Tiff_Builder b;
    const uint32_t at = b.Data(data);
    std::vector<uint32_t> strip_array;
    for (const auto& p : pairs) strip_array.insert(strip_array.end(), {at + p[0], p[1]});
    const uint32_t sub =
        b.Private_Dir({{0x9000, 4, static_cast<uint32_t>(strip_array.size()), b.Longs(strip_array)},
                       {0x9101, 3, 1, b.Shorts({interlaced})}});
    b.Dir()
        .Long(256, {width})
        .Long(257, {field_rows})
        .Short(258, std::vector<uint16_t>(samples, 8))
        .Short(259, {1})
        .Short(262, {static_cast<uint16_t>(samples == 3 ? 2 : 1)})
        .Long(273, {at})
        .Short(277, {samples})
        .Long(278, {field_rows})
        .Long(279, {pairs.empty() ? 0u : pairs[0][1]})
        .Short(284, {planar})
        .Long(33858, {sub});
    return b.Bytes();
  }
};
