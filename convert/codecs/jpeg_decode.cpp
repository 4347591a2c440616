// Frame and scan decoding of the JPEG codec: the Image, Frame and Scan
// records, the frame driver, the parameter checks, and the sequential DCT and
// lossless scan decoders.
#include <algorithm>
#include <cstring>

#include "convert/codecs/jpeg_internal.h"

namespace {
const char kJpegModule[] = "jpeg_decode.cpp";

constinit thread_local std::unique_ptr<JpegImage> ImageRecord;
constinit thread_local std::unique_ptr<JpegFrame> FrameRecord;
constinit thread_local std::unique_ptr<JpegScan> ScanRecord;

unsigned Id(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The DC predictor is kept within what a sample difference can build up to;
// only damaged data comes near the bound, and it must not overflow.
constexpr int kPredictorLimit = 1 << 24;

inline int Extend(int value, int size) { return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value; }

// Reads a difference of category `s` (0 to 16) from the bits.
inline int ReadDifference(int s) { return s == 0 ? 0 : Extend(GetBits(s), s); }

bool BadCategory(int s) {
  if (s <= 16) return false;
  JPEG_WHERE(JpegWarningMessage, "DecodeHuffman");
  JpegWarningMessage("Huffman read error: category %d out of range.", s);
  CodecError = 2;
  return true;
}

// Decodes the AC coefficients of a block with the current AC table, handing
// each to store(zig-zag index, value); false when the decode failed. A run
// that passes position 63 ends the block.
template <typename Store>
bool DecodeAc(Store store) {
  for (int k = 1; k < 64;) {
    const int rs = DecodeHuffman();
    if (CodecError) return false;
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (k >= 64) break;
    const int value = ReadDifference(size);
    if (CodecError) return false;
    store(k++, value);
  }
  return true;
}

// The stream's bit buffer held in locals while a block is decoded: symbols
// and additional bits are taken from it as DecodeHuffman and GetBits take
// them from the stream (the same refills at the same points), and those are
// called, with the buffer handed back, wherever they would do more than that.
struct LocalBits {
  uint64_t bits;
  int count;
  bool failed = false;  // a call to the stream set CodecError

  LocalBits() : bits(BitBuffer), count(BitCount) {}
  void Store() const {
    BitBuffer = bits;
    BitCount = count;
  }
  void Load() {
    bits = BitBuffer;
    count = BitCount;
    failed = CodecError != 0;
  }

  // DecodeHuffman (with the current table).
  int Symbol() {
    const Dhuff* d = CurrentDhuff;
    if (d && d->ready && JpegTraceLevel <= 1) {
      if (count < kHuffLookBits) {
        Store();
        FillBits();
        Load();
      }
      if (count >= kHuffLookBits) {
        const int entry = d->look[(bits >> (count - kHuffLookBits)) & ((1u << kHuffLookBits) - 1)];
        if (entry) {
          count -= entry >> 8;
          return entry & 0xFF;
        }
      }
    }
    Store();
    const int symbol = DecodeHuffman();
    Load();
    return symbol;
  }

  // ReadDifference(s).
  int Difference(int s) {
    if (s <= 0) return 0;
    if (count >= s) {
      count -= s;
      return Extend(static_cast<int>((bits >> count) & ((1u << s) - 1)), s);
    }
    Store();
    const int value = GetBits(s);
    Load();
    return Extend(value, s);
  }
};

// The AC coefficients of a block (while the table look-ups are in use),
// dequantised by the zig-zag ordered `steps` into their natural places in
// `block`, each place added to `set` after the `count_set` there: the new
// count, or -1 when the decode failed. A code and its additional bits come
// from one look-up where they fit in the bits at hand; SmallSteps: no
// product can pass the coefficient bound.
template <bool SmallSteps>
int AcCoefficients(LocalBits& b, const int* steps, int* block, int* set, int count_set) {
  uint64_t bits = b.bits;
  int count = b.count;
  const Dhuff* ac = CurrentDhuff;
  for (int k = 1; k < 64;) {
    int value;
    // Refilled early: the stream gives the same bits whenever they are
    // taken, and stops at the same marker.
    if (count < kHuffCoefficientBits + 15) {
      b.bits = bits;
      b.count = count;
      b.Store();
      FillBits();
      b.Load();
      bits = b.bits;
      count = b.count;
    }
    const int32_t entry = ac && ac->ready && count >= kHuffCoefficientBits + 15
                              ? ac->coefficient[(bits >> (count - kHuffCoefficientBits)) &
                                                ((1u << kHuffCoefficientBits) - 1)]
                              : 0;
    if (entry) {
      count -= entry & 15;
      const int rs = (entry >> 8) & 0xFF;
      const int run = rs >> 4, size = rs & 15;
      if (size == 0) {
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if (k >= 64) break;
      // At least 15 bits are left for the additional bits.
      count -= size;
      value = entry & 16 ? entry >> 16 : Extend(static_cast<int>((bits >> count) & ((1u << size) - 1)), size);
    } else {
      b.bits = bits;
      b.count = count;
      const int rs = b.Symbol();
      if (b.failed) return -1;
      const int run = rs >> 4, size = rs & 15;
      if (size == 0) {
        bits = b.bits;
        count = b.count;
        ac = CurrentDhuff;
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if (k >= 64) {
        bits = b.bits;
        count = b.count;
        break;
      }
      value = b.Difference(size);
      if (b.failed) return -1;
      bits = b.bits;
      count = b.count;
      ac = CurrentDhuff;  // a marker met on the way may have loaded tables
    }
    const int n = NaturalIndex[k];
    if (SmallSteps) {
      block[n] = value * steps[k];
    } else {
      const int64_t v = static_cast<int64_t>(value) * steps[k];
      block[n] = static_cast<int>(std::clamp<int64_t>(v, -kCoefficientLimit, kCoefficientLimit));
    }
    set[count_set++] = n;
    ++k;
  }
  b.bits = bits;
  b.count = count;
  return count_set;
}

bool ScanChanged(int generation) { return generation != ScanGeneration; }

// The DNL look-ahead at the start of an MDU row while the height is to come;
// false when the scan must stop.
bool LookForDnl(int generation) {
  // A frame header met inside the scan data may leave no MDU width at all.
  if (CurrentScan->MDUWide <= 0) {
    CodecError = 1;
    return false;
  }
  if (NumberMDU != -1 || CurrentMDU % CurrentScan->MDUWide != 0) return true;
  if (PeekMarker() == 0xDC) {
    ScreenMarker();
    return !CodecError && !ScanChanged(generation);
  }
  // The input is used up when no byte is left and the bits still buffered are
  // none, or follow the end of the input (read there as 1 bits, and possibly
  // never used up exactly at a row start).
  if (StreamBytesLeft() == 0 && (BitCount == 0 || Stream.read_byte == -1)) {
    JPEG_WHERE(JpegErrorMessage, "JpegDecodeScan");
    JpegErrorMessage("Number of lines never given: the stream ends without a DNL marker.");
    CodecError = 1;
    return false;
  }
  return true;
}

// Restart handling at the start of an MDU; false when the scan must stop.
bool RestartBoundary(bool* restarted) {
  *restarted = false;
  const int r = CurrentFrame->ResyncInterval;
  Stream.resync_enabled = r != 0;
  if (CurrentMDU == 0 || r == 0 || CurrentMDU % r != 0) return true;
  if (!Stream.skip) {
    ReadResync();
    if (CodecError) return false;
  }
  if (Stream.skip && (((CurrentMDU / r) ^ (Stream.LastKnownResync + 1)) & 7) == 0) Stream.skip = 0;
  *restarted = true;
  return true;
}

void TraceFrameSummary() {
  const JpegFrame& frame = *CurrentFrame;
  const JpegScan& scan = *CurrentScan;
  JpegTraceMessage("Gloabl Width:          \x01 %d", frame.Width);
  JpegTraceMessage("Gloabl Height:         \x01 %d", frame.Height);
  JpegTraceMessage("Resync Interval:       \x01 %d", frame.ResyncInterval);
  JpegTraceMessage("Number of Components:  \x01 %d", scan.NumberComponents);
  const int count = std::min(scan.NumberComponents, 16);
  for (int i = 0; i < count; ++i) {
    const int ci = scan.ComponentIndex[i];
    JpegTraceMessage("    ---- Component[%d] ----", i);
    JpegTraceMessage("        Index:              \x01 %d", ci);
    JpegTraceMessage("        File Name:          \x01 %s", frame.ComponentFileName[ci].c_str());
    JpegTraceMessage("        Width:              \x01 %d", frame.cwidth[ci]);
    JpegTraceMessage("        Height:             \x01 %d", frame.cheight[ci]);
    JpegTraceMessage("        Horizontal Freq:    \x01 %d", frame.HorizontalFrequency[ci]);
    JpegTraceMessage("        Vertical Freq:      \x01 %d", frame.VerticalFrequency[ci]);
  }
}

// Dumps one class of Huffman tables.
void PrintTables(const char* count_label, const char* table_label, int count, Xhuff* const* x, Dhuff* const* d,
                 Ehuff* const* e) {
  JpegTraceMessage(count_label, count);
  for (int i = 0; i < count && i < 16; ++i) {
    JpegTraceMessage(table_label, i);
    CurrentXhuff = x[i];
    CurrentDhuff = d[i];
    CurrentEhuff = e[i];
    PrintHuffman();
  }
}

typedef int (*MessageSink)(const char* format, ...);

// A failed check goes to `sink` (the error or the warning handler), location
// line first.
void PrintCheck(MessageSink sink, const char* routine, int line, const char* what, int value) {
  sink("F>%s:R>%s:L>%d: ", kJpegModule, routine, line);
  sink("%s in %d\n", what, value);
}

// The checks shared by CheckValidity and CheckBaseline; true when any fails.
bool CheckLimits(MessageSink sink, const char* routine, int max_components, int max_frequency) {
  const JpegFrame& frame = *CurrentFrame;
  const JpegScan& scan = *CurrentScan;
  bool bad = false;
  if (frame.Width > 65535 || frame.Width < 1) {
    PrintCheck(sink, routine, __LINE__, "Bad Image Width", frame.Width);
    bad = true;
  }
  if (frame.Height > 65535) {
    PrintCheck(sink, routine, __LINE__, "Bad Image Height", frame.Height);
    bad = true;
  }
  if (scan.NumberComponents < 1 || scan.NumberComponents > max_components) {
    PrintCheck(sink, routine, __LINE__, "Bad Number of Components", scan.NumberComponents);
    bad = true;
  }
  const int count = std::min(scan.NumberComponents, 16);
  for (int i = 0; i < count; ++i) {
    const int ci = scan.ComponentIndex[i];
    if (frame.cwidth[ci] > 65535) {
      PrintCheck(sink, routine, __LINE__, "Bad Frame Width", frame.cwidth[ci]);
      bad = true;
    }
    if (frame.cheight[ci] > 65535) {
      PrintCheck(sink, routine, __LINE__, "Bad Frame Height", frame.cheight[ci]);
      bad = true;
    }
    if (frame.HorizontalFrequency[ci] < 1 || frame.HorizontalFrequency[ci] > max_frequency) {
      PrintCheck(sink, routine, __LINE__, "Bad Horizontal Frequency", frame.HorizontalFrequency[ci]);
      bad = true;
    }
    if (frame.VerticalFrequency[ci] < 1 || frame.VerticalFrequency[ci] > max_frequency) {
      PrintCheck(sink, routine, __LINE__, "Bad Vertical Frequency", frame.VerticalFrequency[ci]);
      bad = true;
    }
  }
  return bad;
}

// The Iobs of a scan are laid out at its header for the process then in force
// (type 0 for DCT blocks, 1 for lossless lines); a frame header read since may
// have changed the process, and the scan cannot be decoded into them.
bool IobFits(int type) {
  if (CurrentIob->type == type) return true;
  JPEG_WHERE(JpegErrorMessage, "IobFits");
  JpegErrorMessage("Scan buffers do not fit the frame's process.");
  CodecError = 1;
  return false;
}

}  // namespace

constinit thread_local JpegImage* CurrentImage = nullptr;
constinit thread_local JpegFrame* CurrentFrame = nullptr;
constinit thread_local JpegScan* CurrentScan = nullptr;
constinit thread_local JpegStore* CurrentStore = nullptr;
constinit thread_local int CurrentMDU = 0;
constinit thread_local int NumberMDU = 0;
constinit thread_local int PointTransform = 0;
constinit thread_local int ScanGeneration = 0;

void MakeImage() {
  ImageRecord = std::make_unique<JpegImage>();
  JpegImage& image = *ImageRecord;
  std::memset(&image, 0, sizeof image);
  image.ImageSequence = -1;
  image.NumberQuantizationMatrices = 2;
  image.QuantizationMatrices[0] = const_cast<int*>(LuminanceQuantization);
  image.QuantizationMatrices[1] = const_cast<int*>(ChrominanceQuantization);
  CurrentImage = &image;
  static thread_local JpegStore store;
  store = JpegStore{};
  CurrentStore = &store;
}

void MakeFrame() {
  FrameRecord = std::make_unique<JpegFrame>();
  JpegFrame& frame = *FrameRecord;
  frame.Type = 0;
  frame.DataPrecision = 8;
  frame.Height = frame.Width = frame.ResyncInterval = frame.NumberComponents = 0;
  for (int i = 0; i < 256; ++i) {
    frame.HasFileName[i] = false;
    frame.ComponentIndex[i] = 0;
    frame.HorizontalFrequency[i] = frame.VerticalFrequency[i] = frame.QuantizationSelector[i] = 0;
    frame.cwidth[i] = frame.cheight[i] = 0;
  }
  frame.BufferSize = 256;
  frame.Vmax = frame.Hmax = 1;
  frame.MDUWide = frame.MDUHigh = 0;
  frame.Image = CurrentImage;
  CurrentFrame = &frame;
}

void MakeScanFrequency() {
  ScanRecord = std::make_unique<JpegScan>();
  std::memset(ScanRecord.get(), 0, sizeof(JpegScan));
  CurrentScan = ScanRecord.get();
}

void FreeRecords() {
  CurrentIob = nullptr;
  CurrentXhuff = nullptr;
  CurrentDhuff = nullptr;
  CurrentEhuff = nullptr;
  CurrentScan = nullptr;
  CurrentFrame = nullptr;
  CurrentImage = nullptr;
  ScanRecord.reset();
  FrameRecord.reset();
  ImageRecord.reset();
  if (CurrentStore) *CurrentStore = JpegStore{};
  CurrentStore = nullptr;
}

void PrintImage() {
  const JpegImage* image = CurrentImage;
  JpegTraceMessage("PrintImage() *** Image ID: 0x%08x ***", Id(image));
  if (!image) return;
  JpegTraceMessage("StreamFileName %s", image->StreamFileName ? image->StreamFileName : "Null");
  JpegTraceMessage("InternalMode: %d   ImageSequence: %d", image->InternalMode, image->ImageSequence);
  JpegTraceMessage("NumberQuantizationMatrices %d", image->NumberQuantizationMatrices);
  for (int i = 0; i < image->NumberQuantizationMatrices && i < 16; ++i) {
    JpegTraceMessage("Quantization Matrix [%d]", i);
    PrintBlock(image->QuantizationMatrices[i]);
  }
  Xhuff* x = CurrentXhuff;
  Dhuff* d = CurrentDhuff;
  Ehuff* e = CurrentEhuff;
  PrintTables("NumberDCTables %d", "DC Huffman Table[%d]", image->NumberDCTables, image->DCXhuff, image->DCDhuff,
              image->DCEhuff);
  PrintTables("NumberACTables %d", "AC Huffman Table[%d]", image->NumberACTables, image->ACXhuff, image->ACDhuff,
              image->ACEhuff);
  CurrentXhuff = x;
  CurrentDhuff = d;
  CurrentEhuff = e;
}

void PrintFrame() {
  const JpegFrame* frame = CurrentFrame;
  JpegTraceMessage("PrintFrame() *** Frame ID: 0x%08x *** (TYPE: %d)", Id(frame), frame ? frame->Type : 0);
  if (!frame) return;
  JpegTraceMessage("DataPrecision: %d  ResyncInterval: %d", frame->DataPrecision, frame->ResyncInterval);
  JpegTraceMessage("Height: %d   Width: %d", frame->Height, frame->Width);
  JpegTraceMessage("BufferSize: %d  Image: 0x%08x", frame->BufferSize, Id(frame->Image));
  JpegTraceMessage("NumberComponents %d", frame->NumberComponents);
  Iob* saved = CurrentIob;
  for (int i = 0; i < frame->NumberComponents && i < 256; ++i) {
    const int ci = frame->ComponentIndex[i];
    JpegTraceMessage("ComponentFileName %s", frame->HasFileName[ci] ? frame->ComponentFileName[ci].c_str() : "Null");
    JpegTraceMessage("HorizontalFrequency: %d  VerticalFrequency: %d", frame->HorizontalFrequency[ci],
                     frame->VerticalFrequency[ci]);
    JpegTraceMessage("Height: %d  Width: %d", frame->cheight[ci], frame->cwidth[ci]);
    CurrentIob = (CurrentScan && i < 16) ? CurrentScan->Iob_[i] : nullptr;
    PrintIob();
  }
  CurrentIob = saved;
}

void PrintScan() {
  const JpegScan* scan = CurrentScan;
  JpegTraceMessage("PrintScan() *** Scan ID: 0x%08x ***", Id(scan));
  if (!scan) return;
  JpegTraceMessage("NumberComponents %d", scan->NumberComponents);
  for (int i = 0; i < scan->NumberComponents && i < 16; ++i) {
    JpegTraceMessage("Component: %d  Index: %d", i, scan->ComponentIndex[i]);
    JpegTraceMessage("DC Huffman Table: %d  AC Huffman Table: %d", scan->DCTableSelector[i], scan->ACTableSelector[i]);
    JpegTraceMessage("LastDC: %d  Iob: 0x%08x\n", scan->LastDC[i], Id(scan->Iob_[i]));
  }
  JpegTraceMessage("NumberACSend: %d  NumberDCSend: %d  NumberQSend: %d", scan->NumberACSend, scan->NumberDCSend,
                   scan->NumberQSend);
}

void CheckValidity() {
  bool bad = CheckLimits(&JpegErrorMessage, "CheckValidity", 15, 15);
  if (PointTransform != 0) {
    JpegErrorMessage("Point Transform specified without lossless prediction.");
    JpegErrorMessage("Shifting of input/output should be anticipated.");
  }
  if (bad) {
    JpegErrorMessage("Invalid input detected.");
    CodecError = 1;
  }
}

void CheckBaseline() {
  if (CheckLimits(&JpegWarningMessage, "CheckBaseline", 4, 4)) JpegWarningMessage("JPEG++ Mode.");
}

void JpegDecodeFrame() {
  JpegTraceMessage("in JpegDecodeFrame()");
  mropen(CurrentImage->StreamFileName, 0);
  if (CodecError) return;
  if (ReadMarkers() < 0) {
    JpegErrorMessage("No initial marker found!");
    CodecError = -1;
    return;
  }
  for (;;) {
    if (NumberMDU >= 0 && CurrentMDU >= NumberMDU) {
      TraceFrameSummary();
      if (CodecError) return;
      const int count = std::min(CurrentScan->NumberComponents, 16);
      for (int i = 0; i < count; ++i) {
        InstallIob(i);
        if (!CurrentIob) continue;
        FlushIob();
        SeekEndIob();
        CloseIobFile();
      }
      CurrentMDU = 0;
      if (ReadMarkers() < 0) {
        JpegErrorMessage("No trailing marker found!");
        CodecError = -1;
        return;
      }
      if (Stream.eof_flag == 2 || Stream.eoi_flag == 1) {
        mrclose();
        return;
      }
    }
    if (CodecError) return;
    if (CurrentFrame->Type == 3) JpegLosslessDecodeScan();
    else JpegDecodeScan();
    if (CodecError) return;
  }
}

void JpegDecodeScan() {
  const int generation = ScanGeneration;
  int zigzag[64];
  // Dequantised coefficients, all 0 between blocks: a block sets the ones it
  // has (at most one each, in `set`) and clears them after its transform.
  int block[64] = {};
  int set[64];
  int samples[64];
  const bool stepwise = JpegTraceLevel > 2;
  // The table look-ups of DecodeHuffman are used: the block is decoded from
  // locals, else step by step with every trace.
  const bool looked = JpegTraceLevel <= 1;
  // The quantisation table last used, in zig-zag order.
  const int* zigzag_table = nullptr;
  int zigzag_steps[64];
  bool small_steps = false;
  for (;;) {
    if (!LookForDnl(generation)) return;
    if (NumberMDU >= 0 && CurrentMDU >= NumberMDU) return;
    bool restarted = false;
    if (!RestartBoundary(&restarted)) return;
    if (ScanChanged(generation)) return;
    JpegScan& scan = *CurrentScan;
    const JpegFrame& frame = *CurrentFrame;
    if (restarted)
      for (int& dc : scan.LastDC) dc = 0;
    const int maximum = frame.DataPrecision <= 8 ? 255 : 4095;
    const int shift = frame.DataPrecision <= 8 ? 128 : 2048;
    const int count = scan.NumberComponents;
    for (int i = 0; i < count; ++i) {
      if (JpegTraceLevel > 0)
        JpegTraceMessage("[Decoder Pass [Component:MDU:#MDU] [%d:%d:%d]]", i, CurrentMDU, NumberMDU);
      InstallIob(i);
      if (!CurrentIob || !IobFits(0)) return;
      const int ci = scan.ComponentIndex[i];
      // The MDU's blocks as its Iob was laid out at the scan header (1 x 1 in a
      // one-component scan): a frame header read since may have changed the
      // frame's sampling factors, even to 0, and blocks must fill the Iob anyway.
      const int blocks = CurrentIob->hor * CurrentIob->ver;
      const int* table = CurrentImage->QuantizationMatrices[frame.QuantizationSelector[ci] & 15];
      for (int b = 0; b < blocks; ++b) {
        if (Stream.skip) {
          ZeroBlock(samples);
          WriteIobBlock(samples);
          if (CodecError) return;
          continue;
        }
        UseDCHuffman(scan.DCTableSelector[i]);
        if (!looked || !table) {
          const int s = DecodeHuffman();
          if (CodecError || BadCategory(s)) return;
          const int difference = ReadDifference(s);
          if (CodecError) return;
          const int dc = std::clamp(scan.LastDC[i] + difference, -kPredictorLimit, kPredictorLimit);
          scan.LastDC[i] = dc;
          UseACHuffman(scan.ACTableSelector[i]);
          // Coefficients in zig-zag order, then the steps one by one.
          ZeroBlock(zigzag);
          zigzag[0] = dc;
          if (!DecodeAc([&](int k, int value) { zigzag[k] = value; })) return;
          if (stepwise) {
            JpegTraceMessage("Cooked Input");
            PrintBlock(zigzag);
          }
          ZigzagToNatural(zigzag, block);
          IQuantize(block, table);
          if (CodecError) return;
        } else {
          // The same steps with the bits in locals, and reordering and
          // dequantisation done per coefficient as it is decoded.
          LocalBits bits;
          const int s = bits.Symbol();
          if (bits.failed || BadCategory(s)) return bits.Store();
          const int difference = bits.Difference(s);
          if (bits.failed) return bits.Store();
          const int dc = std::clamp(scan.LastDC[i] + difference, -kPredictorLimit, kPredictorLimit);
          scan.LastDC[i] = dc;
          UseACHuffman(scan.ACTableSelector[i]);
          if (table != zigzag_table) {
            zigzag_table = table;
            small_steps = true;
            for (int k = 0; k < 64; ++k) {
              zigzag_steps[k] = table[NaturalIndex[k]];
              small_steps = small_steps && zigzag_steps[k] >= 0 && zigzag_steps[k] <= kCoefficientLimit / 32768;
            }
          }
          int count_set = 0;
          {
            const int64_t v = static_cast<int64_t>(dc) * zigzag_steps[0];
            block[0] = static_cast<int>(std::clamp<int64_t>(v, -kCoefficientLimit, kCoefficientLimit));
            set[count_set++] = 0;
          }
          count_set = small_steps ? AcCoefficients<true>(bits, zigzag_steps, block, set, count_set)
                                  : AcCoefficients<false>(bits, zigzag_steps, block, set, count_set);
          if (count_set < 0) return bits.Store();
          bits.Store();
          if (count_set == 1) {
            // A flat block: one value everywhere.
            const int v = std::clamp(InverseDctFlat(block[0]) + shift, 0, maximum);
            for (int& sample : samples) sample = v;
          } else {
            InverseDctClamped(block, samples, shift, maximum);
          }
          for (int j = 0; j < count_set; ++j) block[set[j]] = 0;
        }
        if (!looked || !table) {
          InverseDctClamped(block, samples, shift, maximum);
          std::memset(block, 0, sizeof block);
        }
        if (JpegTraceLevel > 1) {
          JpegTraceMessage("Raw Output");
          PrintBlock(samples);
        }
        WriteIobBlock(samples);
        if (CodecError) return;
      }
    }
    CurrentMDU++;
  }
}

void JpegLosslessDecodeScan() {
  const int generation = ScanGeneration;
  JpegScan& scan = *CurrentScan;
  const JpegFrame& frame = *CurrentFrame;
  PointTransform = scan.SAL;
  const int count = scan.NumberComponents;
  // The Iobs of this scan, kept for its whole decode: the neighbourhood arrays
  // are laid out for their sampling factors.
  Iob* iobs[16] = {};
  for (int i = 0; i < count; ++i) {
    InstallIob(i);
    if (!CurrentIob || !IobFits(1)) return;
    iobs[i] = CurrentIob;
    RewindIob();
  }
  int limit = 72;
  if (count != 1) {
    for (int i = 0; i < count; ++i) {
      const int ci = scan.ComponentIndex[i];
      limit = std::min(limit, kLosslessArray / ((frame.VerticalFrequency[ci] + 1) * (frame.HorizontalFrequency[ci] + 1)));
    }
  }
  JpegTraceMessage("JpegLosslessDecodeScan: predictor mode=%d", scan.SAS);
  int ge = 0;
  UseDCHuffmanCheckingGEMSBug(scan.DCTableSelector[0], &ge);
  const int r = frame.ResyncInterval;
  if (scan.MDUWide <= 0) {
    CodecError = 1;
    return;
  }
  if (r != 0 && r % scan.MDUWide != 0) {
    JpegTraceMessage("Resync Interval not an integer multiple of MDU's wide.");
    JpegTraceMessage("Proceeding anyways.");
    limit = limit >= r ? r : 1;
  }
  const int line_default = JpegLineDefault();
  int stride[16];
  for (int i = 0; i < count; ++i) stride[i] = limit * iobs[i]->hor + 1;

  int mode = 1;
  bool pending = true;
  bool first_row = true;
  int since_restart = 0;
  int ra = 0;
  int batch = 0;
  int used = 0;
  int last_prediction = 0;

  auto predict = [&](int a, int b, int c) {
    switch (mode) {
      case 1: return a;
      case 2: return b;
      case 3: return c;
      case 4: return a + b - c;
      case 5: return a + ((b - c) >> 1);
      case 6: return b + ((a - c) >> 1);
      case 7: return (a + b) >> 1;
      default:
        JPEG_WHERE(JpegErrorMessage, "JpegLosslessDecodeScan");
        JpegTraceMessage("Lossless mode %d not supported.", mode);
        return last_prediction;
    }
  };
  auto difference = [&]() {
    const int s = DecodeHuffman();
    if (CodecError || BadCategory(s)) return 0;
    return ReadDifference(s);
  };

  for (;;) {
    if (!LookForDnl(generation)) return;
    if (NumberMDU >= 0 && CurrentMDU >= NumberMDU) return;
    bool restarted = false;
    if (!RestartBoundary(&restarted)) return;
    if (ScanChanged(generation)) return;
    if (restarted) {
      since_restart = 0;
      mode = 1;
      for (int i = 0; i < count; ++i) {
        CurrentIob = iobs[i];
        LineResetBuffers();
      }
      if (CodecError) return;
    }
    if (CurrentMDU % scan.MDUWide == 0 && CurrentMDU != 0) {
      mode = 2;
      pending = true;
    }
    if (used == batch) {
      batch = std::min(scan.MDUWide - CurrentMDU % scan.MDUWide, limit);
      used = 0;
      for (int i = 0; i < count; ++i) {
        CurrentIob = iobs[i];
        ReadIobLines(batch, scan.LosslessBuffer[i], stride[i]);
      }
      if (CodecError) return;
    }
    if (count == 1) {
      int* row0 = scan.LosslessBuffer[0];
      int* row1 = row0 + stride[0];
      const int col = used + 1;
      int sample = 0;
      if (!Stream.skip) {
        int prediction;
        if (since_restart == 0) {
          prediction = line_default;
        } else if (ge && mode == 2) {
          prediction = ra;
        } else {
          prediction = predict(ra, row0[col], row0[col - 1]);
        }
        last_prediction = prediction;
        const int d = difference();
        if (CodecError) return;
        sample = (ge ? prediction - d : prediction + d) & 0xFFFF;
        ra = sample;
        if (JpegTraceLevel > 1)
          JpegTraceMessage("JpegLosslessDecodeScan() --> Out=%4d  PX=%4d  Val=%5d", sample, prediction, d);
      }
      row1[col] = sample;
    } else {
      for (int i = 0; i < count; ++i) {
        if (JpegTraceLevel > 0) {
          JPEG_WHERE(JpegTraceMessage, "JpegLosslessDecodeScan");
          JpegTraceMessage("[Decoder Pass [Component:MDU:#MDU] [%d:%d:%d]]", i, CurrentMDU, NumberMDU);
        }
        CurrentIob = iobs[i];
        UseDCHuffman(scan.DCTableSelector[i]);
        const int h = CurrentIob->hor, v = CurrentIob->ver, w = stride[i];
        int* array = scan.LosslessBuffer[i];
        for (int y = 0; y < v; ++y) {
          for (int x = 0; x < h; ++x) {
            const int col = used * h + x + 1;
            int* here = array + (y + 1) * w + col;
            int sample = 0;
            if (!Stream.skip) {
              const int prediction = since_restart == 0 ? line_default : predict(here[-1], here[-w], here[-w - 1]);
              last_prediction = prediction;
              const int d = difference();
              if (CodecError) return;
              sample = (prediction + d) & 0xFFFF;
              if (JpegTraceLevel > 1)
                JpegTraceMessage("JpegLosslessDecodeScan() --> Out=%4d  PX=%4d  Val=%5d", sample, prediction, d);
            }
            *here = sample;
          }
        }
      }
    }
    // A scan header met inside the data ends this scan before its lines are written.
    if (ScanChanged(generation)) return;
    ++used;
    if (used == batch) {
      for (int i = 0; i < count; ++i) {
        CurrentIob = iobs[i];
        WriteIobLines(batch, scan.LosslessBuffer[i], stride[i]);
      }
      if (CodecError) return;
    }
    CurrentMDU++;
    since_restart++;
    if (scan.MDUWide <= 0) {  // a frame header inside the data took the width away
      CodecError = 1;
      return;
    }
    if (since_restart % scan.MDUWide == 0) first_row = false;
    if (pending) {
      mode = first_row ? 1 : scan.SAS;
      pending = false;
    }
  }
}
