// Fonts and text: FreeType over the Liberation families (the metrics of the
// faces the layouts were made for), with DejaVu for the glyphs they lack.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"

namespace platform::gdi {

namespace {

// Font files are found by joining these folders with the names from Liberation_File and
// DejaVu_File, so each folder keeps its trailing slash.
const char kLiberationDir[] = "/usr/share/fonts/truetype/liberation2/";
const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu/";

// The FreeType library is created once, on first use, as a function-local static. A failed init
// leaves it null for every later call, and Open_Face then opens nothing.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return static_cast<FT_Library>(nullptr);
    // One TrueType interpreter, whatever the build's default, so that hinted
    // outlines do not change with the environment.
    FT_UInt version = TT_INTERPRETER_VERSION_40;
    FT_Property_Set(lib, "truetype", "interpreter-version", &version);
    return lib;
  }();
  return library;
}

// Faces are opened once per file and shared by every font made from them.
FT_Face Open_Face(const char* folder, const std::string& file) {
  // Cached by full path, failures included as null, so a missing file is tried only once. Faces
  // are never closed here; fonts own only their FT_Size objects on these shared faces.
  static std::map<std::string, FT_Face> faces;
  const std::string path = std::string(folder) + file;
  auto it = faces.find(path);
  if (it != faces.end()) return it->second;
  FT_Library lib = Library();
  FT_Face face = nullptr;
  if (!lib || FT_New_Face(lib, path.c_str(), 0, &face) != 0) face = nullptr;
  faces[path] = face;
  return face;
}

// The file of a face's member: Liberation's and DejaVu's names for regular,
// bold, italic and bold italic.
std::string Liberation_File(bool mono, bool bold, bool italic) {
  // Example: mono, bold and italic give "LiberationMono-BoldItalic.ttf".
  const char* style = bold && italic ? "-BoldItalic" : bold ? "-Bold" : italic ? "-Italic" : "-Regular";
  return std::string(mono ? "LiberationMono" : "LiberationSans") + style + ".ttf";
}
std::string DejaVu_File(bool mono, bool bold, bool italic) {
  // Regular DejaVu files have no suffix, and italic is named Oblique: sans italic gives
  // "DejaVuSans-Oblique.ttf".
  const char* style = bold && italic ? "-BoldOblique" : bold ? "-Bold" : italic ? "-Oblique" : "";
  return std::string(mono ? "DejaVuSansMono" : "DejaVuSans") + style + ".ttf";
}

// A cached rendering of one byte. ready is set on the first attempt even if loading fails, leaving
// advance 0 and no coverage. left and top place the bitmap relative to the pen and the baseline,
// with top counted upward. advance is in whole pixels.
struct Glyph {
  bool ready = false;
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> coverage;  // width * rows grey levels
};

// Windows-1252 code points of the bytes 0x80..0x9F (0 where none).
const uint16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                              0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// 0 selects the missing-glyph box, as do the zero entries of the table. Printable ASCII and
// 0xA0..0xFF map to themselves, since Windows-1252 matches Latin-1 there.
unsigned Code_Point(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return 0;  // control codes: the missing-glyph box
  if (c >= 0x80 && c < 0xA0) return kCp1252[c - 0x80];
  return c;
}

// Compares ASCII letters case-insensitively and is equal only when both strings end together, so a
// prefix never matches.
bool Equal_No_Case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

}  // namespace

// A font owns two FT_Size objects on faces shared with other fonts of other sizes. A face uses
// whichever size was activated last, so every load activates its own size first.
struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override {
    if (size) FT_Done_Size(size);
    if (fallback_size) FT_Done_Size(fallback_size);
  }
  LOGFONTA log{};
  std::string file;
  FT_Face face = nullptr;
  FT_Size size = nullptr;
  // DejaVu at the same em, for the characters the face has no glyph for.
  FT_Face fallback_face = nullptr;
  FT_Size fallback_size = nullptr;
  int em = 0;
  bool mono = false;
  TEXTMETRICA tm{};
  // Indexed by byte value and filled lazily by Get.
  Glyph glyphs[256];

  // Looks up the code point in the main face, then in the fallback face when the main face lacks
  // it. If neither face has it, index 0, the missing glyph, is loaded from the main face. The
  // chosen face's size is activated because another font may have changed it.
  const Glyph& Get(unsigned char c) {
    Glyph& g = glyphs[c];
    if (g.ready) return g;
    g.ready = true;
    unsigned code = Code_Point(c);
    FT_Face from = face;
    FT_UInt index = code ? FT_Get_Char_Index(face, code) : 0;
    if (code && index == 0 && fallback_size) {
      const FT_UInt other = FT_Get_Char_Index(fallback_face, code);
      if (other != 0) from = fallback_face, index = other;
    }
    FT_Activate_Size(from == face ? size : fallback_size);
    if (FT_Load_Glyph(from, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0 ||
        FT_Render_Glyph(from->glyph, FT_RENDER_MODE_NORMAL) != 0)
      return g;
    FT_GlyphSlot slot = from->glyph;
    // advance.x is 26.6 fixed point, so adding 32 before shifting rounds to the nearest pixel: 607
    // gives 9, 608 gives 10.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.rows = static_cast<int>(slot->bitmap.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
    // Copies row by row because the bitmap's pitch may be wider than its width; the coverage is
    // packed to width bytes per row.
    for (int y = 0; y < g.rows; ++y) {
      const unsigned char* row = slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch;
      std::memcpy(g.coverage.data() + static_cast<size_t>(y) * g.width, row, g.width);
    }
    return g;
  }

  // Sums rounded advances with no kerning and no tab handling, loading any glyph not yet cached.
  int Width(const char* text, int count) {
    int w = 0;
    for (int i = 0; i < count; ++i) w += Get(static_cast<unsigned char>(text[i])).advance;
    return w;
  }
};

namespace {

// Scales font units to pixels, rounding to the nearest: 1229 units at em 16 in a 2048-unit face
// gives (19664 + 1024) / 2048 = 10.
long Scale(long value, int em, int units) { return (value * em + units / 2) / units; }

// Returns null when no face opens, a size cannot be made, or the height is out of range;
// CreateFontIndirectA then gives no handle.
std::shared_ptr<Font> Make_Font(const LOGFONTA& log, bool stock) {
  auto font = std::make_shared<Font>();
  font->log = log;
  // Terminates the copied name inside its array so the name comparisons stop there.
  font->log.lfFaceName[LF_FACESIZE - 1] = '\0';
  const char* name = font->log.lfFaceName;
  // Weights from FW_SEMIBOLD (600) up use the bold files.
  bool bold = log.lfWeight >= FW_SEMIBOLD;
  // Only "Courier New" and "Courier" select the monospaced family; any other name, "System"
  // included, gets the sans family.
  font->mono = Equal_No_Case(name, "Courier New") || Equal_No_Case(name, "Courier");
  if (Equal_No_Case(name, "Arial Bold")) bold = true;
  const bool italic = log.lfItalic != 0;
  // Liberation Sans and Mono have the advance widths of Arial and Courier
  // New; without them DejaVu serves alone.
  font->file = Liberation_File(font->mono, bold, italic);
  font->face = Open_Face(kLiberationDir, font->file);
  const std::string dejavu = DejaVu_File(font->mono, bold, italic);
  FT_Face dejavu_face = Open_Face(kDejaVuDir, dejavu);
  if (!font->face) {
    font->file = dejavu;
    font->face = dejavu_face;
  } else if (dejavu_face && FT_New_Size(dejavu_face, &font->fallback_size) == 0) {
    font->fallback_face = dejavu_face;
  }
  if (!font->face || FT_New_Size(font->face, &font->size) != 0) return nullptr;

  FT_Face face = font->face;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  int units = face->units_per_EM;
  // The cell comes from the OS/2 Windows ascent and descent; without that table, from the face's
  // ascender and descender.
  long win_ascent = os2 ? os2->usWinAscent : face->ascender;
  long win_descent = os2 ? os2->usWinDescent : -face->descender;
  // Negative heights give the em; positive ones the cell (ascent + descent),
  // as the largest em whose cell fits; 0 asks for the default cell of 16.
  auto ascent = [&](long e) { return (win_ascent * e + units - 1) / units; };
  auto descent = [&](long e) { return (win_descent * e + units - 1) / units; };
  // Example, for a 2048-unit face with ascent 1854 and descent 434: lfHeight 16 starts at em
  // 16*2048/2288 + 1 = 15. That cell is 14 + 4 = 18, too tall, so em drops to 14, whose cell is 13
  // + 3 = 16. lfHeight -16 simply gives em 16.
  long height = log.lfHeight == 0 ? 16 : log.lfHeight;
  long em = -height;
  if (height > 0) {
    // The cap keeps the starting guess and the loop bounded; the em must then fall in 1..2048.
    if (height > 4096) return nullptr;
    em = (height * units) / (win_ascent + win_descent) + 1;
    while (em > 1 && ascent(em) + descent(em) > height) --em;
  }
  if (em < 1 || em > 2048) return nullptr;
  font->em = static_cast<int>(em);
  // The fallback gets the same em. If that fails, only the fallback is dropped and the font still
  // stands.
  if (font->fallback_size) {
    FT_Activate_Size(font->fallback_size);
    if (FT_Set_Pixel_Sizes(font->fallback_face, 0, static_cast<FT_UInt>(em)) != 0) {
      FT_Done_Size(font->fallback_size);
      font->fallback_size = nullptr;
      font->fallback_face = nullptr;
    }
  }
  // FT_Set_Pixel_Sizes sets the face's active size, so this font's size is activated first.
  FT_Activate_Size(font->size);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) return nullptr;

  TEXTMETRICA& tm = font->tm;
  tm.tmAscent = static_cast<LONG>(ascent(em));
  tm.tmDescent = static_cast<LONG>(descent(em));
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // Internal leading is the cell beyond the em: 16 - 14 = 2 in the example above.
  tm.tmInternalLeading = tm.tmHeight - em;
  long gap = 0;
  if (hhea)
    gap = std::max<long>(0, hhea->Line_Gap - ((win_ascent + win_descent) - (hhea->Ascender - hhea->Descender)));
  tm.tmExternalLeading = static_cast<LONG>(Scale(gap, static_cast<int>(em), units));
  // Without an OS/2 table the width of 'x' is measured; Get works here because the size is already
  // set.
  tm.tmAveCharWidth = static_cast<LONG>(os2 ? Scale(os2->xAvgCharWidth, static_cast<int>(em), units) : font->Get('x').advance);
  tm.tmMaxCharWidth = static_cast<LONG>(Scale(face->max_advance_width, static_cast<int>(em), units));
  tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = log.lfItalic ? 1 : 0;
  // Following the Windows convention, TMPF_FIXED_PITCH is set for proportional fonts and left
  // clear for monospaced ones.
  tm.tmPitchAndFamily = static_cast<BYTE>((font->mono ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                          (font->mono ? FF_MODERN : FF_SWISS));
  tm.tmCharSet = ANSI_CHARSET;
  font->stock = stock;
  return font;
}

// Treats the font slot as a Font; null when no font is selected.
Font* Font_Of(const Dc& dc) { return static_cast<Font*>(dc.font.get()); }

// Blends each channel with rounding and leaves the top byte zero. Example: a destination channel
// of 0, a colour channel of 255 and a = 128 give (32640 + 127) / 255 = 128.
inline uint32_t Blend(uint32_t dst, uint32_t color, unsigned a) {
  if (a == 255) return color;
  unsigned inv = 255 - a;
  auto channel = [&](int shift) {
    unsigned d = (dst >> shift) & 0xFF, c = (color >> shift) & 0xFF;
    return ((d * inv + c * a + 127) / 255) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// Places the bitmap at x + g.left and baseline - g.top, and clips rows and columns to clip, which
// callers keep inside the target. Zero coverage is skipped so the background shows through.
void Draw_Glyph(const Target& t, const RECT& clip, const Glyph& g, int x, int baseline, uint32_t color) {
  int left = x + g.left, top = baseline - g.top;
  int y0 = std::max<int>(top, clip.top), y1 = std::min<int>(top + g.rows, clip.bottom);
  int x0 = std::max<int>(left, clip.left), x1 = std::min<int>(left + g.width, clip.right);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* cov = g.coverage.data() + static_cast<size_t>(y - top) * g.width;
    uint32_t* out = t.pixels + static_cast<size_t>(y) * t.stride;
    for (int px = x0; px < x1; ++px) {
      unsigned a = cov[px - left];
      if (a) out[px] = Blend(out[px], color, a);
    }
  }
}

// No overlap yields an inverted rectangle, which the fill and glyph loops treat as empty.
RECT Intersect(RECT a, const RECT& b) {
  a.left = std::max(a.left, b.left);
  a.top = std::max(a.top, b.top);
  a.right = std::min(a.right, b.right);
  a.bottom = std::min(a.bottom, b.bottom);
  return a;
}

// One line of text laid out in device pixels: the x of every character, tabs
// already expanded, and the total width.
struct Layout {
  std::vector<int> x;
  int width = 0;
};

// Tab stops: every `distance` pixels from `origin` (device x); a distance of
// 0 makes tabs ordinary characters.
Layout Lay_Out(Font& f, const char* text, int count, int start, int origin, int distance) {
  // x[i] is the pen position before character i.
  Layout l;
  l.x.resize(count);
  int pen = start;
  for (int i = 0; i < count; ++i) {
    l.x[i] = pen;
    // A tab moves the pen to the next stop strictly after it, with floor division for pens left of
    // the origin. Example, origin 10 and distance 64: a pen at 74 moves to 138, and a pen at 5
    // moves to 10.
    if (text[i] == '\t' && distance > 0) {
      long long rel = pen - origin;
      long long below = rel >= 0 ? rel / distance : -((-rel + distance - 1) / distance);  // floor
      pen = static_cast<int>(origin + (below + 1) * distance);
    } else {
      pen += f.Get(static_cast<unsigned char>(text[i])).advance;
    }
  }
  l.width = pen - start;
  return l;
}

// Draws a laid-out line with its cell's top at `top`; tabs draw nothing.
void Draw_Line(const Dc& dc, Font& f, const Target& t, const RECT& clip, const char* text, int count,
               const Layout& l, int left, int top, int distance) {
  if (t.Empty()) return;
  // Glyphs and background are clipped to both the caller's clip and the target's drawable
  // rectangle.
  RECT c = Intersect(clip, t.clip);
  // In OPAQUE mode the background covers the run's full width and cell height, tab gaps included.
  if (dc.bk_mode == OPAQUE)
    Fill_Device_Rect(Target{t.pixels, t.width, t.height, t.stride, c},
                     RECT{left, top, left + l.width, top + f.tm.tmHeight}, Pixel_Of(dc.bk_color));
  uint32_t color = Pixel_Of(dc.text_color);
  // Turns layout positions, which start at the unaligned pen, into aligned ones. Example: a
  // TA_RIGHT run 50 wide at x 200 is laid out from 200, while left is 150, so shift is -50.
  int shift = left - (l.x.empty() ? left : l.x[0]);
  for (int i = 0; i < count; ++i) {
    if (text[i] == '\t' && distance > 0) continue;
    Draw_Glyph(t, c, f.Get(static_cast<unsigned char>(text[i])), l.x[i] + shift, top + f.tm.tmAscent, color);
  }
}

// Left and top of a text run placed at the device point p by the alignment.
void Align(UINT align, const Font& f, POINT p, int width, int* left, int* top) {
  *left = p.x;
  // TA_CENTER shares a bit with TA_RIGHT, and TA_BASELINE one with TA_BOTTOM, so the full masks
  // are tested before the single bits.
  if ((align & TA_CENTER) == TA_CENTER) *left = p.x - width / 2;
  else if (align & TA_RIGHT) *left = p.x - width;
  *top = p.y;
  if ((align & TA_BASELINE) == TA_BASELINE) *top = p.y - f.tm.tmAscent;
  else if (align & TA_BOTTOM) *top = p.y - f.tm.tmHeight;
}

}  // namespace

// Both stock fonts ask for a 16-pixel cell. SYSTEM_FONT is bold under a name that falls to the
// sans family; any other index gets the monospaced one.
std::shared_ptr<Object> Make_Stock_Font(int index) {
  LOGFONTA log{};
  log.lfHeight = 16;
  if (index == SYSTEM_FONT) {
    log.lfWeight = FW_BOLD;
    std::strcpy(log.lfFaceName, "System");
  } else {
    std::strcpy(log.lfFaceName, "Courier New");
  }
  return Make_Font(log, true);
}

}  // namespace platform::gdi

using namespace platform::gdi;

HFONT CreateFontIndirectA(const LOGFONTA* log) {
  if (!log) return nullptr;
  auto font = Make_Font(*log, false);
  return font ? static_cast<HFONT>(Register(font)) : nullptr;
}

// Make_Font reads only the height, weight, italic flag and face name; the rest is kept in the
// LOGFONTA. The zeroed struct and the LF_FACESIZE - 1 limit keep the name terminated.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCSTR face) {
  LOGFONTA log{};
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfEscapement = escapement;
  log.lfOrientation = orientation;
  log.lfWeight = weight;
  log.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  log.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  log.lfStrikeOut = static_cast<BYTE>(strike_out ? 1 : 0);
  log.lfCharSet = static_cast<BYTE>(charset);
  log.lfOutPrecision = static_cast<BYTE>(out_precision);
  log.lfClipPrecision = static_cast<BYTE>(clip_precision);
  log.lfQuality = static_cast<BYTE>(quality);
  log.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  if (face) std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&log);
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* metrics) {
  Dc* dc = Dc_Of(handle);
  Font* f = dc ? Font_Of(*dc) : nullptr;
  if (!f || !metrics) return FALSE;
  *metrics = f->tm;
  return TRUE;
}

// The width is the sum of glyph advances, with tabs measured as ordinary glyphs; the height is the
// cell height.
BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int count, SIZE* size) {
  Dc* dc = Dc_Of(handle);
  Font* f = dc ? Font_Of(*dc) : nullptr;
  if (!f || !size || count < 0 || (!text && count > 0)) return FALSE;
  size->cx = f->Width(text, count);
  size->cy = f->tm.tmHeight;
  return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
  // Only the three colour bytes are stored.
  return Exchange(handle, &Dc::text_color, color & 0xFFFFFFu, CLR_INVALID);
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  return Exchange(handle, &Dc::bk_color, color & 0xFFFFFFu, CLR_INVALID);
}

int SetBkMode(HDC handle, int mode) {
  // Modes other than TRANSPARENT and OPAQUE return 0 and leave the context unchanged.
  return mode == TRANSPARENT || mode == OPAQUE ? Exchange(handle, &Dc::bk_mode, mode, 0) : 0;
}

UINT SetTextAlign(HDC handle, UINT align) { return Exchange(handle, &Dc::text_align, align, GDI_ERROR); }

LONG TabbedTextOutA(HDC handle, int x, int y, LPCSTR text, int count, int stop_count, const int* stops,
                    int origin) {
  Dc* dc = Dc_Of(handle);
  Font* f = dc ? Font_Of(*dc) : nullptr;
  if (!f || count < 0 || (!text && count > 0)) return 0;
  // Only the first stop sets the tab distance; without a positive first stop, tabs fall every
  // eight average character widths.
  int distance = stop_count >= 1 && stops && stops[0] > 0 ? stops[0] : 8 * f->tm.tmAveCharWidth;
  POINT p = To_Device(*dc, x, y);
  // The origin is mapped alone so that tab stops are measured in device pixels.
  int device_origin = To_Device(*dc, origin, y).x;
  Layout l = Lay_Out(*f, text, count, p.x, device_origin, distance);
  int left, top;
  Align(dc->text_align, *f, p, l.width, &left, &top);
  Target t = Target_Of(*dc);
  Draw_Line(*dc, *f, t, t.clip, text, count, l, left, top, distance);
  // The width goes in the low word and the cell height in the high word.
  return MAKELONG(l.width, f->tm.tmHeight);
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int count) {
  Dc* dc = Dc_Of(handle);
  Font* f = dc ? Font_Of(*dc) : nullptr;
  if (!f || count < 0 || (!text && count > 0)) return FALSE;
  POINT p = To_Device(*dc, x, y);
  // A distance of 0 draws tabs as glyphs.
  Layout l = Lay_Out(*f, text, count, p.x, p.x, 0);
  int left, top;
  Align(dc->text_align, *f, p, l.width, &left, &top);
  Target t = Target_Of(*dc);
  Draw_Line(*dc, *f, t, t.clip, text, count, l, left, top, 0);
  return TRUE;
}

// Draws each line without word wrap. The result is the height of all lines together, whatever the
// vertical alignment.
int DrawTextA(HDC handle, LPCSTR text, int count, RECT* rect, UINT format) {
  Dc* dc = Dc_Of(handle);
  Font* f = dc ? Font_Of(*dc) : nullptr;
  if (!f || !rect || (!text && count != 0)) return 0;
  if (count < 0) count = static_cast<int>(std::strlen(text));

  // Lines, with prefix characters taken out and the underlined position kept.
  struct Line {
    std::string text;
    int underline = -1;
  };
  std::vector<Line> lines(1);
  for (int i = 0; i < count; ++i) {
    char c = text[i];
    // Lines break on "\n" and "\r\n", while a lone "\r" stays as a character; DT_SINGLELINE keeps
    // all of them as text.
    if (!(format & DT_SINGLELINE) && (c == '\n' || (c == '\r' && i + 1 < count && text[i + 1] == '\n'))) {
      if (c == '\r') ++i;
      lines.emplace_back();
      continue;
    }
    // "&&" gives one '&'. A single '&' marks the next character for underlining, and the last mark
    // on a line wins. Example: "&File" becomes "File" with underline 0.
    if (c == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < count && text[i + 1] == '&') {
        ++i;
      } else if (i + 1 < count) {
        lines.back().underline = static_cast<int>(lines.back().text.size());
        continue;
      } else {
        continue;  // a trailing '&' shows nothing
      }
    }
    lines.back().text += c;
  }

  POINT a = To_Device(*dc, rect->left, rect->top), b = To_Device(*dc, rect->right, rect->bottom);
  RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  int line_height = f->tm.tmHeight;
  int total = line_height * static_cast<int>(lines.size());
  int top = box.top;
  if (format & DT_SINGLELINE) {
    // Vertical alignment applies only to single lines; multi-line text always starts at the box
    // top. Example: box 0..40, cell 16 and DT_VCENTER give top 12.
    if (format & DT_BOTTOM) top = box.bottom - line_height;
    else if (format & DT_VCENTER) top = box.top + (box.bottom - box.top - line_height) / 2;
  }
  int distance = (format & DT_EXPANDTABS) ? 8 * f->tm.tmAveCharWidth : 0;
  Target t = Target_Of(*dc);
  // With DT_NOCLIP text may spill anywhere in the drawable area.
  RECT clip = (format & DT_NOCLIP) ? t.clip : Intersect(box, t.clip);
  for (const Line& line : lines) {
    int n = static_cast<int>(line.text.size());
    Layout l = Lay_Out(*f, line.text.data(), n, box.left, box.left, distance);
    int left = box.left;
    if (format & DT_CENTER) left = box.left + (box.right - box.left - l.width) / 2;
    else if (format & DT_RIGHT) left = box.right - l.width;
    // Tab stops are counted from box.left and then shifted with the line, so they stay relative to
    // the line's start.
    for (int& x : l.x) x += left - box.left;
    Draw_Line(*dc, *f, t, clip, line.text.data(), n, l, left, top, distance);
    // The underline is one pixel row just below the baseline, spans the marked character's advance
    // in the text colour, and is clipped like the text. A mark with no character after it on its
    // line is dropped.
    if (line.underline >= 0 && line.underline < n && !t.Empty()) {
      int x0 = l.x[line.underline];
      int x1 = x0 + f->Get(static_cast<unsigned char>(line.text[line.underline])).advance;
      int y = top + f->tm.tmAscent + 1;
      Fill_Device_Rect(Target{t.pixels, t.width, t.height, t.stride, clip}, RECT{x0, y, x1, y + 1},
                       Pixel_Of(dc->text_color));
    }
    top += line_height;
  }
  return total;
}

namespace platform {

// The file pointer points into the font's own string, so it stays usable only while the font
// object lives, that is while the table or a context still holds it.
bool Describe_Font(HFONT handle, Font_Description* description) {
  auto font = gdi::Lookup_As<gdi::Font>(handle, gdi::Kind::Font);
  if (!font || !description) return false;
  description->file = font->file.c_str();
  description->em_pixels = font->em;
  description->stock = font->stock;
  return true;
}

}  // namespace platform
