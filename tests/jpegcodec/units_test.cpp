// The codec's parts on their own: memory files, the stream and bit reader,
// Huffman tables and the block transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "convert/codecs/jpeg_internal.h"
#include "support.h"

using namespace jpegtest;

namespace {

// Records and an input stream over `bytes`, as a decode sets them up.
class CodecState {
 public:
  explicit CodecState(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    CodecError = 0;
    JpegTraceLevel = 0;
    PointTransform = 0;
    MakeImage();
    MakeFrame();
    MakeScanFrequency();
    mclear();
    CurrentImage->StreamFileName = "unit";
    JpegSetInput(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    mropen("unit", 0);
  }
  ~CodecState() {
    mclear();
    FreeRecords();
    mrclose();
    JpegSetInput(nullptr, 0);
  }

 private:
  std::vector<uint8_t> bytes_;
};

TEST(JpegMemoryFile, SeeksStayInReadSlotAndZeroFillWriteSlot) {
  const uint8_t input[5] = {1, 2, 3, 4, 5};
  mclear();
  JpegSetInput(input, 5);
  const int r = mopen("in", "rb");
  ASSERT_EQ(r, 1);
  EXPECT_EQ(mseek(r, 100, 0), 5);
  EXPECT_EQ(mgetc(r), -1);
  EXPECT_EQ(mseek(r, -2, 2), 3);
  EXPECT_EQ(mgetc(r), 4);
  EXPECT_EQ(mseek(r, -50, 1), 0);
  EXPECT_EQ(mungetc(9, r), -1);  // nothing before position 0

  const int w = mcreate("out", 0);
  ASSERT_EQ(w, 2);
  EXPECT_EQ(mputc(0x11, w), 0x11);
  EXPECT_EQ(mseek(w, 6, 1), 7);
  EXPECT_EQ(mputc(0x22, w), 0x22);
  int32_t length = 0;
  const uint8_t* data = mfind("out", &length);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(length, 8);
  EXPECT_EQ(data[0], 0x11);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(data[i], 0) << i;
  EXPECT_EQ(data[7], 0x22);

  uint8_t back[16] = {};
  mseek(w, 6, 0);
  EXPECT_EQ(mread(w, back, 16), 2);
  EXPECT_EQ(back[1], 0x22);
  EXPECT_EQ(mfind("missing", &length), nullptr);
  mclose(w);
  EXPECT_NE(mfind("out", &length), nullptr);  // closed files keep their contents
  mclear();
  EXPECT_EQ(mfind("out", &length), nullptr);
  JpegSetInput(nullptr, 0);
}

TEST(JpegMemoryFile, TwentiethOpenFailsAsUnreadableInput) {
  Messages messages;
  mclear();
  for (int i = 1; i < kMemoryFileSlots; ++i) ASSERT_EQ(mcreate("c", 0), i);
  EXPECT_EQ(mcreate("c", 0), -1);
  EXPECT_EQ(mopen("c", "rb"), 0);
  CodecError = 0;
  mropen("jpeg_decode", 0);
  EXPECT_EQ(CodecError, 5);
  EXPECT_TRUE(Messages::Erred("Cannot read input file jpeg_decode.")) << Messages::All();
  mclear();
  mrclose();
}

TEST(JpegStream, StuffedByteIsOneDataByteAndMarkersStopTheReadAhead) {
  // FF 00 is a data byte 0xFF; the fetch-ahead stops at FF D9 and the EOI is
  // met only when its bits are asked for.
  Messages messages;
  CodecState state({0xFF, 0x00, 0xA5, 0xFF, 0xD9});
  EXPECT_EQ(GetBits(8), 0xFF);
  EXPECT_EQ(GetBits(4), 0xA);
  EXPECT_EQ(CodecError, 0);
  EXPECT_EQ(GetBits(4), 0x5);
  EXPECT_EQ(CodecError, 0);
  EXPECT_EQ(GetBits(8), 0);  // the EOI reads as 0 and ends the decode
  EXPECT_EQ(CodecError, 7);
  EXPECT_TRUE(Messages::Warned("Unanticipated \"End Of Image\" detected.")) << Messages::All();
}

TEST(JpegStream, EndOfInputReadsAsOneBits) {
  CodecState state({0x12});
  EXPECT_EQ(GetBits(8), 0x12);
  EXPECT_EQ(GetBits(12), 0xFFF);
  EXPECT_EQ(CodecError, 0);
}

// A DQT segment body for table 0 with the given first two zig-zag values.
std::vector<uint8_t> DqtStream(int pq, int first, int second) {
  StreamWriter w;
  std::vector<uint8_t> body{static_cast<uint8_t>(pq << 4)};
  for (int k = 0; k < 64; ++k) {
    const int v = k == 0 ? first : k == 1 ? second : k == 2 ? 0 : 20 + k;
    if (pq) body.push_back(static_cast<uint8_t>(v >> 8));
    body.push_back(static_cast<uint8_t>(v));
  }
  w.Segment(0xDB, body);
  w.Eoi();
  return w.bytes;
}

TEST(JpegMarkers, QuantizationZerosAreRepaired) {
  Messages messages;
  CodecState state(DqtStream(0, 0, 7));
  EXPECT_EQ(ReadMarkers(), 0);
  EXPECT_EQ(CodecError, 0);
  const int* q = CurrentImage->QuantizationMatrices[0];
  EXPECT_EQ(q[0], 16);               // first value 0 becomes 16
  EXPECT_EQ(q[NaturalIndex[1]], 7);
  EXPECT_EQ(q[NaturalIndex[2]], 7);  // a later 0 takes the value before it
  EXPECT_EQ(q[NaturalIndex[3]], 23);
  EXPECT_TRUE(Messages::Warned("marker.c:ReadDqt: Changing to 16."));
  EXPECT_TRUE(Messages::Warned("marker.c:ReadDqt: Changing to i-1."));
}

TEST(JpegMarkers, SixteenBitQuantizationAndBadPrecision) {
  {
    CodecState state(DqtStream(1, 300, 9));
    ReadMarkers();
    EXPECT_EQ(CodecError, 0);
    EXPECT_EQ(CurrentImage->QuantizationMatrices[0][0], 300);
  }
  Messages messages;
  CodecState state(DqtStream(2, 1, 1));
  ReadMarkers();
  EXPECT_EQ(CodecError, 4);
  EXPECT_TRUE(Messages::Erred("Bad Precision: 2 in Quantization Download")) << Messages::All();
}

TEST(JpegMarkers, UnsupportedAndApplicationSegmentsAreSkipped) {
  Messages messages;
  StreamWriter w;
  w.App(1, 300);
  w.Segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});  // progressive frame header
  w.Segment(0xCA, {1, 2, 3});                          // arithmetic coding
  w.Dri(7);
  w.Eoi();
  CodecState state(w.bytes);
  EXPECT_EQ(ReadMarkers(), 0);
  EXPECT_EQ(CodecError, 0);
  EXPECT_EQ(CurrentFrame->Width, 0);  // the progressive header was not read
  EXPECT_EQ(CurrentFrame->ResyncInterval, 7);
  EXPECT_EQ(Stream.eoi_flag, 1);
  EXPECT_EQ(Messages::warnings.size(), 4u) << Messages::All();  // two locations, two texts
  EXPECT_TRUE(Messages::Warned("Frame type 2 not supported."));
  EXPECT_TRUE(Messages::Warned("Arithmetic coding not supported."));
}

TEST(JpegMarkers, SegmentRunningPastTheEndIsRefused) {
  Messages messages;
  CodecState state({0xFF, 0xE1, 0x40, 0x00, 1, 2, 3});
  ReadMarkers();
  EXPECT_EQ(CodecError, 1);
  EXPECT_EQ(Messages::errors.size(), 1u) << Messages::All();
}

TEST(JpegMarkers, HugeFrameIsRefusedBeforeAnySampleIsStored) {
  Messages messages;
  StreamWriter w;
  w.Sof(0, 8, 65535, 65535, {{1}});
  w.Eoi();
  CodecState state(w.bytes);
  ReadMarkers();
  EXPECT_EQ(CodecError, 1);
  EXPECT_EQ(CurrentFrame->MDUWide, 0);  // no sizes derived
}

TEST(JpegHuffman, OneSegmentInstallsEveryTableItHolds) {
  StreamWriter w;
  std::vector<uint8_t> body;
  const HuffTable dc = UniversalDc(), ac = UniversalAc();
  for (auto [cls_id, table] : {std::pair{0x01, &dc}, std::pair{0x23, &ac}}) {
    body.push_back(static_cast<uint8_t>(cls_id));
    for (int l = 1; l <= 16; ++l) body.push_back(static_cast<uint8_t>(table->bits[l]));
    for (int v : table->values) body.push_back(static_cast<uint8_t>(v));
  }
  w.Segment(0xC4, body);
  w.Eoi();
  CodecState state(w.bytes);
  ReadMarkers();
  EXPECT_EQ(CodecError, 0);
  EXPECT_NE(CurrentImage->DCDhuff[1], nullptr);
  EXPECT_NE(CurrentImage->ACDhuff[3], nullptr);  // class 2 counts as AC
  EXPECT_EQ(CurrentImage->NumberDCTables, 2);
  EXPECT_EQ(CurrentImage->NumberACTables, 4);
}

// A DC table with codes 00, 01, 100, 101, 110 for symbols 1..5 read from a
// stream whose entropy bytes follow the table.
struct SmallTable {
  std::vector<uint8_t> stream;
  explicit SmallTable(std::vector<uint8_t> data) {
    StreamWriter w;
    std::vector<uint8_t> body{0x00, 0, 2, 3};
    body.resize(17, 0);
    for (int v = 1; v <= 5; ++v) body.push_back(static_cast<uint8_t>(v));
    w.Segment(0xC4, body);
    w.App(0, 0);  // the table loop of a DHT segment ends at the next marker
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    stream = w.bytes;
  }
};

TEST(JpegHuffman, DecodesCodesAndRefusesTheLargestCodePlusOne) {
  // 00 01 100 101 110 | 111 (largest code + 1)
  SmallTable table({0b00011001, 0b01110111, 0x00});
  Messages messages;
  CodecState state(table.stream);
  ReadMarkers();
  ASSERT_EQ(CodecError, 0);
  UseDCHuffman(0);
  for (int expected = 1; expected <= 5; ++expected) EXPECT_EQ(DecodeHuffman(), expected);
  EXPECT_EQ(CodecError, 0);
  EXPECT_EQ(DecodeHuffman(), 0);
  EXPECT_EQ(CodecError, 2);
  EXPECT_TRUE(Messages::Warned("Huffman read error: l=3 code=7 (max=7) (ml=3)")) << Messages::All();
}

TEST(JpegHuffman, LookupAndBitwiseDecodingAgree) {
  // Every bit string decodes the same with the look-up table and bit by bit.
  const HuffTable ac = UniversalAc();
  std::mt19937 random(7);
  std::vector<uint8_t> data(64);
  for (auto& b : data) b = static_cast<uint8_t>(random() & 0x7F);  // no 0xFF bytes
  StreamWriter w;
  w.Dht(1, 0, ac);
  w.App(0, 0);
  w.bytes.insert(w.bytes.end(), data.begin(), data.end());
  std::vector<int> fast, slow;
  for (int level : {0, 2}) {
    CodecState state(w.bytes);
    ReadMarkers();
    JpegTraceLevel = level;  // above 1 every symbol is decoded bit by bit
    UseACHuffman(0);
    auto& out = level ? slow : fast;
    for (int i = 0; i < 50 && !CodecError; ++i) out.push_back(DecodeHuffman());
  }
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(fast.size(), 50u);
}

TEST(JpegHuffman, TableWithTooManyCodesIsRefused) {
  Messages messages;
  std::vector<uint8_t> body{0x00};
  for (int l = 1; l <= 16; ++l) body.push_back(l == 9 ? 255 : l == 10 ? 10 : 0);
  body.resize(body.size() + 265, 1);
  StreamWriter w;
  w.Segment(0xC4, body);
  CodecState state(w.bytes);
  ReadMarkers();
  EXPECT_EQ(CodecError, 2);
  EXPECT_EQ(CurrentImage->DCDhuff[0], nullptr);
}

TEST(JpegTransform, DcOnlyAndZeroBlocks) {
  int in[64] = {}, out[64];
  in[0] = 8;
  IntegerInverseDct(in, out);
  for (int v : out) EXPECT_EQ(v, 1);
  in[0] = 0;
  IntegerInverseDct(in, out);
  AddLevelShift(out, 128);
  for (int v : out) EXPECT_EQ(v, 128);
}

// Blocks with the exact outputs of the integer transform, worked out from its
// definition (the butterfly with its seven constants and products shifted by
// 9, the columns with inputs times 4 first, then the rows, each value divided
// by 16 rounding halves away from zero) in exact integer arithmetic. One
// cosine alone each way takes the flat-column and the flat-row paths; the
// next two reach every constant, each of which a change of one alters some
// sample of; the last lies beyond 2^15.
TEST(JpegTransform, BlocksGiveTheirExactSamples) {
  struct Block {
    const char* name;
    std::vector<std::pair<int, int>> coefficients;  // natural index, value
    int samples[64];
  };
  const Block blocks[] = {
      {"one horizontal cosine",
       {{1, 160}},
       {
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
           28, 23, 16, 6, -6, -16, -23, -28,  //
       }},
      {"one vertical cosine, negative",
       {{8, -160}},
       {
           -28, -28, -28, -28, -28, -28, -28, -28,  //
           -24, -24, -24, -24, -24, -24, -24, -24,  //
           -16, -16, -16, -16, -16, -16, -16, -16,  //
           -6, -6, -6, -6, -6, -6, -6, -6,  //
           6, 6, 6, 6, 6, 6, 6, 6,  //
           16, 16, 16, 16, 16, 16, 16, 16,  //
           24, 24, 24, 24, 24, 24, 24, 24,  //
           28, 28, 28, 28, 28, 28, 28, 28,  //
       }},
      {"every frequency once",
       {{0, -311}, {1, 97}, {2, -58}, {3, 41}, {4, -33}, {5, 29}, {6, -26}, {7, 23}, {8, -83}, {9, 17}, {16, 64},
        {19, -13}, {24, -47}, {26, -19}, {29, 11}, {32, 38}, {36, 6}, {40, -31}, {42, -9}, {48, 27}, {54, 7},
        {56, -21}, {63, -5}},
       {
           -37, -38, -29, -30, -39, -54, -53, -95,  //
           -32, -30, -35, -43, -43, -55, -48, -89,  //
           -32, -32, -38, -48, -44, -49, -53, -87,  //
           -31, -35, -39, -43, -34, -48, -48, -89,  //
           -34, -40, -42, -38, -39, -47, -47, -92,  //
           -32, -37, -26, -30, -29, -37, -37, -86,  //
           -38, -32, -31, -30, -31, -42, -38, -82,  //
           12, 13, 12, 4, 8, -3, 4, -25,  //
       }},
      {"third, fifth and sixth harmonics",
       {{3, -700}, {5, 250}, {6, 480}, {24, 650}, {27, -300}, {40, -220}, {48, -510}, {54, 90}},
       {
           -55, -54, 317, 144, -136, -65, -40, 206,  //
           57, 18, 273, 172, -23, 42, 62, 190,  //
           -181, -335, -48, -179, -309, -164, -268, -146,  //
           -76, -159, 98, -9, -173, -80, -105, 11,  //
           47, 49, 372, 230, -27, 30, 71, 273,  //
           -62, -65, 337, 143, -149, -67, -56, 217,  //
           1, -8, 271, 157, -70, -18, 25, 183,  //
           -99, -226, 47, -74, -215, -91, -164, -46,  //
       }},
      {"beyond 2^15 (64-bit path)",
       {{0, 70000}, {1, -40000}, {8, 36000}, {18, -33000}, {63, 12345}},
       {
           1131, 5857, 14481, 20056, 24000, 21329, 18282, 14760,  //
           3853, 7902, 9898, 17255, 16657, 20596, 17755, 18387,  //
           8767, 6188, 9279, 5466, 13259, 12864, 20791, 21629,  //
           9509, 8711, 633, 4536, 1364, 13514, 17106, 24555,  //
           8205, 2865, 3178, -3884, 4812, 5997, 17980, 20888,  //
           700, 1971, -2051, 3433, 1163, 10064, 10878, 15567,  //
           -6057, -4580, 2167, 3315, 9437, 7168, 9078, 7138,  //
           -11582, -5952, 1001, 8760, 10340, 9853, 5135, 2518,  //
       }},
  };
  for (const Block& b : blocks) {
    int in[64] = {}, out[64];
    for (const auto& [k, v] : b.coefficients) in[k] = v;
    IntegerInverseDct(in, out);
    for (int k = 0; k < 64; ++k)
      EXPECT_EQ(out[k], b.samples[k]) << b.name << " at row " << k / 8 << " column " << k % 8;
  }
}

TEST(JpegTransform, DequantisationIsBoundedAndNeedsATable) {
  Messages messages;
  CodecError = 0;
  int block[64] = {};
  block[0] = 65535;
  block[1] = -3;
  const std::vector<int> table(64, 65535);
  IQuantize(block, table.data());
  EXPECT_EQ(block[0], kCoefficientLimit);
  EXPECT_EQ(block[1], -3 * 65535);
  testing::internal::CaptureStdout();
  IQuantize(block, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(CodecError, 1);
  ASSERT_EQ(Messages::errors.size(), 2u);
  EXPECT_EQ(Messages::errors[0].rfind("F>jpeg_transform.cpp:R>IQuantize:L>", 0), 0u) << Messages::All();
  EXPECT_EQ(Messages::errors[1], "No quantization matrix specified!");
  CodecError = 0;
}

}  // namespace
