// Marker dispatch and segment readers of the JPEG codec.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "convert/codecs/jpeg_internal.h"
#include "convert/core/image_size.h"
#include "util/message.h"

namespace {
const char kJpegModule[] = "jpeg_marker.cpp";

// Set when a segment reader runs into the end of the input.
constinit thread_local bool SegmentCut = false;

int SegByte() {
  const int byte = StreamGetByte();
  if (byte < 0) {
    SegmentCut = true;
    return 0;
  }
  return byte;
}

int SegWord() {
  const int high = SegByte();
  return (high << 8) | SegByte();
}

// Reads a segment's length and checks it against the bytes left; false (with
// the error set) when the segment runs past the end of the input.
bool ReadLength(int* length) {
  SegmentCut = false;
  const int left = StreamBytesLeft();
  *length = SegWord();
  if (SegmentCut || *length - 2 > left - 2) {
    JpegErrorMessage("Marker segment of %d bytes runs past the end of the stream (%d bytes left).",
                     SegmentCut ? 0 : *length, left);
    CodecError = 1;
    return false;
  }
  return true;
}

bool SegmentFailed(const char* where) {
  if (!SegmentCut) return false;
  JpegErrorMessage("in %s(), file:-%s: marker segment cut off by the end of the stream.", where, kJpegModule);
  CodecError = 1;
  return true;
}

// The byte that starts the next table of a DHT or DQT segment; -1 at the
// end of the input or at the 0xFF of the next marker, which is left unread.
int NextTable() {
  const int b = StreamGetByte();
  if (b == 0xFF) {
    MemoryFiles[Stream.input_stream].position--;
    return -1;
  }
  return b;
}

void SkipSegment() {
  int length = 0;
  if (!ReadLength(&length)) return;
  for (int i = 2; i < length; ++i) StreamGetByte();
}

bool FrameTooLarge() {
  const JpegFrame& frame = *CurrentFrame;
  const int sample_bytes = frame.DataPrecision > 8 ? 2 : 1;
  const int64_t bytes = static_cast<int64_t>(frame.Width) * frame.Height * frame.NumberComponents * sample_bytes;
  if (bytes > JpegFrameLimit) {
    JpegErrorMessage("Frame of %d x %d samples, %d components, is too large.", frame.Width, frame.Height,
                     frame.NumberComponents);
    CodecError = 1;
    return true;
  }
  // The frame's own size goes by the rule of every image read: the stream's
  // bytes must be able to hold it before anything is stored for it.
  Image_Claim claim;
  claim.x = frame.Width;
  claim.y = frame.Height;
  claim.pixel_bytes = static_cast<int64_t>(frame.NumberComponents) * sample_bytes;
  if (Image_Claim_Allowed(Error_Window, claim, StreamTell() + StreamBytesLeft(), Image_Data::CODED)) return false;
  CodecError = 1;
  return true;
}

// Whether the bytes left in the stream can hold the scan's `count` MDUs:
// every block of a sequential DCT scan takes at least two bits (its DC code
// and an end of block), every sample of a lossless scan one, and every
// restart interval but the last its RST marker and at least one byte.
bool ScanFitsStream(int64_t count) {
  const JpegFrame& frame = *CurrentFrame;
  const JpegScan& scan = *CurrentScan;
  int64_t units = 1;
  if (scan.NumberComponents > 1) {
    units = 0;
    for (int i = 0; i < scan.NumberComponents && i < 16; ++i) {
      const int c = scan.ComponentIndex[i];
      units += static_cast<int64_t>(frame.HorizontalFrequency[c]) * frame.VerticalFrequency[c];
    }
  }
  const int bits = frame.Type == 3 || scan.SAE == 0 ? 1 : 2;
  const int64_t r = frame.ResyncInterval;
  const int64_t intervals = r > 0 ? (count + r - 1) / r : 1;
  const int64_t need = std::max((count * units * bits + 7) / 8, 3 * intervals - 2);
  if (need <= StreamBytesLeft()) return true;
  JPEG_WHERE(JpegErrorMessage, "ReadSos");
  JpegErrorMessage("Scan of %lld MDUs needs %lld bytes, more than the %d left in the stream.",
                   static_cast<long long>(count), static_cast<long long>(need), StreamBytesLeft());
  CodecError = 1;
  return false;
}

// MDUs of the scan, or -1 while the height is to come; false when the count
// does not fit an int.
bool SetNumberMDU() {
  if (CurrentFrame->Height == 0) {
    NumberMDU = -1;
    return true;
  }
  const int64_t count = static_cast<int64_t>(CurrentScan->MDUHigh) * CurrentScan->MDUWide;
  if (count > INT_MAX) {
    JpegErrorMessage("Invalid input detected.");
    CodecError = 1;
    return false;
  }
  NumberMDU = static_cast<int>(count);
  return true;
}

}  // namespace

int DoMarker(int code) {
  // Fill bytes 0xFF before the code are passed over.
  while (code == 0xFF) code = StreamGetByte();
  if (code < 0) {
    Stream.eof_flag = 2;
    return -1;
  }
  Stream.read_byte = 0;
  Stream.read_bit_position = -1;
  BitBuffer = 0;
  BitCount = 0;
  if (code >= 0xC0 && code <= 0xFF) {
    switch (code) {
      case 0xC0:
      case 0xC1:
      case 0xC3:
        ReadSof(code & 15);
        break;
      case 0xC4:
        ReadDht();
        break;
      case 0xC2:
      case 0xC5:
      case 0xC6:
      case 0xC7:
        JPEG_WHERE(JpegWarningMessage, "DoMarker");
        JpegWarningMessage("Frame type %x not supported.", code & 15);
        SkipSegment();
        break;
      case 0xD0: case 0xD1: case 0xD2: case 0xD3:
      case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        break;
      case 0xD8:
        Stream.eoi_flag = 0;
        CurrentImage->ImageSequence++;
        break;
      case 0xD9:
        Stream.eoi_flag = 1;
        break;
      case 0xDA:
        Stream.ResyncCount = 0;
        ReadSos();
        break;
      case 0xDB:
        ReadDqt();
        break;
      case 0xDC:
        ReadDnl();
        break;
      case 0xDD:
        ReadDri();
        break;
      case 0xDE:
      case 0xDF:
        JPEG_WHERE(JpegWarningMessage, "DoMarker");
        JpegWarningMessage("Hierarchical markers found.");
        SkipSegment();
        break;
      default:
        if (code >= 0xC8 && code <= 0xCF) {
          JPEG_WHERE(JpegWarningMessage, "DoMarker");
          JpegWarningMessage("Arithmetic coding not supported.");
        }
        SkipSegment();  // APPn, JPGn, COM skip silently
        break;
    }
    return code;
  }
  JPEG_WHERE(JpegWarningMessage, "DoMarker");
  JpegWarningMessage("Bad marker byte %d.", code);
  Resync();
  return -1;
}

void ReadSof(int type) {
  int length = 0;
  if (!ReadLength(&length)) return;
  const int32_t start = StreamTell() - 2;
  if (JpegTraceLevel > 0) JpegTraceMessage("ReadSof() --> Frame Length %d", length);
  JpegFrame& frame = *CurrentFrame;
  frame.Type = type;
  frame.DataPrecision = SegByte();
  frame.Height = SegWord();
  frame.Width = SegWord();
  // Component sizes come from this header alone: sizes left by an earlier
  // frame header of the stream would size the component buffers past what
  // this frame's size check allowed.
  for (int i = 0; i < 256; ++i) {
    frame.HorizontalFrequency[i] = 0;
    frame.VerticalFrequency[i] = 0;
    frame.QuantizationSelector[i] = 0;
    frame.cwidth[i] = frame.cheight[i] = 0;
  }
  frame.NumberComponents = SegByte();
  for (int i = 0; i < frame.NumberComponents && !SegmentCut; ++i) {
    const int ci = SegByte();
    frame.ComponentIndex[i] = ci;
    const int hv = SegByte();
    frame.HorizontalFrequency[ci] = hv >> 4;
    frame.VerticalFrequency[ci] = hv & 15;
    frame.QuantizationSelector[ci] = SegByte();
  }
  if (SegmentFailed("ReadSof") || FrameTooLarge()) return;
  MakeConsistentFrameSize();
  if ((StreamTell() - start) * 8 != length * 8) JpegWarningMessage("Bad read frame length.");
  if (JpegTraceLevel > 0) {
    PrintImage();
    PrintFrame();
  }
}

void ReadDht() {
  int length = 0;
  if (!ReadLength(&length)) return;
  const int32_t start = StreamTell() - 2;
  if (JpegTraceLevel > 0) JpegTraceMessage("ReadDht() --> Define Huffman length %d", length);
  JpegImage& image = *CurrentImage;
  for (int b; (b = NextTable()) >= 0;) {
    const int number = b & 15;
    const bool dc = (b >> 4) == 0;
    Xhuff*& x = dc ? image.DCXhuff[number] : image.ACXhuff[number];
    Dhuff*& d = dc ? image.DCDhuff[number] : image.ACDhuff[number];
    // One table per destination: a table defined again is read into the
    // place of the one before, so that a stream of many segments keeps no
    // more than 32 tables.
    if (x && d) {
      CurrentXhuff = x;
      CurrentDhuff = d;
      *x = Xhuff{};
      *d = Dhuff{};
    } else {
      MakeXhuff();
      MakeDhuff();
    }
    ReadHuffman();
    if (CodecError) return;
    x = CurrentXhuff;
    d = CurrentDhuff;
    (dc ? image.DCEhuff : image.ACEhuff)[number] = nullptr;
    int& count = dc ? image.NumberDCTables : image.NumberACTables;
    if (count < number + 1) count = number + 1;
  }
  if (StreamTell() - start != length) JpegWarningMessage("Bad DHT length.");
  if (JpegTraceLevel > 0) PrintImage();
}

void ReadDqt() {
  int length = 0;
  if (!ReadLength(&length)) return;
  const int32_t start = StreamTell() - 2;
  if (JpegTraceLevel > 0) JpegTraceMessage("ReadDqt() --> Quantization Length %d", length);
  for (int b; (b = NextTable()) >= 0;) {
    const int pq = b >> 4;
    const int tq = b & 15;
    if (pq > 1) {
      JPEG_WHERE(JpegErrorMessage, "ReadDqt");
      JpegErrorMessage("Bad Precision: %d in Quantization Download", pq);
      CodecError = 4;
      return;
    }
    int table[64];
    SegmentCut = false;
    for (int k = 0; k < 64; ++k) {
      int value = pq == 0 ? SegByte() : SegWord();
      if (value == 0) {
        JpegWarningMessage("marker.c:ReadDqt: Quantization value of zero.");
        if (k > 0) {
          JpegWarningMessage("marker.c:ReadDqt: Changing to i-1.");
          value = table[NaturalIndex[k - 1]];
        } else {
          JpegWarningMessage("marker.c:ReadDqt: Changing to 16.");
          value = 16;
        }
      }
      table[NaturalIndex[k]] = value;
    }
    if (SegmentFailed("ReadDqt")) return;
    // One table per destination, as for the Huffman tables.
    std::unique_ptr<int[]>& kept = CurrentStore->qtables[tq];
    if (!kept) kept = std::make_unique<int[]>(64);
    std::copy(table, table + 64, kept.get());
    CurrentImage->QuantizationMatrices[tq] = kept.get();
  }
  if (StreamTell() - start != length) JpegWarningMessage("Bad DQT read length.");
  if (JpegTraceLevel > 0) {
    PrintImage();
    PrintFrame();
  }
}

void ReadDri() {
  int length = 0;
  if (!ReadLength(&length)) return;
  if (length != 4) JpegWarningMessage("Bad length %d, should be 4.", length);
  SegmentCut = false;
  const int interval = SegWord();
  if (SegmentFailed("ReadDri")) return;
  CurrentFrame->ResyncInterval = interval;
}

void ReadDnl() {
  int length = 0;
  if (!ReadLength(&length)) return;
  if (length != 4) JpegWarningMessage("marker.c:ReadDnl: Bad length %d, should be 4.", length);
  SegmentCut = false;
  const int height = SegWord();
  if (SegmentFailed("ReadDnl")) return;
  CurrentFrame->Height = height;
  if (FrameTooLarge()) return;
  if (CurrentScan->NumberComponents > 0) {
    MakeConsistentFrameSize();
    MakeScanMDUSize();
    // The scan's MDU width comes anew from the frame, which a frame header read
    // since the scan header may have left without width or sampling factors.
    if (CurrentScan->MDUWide <= 0) {
      JPEG_WHERE(JpegErrorMessage, "ReadDnl");
      JpegErrorMessage("Invalid input detected.");
      CodecError = 1;
      return;
    }
    SetIobSizes();
    SetNumberMDU();
  }
}

void ReadSos() {
  int length = 0;
  if (!ReadLength(&length)) return;
  const int32_t start = StreamTell() - 2;
  if (JpegTraceLevel > 0) JpegTraceMessage("ReadSos() --> Scan length %d", length);
  JpegScan& scan = *CurrentScan;
  JpegFrame& frame = *CurrentFrame;
  ++ScanGeneration;
  scan.NumberComponents = SegByte();
  for (int i = 0; i < scan.NumberComponents && !SegmentCut; ++i) {
    const int cs = SegByte();
    const int tables = SegByte();
    if (i >= 16) continue;  // room for 16; more are refused below
    scan.ComponentIndex[i] = cs;
    scan.DCTableSelector[i] = tables >> 4;
    scan.ACTableSelector[i] = tables & 15;
    scan.Iob_[i] = nullptr;
  }
  scan.SAS = SegByte();
  scan.SAE = SegByte();
  const int a = SegByte();
  scan.SAH = a >> 4;
  scan.SAL = a & 15;
  if (SegmentFailed("ReadSos")) return;
  if (StreamTell() - start != length) JpegWarningMessage("Bad scan length.");
  if (JpegTraceLevel > 0) PrintScan();
  const int count = scan.NumberComponents < 16 ? scan.NumberComponents : 16;
  for (int i = 0; i < count; ++i) {
    const int cs = scan.ComponentIndex[i];
    char name[512];
    if (CurrentImage->ImageSequence != 0) {
      std::snprintf(name, sizeof name, "%s.%d.%d", CurrentImage->StreamFileName, CurrentImage->ImageSequence, cs);
    } else if (!frame.HasFileName[cs]) {
      std::snprintf(name, sizeof name, "%s.%d", CurrentImage->StreamFileName, cs);
    } else {
      continue;
    }
    frame.ComponentFileName[cs] = name;
    frame.HasFileName[cs] = true;
  }
  CheckValidity();
  if (CodecError) return;
  CheckBaseline();
  MakeScanMDUSize();
  if (frame.Height != 0 && !ScanFitsStream(static_cast<int64_t>(scan.MDUHigh) * scan.MDUWide)) return;
  MakeIob(frame.Type == 3 ? 1 : 0, frame.Type == 3 ? 258 : 769, frame.DataPrecision > 8 ? 2 : 1);
  if (CodecError) return;
  if (!SetNumberMDU()) return;
  for (int& dc : scan.LastDC) dc = 0;
}

void MakeConsistentFrameSize() {
  JpegFrame& frame = *CurrentFrame;
  int hmax = 1, vmax = 1;
  for (int i = 0; i < 256; ++i) {
    if (frame.HorizontalFrequency[i] > hmax) hmax = frame.HorizontalFrequency[i];
    if (frame.VerticalFrequency[i] > vmax) vmax = frame.VerticalFrequency[i];
  }
  frame.Hmax = hmax;
  frame.Vmax = vmax;
  const bool lossless = frame.Type == 3;
  for (int i = 0; i < 256; ++i) {
    const int h = frame.HorizontalFrequency[i];
    const int v = frame.VerticalFrequency[i];
    if (h == 0) continue;
    if (frame.cwidth[i] == 0) frame.cwidth[i] = (frame.Width * h - 1) / hmax + 1;
    if (frame.cheight[i] == 0 && frame.Height != 0) frame.cheight[i] = (v * frame.Height - 1) / vmax + 1;
  }
  int q = (frame.Width - 1) / hmax;
  frame.MDUWide = lossless ? q + 1 : q / 8 + 1;
  q = (frame.Height - 1) / vmax;
  frame.MDUHigh = frame.Height == 0 ? 0 : (lossless ? q + 1 : q / 8 + 1);
  for (int i = 0; i < 256; ++i) {
    const int h = frame.HorizontalFrequency[i];
    const int v = frame.VerticalFrequency[i];
    if (h == 0) continue;
    int wide = (frame.cwidth[i] - 1) / h;
    wide = lossless ? wide + 1 : wide / 8 + 1;
    if (wide != frame.MDUWide) {
      JpegWarningMessage("Inconsistent frame width.");
      JpegWarningMessage("Component[%dx%d]", frame.cwidth[i], frame.cheight[i]);
      JpegWarningMessage("MDU Wide: Image, Component %d!= %d.", frame.MDUWide, wide);
    }
    if (frame.MDUHigh != 0 && v != 0) {
      int high = (frame.cheight[i] - 1) / v;
      high = lossless ? high + 1 : high / 8 + 1;
      if (high != frame.MDUHigh) {
        JpegWarningMessage("Inconsistent frame height.");
        JpegWarningMessage("Component[%dx%d]", frame.cwidth[i], frame.cheight[i]);
        JpegWarningMessage("MDU High: Image, Component %d!= %d.", frame.MDUHigh, high);
      }
    }
  }
}

void MakeScanMDUSize() {
  JpegScan& scan = *CurrentScan;
  const JpegFrame& frame = *CurrentFrame;
  if (scan.NumberComponents != 1) {
    scan.MDUWide = frame.MDUWide;
    scan.MDUHigh = frame.MDUHigh;
    return;
  }
  const int c = scan.ComponentIndex[0];
  const bool lossless = frame.Type == 3;
  int q = (frame.HorizontalFrequency[c] * frame.Width - 1) / frame.Hmax;
  scan.MDUWide = lossless ? q + 1 : q / 8 + 1;
  q = (frame.VerticalFrequency[c] * frame.Height - 1) / frame.Vmax;
  scan.MDUHigh = lossless ? q + 1 : q / 8 + 1;
}
