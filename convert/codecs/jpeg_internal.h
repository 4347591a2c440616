// Records and codec-wide state shared by the units of the JPEG codec
// (jpeg_codec, jpeg_decode, jpeg_huffman, jpeg_io, jpeg_iob, jpeg_marker,
// jpeg_stream, jpeg_transform). Not for use outside the codec and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/codecs/jpeg_codec.h"
#include "convert/codecs/jpeg_io.h"

// ---- messages --------------------------------------------------------------

int JpegErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int JpegTraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int JpegWarningMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Location line ahead of a message: "in <function>(), file:-<module>, line:<n>".
#define JPEG_WHERE(sink, function) sink("in " function "(), file:-%s, line:%d", kJpegModule, __LINE__)

extern thread_local constinit int CodecError;
extern thread_local constinit int JpegTraceLevel;

// ---- Huffman tables --------------------------------------------------------

constexpr int kHuffLookBits = 9;

struct Xhuff {
  int bits[36];      // codes per length, index 1..16
  int huffval[257];
};

constexpr int kHuffCoefficientBits = 12;

struct Dhuff {
  int ml;
  int maxcode[36];
  int mincode[36];
  int valptr[36];
  // Decoding of the first kHuffLookBits bits at once: (length << 8) | symbol
  // for a code that ends within them, 0 where the bit-wise decoder must run.
  uint16_t look[1 << kHuffLookBits];
  // An AC coefficient from the first kHuffCoefficientBits bits at once: code
  // length in bits 0..3, the run/size symbol in bits 8..15 and, when bit 4 is
  // set, its additional bits fit too and bits 16..31 hold the coefficient
  // they give; 0 where the code is longer.
  int32_t coefficient[1 << kHuffCoefficientBits];
  // Whether `look` and `coefficient` are built for the table as it stands:
  // a table read from a DHT segment gets them when a scan first selects it,
  // so that a stream that defines its tables many times over builds them
  // once; the bit-wise decoder serves until then.
  bool ready;
};

struct Ehuff {
  int ehufco[257];
  int ehufsi[257];
};

extern thread_local constinit Xhuff* CurrentXhuff;
extern thread_local constinit Dhuff* CurrentDhuff;
extern thread_local constinit Ehuff* CurrentEhuff;

int MakeXhuff();
int MakeDhuff();
void ReadHuffman();
void UseACHuffman(int table);
void UseDCHuffman(int table);
void UseDCHuffmanCheckingGEMSBug(int table, int* ge_flag);
int DecodeHuffman();
void PrintHuffman();

// ---- records -----------------------------------------------------------------

struct Iob;

struct JpegImage {
  const char* StreamFileName;
  int InternalMode;
  int ImageSequence;
  int NumberQuantizationMatrices;
  int* QuantizationMatrices[16];
  int NumberACTables;
  Dhuff* ACDhuff[16];
  Ehuff* ACEhuff[16];
  Xhuff* ACXhuff[16];
  int NumberDCTables;
  Dhuff* DCDhuff[16];
  Ehuff* DCEhuff[16];
  Xhuff* DCXhuff[16];
};

struct JpegFrame {
  int Type;
  std::string ComponentFileName[256];
  bool HasFileName[256];
  int DataPrecision;
  int Height;
  int Width;
  int ResyncInterval;
  int NumberComponents;
  int ComponentIndex[256];
  int HorizontalFrequency[256];
  int VerticalFrequency[256];
  int QuantizationSelector[256];
  int cwidth[256];
  int cheight[256];
  int BufferSize;
  int Vmax;
  int Hmax;
  int MDUWide;
  int MDUHigh;
  JpegImage* Image;
};

constexpr int kLosslessArray = 289;

struct JpegScan {
  int NumberComponents;
  int SAS;  // Ss
  int SAE;  // Se
  int SAH;  // Ah
  int SAL;  // Al
  int LastDC[16];
  int LosslessBuffer[16][kLosslessArray];
  int MDUWide;
  int MDUHigh;
  Iob* Iob_[16];
  int ComponentIndex[16];
  int ACTableSelector[16];
  int DCTableSelector[16];
  int NumberACSend;
  int NumberDCSend;
  int NumberQSend;
};

extern thread_local constinit JpegImage* CurrentImage;
extern thread_local constinit JpegFrame* CurrentFrame;
extern thread_local constinit JpegScan* CurrentScan;
extern thread_local constinit int CurrentMDU;
extern thread_local constinit int NumberMDU;
extern thread_local constinit int PointTransform;
extern thread_local constinit int ScanGeneration;  // grows with every SOS read

// Everything a decode allocates for its records (tables, quantisation
// matrices, Iobs) is kept here and released together at the end of the decode,
// so that a table or Iob replaced in mid-decode never leaves a dangling pointer.
// A Huffman or quantisation table defined again is read into the place of the
// one before (one per destination), so that their number stays bounded.
struct JpegStore {
  std::vector<std::unique_ptr<Xhuff>> xhuff;
  std::vector<std::unique_ptr<Dhuff>> dhuff;
  std::unique_ptr<int[]> qtables[16];
  std::vector<std::unique_ptr<Iob>> iobs;
};
extern thread_local constinit JpegStore* CurrentStore;

void MakeImage();
void MakeFrame();
void MakeScanFrequency();
void FreeRecords();
void PrintImage();
void PrintFrame();
void PrintScan();

void JpegDecodeFrame();
void JpegDecodeScan();
void JpegLosslessDecodeScan();
void CheckValidity();
void CheckBaseline();

extern int64_t JpegFrameLimit;

// ---- Iob --------------------------------------------------------------------

struct XBuffer {
  int lastread;
  int last;
  int disabled;
  int wsize;
  int size;
  int64_t currentoffset;
  int64_t streamoffset;
  std::unique_ptr<uint8_t[]> data;
  int pos;  // write position, or read position
  int end;  // end of the bytes read in
  Iob* iob;
};

struct Iob {
  int type;
  int num;
  int wsize;
  int hpos;
  int vpos;
  int hor;
  int ver;
  int width;
  int height;
  int file;
  int flags;
  int linedefault;
  std::vector<std::unique_ptr<XBuffer>> blist;
};

extern thread_local constinit Iob* CurrentIob;

// 2^(P - Pt - 1): the value left of a line and above the first line of a
// lossless scan (kept to 2^16 for precisions no valid frame has).
int JpegLineDefault();

void MakeIob(int type, int flags, int wsize);
void InstallIob(int index);
void WriteIobBlock(const int* block);
void BlockMoveTo();
void RewindIob();
void ReadIobLines(int n, int* array, int stride);
void WriteIobLines(int n, const int* array, int stride);
void LineMoveTo();
void LineResetBuffers();
void FlushIob();
void SeekEndIob();
void TerminateFile();
void CloseIobFile();
void SetIobSizes();
void PrintIob();

// ---- stream and markers -----------------------------------------------------

struct JpegStreamState {
  int skip;
  int resync_enabled;
  int ResyncCount;
  int LastKnownResync;
  int eof_flag;
  int eoi_flag;
  int output_stream;
  int input_stream;
  int write_byte;
  int read_byte;
  int marker_byte;
  int read_bit_position;
  int write_bit_position;
};

extern thread_local constinit JpegStreamState Stream;

// Bits fetched ahead from the input but not yet consumed (low `BitCount` bits
// of `BitBuffer`). Only plain data bytes and stuffed 0xFF bytes are fetched
// ahead; markers and the end of the input are met bit by bit, as pgetc does.
extern thread_local constinit uint64_t BitBuffer;
extern thread_local constinit int BitCount;

void mropen(const char* name, int slot);
void mrclose();
void SaveStreamState();
int StreamGetByte();
int StreamGetWord();
int32_t StreamTell();
int32_t StreamBytesLeft();
int PeekMarker();
int ScreenMarker();
int ReadMarkers();
int HandleMarker(int code);
int DoMarker(int code);
int pgetc();
int GetBit();
int GetBits(int n);
int ReadResync();
void Resync();

// Fills the bit buffer from plain data bytes while it has room.
void FillBits();

inline int ShowBits(int n) {
  return static_cast<int>((BitBuffer >> (BitCount - n)) & ((1u << n) - 1));
}

void ReadSof(int type);
void ReadDht();
void ReadDqt();
void ReadDri();
void ReadSos();
void ReadDnl();
void MakeConsistentFrameSize();
void MakeScanMDUSize();

// ---- transform --------------------------------------------------------------

extern const int ZigzagIndex[64];   // zig-zag index of each natural position
extern const int NaturalIndex[64];  // natural position of each zig-zag index
extern const int LuminanceQuantization[64];
extern const int ChrominanceQuantization[64];

void ZigzagToNatural(const int* zigzag, int* natural);
void IQuantize(int* block, const int* table);
void IntegerInverseDct(const int* input, int* output);
// The integer transform, then the level shift and the clamp to 0..maximum
// (clamp(v + shift, 0, maximum) of each output), on vectors: AVX2 where the
// machine has it, else SSE2. The outputs are IntegerInverseDct's exactly.
extern void (*const InverseDctClamped)(const int* input, int* output, int shift, int maximum);
// Y, Cb and Cr values to R, G and B bytes: R = Y + 1.402 (Cr - 128), G = Y -
// 0.34414 (Cb - 128) - 0.71414 (Cr - 128), B = Y + 1.772 (Cb - 128) in
// double precision, truncated toward zero and held to 0..255. YCbCrPixel does
// one pixel; YCbCrRow does n pixels of three rows (AVX2 where the machine has
// it, else SSE2) with the same results; the two vector forms for tests (the
// four-lane one false, writing nothing, without AVX2).
void YCbCrPixel(int y, int cb, int cr, uint8_t* rgb);
extern void (*const YCbCrRow)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb);
void YCbCrRowTwo(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb);
bool YCbCrRowFour(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb);
// Every output of the integer transform of a block whose only coefficient
// other than 0 is its DC value `dc`.
int InverseDctFlat(int dc);
// The two vector forms, for tests: four lanes (always present), and eight
// lanes (false when the machine has no AVX2, and nothing is written).
void InverseDctClampedFour(const int* input, int* output, int shift, int maximum);
bool InverseDctClampedEight(const int* input, int* output, int shift, int maximum);
void AddLevelShift(int* block, int shift);
void ClampBlock(int* block, int maximum);
void ZeroBlock(int* block);
void PrintBlock(const int* block);

// Dequantised coefficients are held to this magnitude so that the integer
// transform cannot overflow; no coefficient of a valid stream comes near it.
constexpr int kCoefficientLimit = 1 << 20;
