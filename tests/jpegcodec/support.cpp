/*
 * Implements the shared test helpers. Messages points the codec's error, warning and trace
 * handlers at three static lists, which it clears when built and unhooks when destroyed, so a test
 * must keep one alive while it decodes and read the lists before making the next. Decode copies
 * the codec's malloc'd result into a vector and frees it. LibjpegDecode gives the libjpeg-turbo
 * reference picture. The DICOM helpers find the last pixel-data tag and take native bytes or
 * joined fragments from behind it.
 */
#include "support.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace jpegtest {

std::vector<std::string> Messages::errors;
std::vector<std::string> Messages::warnings;
std::vector<std::string> Messages::traces;

namespace {

// vsnprintf cuts reports longer than 2047 characters and always ends the text with a NUL.
std::string Format(const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// Each handler formats its report and appends it to the static list of its kind.
int OnError(const char* format, va_list args) {
  Messages::errors.push_back(Format(format, args));
  return 0;
}

int OnWarning(const char* format, va_list args) {
  Messages::warnings.push_back(Format(format, args));
  return 0;
}

int OnTrace(const char* format, va_list args) {
  Messages::traces.push_back(Format(format, args));
  return 0;
}

// The top byte is cast before the shift so a byte of 0x80 or more does not shift into int's sign
// bit: bytes 01 00 00 80 give 0x80000001.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Offset of the pixel-data element's tag, the last (7FE0,0010) in the file.
size_t PixelTag(const std::vector<uint8_t>& file) {
  // Group 7FE0, element 0010, in little-endian byte order.
  const uint8_t tag[4] = {0xE0, 0x7F, 0x10, 0x00};
  auto it = std::find_end(file.begin(), file.end(), std::begin(tag), std::end(tag));
  return it == file.end() ? std::string::npos : static_cast<size_t>(it - file.begin());
}

}  // namespace

// Clearing here makes each test see only its own reports; traces are captured only on request,
// otherwise the handler is null.
Messages::Messages(bool trace) {
  errors.clear();
  warnings.clear();
  traces.clear();
  JpegSetErrorHandler(OnError);
  JpegSetWarningHandler(OnWarning);
  JpegSetTraceHandler(trace ? OnTrace : nullptr);
}

Messages::~Messages() {
  JpegSetErrorHandler(nullptr);
  JpegSetWarningHandler(nullptr);
  JpegSetTraceHandler(nullptr);
}

bool Messages::Has(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::string Messages::All() {
  std::string all;
  for (const auto& e : errors) all += "E: " + e + "\n";
  for (const auto& w : warnings) all += "W: " + w + "\n";
  return all;
}

Decoded Decode(const std::vector<uint8_t>& stream, int trace_level) {
  Decoded d;
  // The codec allocates the result with malloc, so it is freed after copying.
  uint8_t* out = JpegDecodeMemory(stream.data(), static_cast<int32_t>(stream.size()), &d.width, &d.height,
                                  &d.components, &d.bytes, static_cast<signed char>(trace_level));
  if (out) {
    d.ok = true;
    // Three or four components count one byte each; any other count is one sample of d.bytes
    // bytes. For example, 10x4 with 1 component and 2 bytes gives 80, and 10x4 with 3 components
    // gives 120.
    const size_t size = static_cast<size_t>(d.width) * d.height * (d.components == 3 ? 3 : d.components == 4 ? 4 : 1) *
                        (d.components >= 3 ? 1 : d.bytes);
    d.pixels.assign(out, out + size);
    std::free(out);
  }
  return d;
}

Plane TestPlane(int width, int height, int maximum, unsigned seed) {
  Plane p;
  p.width = width;
  p.height = height;
  p.samples.resize(static_cast<size_t>(width) * height);
  // Spreads nearby seeds apart before the linear congruential steps, one step per sample.
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      const double smooth = 0.5 + 0.35 * std::sin(x * 0.21 + seed) * std::cos(y * 0.17);
      const double edge = ((x / 5 + y / 7) % 3 == 0) ? 0.1 : 0.0;
      // Bits 16 and up of the state give noise of 0 to 0.0396 of the maximum.
      const double noise = ((state >> 16) % 100) / 100.0 * 0.04;
      const int v = static_cast<int>((smooth + edge + noise) * maximum);
      p.samples[static_cast<size_t>(y) * width + x] = std::clamp(v, 0, maximum);
    }
  }
  return p;
}

std::vector<uint8_t> ToBytes(const Plane& plane) {
  std::vector<uint8_t> b(plane.samples.size());
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(plane.samples[i]);
  return b;
}

std::vector<int> FlatTable(int value) { return std::vector<int>(64, value); }

std::vector<int> ScaledTable(const int* base, int quality) {
  // For example, quality 30 gives scale 166 and quality 75 gives 50, so a base entry of 16 becomes
  // (16*50+50)/100 = 8. Entries are kept within 1..255.
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> t(64);
  for (int k = 0; k < 64; ++k) t[k] = std::clamp((base[k] * scale + 50) / 100, 1, 255);
  return t;
}

std::vector<uint8_t> LibjpegDecode(const std::vector<uint8_t>& stream, int* width, int* height, int* components) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&d, TRUE);
  // Set after jpeg_read_header, which resets the decompression parameters to their defaults.
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  *components = d.output_components;
  std::vector<uint8_t> pixels(static_cast<size_t>(*width) * *height * *components);
  while (d.output_scanline < d.output_height) {
    // Each call writes one scanline at that line's offset in the packed output.
    JSAMPROW row = &pixels[static_cast<size_t>(d.output_scanline) * *width * *components];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

std::string CorpusDir() { return std::string(BRANTHOLME_CORPUS_DIR) + "/"; }

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool EncapsulatedStream(const std::vector<uint8_t>& file, std::vector<uint8_t>* stream) {
  size_t at = PixelTag(file);
  if (at == std::string::npos || at + 12 > file.size()) return false;
  // The first item is the basic offset table and is skipped. The loop ends at the first tag that
  // is not an item (FFFE,E000). An item longer than the rest of the file fails the whole read.
  at += 12;  // tag, VR, reserved, undefined length
  bool first = true;
  stream->clear();
  while (at + 8 <= file.size()) {
    const bool item = file[at] == 0xFE && file[at + 1] == 0xFF && file[at + 2] == 0x00 && file[at + 3] == 0xE0;
    if (!item) break;
    const uint32_t length = Le32(file, at + 4);
    at += 8;
    if (length > file.size() - at) return false;
    if (!first) stream->insert(stream->end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
    first = false;
    at += length;
  }
  return !stream->empty();
}

bool NativePixels(const std::vector<uint8_t>& file, std::vector<uint8_t>* pixels) {
  size_t at = PixelTag(file);
  if (at == std::string::npos || at + 12 > file.size()) return false;
  // Explicit VR OB/OW layout: tag 4 bytes, VR 2, reserved 2, then the 32-bit length.
  const uint32_t length = Le32(file, at + 8);
  at += 12;
  if (length > file.size() - at) return false;
  pixels->assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
  return true;
}

}  // namespace jpegtest
