// TIFF recognition by our own directory walk: the code each kind of file
// gets, in both byte orders, over files and memory streams, and the walks
// that must end on broken chains.
#include <gtest/gtest.h>

#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/format_get.h"
#include "convert/core/readers.h"
#include "convert/readers/tiff/tiff.h"
#include "dicom/capture.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"

namespace {

class Tiff_Recognition : public Message_Capture {
 protected:
  // The code of the same bytes as a file and as a memory stream; both must agree.
  int Code(const std::string& bytes) {
    const std::string path = dir_.Add("probe.tif", bytes);
    const int from_file = TIFF_Get_Format(nullptr, INPUT_FILE, -1, path.c_str(), static_cast<int64_t>(bytes.size()));
    const int from_stream =
        TIFF_Get_Format(nullptr, INPUT_STREAM, 0, bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(from_file, from_stream);
    return from_file;
  }
  Temp_Dir dir_;
};

// One directory of the given compression and samples, nothing else needed.
Tiff_Builder One_Dir(Swab_Mode mode, uint16_t compression, uint16_t samples) {
  Tiff_Builder b(mode);
  b.Dir().Short(259, {compression}).Short(277, {samples});
  return b;
}

TEST_F(Tiff_Recognition, CompressionAndSamplesChooseTheRoadInBothByteOrders) {
  struct Case {
    uint16_t compression, samples;
    int code;
  } cases[] = {
      {5, 1, FORMAT_TIFF},                // grey LZW
      {5, 3, FORMAT_TIFF_PICTURE},        // colour LZW
      {8, 4, FORMAT_TIFF_PICTURE},        // deflate with alpha
      {1, 1, FORMAT_TIFF_UNCOMPRESSED},   // uncompressed, whatever the samples
      {1, 3, FORMAT_TIFF_UNCOMPRESSED},
  };
  for (Swab_Mode mode : {SWAB_LITTLE, SWAB_BIG}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " compression " << c.compression << " samples "
                                      << c.samples);
      EXPECT_EQ(Code(One_Dir(mode, c.compression, c.samples).Bytes()), c.code);
    }
    // No directory at all.
    EXPECT_EQ(Code(One_Dir(mode, 5, 1).First_Ifd(0).Bytes()), FORMAT_TIFF_PICTURE);
  }
}

TEST_F(Tiff_Recognition, TheCodeIsCarriedAcrossTheChain) {
  for (Swab_Mode mode : {SWAB_LITTLE, SWAB_BIG}) {
    // A colour compressed page, then an uncompressed one.
    Tiff_Builder mixed(mode);
    mixed.Dir().Short(259, {5}).Short(277, {3});
    mixed.Dir().Short(259, {1}).Short(277, {3});
    EXPECT_EQ(Code(mixed.Bytes()), FORMAT_TIFF_UNCOMPRESSED);

    // A private ultrasound directory decides, even after an uncompressed page.
    Tiff_Builder dsr(mode);
    dsr.Dir().Short(259, {1}).Short(277, {1});
    dsr.Dir().Short(259, {5}).Long(kTiffTagDSR, {8});
    EXPECT_EQ(Code(dsr.Bytes()), FORMAT_DSR);
    Tiff_Builder deff(mode);
    deff.Dir().Short(259, {5}).Short(277, {3}).Long(kTiffTagDEFF, {8});
    EXPECT_EQ(Code(deff.Bytes()), FORMAT_DEFF);

    // Samples given as a long, Compression of a type that is no integer.
    Tiff_Builder as_long(mode);
    as_long.Dir().Short(259, {5}).Long(277, {1});
    EXPECT_EQ(Code(as_long.Bytes()), FORMAT_TIFF);
    Tiff_Builder ascii(mode);
    ascii.Dir().Raw(259, 2, 2, std::string("1\0", 2)).Short(277, {3});
    EXPECT_EQ(Code(ascii.Bytes()), FORMAT_TIFF_PICTURE);
  }
}

TEST_F(Tiff_Recognition, HeadersThatAreNotTiff) {
  std::string bytes = One_Dir(SWAB_LITTLE, 5, 1).Bytes();
  bytes[2] = 43;  // "II" + 43 is another kind of file
  EXPECT_EQ(Code(bytes), 0);
  bytes = One_Dir(SWAB_BIG, 5, 1).Bytes();
  bytes[3] = 0x2B;  // the fourth byte of "MM" is not looked at
  EXPECT_EQ(Code(bytes), FORMAT_TIFF);
  EXPECT_EQ(Code(std::string("MZ\0*xxxx", 8)), 0);
  EXPECT_EQ(Count_Kind(KIND_ERROR) + Count_Kind(KIND_WARNING), 0);
}

TEST_F(Tiff_Recognition, BrokenChainsEndTheWalk) {
  // The first directory lies beyond the end of the file: nothing decided.
  std::string bytes = One_Dir(SWAB_LITTLE, 1, 1).Bytes();
  EXPECT_EQ(Code(bytes.substr(0, 12)), FORMAT_TIFF_PICTURE);
  EXPECT_EQ(Code(One_Dir(SWAB_LITTLE, 1, 1).First_Ifd(0xFFFFFFF0u).Bytes()), FORMAT_TIFF_PICTURE);
  // Its entries reach beyond the end: what was decided before stands.
  Tiff_Builder two(SWAB_BIG);
  two.Dir().Short(259, {1});
  two.Dir().Short(259, {5}).Short(277, {3}).Short(256, {1});
  bytes = two.Bytes();
  EXPECT_EQ(Code(bytes.substr(0, bytes.size() - 8)), FORMAT_TIFF_UNCOMPRESSED);

  // A chain that comes back to its first directory ends.
  Tiff_Builder loop(SWAB_LITTLE);
  loop.Dir().Short(259, {5}).Short(277, {1});
  loop.Dir().Short(259, {5}).Short(277, {3});
  loop.Loop();
  EXPECT_EQ(Code(loop.Bytes()), FORMAT_TIFF);

  // A directory pointing at itself.
  Tiff_Builder self(SWAB_LITTLE);
  self.Dir().Short(259, {5}).Short(277, {3});
  self.Loop();
  EXPECT_EQ(Code(self.Bytes()), FORMAT_TIFF_PICTURE);
}

TEST_F(Tiff_Recognition, ValuesOutsideTheFileOrTheTypeTable) {
  // A long value whose offset lies past the end: a short read, reported.
  Tiff_Builder far(SWAB_LITTLE);
  far.Dir().Short(259, {5}).Field(273, 4, 8, 0x7FFFFFF0u);
  EXPECT_EQ(Code(far.Bytes()), 0);
  EXPECT_GE(Count("while seeking pos") + Count("End of File while reading"), 1);

  // A count whose length overflows 32 bits is refused as longer than the input.
  Tiff_Builder huge(SWAB_LITTLE);
  huge.Dir().Short(259, {5}).Field(273, 12, 0x40000000u, 8);
  EXPECT_EQ(Code(huge.Bytes()), 0);

  // An entry of a type beyond the table is passed over, nothing read for it.
  Tiff_Builder odd(SWAB_LITTLE);
  odd.Dir().Short(259, {5}).Field(300, 99, 0x7FFFFFFFu, 0xFFFFFFF0u).Short(277, {1});
  EXPECT_EQ(Code(odd.Bytes()), FORMAT_TIFF);
}

TEST_F(Tiff_Recognition, ThePipelineRecognisesByContentAndExtension) {
  const std::string grey = One_Dir(SWAB_LITTLE, 5, 1).Bytes() + std::string(600, '\0');
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, dir_.Add("grey.tif", grey).c_str()), FORMAT_TIFF);
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, dir_.Add("grey.dat", grey).c_str()), FORMAT_TIFF);
  const std::string plain = Tiff_Plain(SWAB_BIG, 4, 4, 8, 1, Tiff_Ramp(16)).Bytes() + std::string(600, '\0');
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, dir_.Add("plain.tiff", plain).c_str()), FORMAT_TIFF_UNCOMPRESSED);
}

TEST_F(Tiff_Recognition, ValueTextsOfTheDumps) {
  const uint8_t shorts[] = {0x01, 0x00, 0xFF, 0xFF};
  EXPECT_STREQ(TIFF_Value_To_Text(0, 0, 3, 2, shorts), " 1 65535");
  EXPECT_STREQ(TIFF_Value_To_Text(0, 0, 8, 2, shorts), " 1 4294967295");
  const uint8_t bytes[] = {5, 0xFB};
  EXPECT_STREQ(TIFF_Value_To_Text(0, 0, 6, 2, bytes), "   5  -5");
  const uint8_t text[] = {'a', 0x07, 'b'};
  EXPECT_STREQ(TIFF_Value_To_Text(0, 0, 2, 3, text), "a\x04*\x01" "b");
  const uint8_t rational[] = {0, 0, 0, 3, 0, 0, 0, 2};
  EXPECT_STREQ(TIFF_Value_To_Text(1, 0, 5, 1, rational), " 1.5000");
  EXPECT_STREQ(TIFF_Value_To_Text(0, 0, 7, 3, text), "");
  int32_t* v = TIFF_Get_Value_Int(0, 0, 8, 2, shorts);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -1);
  free(v);
  EXPECT_EQ(TIFF_Get_Value_Int(0, 0, 5, 1, rational), nullptr);
}

}  // namespace

namespace {

TEST_F(Tiff_Recognition, TheRawDirectoryDumpFollowsPrivateDirectories) {
  Tiff_Builder b(SWAB_BIG);
  b.Dir().Short(256, {640}).Ascii(271, "Mk").Long(kTiffTagDSR, {0}).Short(65000, {1});
  std::string bytes = b.Bytes();
  // The private directory: one entry, placed at the end, its offset in the
  // DSR entry's value field.
  Tiff_Builder priv(SWAB_BIG);
  priv.Dir().Short(1, {7});
  const std::string p = priv.Bytes();
  auto be32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
  };
  const uint32_t at = static_cast<uint32_t>(bytes.size());
  bytes += p.substr(be32(p, 4), 18);
  // Point the DSR entry (the third, tags sorted) at it.
  const size_t field = be32(bytes, 4) + 2 + 12 * 2 + 8;
  for (size_t i = 0; i < 4; ++i) bytes[field + i] = static_cast<char>(at >> (24 - 8 * i));
  const std::string path = dir_.Add("dump.tif", bytes);
  Image_Header ima{};
  ima.input_type = INPUT_FILE;
  ima.input = const_cast<char*>(path.c_str());
  EXPECT_EQ(Tiff_Stool_Header(nullptr, &ima), 1);
  EXPECT_EQ(Count_Raw("    [\x01 0\x02] -> tag:\x01  256\x02=0x0100,   1 short     , offset:02800000 = \x01 640"), 1);
  EXPECT_EQ(Count("tag:  271=0x010f,   3 ASCII     , offset:4d6b0000 = Mk*"), 1);
  // The entry after the private tag is not listed; the private directory is.
  EXPECT_EQ(Count("tag:65000"), 0);
  EXPECT_EQ(Count("tag:    1=0x0001,   1 short     , offset:00070000 =  7"), 1);
  EXPECT_EQ(Count("TIFF: dir at"), 2);
  EXPECT_EQ(Count("TIFF: dir end"), 1);
  EXPECT_EQ(Count("--------------- ------------ ---------------"), 1);
}

}  // namespace
