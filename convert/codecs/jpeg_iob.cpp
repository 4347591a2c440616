// Component output buffers (Iobs) of the JPEG codec: line buffers that move
// decoded samples into each component's memory file, and read back the line
// above for lossless scans.
#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/codecs/jpeg_internal.h"

namespace {
const char kJpegModule[] = "jpeg_iob.cpp";

int64_t LineOffset(const Iob& iob, int64_t line) {
  return line * iob.width * iob.wsize;
}

// The line a buffer stands on, kept to the last line when the height is known.
int64_t CapLine(const Iob& iob, int64_t line) {
  return (iob.height > 0 && line > iob.height - 1) ? iob.height - 1 : line;
}

// Sets the buffer to a line's start plus a byte offset within that line and empties it; bytes
// still pending in pos are dropped, so callers flush before moving a buffer.
void PlaceBuffer(XBuffer& x, const Iob& iob, int64_t line, int64_t current) {
  x.streamoffset = LineOffset(iob, CapLine(iob, line));
  x.currentoffset = current;
  x.pos = 0;
  x.end = 0;
}

// Writes the pending pos bytes at the line start plus the column offset, then advances the column
// offset so that the next flush continues where this one ended.
void FlushBuffer(XBuffer& x) {
  if (x.pos == 0) return;
  const Iob& iob = *x.iob;
  const int64_t at = x.streamoffset + x.currentoffset;
  // Memory file positions are 32-bit, so an offset past INT32_MAX counts as a failure; a failed
  // seek or short write sets error 9 and discards the pending bytes.
  if (at > INT32_MAX || at + x.pos > INT32_MAX || mseek(iob.file, static_cast<int32_t>(at), 0) != at ||
      mwrite(iob.file, x.data.get(), x.pos) != x.pos) {
    JPEG_WHERE(JpegErrorMessage, "FlushBuffer");
    JpegErrorMessage("Cannot flush buffer.");
    CodecError = 9;
    x.pos = 0;
    return;
  }
  x.currentoffset += x.pos;
  x.pos = 0;
}

// Packs values into the buffer as big-endian words of wsize bytes after a left shift by the point
// transform, flushing whenever no whole word fits; wsize 2 turns 0x1234 into 0x12 0x34. A disabled
// buffer only draws a warning and is still written.
void WriteXBuffer(int count, const int* values, XBuffer& x) {
  if (x.disabled) {
    JPEG_WHERE(JpegWarningMessage, "WriteXBuffer");
    JpegWarningMessage("Attempting to write to disabled buffer!");
  }
  const int wsize = x.wsize;
  if (wsize < 1 || wsize > 4) {
    JPEG_WHERE(JpegErrorMessage, "WriteXBuffer");
    JpegErrorMessage("Illegal word size in characters %d.", wsize);
    CodecError = 1;
    return;
  }
  const int shift = PointTransform;
  while (count > 0) {
    // Counts whole words left; at zero the buffer is flushed and the loop retries with the emptied
    // buffer.
    int room = (x.size - x.pos) / wsize;
    if (room == 0) {
      FlushBuffer(x);
      if (CodecError) return;
      continue;
    }
    const int n = std::min(room, count);
    uint8_t* out = x.data.get() + x.pos;
    if (wsize == 1) {
      for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(static_cast<unsigned>(values[i]) << shift);
    } else if (wsize == 2) {
      for (int i = 0; i < n; ++i) {
        const unsigned v = static_cast<unsigned>(values[i]) << shift;
        out[2 * i] = static_cast<uint8_t>(v >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(v);
      }
    } else {
      for (int i = 0; i < n; ++i) {
        const unsigned v = static_cast<unsigned>(values[i]) << shift;
        for (int b = 0; b < wsize; ++b) out[i * wsize + b] = static_cast<uint8_t>(v >> (8 * (wsize - 1 - b)));
      }
    }
    x.pos += n * wsize;
    values += n;
    count -= n;
  }
}

// Keeps the unread tail by moving it to the front, then tops the buffer up from the file at the
// current stream position. needed may be at most size - 1, and error 10 follows when the file
// cannot supply that many bytes.
void ReadResizeBuffer(XBuffer& x, int needed) {
  if (needed > x.size - 1) {
    JPEG_WHERE(JpegErrorMessage, "ReadResizeBuffer");
    JpegErrorMessage("Length Request Too Large.");
    CodecError = 11;
    return;
  }
  const int unread = x.end - x.pos;
  std::memmove(x.data.get(), x.data.get() + x.pos, static_cast<size_t>(unread));
  x.pos = 0;
  x.end = unread;
  const Iob& iob = *x.iob;
  const int64_t at = x.streamoffset + x.currentoffset;
  int got = 0;
  if (at <= INT32_MAX && mseek(iob.file, static_cast<int32_t>(at), 0) == at)
    got = mread(iob.file, x.data.get() + x.end, x.size - x.end);
  x.currentoffset += got;
  x.end += got;
  if (x.end < needed) {
    JPEG_WHERE(JpegErrorMessage, "ReadResizeBuffer");
    JpegErrorMessage("Cannot Resize.");
    CodecError = 10;
  }
}

// A disabled buffer yields its last value for every sample. Otherwise words are taken in parts of
// at most (size - 1) / wsize, refilled as needed, assembled big-endian and shifted right by the
// point transform.
void ReadXBuffer(int count, int* values, XBuffer& x) {
  if (x.disabled) {
    for (int i = 0; i < count; ++i) values[i] = x.last;
    return;
  }
  const int wsize = x.wsize;
  if (wsize < 1 || wsize > 4) {
    JPEG_WHERE(JpegErrorMessage, "ReadXBuffer");
    JpegErrorMessage("Illegal word size in characters %d.", wsize);
    CodecError = 1;
    return;
  }
  const int part = (x.size - 1) / wsize;
  while (count > 0) {
    const int n = std::min(part, count);
    if (x.end - x.pos < n * wsize) {
      ReadResizeBuffer(x, n * wsize);
      if (CodecError) return;
    }
    const uint8_t* in = x.data.get() + x.pos;
    for (int i = 0; i < n; ++i) {
      unsigned v = 0;
      for (int b = 0; b < wsize; ++b) v = (v << 8) | in[i * wsize + b];
      values[i] = static_cast<int>(v >> PointTransform);
    }
    x.pos += n * wsize;
    values += n;
    count -= n;
  }
}

// Samples of the line written or read so far.
int64_t WriteColumn(const XBuffer& x) {
  // Bytes written, meaning those flushed plus those pending, divided by the word size; for
  // example, currentoffset 16, pos 4 and wsize 2 give column 10.
  return x.wsize == 1 ? x.currentoffset + x.pos : (x.currentoffset + x.pos) / x.wsize;
}
// Bytes fetched from the file less those still unread in the buffer, in words.
int64_t ReadColumn(const XBuffer& x) { return (x.currentoffset - (x.end - x.pos)) / x.wsize; }

// Truncates the run at the line's end, so samples of a block that lie past the width are
// discarded; at column 8 of a 10-sample line, only 2 of 8 are written.
void WriteIobSamplesSlow(int count, const int* values, XBuffer& x) {
  const int64_t left = x.iob->width - WriteColumn(x);
  const int n = static_cast<int>(std::min<int64_t>(count, left));
  if (n > 0) WriteXBuffer(n, values, x);
}

__attribute__((always_inline)) inline void WriteIobSamples(int count, const int* values, XBuffer& x) {
  // The direct paths need no shift and an enabled buffer; every other case goes through the slow
  // path, which shifts, warns and truncates.
  if (PointTransform == 0 && !x.disabled) {
    // The whole run fits the buffer and the line: samples stored directly.
    if (x.wsize == 1 && x.size - x.pos >= count && x.iob->width - (x.currentoffset + x.pos) >= count) {
      uint8_t* out = x.data.get() + x.pos;
#if defined(__SSE2__)
      if (count == 8) {
        // A block row: eight samples cut to their low bytes at once.
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4)), low);
        // Masking first keeps both saturating packs from changing a value, so each byte equals the
        // scalar loop's truncation.
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
        x.pos += count;
        return;
      }
#endif
      for (int i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(values[i]);
      x.pos += count;
      return;
    }
    // Columns here are bytes over two, since each sample takes two bytes.
    if (x.wsize == 2 && x.size - x.pos >= 2 * count && x.iob->width - (x.currentoffset + x.pos) / 2 >= count) {
      uint8_t* out = x.data.get() + x.pos;
#if defined(__SSE2__)
      if (count == 8) {
        // Low 16 bits of each sample (sign-extended, so that the pack keeps
        // them), high byte first.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4));
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        // Swaps the bytes in each 16-bit word, giving the high byte first as in the scalar loop.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8)));
        x.pos += 2 * count;
        return;
      }
#endif
      for (int i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(static_cast<unsigned>(values[i]) >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(values[i]);
      }
      x.pos += 2 * count;
      return;
    }
  }
  WriteIobSamplesSlow(count, values, x);
}

// Reads only up to the line's end and repeats the last sample read for the rest; a column already
// past the width reads nothing.
void ReadIobSamples(int count, int* values, XBuffer& x) {
  const int64_t left = x.iob->width - ReadColumn(x);
  const int n = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(count, left)));
  if (n > 0) {
    ReadXBuffer(n, values, x);
    if (CodecError) return;
    x.lastread = values[n - 1];
  }
  // With width 10, column 8 and count 8, two samples are read and six copies of the second follow.
  for (int i = n; i < count; ++i) values[i] = x.lastread;
}

}  // namespace

// The Iob that the block and line functions act on; most of them dereference it unchecked, so
// InstallIob must have set it.
constinit thread_local Iob* CurrentIob = nullptr;

// 2^(P - Pt - 1) for frame precision P and point transform Pt, so precision 8 with no transform
// gives 128; a negative exponent gives 0 and exponents above 16 are capped at 2^16.
int JpegLineDefault() {
  const int e = CurrentFrame->DataPrecision - PointTransform - 1;
  if (e < 0) return 0;
  return e > 16 ? (1 << 16) : (1 << e);
}

// Builds one Iob per scan component, up to 16, each writing to a memory file named after the
// component. The store owns the Iob and the scan keeps a raw pointer to it.
void MakeIob(int type, int flags, int wsize) {
  JpegScan& scan = *CurrentScan;
  const JpegFrame& frame = *CurrentFrame;
  const int count = std::min(scan.NumberComponents, 16);
  for (int i = 0; i < count; ++i) {
    if (type != 0 && type != 1) {
      JPEG_WHERE(JpegErrorMessage, "MakeIob");
      JpegErrorMessage("Illegal type specified: %d.", type);
      CodecError = 1;
      return;
    }
    const int ci = scan.ComponentIndex[i];
    auto iob = std::make_unique<Iob>();
    iob->type = type;
    iob->linedefault = JpegLineDefault();
    iob->wsize = wsize;
    iob->width = frame.cwidth[ci];
    iob->height = frame.cheight[ci];
    // A component scanned alone is treated as one block per MDU, whatever its frame sampling.
    iob->hor = scan.NumberComponents == 1 ? 1 : frame.HorizontalFrequency[ci];
    iob->ver = scan.NumberComponents == 1 ? 1 : frame.VerticalFrequency[ci];
    // Type 0 has one buffer per sample row of the MDU's blocks (8 per vertical block); type 1 has
    // the line above plus ver lines.
    iob->num = type == 0 ? iob->ver * 8 : iob->ver + 1;
    iob->flags = flags;
    iob->file = mcreate(frame.ComponentFileName[ci].c_str(), 0);
    if (iob->file <= 0) {
      JPEG_WHERE(JpegErrorMessage, "MakeIob");
      JpegErrorMessage("Cannot open file.");
      CodecError = 5;
      return;
    }
    // Reserves the whole component, width times height times word size, only when the height is
    // known.
    if (iob->height > 0) mreserve(iob->file, static_cast<int64_t>(iob->width) * iob->height * wsize);
    int64_t offset = 0;
    for (int b = 0; b < iob->num; ++b) {
      auto x = std::make_unique<XBuffer>();
      x->wsize = wsize;
      x->size = frame.BufferSize * wsize;
      // One byte beyond size is allocated.
      x->data = std::make_unique<uint8_t[]>(static_cast<size_t>(x->size) + 1);
      x->iob = iob.get();
      x->last = iob->linedefault;
      x->streamoffset = offset;
      // Offsets stop growing at the last line; with height 2, buffer 0 is at 0 and every later
      // buffer is at one line's length.
      if (iob->height == 0 || b < iob->height - 1) offset += static_cast<int64_t>(iob->width) * wsize;
      iob->blist.push_back(std::move(x));
    }
    scan.Iob_[i] = iob.get();
    CurrentStore->iobs.push_back(std::move(iob));
  }
}

// An index outside 0..15 or an empty slot leaves no Iob installed, with only a trace.
void InstallIob(int index) {
  CurrentIob = (index >= 0 && index < 16) ? CurrentScan->Iob_[index] : nullptr;
  if (!CurrentIob) JpegTraceMessage("NULL Iob installed.");
}

namespace {
// a % b, without a division where b is 1 (a single block per MDU).
inline int Remainder(int a, int b) { return b == 1 ? 0 : a % b; }
}  // namespace

// Writes a block's eight rows to the buffers for its block row within the MDU, skipping rows below
// a known height, then steps through the MDU: hor blocks across, ver rows down.
void WriteIobBlock(const int* block) {
  Iob& iob = *CurrentIob;
  const int base = 8 * Remainder(iob.vpos, iob.ver);
  for (int row = 0; row < 8; ++row) {
    const int64_t line = 8 * static_cast<int64_t>(iob.vpos) + row;
    if (iob.height == 0 || line < iob.height) WriteIobSamples(8, block + row * 8, *iob.blist[base + row]);
  }
  if (CodecError) return;
  iob.hpos++;
  // Example with hor 2, ver 2 and MDUWide 3: after blocks 1 to 4, hpos is 2 and vpos returns to 0
  // for the next MDU; after the third MDU, hpos 6 ends the row, so the buffers flush and move down
  // 16 lines.
  if (Remainder(iob.hpos, iob.hor) != 0) return;
  iob.vpos++;
  if (Remainder(iob.vpos, iob.ver) != 0) {
    iob.hpos -= iob.hor;
  } else if (iob.hpos >= iob.hor * CurrentScan->MDUWide) {
    iob.hpos = 0;
    FlushIob();
    BlockMoveTo();
  } else {
    iob.vpos -= iob.ver;
  }
}

void BlockMoveTo() {
  Iob& iob = *CurrentIob;
  if (JpegTraceLevel > 0)
    JpegTraceMessage("BlockMoveTo() --> %x  Moving To [Horizontal:Vertical] [%d:%d]",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(&iob)), iob.hpos, iob.vpos);
  for (int i = 0; i < 8 * iob.ver && i < iob.num; ++i)
    PlaceBuffer(*iob.blist[i], iob, 8 * static_cast<int64_t>(iob.vpos) + i,
                static_cast<int64_t>(iob.hpos) * 8 * iob.wsize);
}

void RewindIob() {
  Iob& iob = *CurrentIob;
  if (iob.type == 1) {
    iob.linedefault = JpegLineDefault();
    for (int i = 0; i < iob.num; ++i) {
      XBuffer& x = *iob.blist[i];
      PlaceBuffer(x, iob, i == 0 ? 0 : i - 1, 0);
      x.disabled = i == 0;
      x.last = iob.linedefault;
    }
    iob.hpos = 0;
    iob.vpos = -1;
  } else if (iob.type == 0) {
    for (int i = 0; i < iob.num; ++i) PlaceBuffer(*iob.blist[i], iob, i, 0);
    iob.hpos = 0;
    iob.vpos = 0;
  } else {
    JpegWarningMessage("Bad IOB type: %d", iob.type);
  }
}

// Fills the left column of the ver + 1 rows (stride apart) with each buffer's left neighbour and
// reads n * hor samples of the line above into row 0 from column 1. The last of them becomes the
// left neighbour for the next call.
void ReadIobLines(int n, int* array, int stride) {
  Iob& iob = *CurrentIob;
  for (int i = 0; i <= iob.ver; ++i) array[i * stride] = iob.blist[i]->last;
  XBuffer& above = *iob.blist[0];
  ReadIobSamples(n * iob.hor, array + 1, above);
  above.last = array[n * iob.hor];
}

// Writes rows 1 to ver from column 1 to their buffers, keeping each row's last sample as its next
// left neighbour. At the line's end, moves down ver lines, flushes and repositions.
void WriteIobLines(int n, const int* array, int stride) {
  Iob& iob = *CurrentIob;
  for (int i = 1; i <= iob.ver; ++i) {
    XBuffer& x = *iob.blist[i];
    WriteIobSamples(n * iob.hor, array + i * stride + 1, x);
    x.last = array[i * stride + n * iob.hor];
  }
  if (CodecError) return;
  iob.hpos += n * iob.hor;
  if (iob.hpos >= CurrentScan->MDUWide * iob.hor) {
    iob.vpos += iob.ver;
    iob.hpos = 0;
    FlushIob();
    LineMoveTo();
  }
}

// Re-enables the line-above buffer after the first line and resets every left neighbour to the
// default at each line start.
void LineMoveTo() {
  Iob& iob = *CurrentIob;
  if (JpegTraceLevel > 3)
    JpegTraceMessage("LineMoveTo() --> %x  Moving To [Horizontal:Vertical] [%d:%d] ",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(&iob)), iob.hpos, iob.vpos);
  for (int j = 0; j <= iob.ver && j < iob.num; ++j) {
    XBuffer& x = *iob.blist[j];
    PlaceBuffer(x, iob, static_cast<int64_t>(iob.vpos) + j, static_cast<int64_t>(iob.hpos) * iob.wsize);
    x.disabled = 0;
    x.last = iob.linedefault;
  }
}

// Only line (type 1) Iobs may be reset; others get error 11.
void LineResetBuffers() {
  Iob& iob = *CurrentIob;
  if (iob.type != 1) {
    JPEG_WHERE(JpegErrorMessage, "LineResetBuffers");
    JpegErrorMessage("Attempting to line reset a non-line buffer.");
    CodecError = 11;
    return;
  }
  for (auto& x : iob.blist) x->last = iob.linedefault;
}

// Type 0 flushes every buffer; type 1 flushes only the written buffers 1 to ver, never the line
// above. The first flush failure stops the loop.
void FlushIob() {
  Iob* iob = CurrentIob;
  if (!iob) return;
  if (JpegTraceLevel > 3)
    JpegTraceMessage("FlushIob() --> IOB: %x  Flushing buffers", static_cast<unsigned>(reinterpret_cast<uintptr_t>(iob)));
  if (iob->type == 0) {
    for (auto& x : iob->blist) {
      FlushBuffer(*x);
      if (CodecError == 9) return;
    }
  } else if (iob->type == 1) {
    for (auto& x : iob->blist) x->last = iob->linedefault;
    for (int i = 1; i <= iob->ver && i < iob->num; ++i) {
      FlushBuffer(*iob->blist[i]);
      if (CodecError == 9) return;
    }
  } else {
    JpegWarningMessage("Illegal IOB type: %d.", iob->type);
  }
}

namespace {

// Full component file size in bytes; 0 when the height is unknown.
int64_t TargetSize(const Iob& iob) { return static_cast<int64_t>(iob.height) * iob.width * iob.wsize; }

// Brings a component file to `target` bytes with 0x80 as its last byte.
void MarkEnd(int file, int64_t target) {
  // Does nothing for an unknown height or a size beyond 32-bit positions. Otherwise the one byte
  // written at target - 1 is what lengthens the file.
  if (target <= 0 || target > INT32_MAX) return;
  if (mseek(file, static_cast<int32_t>(target - 1), 0) == target - 1) mputc(0x80, file);
}

}  // namespace

void SeekEndIob() {
  Iob* iob = CurrentIob;
  if (!iob) return;
  // Seeking 0 from the end returns the file's length.
  const int64_t length = mseek(iob->file, 0, 2);
  const int64_t target = TargetSize(*iob);
  if (length == target) return;
  // A short file is padded to the target; a long one is only reported.
  JpegWarningMessage("End not flush, making flush (actual: %d != target:%d)", static_cast<int>(length),
                     static_cast<int>(target));
  if (length < target) {
    MarkEnd(iob->file, target);
  } else {
    JpegWarningMessage("file is too large, only first %d bytes valid", static_cast<int>(target));
  }
}

// FlushIob acts on CurrentIob, so each scan component is installed in turn and the caller's Iob is
// restored afterwards.
void TerminateFile() {
  const JpegFrame& frame = *CurrentFrame;
  if (frame.Height == 0) {
    JpegWarningMessage("Unknown number of lines. Cannot flush file.");
    return;
  }
  JpegTraceMessage("TerminateFile() --> GH:%d  GW:%d  R:%d", frame.Height, frame.Width, frame.ResyncInterval);
  Iob* saved = CurrentIob;
  const int count = std::min(CurrentScan->NumberComponents, 16);
  for (int i = 0; i < count; ++i) {
    Iob* iob = CurrentScan->Iob_[i];
    if (!iob) continue;
    const int ci = CurrentScan->ComponentIndex[i];
    JpegTraceMessage("TerminateFile() -->> C:%d  N:%s  H:%d  W:%d  hf:%d  vf:%d", ci,
                     frame.ComponentFileName[ci].c_str(), iob->height, iob->width, iob->hor, iob->ver);
    CurrentIob = iob;
    FlushIob();
    const int64_t target = TargetSize(*iob);
    if (mseek(iob->file, 0, 2) != target) MarkEnd(iob->file, target);
  }
  CurrentIob = saved;
}

void CloseIobFile() {
  if (CurrentIob) mclose(CurrentIob->file);
}

// Refreshes widths and heights from the frame; the buffers' line offsets set in MakeIob are not
// recomputed.
void SetIobSizes() {
  const int count = std::min(CurrentScan->NumberComponents, 16);
  for (int i = 0; i < count; ++i) {
    Iob* iob = CurrentScan->Iob_[i];
    if (!iob) continue;
    const int ci = CurrentScan->ComponentIndex[i];
    iob->width = CurrentFrame->cwidth[ci];
    iob->height = CurrentFrame->cheight[ci];
  }
}

void PrintIob() {
  const Iob* iob = CurrentIob;
  if (!iob) {
    JpegTraceMessage("*** Iob ID: NULL ***");
    return;
  }
  JpegTraceMessage("*** Iob ID: %x ***", static_cast<unsigned>(reinterpret_cast<uintptr_t>(iob)));
  JpegTraceMessage("Number of Buffers: %d  Width: %d  Height: %d", iob->num, iob->width, iob->height);
  JpegTraceMessage("hpos: %d  vpos: %d  hor-freq: %d  ver-freq: %d", iob->hpos, iob->vpos, iob->hor, iob->ver);
  JpegTraceMessage("filed: %d  flags: %d  BufferListId: %x", iob->file, iob->flags,
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(iob->blist.data())));
}
