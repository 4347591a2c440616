/*
 * Loads IGB and uncompressed TARGA pictures into a malloc'ed pixel buffer held by an IGB_Image,
 * and converts colours between RGB and HLS. IGB_Read_Image parses the text header through
 * read_header, which uses read_line and apply_line to collect width, height, bytes per pixel and
 * the count of header lines. It then opens the file again, seeks past the header and reads x × y
 * pixels in one read. TARGA files are read whole into a vector and copied into 4-byte rows, last
 * stored row first. The File holder closes each opened file on every return.
 */
#include "util/igb_image.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/error_text.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr int kLineMax = 79;         // characters of a header line, line end excluded
constexpr long kSideMax = 32767;     // widths and heights are held in 16 bits
constexpr int kTgaHeader = 18;

// The name part of __FILE__, used in the trace lines.
const char* source_name() {
  const char* base = std::strrchr(__FILE__, '/');
  return base ? base + 1 : __FILE__;
}

void trace(const char* format, const char* text) { Error_Fct(Error_Window, KIND_TRACE1, format, text); }
void trace_where(int line) { Error_Fct(Error_Window, KIND_TRACE1, "File:%s Line:%d", source_name(), line); }

// Closes the file on every way out.
struct File {
  FILE* f;
  explicit File(const char* path) : f(std::fopen(path, "rb")) {}
  ~File() {
    if (f) std::fclose(f);
  }
  // Bytes from the current position to the end of the file.
  long remaining() const {
    // Gives 0 when fstat or ftell fails or the position lies past the size, so callers treat such
    // a file as holding too few bytes.
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return 0;
    long here = std::ftell(f);
    return (here < 0 || st.st_size < here) ? 0 : static_cast<long>(st.st_size - here);
  }
};

// Only the first three characters are compared, so "flo" or "floating" both give 4, and
// "d_complex" differs from "double" at its second character. A value shorter than three characters
// gives 0.
int type_size(const std::string& value) {
  static const struct {
    const char* name;
    int size;
  } types[] = {{"byte", 1}, {"char", 1},    {"short", 2},     {"long", 4}, {"float", 4},
               {"double", 8}, {"complex", 8}, {"d_complex", 16}, {"rgba", 4}};
  for (const auto& t : types)
    if (value.compare(0, 3, t.name, 3) == 0 && value.size() >= 3) return t.size;
  return 0;
}

// Reads one header line (without its line feed and carriage returns) into
// `line`; `form_feed` tells that a form feed ended it. False at the end of
// the file or for a line longer than kLineMax.
bool read_line(FILE* f, std::string& line, bool& form_feed) {
  line.clear();
  form_feed = false;
  for (;;) {
    int c = std::getc(f);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (c == '\f') {
      form_feed = true;
      return true;
    }
    if (c == '\r') continue;
    // A 79-character line is accepted; an 80th character fails the whole header.
    if (static_cast<int>(line.size()) == kLineMax) return false;
    // ASCII letters are lower-cased, so keys and type names match in any case.
    line += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
}

// Applies the key:value tokens of one header line; false for a token
// without ':'.
bool apply_line(std::string line, long& x, long& y, int& type, long& count, bool& sup_seen) {
  // Everything from the first '*' or '#' on is a comment. Tokens are split on blanks, commas,
  // semicolons and tabs.
  line = line.substr(0, line.find_first_of("*#"));
  size_t i = 0;
  while (i < line.size()) {
    i = line.find_first_not_of(" ,;\t", i);
    if (i == std::string::npos) break;
    size_t end = line.find_first_of(" ,;\t", i);
    if (end == std::string::npos) end = line.size();
    std::string token = line.substr(i, end - i);
    i = end;
    size_t colon = token.find(':');
    if (colon == std::string::npos) return false;
    std::string key = token.substr(0, colon), value = token.substr(colon + 1);
    if (key == "x") {
      x = std::atol(value.c_str());
    } else if (key == "y") {
      y = std::atol(value.c_str());
    } else if (key == "sup") {
      count += std::atol(value.c_str());
      sup_seen = true;
    } else if (key == "type") {
      // An unknown type name leaves the earlier type in place; a type still 0 at the end fails the
      // header.
      if (int size = type_size(value)) type = size;
    }
  }
  return true;
}

bool side_ok(long v) { return v > 0 && v <= kSideMax; }

// Parses the header at the start of the open file; the file is left at the
// first pixel. 0 on failure.
long read_header(FILE* f, IGB_Image* image) {
  // count starts at 8 and drops by one per line. "sup" values add to it, so "sup:2" ends the
  // header after 10 lines. Without any "sup", only a form feed ends it.
  long x = 0, y = 0, count = 8;
  int type = 0;
  bool sup_seen = false;
  std::string line;
  for (;;) {
    bool form_feed = false;
    if (!read_line(f, line, form_feed)) return 0;
    if (!apply_line(line, x, y, type, count, sup_seen)) return 0;
    --count;
    if (form_feed || (sup_seen && count <= 0)) break;
  }
  // Sizes outside 1..32767 do not fit the image's 16-bit fields.
  if (!side_ok(x) || !side_ok(y) || type == 0) return 0;
  image->x = static_cast<int16_t>(x);
  image->y = static_cast<int16_t>(y);
  image->type = static_cast<int16_t>(type);
  // The position after the last header line is the header's size in bytes.
  return std::ftell(f);
}

bool ends_with_tga(const char* path) {
  size_t n = std::strlen(path);
  // The test is case-sensitive, so a name ending in ".TGA" is read as IGB.
  return n >= 4 && std::strcmp(path + n - 4, ".tga") == 0;
}

void tga_read_failure(int line, long got, long wanted, const char* path) {
  Error_Fct(Error_Window, KIND_TRACE1, "file:%s line:%d", source_name(), line);
  Error_Fct(Error_Window, KIND_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", static_cast<int>(got),
            static_cast<int>(wanted), path);
}

// Reads exactly `wanted` bytes after checking that the file holds them.
bool read_exact(File& file, std::vector<unsigned char>& out, long wanted, const char* path, int line) {
  long available = file.remaining();
  long got = 0;
  // When too few bytes remain, nothing is read and the warning reports the remaining count as the
  // bytes got.
  if (available >= wanted) {
    out.resize(static_cast<size_t>(wanted));
    got = static_cast<long>(std::fread(out.data(), 1, out.size(), file.f));
  } else {
    got = available;
  }
  if (got == wanted) return true;
  tga_read_failure(line, got, wanted, path);
  return false;
}

}  // namespace

int IGB_Read_Image_Header(const char* path, IGB_Image* image) {
  image->x = image->y = image->type = 0;
  File file(path);
  if (!file.f) {
    trace("%s", "WARNING: in IGB_Read_Header()");
    trace("Unable to open (%s)", path);
    trace("%s", Error_Text_Errno(0));
    return 0;
  }
  return static_cast<int>(read_header(file.f, image));
}

int IGB_Read_Image(const char* path, IGB_Image* image) {
  if (ends_with_tga(path)) return TGA_Read_Image(path, image);
  image->data = nullptr;
  // The header is read through its own open of the file, so the pixels need a second open and a
  // seek to the header's end.
  long header = IGB_Read_Image_Header(path, image);
  if (header == 0) {
    trace("%s", "WARNING: in IGB_Read_Image()");
    trace_where(__LINE__);
    trace("IGB_Read_Image(%s) failed", path);
    return 0;
  }
  File file(path);
  if (!file.f) {
    trace("%s", "WARNING: in IGB_Read_Image()");
    trace_where(__LINE__);
    trace("Unable to open (%s)", path);
    trace("%s", Error_Text_Errno(0));
    return 0;
  }
  const size_t pixel = static_cast<size_t>(image->type);
  const size_t count = static_cast<size_t>(image->x) * static_cast<size_t>(image->y);
  // For example, 64 × 64 pixels of type 4 need 16384 bytes after the header.
  const size_t bytes = count * pixel;
  // The pixels must be in the file before a buffer is taken for them.
  bool complete = std::fseek(file.f, header, SEEK_SET) == 0 && static_cast<size_t>(file.remaining()) >= bytes;
  unsigned char* data = nullptr;
  if (complete) {
    data = static_cast<unsigned char*>(std::malloc(bytes));
    if (!data) {
      Report_Alloc_Failure(Error_Window, __LINE__, source_name(), ALLOC_MALLOC, "image->data", static_cast<int>(count), static_cast<int>(pixel));
      return 0;
    }
    complete = std::fread(data, pixel, count, file.f) == count;
  }
  if (!complete) {
    trace("%s", "WARNING: in IGB_Read_Image()");
    trace_where(__LINE__);
    trace("while reading (%s)", path);
    trace("%s", Error_Text_Errno(0));
    std::free(data);
    return 0;
  }
  // Each 4-byte pixel turns one byte left: bytes 10 20 30 40 become 20 30 40 10.
  if (pixel == 4) {
    for (size_t i = 0; i < count; ++i) {
      unsigned char* p = data + 4 * i;
      unsigned char a = p[0];
      p[0] = p[1];
      p[1] = p[2];
      p[2] = p[3];
      p[3] = a;
    }
  }
  image->data = data;
  return 1;
}

int TGA_Read_Image(const char* path, IGB_Image* image) {
  image->data = nullptr;
  File file(path);
  if (!file.f) {
    trace("%s", "WARNING: in TGA_Read_Image()");
    trace_where(__LINE__);
    trace("fopen(%s) failed", path);
    return 0;
  }
  std::vector<unsigned char> head;
  if (!read_exact(file, head, kTgaHeader, path, __LINE__)) return 0;
  // Width and height are little-endian 16-bit values at offsets 12 and 14, and the depth in bits
  // is at offset 16.
  const long width = head[12] | (head[13] << 8);
  const long height = head[14] | (head[15] << 8);
  const int depth = head[16];
  if ((depth != 24 && depth != 32) || !side_ok(width) || !side_ok(height)) {
    Error_Fct(Error_Window, KIND_TRACE1, "TGA_Read_Image() File:%s Line:%d", source_name(), __LINE__);
    trace("%s should be TARGA", path);
    return 0;
  }
  const long in_pixel = depth / 8;
  std::vector<unsigned char> pixels;
  if (!read_exact(file, pixels, width * height * in_pixel, path, __LINE__)) return 0;
  unsigned char* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width * height * 4)));
  if (!data) return 0;
  for (long row = 0; row < height; ++row) {
    // Output row 0 takes the last stored row. With height 3, row 0 reads stored row 2 and row 2
    // reads stored row 0.
    const unsigned char* from = pixels.data() + (height - 1 - row) * width * in_pixel;
    unsigned char* to = data + row * width * 4;
    for (long i = 0; i < width; ++i, from += in_pixel, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      // Bytes keep their stored order. A 24-bit pixel gets alpha 255 unless its three bytes are
      // all 0, which gives alpha 0.
      to[3] = in_pixel == 4 ? from[3] : ((from[0] | from[1] | from[2]) ? 255 : 0);
    }
  }
  image->x = static_cast<int16_t>(width);
  image->y = static_cast<int16_t>(height);
  image->type = 4;
  image->data = data;
  return 1;
}

void IGB_Free_Image(IGB_Image* image) {
  if (!image) return;
  // Clearing data makes a second call free nothing.
  std::free(image->data);
  image->data = nullptr;
}

void Color_RGB_To_HLS(float r, float g, float b, float* h, float* l, float* s) {
  // For example, pure blue (0, 0, 1) gives l 0.5, s 1 and hue 4 × 60 = 240°, so h is 0.667.
  float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  *l = (max + min) / 2;
  if (max == min) {
    *s = 0;
    *h = 0;
    return;
  }
  float d = max - min;
  *s = *l <= 0.5f ? d / (max + min) : d / (2 - max - min);
  float rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
  // The hue is measured in sixths of the circle. A red maximum gives −1..1, green 1..3 and blue
  // 3..5, before scaling by 60°.
  float hue = r == max ? bc - gc : (g == max ? 2 + rc - bc : 4 + gc - rc);
  hue *= 60;
  if (hue < 0) hue += 360;
  *h = hue / 360;
}

void Color_HLS_To_RGB(float h, float l, float s, float* r, float* g, float* b) {
  float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
  if (s == 0) {
    *r = *g = *b = l;
    return;
  }
  float m1 = 2 * l - m2;
  float hue = h * 360;
  *r = Color_HLS_Value(m1, m2, hue + 120);
  *g = Color_HLS_Value(m1, m2, hue);
  *b = Color_HLS_Value(m1, m2, hue - 120);
}

float Color_HLS_Value(float m1, float m2, float hue) {
  // Only one wrap is made each way, so the hue must lie within −360..720. For h in 0..1, the
  // callers pass −120..480.
  if (hue > 360) hue -= 360;
  if (hue < 0) hue += 360;
  if (hue < 60) return m1 + (m2 - m1) * hue / 60;
  if (hue < 180) return m2;
  if (hue < 240) return m1 + (m2 - m1) * (240 - hue) / 60;
  return m1;
}
