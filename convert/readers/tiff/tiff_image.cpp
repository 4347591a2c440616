// Pixels of the TIFF codes: the uncompressed kind unpacked from the strips
// or tiles of the record's table, reformatted by the pipeline and brought to
// display form; the codes read through the TIFF library frame by frame as
// RGBA rasters, the DEFF and DSR ultrasound frames from their own field
// strips; grey samples (8-bit min-is-black, deeper, floating-point) and
// palette indices as the library decodes them, strip by strip or tile by
// tile.
#include "convert/readers/tiff/tiff_image.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/dicom/nema_reader.h"
#include "convert/core/format_codes.h"
#include "convert/core/image_size.h"
#include "convert/core/pixel.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/tiff/colormaps/dsr_maps.h"
#include "convert/readers/tiff/tiff.h"
#include "convert/readers/tiff/tiff_private.h"
#include "platform/tiff_blocks.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {
constexpr const char* kSource = "local_TIFF_image";
}  // namespace

namespace {

// How the blocks (strips or tiles) of an uncompressed record hold its
// samples, and how the image read gives them.
struct Block_Reader {
  HWND owner;
  const Image_Header* ima;
  Tiff_Block_Layout layout;
  int64_t chunk = 1;     // samples a pixel within one block (1 when the planes lie apart)
  int planes = 1;        // planes read (planes apart: one per sample given)
  int out_samples = 1;   // samples a pixel given
  int out_bytes = 1;     // bytes a sample given
  uint64_t scale = 0;    // colour samples brought to this maximum (0: as stored)
  uint8_t* out = nullptr;

  // Sample k of a row of stored samples: whole bytes in the file's order,
  // other depths packed from the most significant bit (the row is followed
  // by at least 8 readable bytes).
  uint64_t Sample(const uint8_t* row, uint64_t k) const {
    const int bits = layout.bits;
    if (bits == 8) return row[k];
    if (bits % 8 == 0) {
      const int n = bits / 8;
      const uint8_t* p = row + k * n;
      uint64_t v = 0;
      for (int i = 0; i < n; ++i)
        v = layout.big_endian ? v << 8 | p[i] : v | static_cast<uint64_t>(p[i]) << (8 * i);
      return v;
    }
    const uint64_t at = k * static_cast<uint64_t>(bits);
    const uint8_t* p = row + (at >> 3);
    uint64_t window = 0;
    for (int i = 0; i < 8; ++i) window = window << 8 | p[i];
    return window << (at & 7) >> (64 - bits);
  }

  void Put(uint64_t index, uint64_t v) const {
    if (scale) v = (v * scale + ((uint64_t{1} << layout.bits) - 1) / 2) / ((uint64_t{1} << layout.bits) - 1);
    uint8_t* to = out + index * out_bytes;
    switch (out_bytes) {
      case 1: *to = static_cast<uint8_t>(v); break;
      case 2: { const auto w = static_cast<uint16_t>(v); memcpy(to, &w, 2); break; }
      case 4: { const auto w = static_cast<uint32_t>(v); memcpy(to, &w, 4); break; }
      default: memcpy(to, &v, 8); break;
    }
  }

  // Unpacks `rows` rows of `columns` pixels of a block (rows of `row_bytes`
  // bytes) to the image at (x0, y0), plane `plane` when the planes lie apart.
  void Unpack(const uint8_t* block, uint64_t row_bytes, uint64_t rows, uint64_t columns, uint64_t x0, uint64_t y0,
              int plane) const {
    const uint64_t width = ima->x;
    const int64_t kept = chunk == 1 ? 1 : std::min<int64_t>(chunk, out_samples);
    for (uint64_t r = 0; r < rows; ++r) {
      const uint8_t* row = block + r * row_bytes;
      const uint64_t first = ((y0 + r) * width + x0) * out_samples;
      for (uint64_t c = 0; c < columns; ++c)
        for (int64_t s = 0; s < kept; ++s)
          Put(first + c * out_samples + (chunk == 1 ? plane : s), Sample(row, c * chunk + s));
    }
  }
};

// Reverses the bits of every byte (FillOrder 2).
void Reverse_Bits(uint8_t* bytes, uint64_t n) {
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (v & (1 << b)) r |= 0x80 >> b;
      t[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  for (uint64_t i = 0; i < n; ++i) bytes[i] = table[bytes[i]];
}

void Report_Short_Blocks(HWND owner, uint64_t held, uint64_t needed) {
  Error_Fct(owner, Error_Kind,
            MK_ERROR "TIFF strips hold " MK_BLUE "%llu" MK_BLACK " bytes, the image needs " MK_BLUE "%llu",
            static_cast<unsigned long long>(held), static_cast<unsigned long long>(needed));
}

// A zero-filled buffer of `n` bytes and 8 more (the sample reader's window);
// none after a reported failure.
uint8_t* Work_Buffer(HWND owner, uint64_t n, const char* var, int line) {
  auto* b = static_cast<uint8_t*>(calloc(static_cast<size_t>(n) + 8, 1));
  if (!b) Report_Alloc_Failure(owner, line, kSource, ALLOC_CALLOC, var, static_cast<int64_t>(n), 1);
  return b;
}

}  // namespace

int TIFF_Read_Image_Uncompressed(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Read_Image_Uncompressed()");
  const auto* table = static_cast<const int32_t*>(ima->g2.storage);
  if (!table || table[0] < 0) return 0;
  Image_Group_2& g2 = ima->g2;
  Block_Reader br{owner, ima, Tiff_Layout_Get(table)};
  const Tiff_Block_Layout& L = br.layout;
  const bool floats = L.sample_format == 3;
  const bool colour = g2.pix_plane > 2;
  if (L.bits < 1 || L.samples < 1 || (floats && (colour || (L.bits != 32 && L.bits != 64))) ||
      (!floats && L.bits > 32) || g2.pix_store != (L.bits <= 8 ? 8 : L.bits <= 16 ? 16 : L.bits <= 32 ? 32 : 64)) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "TIFF samples of " MK_BLUE "%d" MK_BLACK " bits (sample format " MK_BLUE "%d" MK_BLACK
                       ") are not read",
              L.bits, L.sample_format);
    return 0;
  }
  const bool planes_apart = L.planar == 2 && L.samples > 1;
  br.chunk = planes_apart ? 1 : L.samples;
  br.out_samples = colour ? g2.pix_plane : 1;
  if (br.out_samples > L.samples) br.out_samples = L.samples;
  br.planes = planes_apart ? br.out_samples : 1;
  br.out_bytes = g2.pix_store / 8;
  if (colour && !floats && L.bits != 8 * br.out_bytes) br.scale = (uint64_t{1} << (8 * br.out_bytes)) - 1;

  const uint64_t x = ima->x, y = ima->y;
  const int64_t out_size = Image_Size_Product({ima->x, ima->y, br.out_samples, br.out_bytes});
  const bool tiled = L.tile_width > 0 || L.tile_length > 0;
  const uint64_t block_width = tiled ? static_cast<uint32_t>(L.tile_width) : x;
  const uint64_t block_rows = tiled ? static_cast<uint32_t>(L.tile_length) : y;
  const int64_t row_bits = Image_Size_Product({static_cast<int64_t>(block_width), br.chunk, L.bits});
  if (out_size < 0 || row_bits < 0 || block_width == 0 || block_rows == 0) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "TIFF blocks of " MK_BLUE "%llu" MK_BLACK "x" MK_BLUE "%llu" MK_BLACK " pixels are not read",
              static_cast<unsigned long long>(block_width), static_cast<unsigned long long>(block_rows));
    return 0;
  }
  const uint64_t row_bytes = (static_cast<uint64_t>(row_bits) + 7) / 8;
  const uint64_t across = (x + block_width - 1) / block_width, down = (y + block_rows - 1) / block_rows;

  // What each block must give: strips one after the other hold the rows of
  // each plane in turn; a tile holds its rows within the image.
  const uint64_t n = static_cast<uint32_t>(table[0]);
  uint64_t held = 0;
  for (uint64_t j = 0; j < n; ++j) held += static_cast<uint32_t>(table[2 + 2 * j]);
  const uint64_t needed = tiled ? 0 : row_bytes * y * static_cast<uint64_t>(br.planes);
  if (tiled) {
    if (n < across * down * static_cast<uint64_t>(br.planes)) {
      Report_Short_Blocks(owner, held, row_bytes * block_rows * across * down * static_cast<uint64_t>(br.planes));
      return 0;
    }
    for (int p = 0; p < br.planes; ++p)
      for (uint64_t ty = 0; ty < down; ++ty)
        for (uint64_t tx = 0; tx < across; ++tx) {
          const uint64_t j = static_cast<uint64_t>(p) * across * down + ty * across + tx;
          const uint64_t want = row_bytes * std::min(block_rows, y - ty * block_rows);
          if (static_cast<uint32_t>(table[2 + 2 * j]) < want) {
            Report_Short_Blocks(owner, static_cast<uint32_t>(table[2 + 2 * j]), want);
            return 0;
          }
        }
  } else if (held < needed) {
    Report_Short_Blocks(owner, held, needed);
    return 0;
  }

  Reader_Input in(owner, kSource);
  const bool opened = ima->input_type == INPUT_STREAM ? in.Open_Stream(ima->input, ima->file_size, __LINE__)
                                                      : in.Open_File(ima->file_data ? ima->file_data : ima->input,
                                                                     __LINE__);
  if (!opened) return 0;
  // Every block lies in the input, whether or not the image needs all its bytes.
  for (uint64_t j = 0; j < n; ++j) {
    const uint64_t offset = static_cast<uint32_t>(table[1 + 2 * j]);
    const uint64_t count = static_cast<uint32_t>(table[2 + 2 * j]);
    if (offset + count > static_cast<uint64_t>(in.Size())) {
      Error_Fct(owner, Error_Kind, MK_ERROR "End of File while reading");
      return 0;
    }
  }
  br.out = Work_Buffer(owner, static_cast<uint64_t>(out_size), "buffer", __LINE__);
  if (!br.out) return 0;
  auto fail = [&] {
    free(br.out);
    return 0;
  };
  // Reads `count` bytes at `offset` into `to`, its bits reversed for FillOrder 2.
  auto read = [&](uint64_t offset, uint64_t count, uint8_t* to) {
    if (!in.Seek(static_cast<int64_t>(offset), __LINE__) || !in.Read(to, static_cast<int64_t>(count), __LINE__))
      return false;
    if (L.fill_order == 2) Reverse_Bits(to, count);
    return true;
  };
  if (tiled) {
    uint8_t* tile = Work_Buffer(owner, row_bytes * block_rows, "tile", __LINE__);
    if (!tile) return fail();
    for (int p = 0; p < br.planes; ++p)
      for (uint64_t ty = 0; ty < down; ++ty)
        for (uint64_t tx = 0; tx < across; ++tx) {
          const uint64_t j = static_cast<uint64_t>(p) * across * down + ty * across + tx;
          const uint64_t rows = std::min(block_rows, y - ty * block_rows);
          if (!read(static_cast<uint32_t>(table[1 + 2 * j]), row_bytes * rows, tile)) {
            free(tile);
            return fail();
          }
          br.Unpack(tile, row_bytes, rows, std::min(block_width, x - tx * block_width), tx * block_width,
                    ty * block_rows, p);
        }
    free(tile);
  } else {
    // The strips' bytes one after the other, as far as the image needs them.
    uint8_t* stored = Work_Buffer(owner, needed, "stored", __LINE__);
    if (!stored) return fail();
    uint64_t at = 0;
    for (uint64_t j = 0; j < n && at < needed; ++j) {
      const uint64_t take = std::min<uint64_t>(static_cast<uint32_t>(table[2 + 2 * j]), needed - at);
      if (!read(static_cast<uint32_t>(table[1 + 2 * j]), take, stored + at)) {
        free(stored);
        return fail();
      }
      at += take;
    }
    for (int p = 0; p < br.planes; ++p) br.Unpack(stored + p * row_bytes * y, row_bytes, y, x, 0, 0, p);
    free(stored);
  }
  in.Close();

  g2.pix_swap = 0;
  uint8_t* data = Image_Read_Process(owner, ima, br.out);
  if (!data) return fail();
  ima->data = data;
  Photometric_Convert(owner, ima);
  return 1;
}

// ---------------------------------------------------------------------------
// Frames through the TIFF library.

namespace {

// A frame of the DEFF and DSR kinds presented to the library as a TIFF of
// its own, in memory: the directory's pixel description with the frame's
// rows and field strips, the strips copied from the file behind it.
class Frame_Tiff {
 public:
  ~Frame_Tiff() {
    if (tif_) TIFFClose(tif_);
  }
  // Builds and opens the frame; none after a reported failure.
  TIFF* Open(HWND owner, Image_Header* ima, TIFF* source, uint32_t rows, uint32_t rows_per_strip,
             const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts);

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string value;
  };
  static std::string Shorts(const uint16_t* v, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s += static_cast<char>(v[i] & 0xFF);
      s += static_cast<char>(v[i] >> 8);
    }
    return s;
  }
  static std::string Longs(const uint32_t* v, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < 4; ++b) s += static_cast<char>((v[i] >> (8 * b)) & 0xFF);
    return s;
  }
  void Short(uint16_t tag, std::vector<uint16_t> v) { entries_.push_back({tag, 3, uint32_t(v.size()), Shorts(v.data(), v.size())}); }
  void Long(uint16_t tag, std::vector<uint32_t> v) { entries_.push_back({tag, 4, uint32_t(v.size()), Longs(v.data(), v.size())}); }
  void Layout(const std::vector<std::string>& strips);

  static tmsize_t Read_Proc(thandle_t h, void* to, tmsize_t n) {
    auto* f = static_cast<Frame_Tiff*>(h);
    const uint64_t left = f->pos_ < f->bytes_.size() ? f->bytes_.size() - f->pos_ : 0;
    const uint64_t take = std::min<uint64_t>(left, static_cast<uint64_t>(n));
    memcpy(to, f->bytes_.data() + f->pos_, take);
    f->pos_ += take;
    return static_cast<tmsize_t>(take);
  }
  static tmsize_t Write_Proc(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t Seek_Proc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<Frame_Tiff*>(h);
    const uint64_t base = whence == SEEK_CUR ? f->pos_ : whence == SEEK_END ? f->bytes_.size() : 0;
    f->pos_ = base + off;
    return f->pos_;
  }
  static int Close_Proc(thandle_t) { return 0; }
  static toff_t Size_Proc(thandle_t h) { return static_cast<Frame_Tiff*>(h)->bytes_.size(); }
  static int Map_Proc(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap_Proc(thandle_t, void*, toff_t) {}

  std::vector<Entry> entries_;
  std::string bytes_;
  uint64_t pos_ = 0;
  TIFF* tif_ = nullptr;
};

void Frame_Tiff::Layout(const std::vector<std::string>& strips) {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const uint32_t ifd = 8;
  uint32_t extra = ifd + 2 + 12 * static_cast<uint32_t>(entries_.size()) + 4;
  // The strip offsets wait for the place of the strips, after the values.
  uint32_t values = 0;
  for (const Entry& e : entries_)
    if (e.value.size() > 4) values += static_cast<uint32_t>(e.value.size() + (e.value.size() & 1));
  uint32_t at = extra + values;
  std::vector<uint32_t> strip_offsets;
  for (const std::string& s : strips) {
    strip_offsets.push_back(at);
    at += static_cast<uint32_t>(s.size());
  }
  for (Entry& e : entries_)
    if (e.tag == TIFFTAG_STRIPOFFSETS) e.value = Longs(strip_offsets.data(), strip_offsets.size());

  bytes_ = std::string("II\x2A\0", 4) + Longs(&ifd, 1);
  const uint16_t n = static_cast<uint16_t>(entries_.size());
  bytes_ += Shorts(&n, 1);
  std::string tail;
  for (const Entry& e : entries_) {
    bytes_ += Shorts(&e.tag, 1) + Shorts(&e.type, 1) + Longs(&e.count, 1);
    if (e.value.size() <= 4) {
      bytes_ += e.value + std::string(4 - e.value.size(), '\0');
    } else {
      const uint32_t where = extra + static_cast<uint32_t>(tail.size());
      bytes_ += Longs(&where, 1);
      tail += e.value;
      if (e.value.size() & 1) tail += '\0';
    }
  }
  bytes_ += std::string(4, '\0') + tail;
  for (const std::string& s : strips) bytes_ += s;
}

TIFF* Frame_Tiff::Open(HWND owner, Image_Header* ima, TIFF* source, uint32_t rows, uint32_t rows_per_strip,
                       const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts) {
  if (offsets.empty() || rows == 0 || rows_per_strip == 0) return nullptr;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return nullptr;
  // A frame's strips are parts of the file: together they cannot hold more
  // than the file does.
  std::vector<std::string> strips;
  int64_t total = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    total += counts[i];
    if (static_cast<int64_t>(offsets[i]) + counts[i] > in.Size()) {
      Error_Fct(owner, Error_Kind,
                MK_ERROR "frame strip at " MK_BLUE "%u" MK_BLACK " of " MK_BLUE "%u" MK_BLACK
                         " bytes lies beyond the file",
                offsets[i], counts[i]);
      return nullptr;
    }
    if (total > in.Size()) {
      Error_Fct(owner, Error_Kind, MK_ERROR "frame strips hold more bytes than the file (" MK_BLUE "%lld" MK_BLACK ")",
                static_cast<long long>(in.Size()));
      return nullptr;
    }
    std::string s(counts[i], '\0');
    if (!in.Seek(offsets[i], __LINE__) || !in.Read(s.data(), counts[i], __LINE__)) return nullptr;
    strips.push_back(std::move(s));
  }
  in.Close();

  uint32_t width = 0;
  uint16_t bits = 8, samples = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG, fill = FILLORDER_MSB2LSB, format = SAMPLEFORMAT_UINT, predictor = 0;
  TIFFGetField(source, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetFieldDefaulted(source, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(source, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(source, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(source, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(source, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(source, TIFFTAG_FILLORDER, &fill);
  TIFFGetFieldDefaulted(source, TIFFTAG_SAMPLEFORMAT, &format);
  Long(TIFFTAG_IMAGEWIDTH, {width});
  Long(TIFFTAG_IMAGELENGTH, {rows});
  Short(TIFFTAG_BITSPERSAMPLE, std::vector<uint16_t>(samples ? samples : 1, bits));
  Short(TIFFTAG_COMPRESSION, {compression});
  Short(TIFFTAG_PHOTOMETRIC, {photometric});
  Short(TIFFTAG_FILLORDER, {fill});
  Long(TIFFTAG_STRIPOFFSETS, offsets);  // placed by Layout
  Short(TIFFTAG_SAMPLESPERPIXEL, {samples});
  Long(TIFFTAG_ROWSPERSTRIP, {rows_per_strip});
  Long(TIFFTAG_STRIPBYTECOUNTS, counts);
  Short(TIFFTAG_PLANARCONFIG, {planar});
  Short(TIFFTAG_SAMPLEFORMAT, std::vector<uint16_t>(samples ? samples : 1, format));
  // Codec tags exist only for the codecs that know them.
  if (TIFFFindField(source, TIFFTAG_PREDICTOR, TIFF_ANY) && TIFFGetField(source, TIFFTAG_PREDICTOR, &predictor) &&
      predictor > 1)
    Short(TIFFTAG_PREDICTOR, {predictor});
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (photometric == PHOTOMETRIC_PALETTE && bits <= 16 &&
      TIFFGetField(source, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
    const size_t n = size_t(1) << bits;
    entries_.push_back({TIFFTAG_COLORMAP, 3, uint32_t(3 * n), Shorts(red, n) + Shorts(green, n) + Shorts(blue, n)});
  }
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(source, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count && extra)
    entries_.push_back({TIFFTAG_EXTRASAMPLES, 3, extra_count, Shorts(extra, extra_count)});
  uint32_t tables_size = 0;
  void* tables = nullptr;
  if (compression == COMPRESSION_JPEG && TIFFGetField(source, TIFFTAG_JPEGTABLES, &tables_size, &tables) &&
      tables_size && tables)
    entries_.push_back({TIFFTAG_JPEGTABLES, 7, tables_size, std::string(static_cast<const char*>(tables), tables_size)});
  uint16_t sub_h = 0, sub_v = 0;
  if (photometric == PHOTOMETRIC_YCBCR && TIFFGetField(source, TIFFTAG_YCBCRSUBSAMPLING, &sub_h, &sub_v))
    Short(TIFFTAG_YCBCRSUBSAMPLING, {sub_h, sub_v});
  Layout(strips);
  tif_ = TIFFClientOpen(TIFFFileName(source), "rm", this, Read_Proc, Write_Proc, Seek_Proc, Close_Proc, Size_Proc,
                        Map_Proc, Unmap_Proc);
  return tif_;
}

constexpr int kPixelRGBA = PIX_RGBA8;

// Joins the fields of a converted frame (rows of `row` bytes) in `out` into
// `raster`, by the field code c: 2 and 3 interleave the two halves, 4 and 5
// double every row of the one stored field, smoothing the rows between for
// DSR images other than the YBR kind.
uint32_t* Join_Fields(Image_Header* ima, int c, uint32_t* out, uint32_t* raster, uint32_t rows, size_t row) {
  auto* from = reinterpret_cast<uint8_t*>(out);
  auto* to = reinterpret_cast<uint8_t*>(raster);
  memset(raster, 0, 2 * static_cast<size_t>(ima->x) * rows * sizeof(uint32_t));
  if (c == 2 || c == 3) {
    const uint32_t h = rows / 2;
    for (uint32_t i = 0; i < h; ++i) {
      memcpy(to + 2 * i * row, from + (c == 2 ? i : h + i) * row, row);
      memcpy(to + (2 * i + 1) * row, from + (c == 2 ? h + i : i) * row, row);
    }
  } else {
    for (uint32_t i = 0; i < rows; ++i) {
      memcpy(to + 2 * i * row, from + i * row, row);
      memcpy(to + (2 * i + 1) * row, from + i * row, row);
    }
    const DSR_Header* dsr = ima->g2.storage ? TIFF_DSR(static_cast<TIFF*>(ima->g2.storage)) : nullptr;
    if (dsr && dsr->image_map_type != 4) {
      const size_t x = ima->x;
      const uint32_t last = std::min<uint32_t>(ima->y, 2 * rows);
      for (uint32_t k = c == 5 ? 1 : 2; k + 1 < last; k += 2)
        for (size_t col = 0; col < x; ++col) {
          const uint8_t above = to[(k - 1) * x + col], below = to[(k + 1) * x + col];
          if (above < 200 && below < 200) to[k * x + col] = static_cast<uint8_t>((above + below) / 2);
        }
    }
  }
  free(out);
  return raster;
}

}  // namespace

namespace {

// The directory's image must fit `width` x `rows`; reported when it does not.
bool Image_Fits(TIFF* tif, uint32_t width, uint32_t rows) {
  uint32_t image_width = 0, image_rows = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image_width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image_rows);
  if (image_width <= width && image_rows <= rows) return true;
  Error_Fct(Error_Window, Error_Kind,
            MK_ERROR "TIFF image of " MK_BLUE "%u" MK_BLACK "x" MK_BLUE "%u" MK_BLACK " is larger than the record's "
                     MK_BLUE "%u" MK_BLACK "x" MK_BLUE "%u",
            image_width, image_rows, width, rows);
  return false;
}

}  // namespace

namespace {

// Cells of a frame's raster: one a pixel; two for the frames of the DEFF
// and DSR kinds, whose fields are joined into twice the rows.
size_t Raster_Cells(const Image_Header* ima, uint32_t width, uint32_t rows) {
  auto* tif = static_cast<TIFF*>(ima->g2.storage);
  const int c = ima->g2.compression & 0x0F;
  const bool fields = (c >= 2 && c <= 5) || (tif && (TIFF_DEFF(tif) || TIFF_DSR(tif)));
  return (fields ? 2 : 1) * static_cast<size_t>(width) * rows;
}

// TIFF_Read_Image_TIFF; `no_memory` is set when a work buffer could not be
// allocated (reported), so that the image read fails instead of keeping a
// zero frame.
uint32_t* Read_Raster(Image_Header* ima, TIFF* tif, uint32_t width, uint32_t rows, bool* no_memory) {
  Error_Fct(Error_Window, KIND_TRACE4, "in TIFF_Read_Image_TIFF()");
  *no_memory = false;
  if (!tif || width == 0 || rows == 0) return nullptr;
  // The library places a raster taller than the image at its top and one
  // lower than the image before its start: the image must fit.
  if (!Image_Fits(tif, width, rows)) return nullptr;
  const size_t cells = Raster_Cells(ima, width, rows);
  auto* raster = static_cast<uint32_t*>(calloc(cells, sizeof(uint32_t)));
  if (!raster) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "buffer", static_cast<int64_t>(cells), 4);
    *no_memory = true;
    return nullptr;
  }
  // Rows top first, so that each pixel can be converted in place: its
  // converted bytes never lie beyond the cell it comes from.
  if (!TIFFReadRGBAImageOriented(tif, width, rows, raster, ORIENTATION_TOPLEFT, 0)) {
    free(raster);
    return nullptr;
  }

  Image_Group_2& g2 = ima->g2;
  const int planes = g2.pix_plane <= 1 ? 1 : g2.pix_plane;
  const int store = g2.pix_store;
  auto* out8 = reinterpret_cast<uint8_t*>(raster);
  auto* out16 = reinterpret_cast<uint16_t*>(raster);
  const size_t pixels = static_cast<size_t>(width) * rows;
  const bool converted = (planes <= 2 && store == 8) || (planes == 1 && (store == 16 || store == 32)) ||
                         (planes >= 3 && planes <= 4 && store == 8);
  if (!converted) memset(raster, 0, cells * sizeof(uint32_t));
  for (size_t k = 0; converted && k < pixels; ++k) {
    const uint32_t cell = raster[k];
    const uint8_t red = cell & 0xFF, green = (cell >> 8) & 0xFF, blue = (cell >> 16) & 0xFF;
    if (planes == 1 && store == 8) out8[k] = green;
    else if ((planes == 1 && store == 16) || (planes == 2 && store == 8))
      out16[k] = static_cast<uint16_t>(red | green << 8);
    else if (planes == 3) {
      out8[3 * k] = red;
      out8[3 * k + 1] = green;
      out8[3 * k + 2] = blue;
    }
  }
  if (planes == 1 && store == 16 && !(g2.pix_swap & 1))
    for (size_t k = 0; k < pixels; ++k) out16[k] = static_cast<uint16_t>(out16[k] >> 8 | out16[k] << 8);
  if (planes == 2 && store == 8) {
    g2.pix_plane = 1;
    g2.pix_store = 16;
    g2.pix_high_bit = 15;
  }

  const int c = g2.compression & 0x0F;
  if (!converted || c < 2 || c > 5) return raster;
  auto* joined = static_cast<uint32_t*>(calloc(cells, sizeof(uint32_t)));
  if (!joined) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "data", static_cast<int64_t>(cells), 4);
    free(raster);
    *no_memory = true;
    return nullptr;
  }
  const int row_planes = g2.pix_plane <= 1 ? 1 : g2.pix_plane;
  const size_t row = static_cast<size_t>(width) * (g2.pix_store / 8) * row_planes;
  return Join_Fields(ima, c, raster, joined, rows, row);
}

}  // namespace

uint32_t* TIFF_Read_Image_TIFF(Image_Header* ima, TIFF* tif, uint32_t width, uint32_t rows) {
  bool no_memory = false;
  return Read_Raster(ima, tif, width, rows, &no_memory);
}

uint8_t* TIFF_Read_Image_DEFF(uint8_t* frame, Image_Header* /*ima*/, const DEFF_Header* /*deff*/) {
  Error_Fct(Error_Window, KIND_TRACE4, "in TIFF_Read_Image_DEFF()");
  return frame;
}

namespace {

// How the pixels of a plain directory (not a DEFF or DSR frame) are read:
// through the library's RGBA raster, or as the stored samples, strip by
// strip or tile by tile: grey samples deeper than 8 bits at full precision,
// palette indices of any depth (the colours then come from the ColorMap, as
// for uncompressed files).
enum class Tiff_Road { RGBA, GREY_SAMPLES, PALETTE_INDICES };

Tiff_Road Choose_Road(TIFF* tif) {
  uint16_t samples = 1, bits = 1, photometric = 0, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || samples != 1) return Tiff_Road::RGBA;
  // Floating-point grey samples, which the raster does not take, keep their values.
  if (format == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64) &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
    return Tiff_Road::GREY_SAMPLES;
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_VOID) return Tiff_Road::RGBA;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (photometric == PHOTOMETRIC_PALETTE && bits >= 1 && bits <= 16 &&
      TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue)
    return Tiff_Road::PALETTE_INDICES;
  // Grey samples deeper than 8 bits, and the depths the raster does not
  // take (3, 5, 6 and 7 bits), keep their values.
  const bool raster_depth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && bits >= 1 && bits <= 32 &&
      !raster_depth)
    return Tiff_Road::GREY_SAMPLES;
  // 8-bit levels as the raster gives them, without its four bytes a pixel.
  if (photometric == PHOTOMETRIC_MINISBLACK && bits == 8) return Tiff_Road::GREY_SAMPLES;
  return Tiff_Road::RGBA;
}

// The record's pixel description for the road, before the pixel buffer is
// made. False after a reported allocation failure.
bool Describe_Road(HWND owner, Image_Header* ima, TIFF* tif, Tiff_Road road) {
  Image_Group_2& g2 = ima->g2;
  uint16_t bits = 1, photometric = 0, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (road == Tiff_Road::RGBA) {
    // The raster holds 8-bit levels, also for grey samples of fewer bits.
    if (g2.pix_plane <= 1 && g2.pix_store < 8) {
      g2.pix_store = g2.pix_size = 8;
      g2.pix_high_bit = 7;
    }
    return true;
  }
  // Samples wider than a byte come from the library in this machine's order.
  g2.pix_plane = 1;
  g2.pix_config = 0;
  g2.pix_swap = 0;
  g2.pix_size = bits;
  g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
  g2.pix_type = 0;
  if (road == Tiff_Road::GREY_SAMPLES) {
    // The samples as the file states them: nothing for the pixel coherence
    // to guess.
    ima->flags |= IMA_BYTE_ORDER_KNOWN | IMA_SAMPLES_STATED;
    g2.pix_store = bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 32 ? 32 : 64;
    g2.pix_sign = format == SAMPLEFORMAT_INT ? 1 : 0;
    if (format == SAMPLEFORMAT_IEEEFP) g2.pix_type = bits == 32 ? PIX_FLOAT_IEEE : PIX_DOUBLE;
    Image_Pixel_Type_Set(owner, ima);
    return Record_Text_Replace(owner, &g2.pix_photometric,
                               photometric == PHOTOMETRIC_MINISWHITE ? "MONOCHROME1" : "MONOCHROME2",
                               "ima->g2.pix_photometric", __LINE__, kSource);
  }
  g2.pix_store = bits <= 8 ? 8 : 16;
  g2.pix_sign = 0;
  Image_Pixel_Type_Set(owner, ima);
  if (!Record_Text_Replace(owner, &g2.pix_photometric, "PALETTE COLOR", "ima->g2.pix_photometric", __LINE__, kSource))
    return false;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
  const size_t n = size_t(1) << bits;
  std::vector<int32_t> map(3 * n);
  for (size_t k = 0; k < n; ++k) {
    map[k] = red[k];
    map[n + k] = green[k];
    map[2 * n + k] = blue[k];
  }
  return TIFF_Set_Color_Map(owner, ima, map.data(), static_cast<uint32_t>(map.size()));
}

enum class Frame_Read { OK, FAILED, NO_MEMORY };

// One row of `count` stored samples of `bits` into samples of `width` bytes:
// whole bytes as the library gives them (in this machine's order), other
// depths unpacked from the first bit of the row on, most significant first.
void Unpack_Row(const uint8_t* in, int bits, uint32_t count, uint8_t* out, int width) {
  if (bits == 8 * width) {
    memcpy(out, in, static_cast<size_t>(count) * width);
    return;
  }
  if (bits == 24) {
    for (uint32_t k = 0; k < count; ++k, in += 3) {
      const uint32_t v = in[0] | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16;
      memcpy(out + 4 * static_cast<size_t>(k), &v, 4);
    }
    return;
  }
  uint64_t at = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t v = 0;
    for (int b = 0; b < bits; ++b, ++at) v = v << 1 | ((in[at >> 3] >> (7 - (at & 7))) & 1u);
    if (width == 1) out[k] = static_cast<uint8_t>(v);
    else if (width == 2) {
      const auto w = static_cast<uint16_t>(v);
      memcpy(out + 2 * static_cast<size_t>(k), &w, 2);
    } else memcpy(out + 4 * static_cast<size_t>(k), &v, 4);
  }
}

// Mirrors a frame of `width` x `height` samples of `bytes` bytes, rows of
// `stride` samples apart, as the
// library's RGBA raster would show it for the Orientation tag (2 and 6:
// columns; 4 and 8: rows; 3 and 7: both).
void Orient(TIFF* tif, uint8_t* frame, uint32_t width, uint32_t height, size_t stride, int bytes) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  const bool columns = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool rows = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  const size_t row = stride * bytes;
  uint8_t swap[4];
  if (columns)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t l = 0, r = width - 1; l < r; ++l, --r) {
        uint8_t* a = frame + y * row + static_cast<size_t>(l) * bytes;
        uint8_t* b = frame + y * row + static_cast<size_t>(r) * bytes;
        memcpy(swap, a, bytes);
        memcpy(a, b, bytes);
        memcpy(b, swap, bytes);
      }
  if (rows)
    for (uint32_t t = 0, b = height - 1; t < b; ++t, --b) std::swap_ranges(frame + t * row, frame + (t + 1) * row, frame + b * row);
}

// Reads the directory's stored samples into `frame` (x * y samples of
// g2.pix_store bits, zero-filled), one strip or tile at a time. A strip or
// tile the library cannot decode leaves its rows zero (the library reports
// it), as the raster read does.
Frame_Read Read_Samples(HWND owner, const Image_Header* ima, TIFF* tif, uint8_t* frame) {
  Error_Fct(owner, KIND_TRACE4, "in TIFF_Read_Image_Samples()");
  if (!Image_Fits(tif, ima->x, ima->y)) return Frame_Read::FAILED;
  uint32_t width = 0, height = 0;
  uint16_t bits = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  const int bytes = ima->g2.pix_store / 8;
  int64_t block_size = 0;
  const platform::Tiff_Blocks_Read read = platform::Tiff_Read_Blocks(
      tif, width, height,
      [&](const uint8_t* row, uint64_t y, uint64_t x, uint32_t columns) {
        Unpack_Row(row, bits, columns, frame + (y * ima->x + x) * static_cast<uint64_t>(bytes), bytes);
      },
      nullptr, &block_size);
  if (read == platform::Tiff_Blocks_Read::NO_MEMORY) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "block", block_size, 1);
    return Frame_Read::NO_MEMORY;
  }
  if (read != platform::Tiff_Blocks_Read::OK) return Frame_Read::FAILED;
  Orient(tif, frame, width, height, ima->x, bytes);
  return Frame_Read::OK;
}

}  // namespace

namespace {

// The palettes of DSR images that keep their indices: 256 entries from the
// grey map for 8-bit indices; for 16-bit indices 65,536 entries, the high
// byte choosing the colour-map entry (0: the grey map).
bool Dsr_Palettes(HWND owner, Image_Header* ima, const DSR_Header* dsr, bool sixteen) {
  Image_Group_2& g2 = ima->g2;
  g2.pix_plane = 1;
  g2.pix_store = g2.pix_size = sixteen ? 16 : 8;
  if (sixteen) g2.pix_high_bit = 15;
  g2.pix_type = sixteen ? PIX_PALETTE16 : PIX_PALETTE8;
  g2.pix_fill = 0x7FFFFFFF;
  if (!Record_Text_Replace(owner, &g2.pix_photometric, "PALETTE COLOR", "ima->g2.pix_photometric", __LINE__, kSource))
    return false;
  const size_t entries = sixteen ? 65536 : 256;
  uint16_t** slots[3] = {&g2.palette_red, &g2.palette_grn, &g2.palette_blu};
  static const char* const kNames[3] = {"ima->g2.palette_red", "ima->g2.palette_grn", "ima->g2.palette_blu"};
  for (int k = 0; k < 3; ++k) {
    free(*slots[k]);
    *slots[k] = static_cast<uint16_t*>(calloc(entries, sizeof(uint16_t)));
    if (!*slots[k]) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, kNames[k], static_cast<int64_t>(entries), 2);
      return false;
    }
    g2.palette_desc[k][0] = sixteen ? 0 : 256;
    g2.palette_desc[k][1] = 0;
    g2.palette_desc[k][2] = 16;
  }
  const DSR_Map_Entry* grey = DSR_Grey_Map();
  const DSR_Map_Entry* colour = sixteen ? DSR_Color_Map(dsr->color_map[0]) : nullptr;
  for (size_t i = 0; i < entries; ++i) {
    const DSR_Map_Entry& e = i < 256 ? grey[i] : colour[i >> 8];
    g2.palette_red[i] = static_cast<uint16_t>(e.red * 257);
    g2.palette_grn[i] = static_cast<uint16_t>(e.green * 257);
    g2.palette_blu[i] = static_cast<uint16_t>(e.blue * 257);
  }
  return true;
}

}  // namespace

namespace {

// The bytes the current directory's strips or tiles hold in an input of
// `size` bytes, each count cut at its end.
int64_t Held_Bytes(TIFF* tif, uint64_t size) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  uint64_t *offsets = nullptr, *counts = nullptr;
  TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
  int64_t held = 0;
  const uint32_t blocks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t k = 0; offsets && counts && k < blocks; ++k)
    if (offsets[k] < size) held += static_cast<int64_t>(std::min<uint64_t>(counts[k], size - offsets[k]));
  return held;
}

// The record's pages: its directories when it holds a document's pages,
// else none.
std::vector<uint32_t> Record_Pages(const Image_Header* ima, TIFF* tif) {
  if (ima->format != FORMAT_TIFF || TIFF_DEFF(tif) || TIFF_DSR(tif) || int64_t{ima->z} * ima->t <= 1) return {};
  return Tiff_Page_Directories(tif, static_cast<size_t>(ima->z) * ima->t);
}

}  // namespace

bool TIFF_Claim_Directory(HWND owner, const Image_Header* ima, TIFF* tif) {
  uint32_t width = 0, height = 0;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t size = ima->file_size > 0 ? static_cast<uint64_t>(ima->file_size) : 0;
  int64_t held = Held_Bytes(tif, size);
  // A document's pages: the blocks of each.
  const std::vector<uint32_t> pages = Record_Pages(ima, tif);
  for (size_t k = 1; k < pages.size(); ++k)
    if (Tiff_Page_Directory_Set(tif, pages[k])) held += Held_Bytes(tif, size);
  if (pages.size() > 1) Tiff_Page_Directory_Set(tif, pages[0]);
  Image_Claim claim;
  claim.x = std::max<int64_t>(width, ima->x);
  claim.y = std::max<int64_t>(height, ima->y);
  claim.images = static_cast<int64_t>(ima->z) * ima->t;
  claim.pixel_bytes = static_cast<int64_t>(ima->g2.pix_store / 8) * std::max<int64_t>(ima->g2.pix_plane, 1);
  return Image_Claim_Allowed(owner, claim, held,
                             compression == COMPRESSION_NONE ? Image_Data::PLAIN
                             : Tiff_Fax_Coded(tif)           ? Image_Data::FAX
                                                             : Image_Data::CODED);
}

int TIFF_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Read_Image()");
  if (ima->format == FORMAT_TIFF_PICTURE) return GDI_Read_Image(owner, ima);
  TIFF* tif = static_cast<TIFF*>(ima->g2.storage);
  if (!tif) return 0;
  Image_Group_2& g2 = ima->g2;
  DEFF_Header* deff = TIFF_DEFF(tif);
  DSR_Header* dsr = deff ? nullptr : TIFF_DSR(tif);
  const Tiff_Road road = deff || dsr ? Tiff_Road::RGBA : Choose_Road(tif);
  if (!deff && !dsr && (!Describe_Road(owner, ima, tif, road) || !TIFF_Claim_Directory(owner, ima, tif))) return 0;
  const size_t pixels = static_cast<size_t>(ima->x) * ima->y;
  const size_t frame_bytes = pixels * (g2.pix_store / 8) * (g2.pix_plane ? g2.pix_plane : 1);
  const int frames = ima->z * ima->t;
  const size_t total = frame_bytes * static_cast<size_t>(frames);
  ima->data = static_cast<uint8_t*>(calloc(total ? total : 1, 1));
  if (!ima->data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->data", static_cast<int64_t>(total), 1);
    return 0;
  }
  // Frames of palette indices are kept as 16-bit values until the last one
  // says whether any carries a colour index.
  int index_frames = 0;
  bool colour_indices = false;
  // The DSR stage sets the painted layout; a read that fails before it keeps
  // the layout the buffer was made for.
  const uint8_t start_plane = g2.pix_plane;
  const uint16_t start_store = g2.pix_store;
  bool painted = false;
  int frames_read = 0;

  // A document's pages are its frames, each read from its own directory.
  const std::vector<uint32_t> pages = deff || dsr ? std::vector<uint32_t>() : Record_Pages(ima, tif);
  struct Main_Page_Again {
    TIFF* tif;
    const std::vector<uint32_t>& pages;
    ~Main_Page_Again() {
      if (pages.size() > 1) Tiff_Page_Directory_Set(tif, pages[0]);
    }
  } main_page_again{tif, pages};
  for (int j = 0; j < frames; ++j) {
    if (pages.size() > 1 && (static_cast<size_t>(j) >= pages.size() || !Tiff_Page_Directory_Set(tif, pages[j]))) {
      Error_Fct(owner, Error_Kind, "Unable to read frame[%d] (out of %d) !", j, frames);
      break;
    }
    if (road != Tiff_Road::RGBA) {
      const Frame_Read read = Read_Samples(owner, ima, tif, ima->data + static_cast<size_t>(j) * frame_bytes);
      if (read == Frame_Read::NO_MEMORY) {
        // No half-read image is left for a later read to take as loaded.
        free(ima->data);
        ima->data = nullptr;
        return 0;
      }
      if (read == Frame_Read::OK) {
        ++frames_read;
        continue;
      }
      Error_Fct(owner, Error_Kind, "Unable to read frame[%d] (out of %d) !", j, frames);
      break;
    }
    uint32_t rows = ima->y;
    Frame_Tiff frame_tiff;
    TIFF* frame_tif = tif;
    if (deff) {
      const uint32_t fields = deff->interlaced ? 2 : 1;
      uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
      TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
      const uint32_t planes = planar == PLANARCONFIG_CONTIG ? 1 : samples;
      g2.pix_store = 8;
      frame_tif = nullptr;
      if (static_cast<uint32_t>(j) < deff->nb_strip_tables && deff->counts[j] && deff->offsets[j]) {
        // The file lists a frame's strips field by field, each with its
        // planes; the library takes separate planes one after the other.
        std::vector<uint32_t> offsets(fields * planes), counts(fields * planes);
        for (uint32_t f = 0; f < fields; ++f)
          for (uint32_t s = 0; s < planes; ++s) {
            offsets[s * fields + f] = deff->offsets[j][f * planes + s];
            counts[s * fields + f] = deff->counts[j][f * planes + s];
          }
        frame_tif = frame_tiff.Open(owner, ima, tif, ima->y, deff->rows_per_strip, offsets, counts);
      }
    } else if (dsr) {
      if (dsr->frame_info && j < dsr->nb_frame) {
        const bool first = dsr->frame_info[j].first_field_offset != kDsrNoField;
        const bool second = dsr->frame_info[j].second_field_offset != kDsrNoField;
        if (first && second) g2.compression = 2;
        else if (second) g2.compression = 4;
        else if (first) g2.compression = 5;
      }
      const int nb_field =
          static_cast<uint32_t>(j) < dsr->nb_strip_tables && dsr->nb_field ? dsr->nb_field[j] : 0;
      uint32_t rows_per_strip = dsr->rows_per_strip;
      rows = static_cast<uint32_t>(nb_field) * dsr->rows_per_strip;
      if (dsr->flags & kDsrFlagTwoSamples) {
        g2.compression = static_cast<uint8_t>(g2.compression + 0x10);
        rows_per_strip *= 2;
        rows *= 2;
      }
      g2.pix_plane = 1;
      g2.pix_store = 8;
      frame_tif = nullptr;
      if (nb_field > 0 && dsr->counts[j] && dsr->offsets[j])
        frame_tif = frame_tiff.Open(owner, ima, tif, rows, rows_per_strip,
                                    std::vector<uint32_t>(dsr->offsets[j], dsr->offsets[j] + nb_field),
                                    std::vector<uint32_t>(dsr->counts[j], dsr->counts[j] + nb_field));
    }
    bool no_memory = false;
    uint32_t* raster = frame_tif ? Read_Raster(ima, frame_tif, ima->x, rows, &no_memory) : nullptr;
    if (no_memory) {
      // No half-read image is left for a later read to take as loaded.
      free(ima->data);
      ima->data = nullptr;
      return 0;
    }
    size_t size = 4 * Raster_Cells(ima, ima->x, rows);
    int code = kPixelRGBA;
    uint8_t* frame = reinterpret_cast<uint8_t*>(raster);
    if (frame && deff) frame = TIFF_Read_Image_DEFF(frame, ima, deff);
    if (frame && dsr) {
      painted = true;
      frame = TIFF_Read_Image_DSR(frame, size, ima, dsr, &code);
      if (code != kPixelRGBA) size = 4 * pixels;
    }
    if (!frame) {
      Error_Fct(owner, Error_Kind, "Unable to read frame[%d] (out of %d) !", j, frames);
      break;
    }
    if (code == PIX_PALETTE8 || code == PIX_PALETTE16) {
      const auto* cells = reinterpret_cast<const uint32_t*>(frame);
      auto* to = reinterpret_cast<uint16_t*>(ima->data) + static_cast<size_t>(j) * pixels;
      if (2 * pixels * static_cast<size_t>(j + 1) <= total)
        for (size_t k = 0; k < pixels; ++k) to[k] = static_cast<uint16_t>(cells[k] & (code == PIX_PALETTE8 ? 0xFF : 0xFFFF));
      ++index_frames;
      colour_indices = colour_indices || code == PIX_PALETTE16;
    } else {
      memcpy(ima->data + static_cast<size_t>(j) * frame_bytes, frame, std::min(frame_bytes, size));
    }
    free(frame);
    ++frames_read;
  }
  if (dsr && !painted) {
    g2.pix_plane = start_plane;
    g2.pix_store = start_store;
  }
  // An image of which no frame could be read is not an image of zeros.
  if (frames_read == 0) {
    free(ima->data);
    ima->data = nullptr;
    return 0;
  }
  if (dsr && index_frames) {
    if (!colour_indices) {
      const auto* words = reinterpret_cast<const uint16_t*>(ima->data);
      for (size_t k = 0; k < pixels * static_cast<size_t>(frames); ++k) ima->data[k] = static_cast<uint8_t>(words[k]);
    }
    if (!Dsr_Palettes(owner, ima, dsr, colour_indices)) return 0;
  }
  // Palette indices become their colours, as those of uncompressed files do.
  if (road == Tiff_Road::PALETTE_INDICES) {
    Photometric_Convert(owner, ima);
    if (!ima->data) return 0;
  }
  return 1;
}
