// Drawing side of the platform layer: device contexts, mapping, pens and
// brushes, a software rasteriser, bitmaps and palettes, fonts and text.
//
// Everything draws into 32-bit framebuffers (0x00RRGGBB, rows from the top):
// a window's client framebuffer (GetDC, BeginPaint) or a memory bitmap
// selected into a memory context (CreateCompatibleDC). The display is a
// true-colour one at a fixed 96 pixels per inch; it reports no RC_PALETTE,
// so palettes only matter where a caller resolves colour indices through
// them (DIB_PAL_COLORS, 8-bit device bitmaps).
//
// Coordinates given to drawing calls are logical units; they go through the
// context's mapping (window origin and extent, viewport origin and extent)
// to device pixels. Rectangles are half-open after mapping: the edge with the
// larger device coordinate is left out. Text and glyph sizes are in device
// pixels whatever the mapping (the program only uses mappings of one unit per
// pixel).
//
// Fonts are rendered by FreeType from the Liberation families, which have the
// advance widths of the faces the layouts were made for: "Arial" and any
// unknown face give Liberation Sans, "Courier New" Liberation Mono, with the
// bold and italic members chosen by weight (600 and above is bold) and italic.
// A character the face has no glyph for comes from the matching DejaVu face
// (DejaVu Sans or Sans Mono), which serves alone where Liberation is missing.
// Glyphs are grey anti-aliased with the TrueType interpreter pinned to one
// version, so pixels are reproducible with one FreeType build.
//
// All calls belong to the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// ---- Records ---------------------------------------------------------------

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows stored from the top
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap info header is 40 bytes");

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // callers allocate room for the whole colour table
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];  // palNumEntries entries follow
};

#define LF_FACESIZE 32

struct LOGFONTA {
  LONG lfHeight;  // < 0: em height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct XFORM {
  float eM11, eM12, eM21, eM22, eDx, eDy;
};

// ---- Constants -------------------------------------------------------------

// Mapping modes and graphics modes.
#define MM_TEXT 1
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MWT_IDENTITY 1
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3

// GetDeviceCaps indices and raster capability bits.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_FIXED_FONT 11
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16

// Pens.
#define PS_SOLID 0
#define PS_NULL 5

// Background modes, text alignment.
#define TRANSPARENT 1
#define OPAQUE 2
#define TA_NOUPDATECP 0
#define TA_LEFT 0
#define TA_TOP 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_BOTTOM 8
#define TA_BASELINE 24

// DrawTextA formats.
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_NOCLIP 0x00000100u
#define DT_NOPREFIX 0x00000800u

// Font weights, character sets and other font fields.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define TMPF_FIXED_PITCH 0x01  // set for variable-pitch fonts, as the name does not say
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

// Bitmaps.
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04
#define SRCCOPY 0x00CC0020u
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// Palettes.
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

// Region results.
#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

// ---- Device contexts and mapping -------------------------------------------

// A context on a window's client area, with the default state (MM_TEXT,
// stock pen, brush, font and palette, no clip, black text on white, opaque
// background, TA_LEFT|TA_TOP). Every GetDC gives a fresh context; ReleaseDC
// presents the window's framebuffer and destroys the context. GetDC(null)
// gives a context on the screen, which answers GetDeviceCaps and measures
// text but draws nothing.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory context; it draws into the bitmap selected into it (a 1 x 1
// bitmap until one is selected).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);
int SetGraphicsMode(HDC dc, int mode);
// Only the identity (MWT_IDENTITY) is supported: world transforms are never
// anything else in this program. Other modes fail.
BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode);
int GetDeviceCaps(HDC dc, int index);

// ---- Objects ---------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int index);
// Returns the object that was selected before, or null for an unknown handle.
// For a region it returns the region kind and clips as SelectClipRgn does.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// An object still selected into a context stays usable there until it is
// replaced; its handle is invalid at once. Stock objects are not deleted.
BOOL DeleteObject(HGDIOBJ object);

// Rectangular regions, in device units.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// Copies the region as the context's clip; null removes the clip.
int SelectClipRgn(HDC dc, HRGN region);

// ---- Shapes ----------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position to (x, y) with the selected pen, leaving out
// the end pixel, and makes (x, y) the current position.
BOOL LineTo(HDC dc, int x, int y);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Fills the polygon (alternate rule) with the selected brush and outlines it,
// closed, with the selected pen.
BOOL Polygon(HDC dc, const POINT* points, int count);
COLORREF GetPixel(HDC dc, int x, int y);

// ---- Bitmaps and palettes --------------------------------------------------

// A device bitmap. Bits of 32 bits per pixel are blue, green, red, unused;
// bits of 8 bits per pixel are indices that are resolved through the palette
// selected into the destination context when the bitmap is drawn. Rows of the
// bits are padded to 2 bytes. Other depths fail.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
// A true-colour device bitmap made from a DIB (8, 24 or 32 bits per pixel,
// BI_RGB); with CBM_INIT it is filled from the bits.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);

// Source rows of the DIB calls: the source rectangle's y counts from the first
// stored row of a top-down DIB (negative height) and from the bottom row of a
// bottom-up DIB, so the rectangle's top row is stored row ySrc (top-down) or
// stored row ySrc + height - 1 counted from the bottom (bottom-up).
//
// SetDIBitsToDevice: bits holds only the scan lines start_scan .. start_scan +
// lines - 1 of the DIB (scan lines in storage order: from the top for a
// top-down DIB, from the bottom for a bottom-up one); source rows outside them
// are not drawn. The destination is the device rectangle of width x height
// pixels whose top-left corner is the mapped point (x, y): no scaling and no
// mirroring. Returns the number of scan lines drawn from.
int SetDIBitsToDevice(HDC dc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src, int y_src,
                      UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// StretchDIBits: the destination corners (x, y) and (x + width, y + height) are
// mapped to device pixels; the source's top-left goes to the first corner, so
// a mapping or a size that reverses a direction mirrors the picture. Pixels
// are taken nearest-neighbour (every stretch mode acts as COLORONCOLOR);
// source pixels outside the DIB are not drawn. A negative source width or
// height and raster operations other than SRCCOPY fail. Returns the number of
// scan lines copied, 0 on failure.
int StretchDIBits(HDC dc, int x_dest, int y_dest, int width_dest, int height_dest, int x_src, int y_src,
                  int width_src, int height_src, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
// Stretches from the bitmap selected into the source context, as StretchDIBits.
BOOL StretchBlt(HDC dc, int x_dest, int y_dest, int width_dest, int height_dest, HDC src, int x_src,
                int y_src, int width_src, int height_src, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);

HPALETTE CreatePalette(const LOGPALETTE* palette);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// Returns the number of entries mapped into the system palette: 0, as a
// true-colour display has none.
UINT RealizePalette(HDC dc);

// ---- Fonts and text --------------------------------------------------------

HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
// Characters without a glyph (control codes among them) draw the font's
// missing-glyph box. An OPAQUE background fills the text's cell first.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// Tabs go to the next stop after the current position: with stops given,
// every stops[0] units from the origin (further stops are not used); with
// none, every eight average character widths from the origin. Returns
// width | height << 16.
LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int count, int stop_count, const int* stops,
                    int origin);
// Lines end at '\n' ("\r\n" counts as one); without DT_SINGLELINE each line
// stands under the other from the top. "&&" shows '&' and '&' before another
// character underlines it, unless DT_NOPREFIX. Returns the text's height.
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);

namespace platform {

// What a font handle renders with: the font file, its em height in pixels and
// whether it is a stock font. False for an unknown handle.
struct Font_Description {
  const char* file;  // file name without folder, such as "LiberationSans-BoldItalic.ttf"
  int em_pixels;
  bool stock;
};
bool Describe_Font(HFONT font, Font_Description* description);

// The source column (or row) a stretched copy of src_n source pixels from
// src on takes for destination pixel i of n: the one under the destination
// pixel's centre. Every copy of the layer samples this way.
inline int Stretch_Source(int i, int n, int src, int src_n) {
  return src + static_cast<int>((2LL * i + 1) * src_n / (2LL * n));
}

// The pixels of a device bitmap as 0x00RRGGBB (8-bit bitmaps give their
// indices). False for an unknown handle.
bool Bitmap_Pixels(HBITMAP bitmap, int* width, int* height, const uint32_t** pixels);

// Writes top-down 0x00RRGGBB pixels (stride in pixels) as an 8-bit RGB PNG.
bool Write_Png(const char* path, const uint32_t* pixels, int width, int height, int stride);
// Writes a window's client framebuffer as a PNG.
bool Capture_Window_Png(HWND window, const char* path);

}  // namespace platform
