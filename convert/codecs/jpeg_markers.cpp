// Marker walk of JPEG and JPEG-2000 code streams and the segment readers that
// check their values and load the lossless decoder's tables.
#include "convert/codecs/jpeg_markers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_JPEG_Vald";
constexpr int kCommentMax = 128;

#define RANGE_WARNING MK_WARNING "value out of range in JPEG header "

inline int U8(const uint8_t* p) { return p[0]; }
inline int U16(const uint8_t* p) { return p[0] << 8 | p[1]; }
inline uint32_t U32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

void Range(const char* format, int a, int b = 0) {
  char text[160];
  snprintf(text, sizeof text, format, a, b);
  Error_Fct(Error_Window, Warning_Kind, RANGE_WARNING "%s", text);
}

// The segment length at `segment` when it fits in `avail` bytes and covers
// `least` bytes, else 0.
int32_t Segment_Length(const uint8_t* segment, int32_t avail, int32_t least) {
  if (avail < 2) return 0;
  const int32_t length = U16(segment);
  if (length < least || length < 2 || length > avail) return 0;
  return length;
}

// Decoder tables of one destination (T.81 C.1, C.2, F.15) and the 9-bit
// lookup that follows the same decoding steps.
void Build_Decoder_Tables(JPEG_Huffman_Table& t) {
  int huff_size[257];
  int huff_code[257];
  int k = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < t.bits[l] && k < 256; ++i) huff_size[k++] = l;
  huff_size[k] = 0;
  const int last = k;
  for (int i = 0; i < last; ++i) Error_Fct(Error_Window, KIND_TRACE5, "Huff_Size[%d] = %d", i, huff_size[i]);
  int code = 0, si = last ? huff_size[0] : 0;
  k = 0;
  while (k < last) {
    while (k < last && huff_size[k] == si) {
      huff_code[k] = code;
      Error_Fct(Error_Window, KIND_TRACE5, "Huff_Code[%d] = %d", k, code);
      ++code;
      ++k;
    }
    code <<= 1;
    ++si;
  }
  t.max_code[0] = -1;
  int j = 0, longest = 0;
  for (int l = 1; l <= 16; ++l) {
    if (t.bits[l] == 0) {
      t.max_code[l] = -1;
      t.min_code[l] = 0;
      t.val_ptr[l] = 0;
      continue;
    }
    t.val_ptr[l] = j;
    t.min_code[l] = huff_code[std::min(j, 255)];
    j += t.bits[l];
    t.max_code[l] = huff_code[std::min(j - 1, 255)];
    longest = l;
  }
  t.max_code[17] = -1;
  if (longest) ++t.max_code[longest];
  for (int l = 1; l <= 16; ++l)
    Error_Fct(Error_Window, Dump_Kind, "     l=%2d Min=%6d Max=%6d Val_Ptr=%3d", l, t.min_code[l], t.max_code[l],
              t.val_ptr[l]);
  for (int p = 0; p < 512; ++p) {
    t.fast[p] = 0;
    for (int l = 1; l <= 9; ++l) {
      const int c = p >> (9 - l);
      if (c <= t.max_code[l]) {
        t.fast[p] = (uint16_t)(l << 8 | t.huffval[(t.val_ptr[l] + c - t.min_code[l]) & 255]);
        break;
      }
    }
  }
}

void Trace_Marker(const char* walker, int marker, int32_t at, int kind, bool stars) {
  Error_Fct(Error_Window, kind, "%s: %smarker (0x%04x) at offset 0x%08x: %s", walker, stars ? "**** " : "", marker,
            at, JPEG_Marker_Name(marker));
  Error_Fct(Error_Window, Dump_Kind, "-> %s", JPEG_Marker_Name(marker));
}

}  // namespace

const char* JPEG_Marker_Name(int marker) {
  static thread_local char text[64];
  switch (marker) {
    case 0xFFC4: return "Define Huffman Table marker (DHT)";
    case 0xFFCC: return "Define Arithmetic Coding marker (DAC)";
    case 0xFFDB: return "Define Quantization Table marker (DQT)";
    case 0xFFDD: return "Define Restart Interval marker (DRI)";
    case 0xFFDE: return "Define Hierarchical Progression marker (DHP)";
    case 0xFFDF: return "Expand Reference Components marker (EXP)";
    case 0xFFFE: return "Comment marker (COM)";
    case 0xFFD8: return "Start Of Image marker (SOI)";
    case 0xFFD9: return "End Of Image marker (EOI)";
    case 0xFFDA: return "Start Of Scan marker (SOS)";
    case 0xFFDC: return "Define Number of Lines marker (DNL)";
    case 0xFF4F: return "Start Of Codestream marker (SOC)";
    case 0xFF51: return "Image and tile size marker (SIZ)";
    case 0xFF52: return "Coding style default marker (COD)";
    case 0xFF53: return "Coding style component marker (COC)";
    case 0xFF55: return "Tile-part lengths marker (TLM)";
    case 0xFF57: return "Packet length, main header marker (PLM)";
    case 0xFF58: return "Packet length, tile-part header marker (PLT)";
    case 0xFF5C: return "Quantization default marker (QCD)";
    case 0xFF5D: return "Quantization component marker (QCC)";
    case 0xFF5E: return "Region of interest marker (RGN)";
    case 0xFF5F: return "Progression order change marker (POC)";
    case 0xFF60: return "Packed packet headers, main header marker (PPM)";
    case 0xFF61: return "Packed packet headers, tile-part header marker (PPT)";
    case 0xFF63: return "Component registration marker (CRG)";
    case 0xFF64: return "Comment marker (COM)";
    case 0xFF90: return "Start of tile-part marker (SOT)";
    case 0xFF91: return "Start of packet marker (SOP)";
    case 0xFF92: return "End of packet header marker (EPH)";
    case 0xFF93: return "Start of data marker (SOD)";
    default: break;
  }
  if (marker >= 0xFFC0 && marker <= 0xFFCF) {
    snprintf(text, sizeof text, "Start Of Frame marker (SOF%d)", marker - 0xFFC0);
  } else if (marker >= 0xFFD0 && marker <= 0xFFD7) {
    snprintf(text, sizeof text, "Restart marker (RST%d)", marker - 0xFFD0);
  } else if (marker >= 0xFFE0 && marker <= 0xFFEF) {
    snprintf(text, sizeof text, "Application marker (APP%d)", marker - 0xFFE0);
  } else if (marker >= 0xFFF0 && marker <= 0xFFFD) {
    snprintf(text, sizeof text, "JPEG extension marker (JPG%d)", marker - 0xFFF0);
  } else {
    snprintf(text, sizeof text, "Unknown marker");
  }
  return text;
}

int JPEG_Next_Marker(const uint8_t* data, int32_t length, int32_t* at) {
  while (*at < length) {
    if (data[*at] != 0xFF || *at + 1 >= length) {
      ++*at;
      continue;
    }
    const int marker = U16(data + *at);
    if (marker == 0xFFFF) {
      ++*at;
      continue;
    }
    *at += 2;
    if (marker != 0xFF00) return marker;
  }
  return 0;
}

int32_t JPEG_Skip_Segment(const uint8_t* data, int32_t length, int32_t at) {
  // A segment moves the walk by its length, never by less than its length field.
  if (length - at < 2) return length;
  return at + std::max(U16(data + at), 2);
}

void JPEG_Segment_Text(const uint8_t* segment, int32_t avail, char (&text)[129], int32_t skip) {
  memset(text, 0, sizeof text);
  const int32_t head = 2 + skip;
  if (avail < head) return;
  const int32_t n = std::min<int32_t>(std::min(U16(segment) - head, avail - head), kCommentMax);
  if (n > 0) memcpy(text, segment + head, (size_t)n);
}

void JPEG_Lossless_Reset(JPEG_Lossless_State& ll) {
  // Every field: a state the caller has just made holds nothing yet.
  memset(static_cast<void*>(&ll), 0, sizeof ll);
  for (JPEG_Huffman_Table& t : ll.huffman)
    for (int32_t& m : t.max_code) m = -1;
}

int32_t JPEG_Vald_DRI(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail) {
  const int32_t length = Segment_Length(segment, avail, 4);
  if (!length) return 0;
  ll.restart_interval = U16(segment + 2);
  Error_Fct(Error_Window, Dump_Kind,
            "     Restart interval length (Lh)=" MK_BLUE "%d" MK_BLACK ", Restart Interval (Ri)=" MK_BLUE "%d", length,
            ll.restart_interval);
  return length;
}

int32_t JPEG_Vald_DHT(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail) {
  const int32_t length = Segment_Length(segment, avail, 19);
  if (!length) return 0;
  const int tc = segment[2] >> 4, th = segment[2] & 15;
  Error_Fct(Error_Window, Dump_Kind,
            "     Huffman table length (Lh)=" MK_BLUE "%d" MK_BLACK ", Table class (Tc)=" MK_BLUE "%d" MK_BLACK
            ", Table destination (Th)=" MK_BLUE "%d",
            length, tc, th);
  // Class and destination are checked before anything is stored under them.
  if (tc > 1) {
    Range("(Tc=%d)", tc);
    return 0;
  }
  if (th > 3) {
    Range("(Th=%d)", th);
    return 0;
  }
  int total = 0;
  for (int l = 1; l <= 16; ++l) total += segment[2 + l];
  if (total > 256 || 19 + total > length) {
    Range("(Nb Huffman codes=%d)", total);
    return 0;
  }
  JPEG_Huffman_Table& t = ll.huffman[th];
  t.defined[tc] = 1;
  t.bits[0] = 0;
  for (int l = 1; l <= 16; ++l) t.bits[l] = segment[2 + l];
  memset(t.huffval, 0, sizeof t.huffval);
  memcpy(t.huffval, segment + 19, (size_t)total);
  Error_Fct(Error_Window, Dump_Kind, "     Bits length: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
  Error_Fct(Error_Window, Dump_Kind, "     Bits number: %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", t.bits[1],
            t.bits[2], t.bits[3], t.bits[4], t.bits[5], t.bits[6], t.bits[7], t.bits[8], t.bits[9], t.bits[10],
            t.bits[11], t.bits[12], t.bits[13], t.bits[14], t.bits[15], t.bits[16]);
  for (int v = 0; v < total; ++v) Error_Fct(Error_Window, Dump_Kind, "     V[%02d] = " MK_BLUE "%d", v, t.huffval[v]);
  Build_Decoder_Tables(t);
  return length;
}

int32_t JPEG_Vald_SOF(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail, int32_t* width, int32_t* height,
                      int32_t* components, int32_t* precision) {
  Error_Fct(Error_Window, KIND_TRACE4, "In JPEG_Vald_SOF()");
  const int32_t length = Segment_Length(segment, avail, 8);
  if (!length) return 0;
  const int p = U8(segment + 2), y = U16(segment + 3), x = U16(segment + 5), nf = U8(segment + 7);
  Error_Fct(Error_Window, Dump_Kind,
            "     Frame marker length (Lh)=" MK_BLUE "%d" MK_BLACK ", Precision (P)=" MK_BLUE "%d" MK_BLACK
            ", x=" MK_BLUE "%d" MK_BLACK ", y=" MK_BLUE "%d" MK_BLACK ", plane=" MK_BLUE "%d",
            length, p, x, y, nf);
  if (p < 2 || p > 16) {
    Range("(P=%d)", p);
    return 0;
  }
  if (nf < 1 || nf > 4) {
    Range("(Nf=%d)", nf);
    return 0;
  }
  if (length < 8 + 3 * nf) return 0;
  ll.precision = p;
  ll.width = x;
  ll.height = y;
  ll.Nf = nf;
  ll.Hmax = ll.Vmax = 0;
  for (int i = 0; i < nf; ++i) {
    const uint8_t* c = segment + 8 + 3 * i;
    ll.Frame_Id[i] = c[0];
    ll.Frame_H[i] = c[1] >> 4;
    ll.Frame_V[i] = c[1] & 15;
    ll.Frame_Tq[i] = c[2];
    Error_Fct(Error_Window, Dump_Kind,
              "     Frame[%d]: Ci=" MK_BLUE "%d" MK_BLACK ", H=" MK_BLUE "%d" MK_BLACK ", V=" MK_BLUE "%d" MK_BLACK
              ", Tq=" MK_BLUE "%d",
              i, c[0], ll.Frame_H[i], ll.Frame_V[i], c[2]);
  }
  for (int i = 0; i < nf; ++i) {
    if (ll.Frame_Tq[i] > 3) {
      Range("(Frame_Tq[%d]=%d)", i, ll.Frame_Tq[i]);
      return 0;
    }
    // Sampling factors divide the frame's size and the planes: 1 to 4 only.
    if (ll.Frame_H[i] < 1 || ll.Frame_H[i] > 4) {
      Range("(Frame_H[%d]=%d)", i, ll.Frame_H[i]);
      return 0;
    }
    if (ll.Frame_V[i] < 1 || ll.Frame_V[i] > 4) {
      Range("(Frame_V[%d]=%d)", i, ll.Frame_V[i]);
      return 0;
    }
    ll.Hmax = std::max(ll.Hmax, ll.Frame_H[i]);
    ll.Vmax = std::max(ll.Vmax, ll.Frame_V[i]);
  }
  if (width) *width = x;
  if (height) *height = y;
  if (components) *components = nf;
  if (precision) *precision = p;
  return length;
}

int32_t JPEG_Vald_SOS(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail, int32_t* predictor) {
  Error_Fct(Error_Window, KIND_TRACE4, "In JPEG_Vald_SOS()");
  const int32_t length = Segment_Length(segment, avail, 3);
  if (!length) return 0;
  const int ns = segment[2];
  Error_Fct(Error_Window, Dump_Kind, "     Scan header length (Ls)=" MK_BLUE "%d" MK_BLACK ", Components (Ns)=" MK_BLUE "%d",
            length, ns);
  ll.ge_predictor = 0;
  if (ns == 0 || ns > 4) {
    Error_Fct(Error_Window, Warning_Kind, RANGE_WARNING "(Scan_Ns=%d)", ns);
    return 0;
  }
  if (length < 6 + 2 * ns) return 0;
  ll.Scan_Ns = ns;
  for (int i = 0; i < ns; ++i) {
    ll.Scan_Cs[i] = segment[3 + 2 * i];
    ll.Scan_Td[i] = segment[4 + 2 * i] >> 4;
    ll.Scan_Ta[i] = segment[4 + 2 * i] & 15;
    Error_Fct(Error_Window, Dump_Kind,
              "     Scan[%d]: Cs=" MK_BLUE "%d" MK_BLACK ", Td=" MK_BLUE "%d" MK_BLACK ", Ta=" MK_BLUE "%d", i,
              ll.Scan_Cs[i], ll.Scan_Td[i], ll.Scan_Ta[i]);
  }
  const uint8_t* q = segment + 3 + 2 * ns;
  ll.Scan_Ss = q[0];
  ll.Scan_Se = q[1];
  ll.Scan_Ah = q[2] >> 4;
  ll.Scan_Al = q[2] & 15;
  if (predictor) *predictor = ll.Scan_Ss;
  Error_Fct(Error_Window, Dump_Kind,
            "     Ss=" MK_BLUE "%d" MK_BLACK ", Se=" MK_BLUE "%d" MK_BLACK ", Ah=" MK_BLUE "%d" MK_BLACK ", Al=" MK_BLUE
            "%d",
            ll.Scan_Ss, ll.Scan_Se, ll.Scan_Ah, ll.Scan_Al);
  // A GE encoder writes single-component scans that select a DC table it
  // never defined; its table 0 is meant.
  const JPEG_Huffman_Table* h = ll.huffman;
  if (ns == 1 && ll.Scan_Td[0] == 1 && h[0].defined[0] && !h[1].defined[0]) {
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "GE GEMS Predictor bug detected");
    ll.Scan_Td[0] = 0;
    ll.ge_predictor = 1;
  }
  if (ll.Scan_Ss > 63) return Range("(Scan_Ss=%d)", ll.Scan_Ss), 0;
  if (ll.Scan_Se > 63) return Range("(Scan_Se=%d)", ll.Scan_Se), 0;
  if (ll.Scan_Ah > 13) return Range("(Scan_Ah=%d)", ll.Scan_Ah), 0;
  if (ll.Scan_Al > 15) return Range("(Scan_Al=%d)", ll.Scan_Al), 0;
  // Selectors become indices of the frame's components.
  bool all_match = true;
  for (int i = 0; i < ns; ++i) {
    bool match = false;
    for (int j = 0; j < ll.Nf; ++j) match = match || ll.Frame_Id[j] == ll.Scan_Cs[i];
    all_match = all_match && match;
  }
  for (int i = 0; i < ns; ++i) {
    if (all_match) {
      for (int j = 0; j < ll.Nf; ++j)
        if (ll.Frame_Id[j] == ll.Scan_Cs[i]) {
          ll.Scan_Cs[i] = j;
          break;
        }
      continue;
    }
    // Some selector names no component: every selector is read as an index,
    // and one past the frame's components takes its scan position.
    bool match = false;
    for (int j = 0; j < ll.Nf; ++j) match = match || ll.Frame_Id[j] == ll.Scan_Cs[i];
    if (!match)
      Error_Fct(Error_Window, KIND_TRACE1,
                MK_WARNING "invalid value in JPEG header (Scan_Cs[%d]=%d): reassigning values", i, ll.Scan_Cs[i]);
    if (ll.Scan_Cs[i] >= ll.Nf) ll.Scan_Cs[i] = i;
  }
  for (int i = 0; i < ns; ++i) {
    if (ll.Scan_Td[i] > 3) return Range("(Scan_Td[%d]=%d)", i, ll.Scan_Td[i]), 0;
    if (ll.Scan_Ta[i] > 3) return Range("(Scan_Ta[%d]=%d)", i, ll.Scan_Ta[i]), 0;
  }
  return length;
}

// The smallest tile part: SOT (12 bytes) and SOD (2).
constexpr uint64_t kTilePartBytes = 14;

int32_t JPG2K_Vald_SIZ(const uint8_t* segment, int32_t avail, int32_t* width, int32_t* height, int32_t* planes,
                       int32_t* precision, int32_t* sign) {
  const int32_t length = Segment_Length(segment, avail, 41);
  if (!length) return 0;
  const int rsiz = U16(segment + 2);
  const uint32_t xsiz = U32(segment + 4), ysiz = U32(segment + 8), xo = U32(segment + 12), yo = U32(segment + 16);
  const uint32_t xt = U32(segment + 20), yt = U32(segment + 24), xto = U32(segment + 28), yto = U32(segment + 32);
  const int csiz = U16(segment + 36);
  Error_Fct(Error_Window, Dump_Kind,
            "     Frame marker length (Lh)=" MK_BLUE "%d" MK_BLACK ", Capabilities (C)=" MK_BLUE "%d", length, rsiz);
  Error_Fct(Error_Window, Dump_Kind, "     Image: " MK_BLUE "%u" MK_BLACK "x" MK_BLUE "%u" MK_BLACK " at (%u,%u)", xsiz,
            ysiz, xo, yo);
  Error_Fct(Error_Window, Dump_Kind, "     Tiles: " MK_BLUE "%u" MK_BLACK "x" MK_BLUE "%u" MK_BLACK " at (%u,%u)", xt, yt,
            xto, yto);
  const int shown = std::min(csiz, (length - 38) / 3);
  // The picture is the grid of its least subsampled component (the image
  // area when no component is subsampled): the others are brought to it.
  uint32_t dx = 0, dy = 0;
  for (int c = 0; c < shown; ++c) {
    const uint8_t* q = segment + 38 + 3 * c;
    Error_Fct(Error_Window, Dump_Kind, "     Component[%d]: %s " MK_BLUE "%d" MK_BLACK " bits, sub-sampling %dx%d", c,
              (q[0] & 0x80) ? "signed" : "unsigned", (q[0] & 0x7F) + 1, q[1], q[2]);
    dx = c == 0 ? q[1] : std::min<uint32_t>(dx, q[1]);
    dy = c == 0 ? q[2] : std::min<uint32_t>(dy, q[2]);
  }
  dx = std::max<uint32_t>(dx, 1);
  dy = std::max<uint32_t>(dy, 1);
  auto on_grid = [](uint32_t v, uint32_t d) { return (int64_t)(((uint64_t)v + d - 1) / d); };
  *width = (int32_t)(on_grid(xsiz, dx) - on_grid(xo, dx));
  *height = (int32_t)(on_grid(ysiz, dy) - on_grid(yo, dy));
  *planes = csiz;
  *precision = (segment[38] & 0x7F) + 1;
  *sign = segment[38] & 0x80;
  // Rsiz names the profile whose restrictions a stream keeps (profiles 0
  // and 1, cinema, broadcast, ...): every such stream is an ordinary code
  // stream to the decoder. Bit 15 asks for extensions the decoder lacks.
  if (rsiz & 0x8000) return Range("(C=%d)", rsiz), 0;
  if (xsiz == 0 || ysiz == 0) return Range("(F=%d,%d)", (int)ysiz, (int)xsiz), 0;
  if (xt == 0 || yt == 0) return Range("(T=%d,%d)", (int)yt, (int)xt), 0;
  // Every tile has at least one tile part after this segment (its SOT and
  // SOD markers, 14 bytes): a grid of more tiles than the rest of the stream
  // could hold is refused before a decoder allocates its table. One tile is
  // always let through, so that a main header alone is still described.
  const uint64_t across = xsiz > xto ? (uint64_t{xsiz} - xto + xt - 1) / xt : 0;
  const uint64_t down = ysiz > yto ? (uint64_t{ysiz} - yto + yt - 1) / yt : 0;
  if (across * down > 1 + static_cast<uint64_t>(std::max(avail - length, 0)) / kTilePartBytes)
    return Range("(tiles=%dx%d)", (int)std::min<uint64_t>(across, INT32_MAX), (int)std::min<uint64_t>(down, INT32_MAX)), 0;
  if (csiz < 1 || csiz > 3) {
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "unsupported number of components in JPEG header (C=%d)", csiz);
    return 0;
  }
  if (length < 38 + 3 * csiz) return 0;
  for (int c = 0; c < csiz; ++c) {
    const uint8_t* q = segment + 38 + 3 * c;
    const int beta = q[0] & 0x7F;
    if (beta > 38) return Range("(Beta[%d]=%d)", c, beta), 0;
    if (q[1] == 0) return Range("(XRsiz[%d]=%d)", c, q[1]), 0;
    if (q[2] == 0) return Range("(YRsiz[%d]=%d)", c, q[2]), 0;
  }
  return length;
}

namespace {

// What a coding style gives the packet count: the decomposition levels and
// the precinct exponents of each resolution (15: the largest, when the style
// gives none). Every field has a value before a segment is read into it.
struct J2K_Style {
  int levels = 0;
  uint8_t ppx[33], ppy[33];
  J2K_Style() {
    std::fill(std::begin(ppx), std::end(ppx), uint8_t{15});
    std::fill(std::begin(ppy), std::end(ppy), uint8_t{15});
  }
};

// The coding-style fields shared by COD and COC, from `q` (the decomposition
// levels) on, into `out` when given; 0 when a value is out of range.
bool Coding_Style(const uint8_t* q, const uint8_t* end, int style, J2K_Style* out = nullptr) {
  if (q + 5 > end) return false;
  const int levels = q[0], ecb2 = q[1], ecb1 = q[2], mode = q[3], wavelet = q[4];
  if (out) {
    out->levels = std::min(levels, 32);
    for (int r = 0; r <= 32; ++r) {
      const bool given = (style & 1) && q + 5 + r < end;
      out->ppx[r] = given ? q[5 + r] & 15 : 15;
      out->ppy[r] = given ? q[5 + r] >> 4 : 15;
    }
  }
  Error_Fct(Error_Window, Dump_Kind,
            "     Transform Levels=" MK_BLUE "%d" MK_BLACK ", Jtc=" MK_BLUE "%d" MK_BLACK "x" MK_BLUE "%d" MK_BLACK, levels,
            4 << std::min(ecb2, 16), 4 << std::min(ecb1, 16));
  Error_Fct(Error_Window, Dump_Kind, "     Mode Switches=" MK_BLUE "%02x" MK_BLACK " Wavelet Transform=" MK_BLUE "%d", mode,
            wavelet);
  if (style & 1)
    for (int i = 0; i <= levels && q + 5 + i < end; ++i) {
      const int b = q[5 + i];
      Error_Fct(Error_Window, Dump_Kind,
                "     Precinct Sizes[" MK_BLUE "%1d" MK_BLACK "] = " MK_BLUE "%2x -> tile res= %dx%d", i, b, 1 << (b & 15),
                1 << (b >> 4));
    }
  if (levels > 32) return Range("(Dtc=%d)", levels), false;
  if (ecb2 > 8) return Range("(Ecb2=%d)", ecb2), false;
  if (ecb1 > 8) return Range("(Ecb1=%d)", ecb1), false;
  if (ecb1 + ecb2 > 8) return Range("(Ecb1+Ecb2=%d)", ecb1 + ecb2), false;
  if (wavelet > 1) return Range("(MC=%d)", wavelet), false;
  return true;
}

// The COD and COC readers, with what they give the packet count.
int32_t Vald_COD(const uint8_t* segment, int32_t avail, J2K_Style* out, int* layers_out);
int32_t Vald_COC(const uint8_t* segment, int32_t avail, int32_t components, J2K_Style* out, int* index_out);

// The least number of packets a main header asks for, each at least one
// byte: per component and layer, one per precinct of every resolution of the
// image (tiles only cut precincts further). `siz` is the SIZ segment, `style`
// the coding style of each of its (at most three) components.
double Least_Packets(const uint8_t* siz, const J2K_Style* style, int layers) {
  const uint32_t xsiz = U32(siz + 4), ysiz = U32(siz + 8), xo = U32(siz + 12), yo = U32(siz + 16);
  const int components = std::min(U16(siz + 36), 3);
  auto ceil_div = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
  double packets = 0;
  for (int c = 0; c < components; ++c) {
    const uint8_t* q = siz + 38 + 3 * c;
    const uint64_t x0 = ceil_div(xo, q[1]), x1 = ceil_div(xsiz, q[1]);
    const uint64_t y0 = ceil_div(yo, q[2]), y1 = ceil_div(ysiz, q[2]);
    const J2K_Style& s = style[c];
    for (int r = 0; r <= s.levels; ++r) {
      const uint64_t scale = uint64_t{1} << (s.levels - r);
      const uint64_t rx0 = ceil_div(x0, scale), rx1 = ceil_div(x1, scale);
      const uint64_t ry0 = ceil_div(y0, scale), ry1 = ceil_div(y1, scale);
      if (rx1 <= rx0 || ry1 <= ry0) continue;
      const uint64_t across = ceil_div(rx1, uint64_t{1} << s.ppx[r]) - (rx0 >> s.ppx[r]);
      const uint64_t down = ceil_div(ry1, uint64_t{1} << s.ppy[r]) - (ry0 >> s.ppy[r]);
      packets += static_cast<double>(across) * static_cast<double>(down) * layers;
    }
  }
  return packets;
}

}  // namespace

int32_t JPG2K_Vald_COD(const uint8_t* segment, int32_t avail) { return Vald_COD(segment, avail, nullptr, nullptr); }

int32_t JPG2K_Vald_COC(const uint8_t* segment, int32_t avail, int32_t components) {
  return Vald_COC(segment, avail, components, nullptr, nullptr);
}

namespace {

int32_t Vald_COD(const uint8_t* segment, int32_t avail, J2K_Style* out, int* layers_out) {
  const int32_t length = Segment_Length(segment, avail, 12);
  if (!length) return 0;
  const int style = segment[2], order = segment[3], layers = U16(segment + 4), mct = segment[6];
  Error_Fct(Error_Window, Dump_Kind,
            "     Coding style length (Lcod)=" MK_BLUE "%d" MK_BLACK ", Coding style (Scod)=" MK_BLUE "%d", length, style);
  Error_Fct(Error_Window, Dump_Kind,
            "     Progression Order=" MK_BLUE "%d" MK_BLACK ", Number of Layers=" MK_BLUE "%d" MK_BLACK
            ", Multi-Component Transform=" MK_BLUE "%d",
            order, layers, mct);
  // Bit 0: precincts given; 1: SOP segments may be used; 2: EPH markers used.
  if (style > 7) return Range("(CS=%d)", style), 0;
  if (order > 4) return Range("(Op=%d)", order), 0;
  if (mct > 1) return Range("(MC=%d)", mct), 0;
  if (layers_out) *layers_out = layers;
  return Coding_Style(segment + 7, segment + length, style, out) ? length : 0;
}

int32_t Vald_COC(const uint8_t* segment, int32_t avail, int32_t components, J2K_Style* out, int* index_out) {
  const int index_bytes = components < 256 ? 1 : 2;
  // Lcoc, the component index, Scoc and the five coding-style bytes.
  const int32_t length = Segment_Length(segment, avail, 8 + index_bytes);
  if (!length) return 0;
  const int index = index_bytes == 1 ? segment[2] : U16(segment + 2);
  const int style = segment[2 + index_bytes];
  Error_Fct(Error_Window, Dump_Kind,
            "     Coding style length (Lcoc)=" MK_BLUE "%d" MK_BLACK ", Component=" MK_BLUE "%d" MK_BLACK
            ", Coding style (Scoc)=" MK_BLUE "%d",
            length, index, style);
  if (style > 7) return Range("(CS=%d)", style), 0;
  if (index_out) *index_out = index;
  return Coding_Style(segment + 3 + index_bytes, segment + length, style, out) ? length : 0;
}

}  // namespace

int32_t JPG2K_Vald_SOT(const uint8_t* segment, int32_t avail) {
  const int32_t length = Segment_Length(segment, avail, 10);
  if (!length) return 0;
  const int isot = U16(segment + 2);
  const uint32_t psot = U32(segment + 4);
  Error_Fct(Error_Window, Dump_Kind,
            "     Tile length (Lsot)=" MK_BLUE "%d" MK_BLACK ", Tile (Isot)=" MK_BLUE "%d" MK_BLACK ", Length (Psot)=" MK_BLUE
            "%u" MK_BLACK ", Part (TPsot)=" MK_BLUE "%d" MK_BLACK ", Parts (TNsot)=" MK_BLUE "%d",
            length, isot, psot, segment[8], segment[9]);
  // A tile-part holds at least its own header; a shorter length skips the
  // header only.
  if (psot != 0 && psot > (uint32_t)length + 2) return (int32_t)std::min<uint32_t>(psot - 2, INT32_MAX);
  return length;
}

namespace {

// One box of a JP2 file: its type and where its contents start and end. An
// LBox of 1 is followed by the 8-byte XLBox; an LBox of 0 runs to the end of
// the data.
struct Jp2_Box {
  const char* type;
  uint64_t size;
  int64_t contents, end;
};

// The box at `at`; false when none fits the data there.
bool Read_Box(const uint8_t* data, int64_t length, int64_t at, Jp2_Box* box) {
  if (at + 8 > length) return false;
  uint64_t size = U32(data + at);
  int64_t header = 8;
  if (size == 1) {
    if (at + 16 > length) return false;
    size = (uint64_t)U32(data + at + 8) << 32 | U32(data + at + 12);
    header = 16;
  } else if (size == 0) {
    size = (uint64_t)(length - at);
  }
  if (size < (uint64_t)header) return false;
  box->type = (const char*)data + at + 4;
  box->size = size;
  box->contents = at + header;
  box->end = at + (int64_t)std::min<uint64_t>(size, (uint64_t)(length - at));
  return true;
}

bool Is_Box(const Jp2_Box& box, const char* type) { return memcmp(box.type, type, 4) == 0; }

}  // namespace

int32_t JPG2K_Box(const uint8_t* data, int32_t length, Image_Header* ima) {
  Error_Fct(Error_Window, KIND_TRACE2, "In JPG2K_Box()");
  Jp2_Box box;
  for (int64_t at = 0; Read_Box(data, length, at, &box); at = box.end) {
    Error_Fct(Error_Window, KIND_TRACE2, "-> Box:\x22%4.4s\x22, %d bytes", box.type,
              (int)std::min<uint64_t>(box.size, INT32_MAX));
    if (Is_Box(box, "jP  ") && (box.contents + 4 > length || U32(data + box.contents) != 0x0D0A870A)) {
      Error_Fct(Error_Window, Error_Kind, MK_ERROR "JPEG2000 image is corrupted!");
      return 0;
    }
    if (Is_Box(box, "jp2h")) JPG2K_Box(data + box.contents, (int32_t)(box.end - box.contents), ima);
    if (Is_Box(box, "ihdr") && box.contents + 14 <= length) {
      const uint8_t* q = data + box.contents;
      Error_Fct(Error_Window, KIND_TRACE2, "-> H:%d W:%d C:%d Beta:%d CT:%d UC:%d IP:%d", (int)U32(q), (int)U32(q + 4),
                U16(q + 8), q[10], q[11], q[12], q[13]);
    }
    if (Is_Box(box, "jp2c")) return (int32_t)box.contents;
  }
  return 0;
}

int32_t JPG2K_Palette(const uint8_t* data, int32_t length, int32_t stream_bits, int32_t* bits) {
  // The palette and its mapping are those of the header box, or boxes of
  // the file's own level that follow the header box and come before the
  // code stream (the decoder takes such misplaced boxes too; before the
  // header box it ignores them, behind the code stream it does not apply
  // them). Box positions are kept from `data`.
  Jp2_Box box, pclr{}, cmap{};
  bool header = false, has_pclr = false, has_cmap = false;
  auto take = [&](const Jp2_Box& b, int64_t base) {
    Jp2_Box at = b;
    at.contents += base;
    at.end += base;
    if (Is_Box(b, "pclr") && !has_pclr) pclr = at, has_pclr = true;
    if (Is_Box(b, "cmap") && !has_cmap) cmap = at, has_cmap = true;
  };
  for (int64_t at = 0; Read_Box(data, length, at, &box) && !Is_Box(box, "jp2c"); at = box.end) {
    if (Is_Box(box, "jp2h") && !header) {
      header = true;
      Jp2_Box inner;
      const uint8_t* h = data + box.contents;
      for (int64_t in = 0; Read_Box(h, box.end - box.contents, in, &inner); in = inner.end) take(inner, box.contents);
    } else if (header) {
      take(box, 0);
    }
  }
  if (!has_pclr || !has_cmap || pclr.end - pclr.contents < 3) return 0;
  // pclr: entries (2 bytes), columns (1), then the bits of each column.
  const uint8_t* p = data + pclr.contents;
  const int columns = std::min<int64_t>(p[2], pclr.end - pclr.contents - 3);
  // cmap: per channel, the component (2 bytes), 1 for a palette column, the column.
  const int32_t channels = (int32_t)((cmap.end - cmap.contents) / 4);
  int32_t widest = 0;
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* m = data + cmap.contents + 4 * c;
    const int32_t b = m[2] == 1 && m[3] < columns ? (p[3 + m[3]] & 0x7F) + 1 : stream_bits;
    widest = std::max(widest, b);
  }
  if (channels > 0) *bits = widest;
  return channels;
}

int32_t JPG2K_Stream_Components(const uint8_t* stream, int32_t length) {
  if (length < 42 || U16(stream) != 0xFF4F || U16(stream + 2) != 0xFF51) return 0;
  return U16(stream + 40);
}

int32_t JPG2K_Stream_Bits(const uint8_t* stream, int32_t length, int32_t components) {
  if (length < 45 || U16(stream) != 0xFF4F || U16(stream + 2) != 0xFF51) return 0;
  // The components' fields lie inside both the SIZ segment and the data.
  const int32_t end = std::min<int32_t>(length, 4 + U16(stream + 4));
  const int32_t n = std::min<int32_t>(components, U16(stream + 40));
  int32_t widest = 0;
  for (int32_t c = 0; c < n && 42 + 3 * c + 3 <= end; ++c) widest = std::max(widest, (stream[42 + 3 * c] & 0x7F) + 1);
  return widest;
}

int JPEG_Analyse_Header(const uint8_t* data, int32_t length, Image_Header* ima, JPEG_Lossless_State* tables) {
  Error_Fct(Error_Window, KIND_TRACE2, "in JPEG_Analyse_Header()");
  Error_Fct(Error_Window, Dump_Kind, "------ ------ JPEG header ------ ------");
  JPEG_Lossless_State own;
  JPEG_Lossless_State& ll = tables ? *tables : own;
  JPEG_Lossless_Reset(ll);
  bool soi = false, sof = false, sos = false, ended = false;
  int code = 0;
  int32_t width = 0, height = 0, planes = 0, precision = 0, sign = 0;
  int32_t at = 0;
  // The main header of a code stream, for the packets its tiles must hold:
  // the SIZ segment, the default coding style and layers, and the coding
  // style of each component (a COC's, else the default).
  const uint8_t* siz = nullptr;
  J2K_Style cod, coc[3];
  bool has_cod = false, has_coc[3] = {false, false, false};
  int layers = 0;
  bool packets_checked = false;
  if (!data) length = 0;
  auto skip = [&](int32_t from) { return JPEG_Skip_Segment(data, length, from); };
  while (!ended) {
    const int marker = JPEG_Next_Marker(data, length, &at);
    if (!marker) break;
    const int32_t offset = at - 2;
    const uint8_t* seg = data + at;
    const int32_t avail = length - at;
    const bool j2k = marker < 0xFFC0 || (marker >= 0xFF4F && marker <= 0xFF93);
    const bool rst = marker >= 0xFFD0 && marker <= 0xFFD7;
    Trace_Marker("JPEG_Analyse_Header", marker, offset, (j2k || rst) ? KIND_TRACE5 : KIND_TRACE4, !(j2k || rst));
    if (marker == 0xFFC4) {
      if (!JPEG_Vald_DHT(ll, seg, avail)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Huffman table Specs.");
        return 0;
      }
      at = skip(at);
    } else if (marker == 0xFFDD) {
      if (!JPEG_Vald_DRI(ll, seg, avail)) return 0;
      at = skip(at);
    } else if (marker == 0xFFCC || marker == 0xFFDB || marker == 0xFFDE || marker == 0xFFDF ||
               (marker >= 0xFFE0 && marker <= 0xFFFD) || (marker >= 0xFF55 && marker <= 0xFF63 && marker != 0xFF56 &&
                                                          marker != 0xFF59 && marker != 0xFF5A && marker != 0xFF5B &&
                                                          marker != 0xFF62) ||
               marker == 0xFF91 || marker == 0xFF92) {
      at = skip(at);
    } else if (marker == 0xFFFE || marker == 0xFF64) {
      char text[kCommentMax + 1];
      // A JPEG-2000 comment starts with its two-byte registration value.
      JPEG_Segment_Text(seg, avail, text, marker == 0xFF64 ? 2 : 0);
      Error_Fct(Error_Window, Dump_Kind, "     %s", text);
      at = skip(at);
      if (ima && !ima->g1.image_comment && text[0]) {
        ima->g1.image_comment = strdup(text);
        if (!ima->g1.image_comment) {
          Report_Strdup_Failure(Error_Window, __LINE__, kSource, "ima->g1.image_comment");
          return 0;
        }
      }
    } else if (marker == 0xFFD8) {
      soi = true;
    } else if (marker >= 0xFFC0 && marker <= 0xFFCF) {
      if (!JPEG_Vald_SOF(ll, seg, avail, &width, &height, &planes, &precision)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Start Of Frame");
        return 0;
      }
      sign = 0;
      if (marker == 0xFFC3) {
        code = JPEG_STORE_LOSSLESS;
      } else if (marker <= 0xFFC7 && marker != 0xFFC4) {
        code = JPEG_STORE_COLOUR;
        if (ima) ima->g4.lossy_flag = 1;
      } else {
        code = JPEG_STORE_ARITHMETIC;
      }
      sof = true;
      at = skip(at);
    } else if (marker == 0xFFDA) {
      if (!JPEG_Vald_SOS(ll, seg, avail, nullptr)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Start Of Scan");
        return 0;
      }
      sos = true;
      at = skip(at);
    } else if (marker == 0xFFD9) {
      ended = true;
    } else if (rst || marker == 0xFF93) {
      // nothing more
    } else if (marker == 0xFF4F) {
      code = JPEG_STORE_JPEG2000;
    } else if (marker == 0xFF51) {
      if (!JPG2K_Vald_SIZ(seg, avail, &width, &height, &planes, &precision, &sign)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Image and tile size");
        return 0;
      }
      siz = seg;
      sof = true;
      at = skip(at);
    } else if (marker == 0xFF52) {
      if (!Vald_COD(seg, avail, &cod, &layers)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "Coding style default.");
        return 0;
      }
      has_cod = true;
      at = skip(at);
    } else if (marker == 0xFF53) {
      J2K_Style style;
      int index = 0;
      if (!Vald_COC(seg, avail, planes, &style, &index)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "Coding style component.");
        return 0;
      }
      if (index < 3) {
        coc[index] = style;
        has_coc[index] = true;
      }
      at = skip(at);
    } else if (marker == 0xFF90) {
      // At the end of the main header: it must hold the coding style
      // default (a tile-part header only changes it for its tile), and
      // every packet it asks for takes at least a byte of the stream, so
      // that decomposition levels, layers and precincts are bounded by what
      // the bytes can hold.
      if (!packets_checked && !has_cod) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "Coding style default missing from the main header.");
        return 0;
      }
      if (siz && !packets_checked) {
        packets_checked = true;
        J2K_Style style[3];
        for (int c = 0; c < 3; ++c) style[c] = has_coc[c] ? coc[c] : cod;
        const double packets = Least_Packets(siz, style, layers);
        if (packets > length) {
          Range("(packets=%d)", (int)std::min<double>(packets, INT32_MAX));
          Error_Fct(Error_Window, Error_Kind, MK_ERROR "Start of tile header.");
          return 0;
        }
      }
      const int32_t n = JPG2K_Vald_SOT(seg, avail);
      if (!n) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "Start of tile header.");
        return 0;
      }
      at = n >= length - at ? length : at + n;
    } else {
      Error_Fct(Error_Window, Warning_Kind,
                "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK MK_NORMAL " Unrecognized marker (" MK_BLUE " 0x%04x" MK_BLACK
                ") at offset" MK_BLUE " 0x%08x",
                marker, offset);
      ended = true;
    }
  }
  if (!ended) Error_Fct(Error_Window, Error_Kind, MK_ERROR "End of data while scanning JPEG image");
  if (sof && ima) {
    Error_Fct(Error_Window, KIND_TRACE3, "--> jpeg x:%d", width);
    Error_Fct(Error_Window, KIND_TRACE3, "--> jpeg y:%d", height);
    Error_Fct(Error_Window, KIND_TRACE3, "--> jpeg plane d:%d", planes);
    Error_Fct(Error_Window, KIND_TRACE3, "--> jpeg store d:%d", precision);
    ima->x = (uint16_t)width;
    ima->y = (uint16_t)height;
    ima->g2.pix_plane = (uint8_t)planes;
    ima->g2.pix_size = (uint16_t)precision;
    ima->g2.pix_store = (uint16_t)((precision + 7) / 8 * 8);
    ima->g2.pix_sign = (uint8_t)sign;
    if (ima->g4.lossy_flag && length > 0)
      ima->g4.lossy_ratio = (float)((double)ima->g2.pix_store / 8 * planes * height * width) / (float)length;
  }
  if (code == JPEG_STORE_LOSSLESS && planes > 2) code = JPEG_STORE_COLOUR;
  if (code == JPEG_STORE_COLOUR && planes == 1) code = JPEG_STORE_DCT_GREY;
  if (code == JPEG_STORE_JPEG2000) return code;
  char missing[16] = "";
  if (!soi) strcat(missing, "SOI ");
  if (!sof) strcat(missing, "SOF ");
  if (!sos) strcat(missing, "SOS ");
  if (missing[0]) Error_Fct(Error_Window, Error_Kind, MK_ERROR "Image is missing critical JPEG markers: " MK_BLUE "%s", missing);
  return code;
}
