// The codec's parts on their own: memory files, the stream and bit reader,
// Huffman tables and the block transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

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

TEST(JpegTransform, AgreesWithDoublePrecisionTransform) {
  std::mt19937 random(11);
  int worst = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    int in[64], out[64];
    // Coefficients as dequantisation makes them: large DC, AC falling off.
    const int range = trial % 2 ? 2047 : 300;
    for (int k = 0; k < 64; ++k) {
      const int limit = k == 0 ? range : range / (1 + k / 4);
      in[k] = static_cast<int>(random() % (2 * limit + 1)) - limit;
    }
    IntegerInverseDct(in, out);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v)
          for (int u = 0; u < 8; ++u) {
            const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
            sum += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
          }
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(sum / 4 - out[y * 8 + x]))));
      }
  }
  // 9-bit constants and truncating shifts: at most 2 levels over this range.
  EXPECT_LE(worst, 2);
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
