#include "platform/tiff_blocks.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// Strips of more decoded bytes than this are decoded a row at a time: a
// picture stored in one strip is then not held twice, once decoded in the
// block buffer and once in the caller's picture.
constexpr tmsize_t kWholeStripMax = tmsize_t{1} << 20;

// The rows of a picture of large strips, one at a time through the
// library's scanline read (which keeps only the strip's coded bytes): a row
// the library cannot decode ends its strip, whose later rows are not handed
// on, and the walk goes on at the next strip.
Tiff_Blocks_Read Read_Rows(TIFF* tiff, uint32_t width, uint32_t height, uint32_t strip_rows, tmsize_t row_size,
                           const std::function<void(const uint8_t*, uint64_t, uint64_t, uint32_t)>& row,
                           uint64_t* rows) {
  auto* line = static_cast<uint8_t*>(malloc(static_cast<size_t>(row_size)));
  if (!line) return Tiff_Blocks_Read::NO_MEMORY;
  for (uint64_t y = 0; y < height;) {
    if (TIFFReadScanline(tiff, line, static_cast<uint32_t>(y), 0) < 0) {
      y = (y / strip_rows + 1) * strip_rows;
      continue;
    }
    row(line, y, 0, width);
    if (rows) ++*rows;
    ++y;
  }
  free(line);
  return Tiff_Blocks_Read::OK;
}

}  // namespace

Tiff_Blocks_Read Tiff_Read_Blocks(TIFF* tiff, uint32_t width, uint32_t height,
                                  const std::function<void(const uint8_t*, uint64_t, uint64_t, uint32_t)>& row,
                                  uint64_t* rows, int64_t* block_size) {
  if (rows) *rows = 0;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  uint32_t block_width = width, block_rows = height;
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &block_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &block_rows);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &block_rows);
  }
  const tmsize_t size = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
  const tmsize_t row_size = tiled ? TIFFTileRowSize(tiff) : TIFFScanlineSize(tiff);
  const bool by_rows = !tiled && size > kWholeStripMax;
  if (block_size) *block_size = by_rows ? row_size : size;
  if (width == 0 || height == 0 || block_width == 0 || block_rows == 0 || size <= 0 || row_size <= 0)
    return Tiff_Blocks_Read::FAILED;
  if (by_rows) return Read_Rows(tiff, width, height, block_rows, row_size, row, rows);
  auto* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!block) return Tiff_Blocks_Read::NO_MEMORY;
  for (uint64_t y0 = 0; y0 < height; y0 += block_rows)
    for (uint64_t x0 = 0; x0 < width; x0 += block_width) {
      const auto y = static_cast<uint32_t>(y0), x = static_cast<uint32_t>(x0);
      const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), block, size)
                                 : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, 0), block, size);
      const uint64_t whole = got > 0 ? static_cast<uint64_t>(got / row_size) : 0;
      const uint64_t count = std::min<uint64_t>({block_rows, height - y0, whole});
      const auto columns = static_cast<uint32_t>(std::min<uint64_t>(block_width, width - x0));
      for (uint64_t r = 0; r < count; ++r) row(block + r * static_cast<uint64_t>(row_size), y0 + r, x0, columns);
      if (rows) *rows += count;
    }
  free(block);
  return Tiff_Blocks_Read::OK;
}

}  // namespace platform
