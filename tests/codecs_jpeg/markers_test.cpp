// Marker analysis of JPEG and JPEG-2000 streams built here segment by
// segment: storage codes, the record's fields, and the refused segments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/jpeg_markers.h"
#include "convert/core/header_copy.h"
#include "dicom/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
  Bytes b;
  Stream& Marker(int m) {
    b.insert(b.end(), {0xFF, (uint8_t)m});
    return *this;
  }
  Stream& Marker16(int m) {
    b.insert(b.end(), {(uint8_t)(m >> 8), (uint8_t)m});
    return *this;
  }
  Stream& Segment(int m, const Bytes& body) {
    Marker16(m < 0x100 ? 0xFF00 | m : m);
    const size_t n = body.size() + 2;
    b.insert(b.end(), {(uint8_t)(n >> 8), (uint8_t)n});
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  Stream& Bytes_(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

Bytes Sof(int precision, int height, int width, int components, int sampling = 0x11) {
  Bytes s = {(uint8_t)precision, (uint8_t)(height >> 8), (uint8_t)height, (uint8_t)(width >> 8), (uint8_t)width,
             (uint8_t)components};
  for (int c = 0; c < components; ++c) s.insert(s.end(), {(uint8_t)(c + 1), (uint8_t)sampling, 0});
  return s;
}

Bytes Dht(int tc_th) {
  Bytes s = {(uint8_t)tc_th, 0, 2};  // two codes of 2 bits
  s.resize(17, 0);
  s.insert(s.end(), {0, 1});
  return s;
}

Bytes Sos(int components, int tables = 0x00) {
  Bytes s = {(uint8_t)components};
  for (int c = 0; c < components; ++c) s.insert(s.end(), {(uint8_t)(c + 1), (uint8_t)tables});
  s.insert(s.end(), {1, 0, 0});
  return s;
}

// A stream with the given frame marker and frame, tables, a scan and EOI.
Bytes Jpeg(int sof, const Bytes& frame, int components, bool soi = true, bool eoi = true) {
  Stream s;
  if (soi) s.Marker(0xD8);
  s.Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  Bytes dqt(65, 1);
  dqt[0] = 0;
  s.Segment(0xDB, dqt).Segment(sof, frame).Segment(0xC4, Dht(0x00)).Segment(0xDA, Sos(components));
  s.Bytes_({0x12, 0x34, 0xFF, 0x00, 0x56});
  if (eoi) s.Marker(0xD9);
  return s.b;
}

Bytes Siz(int width, int height, const Bytes& ssiz) {
  auto u32 = [](Bytes& b, uint32_t v) { b.insert(b.end(), {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}); };
  Bytes s = {0, 0};
  u32(s, (uint32_t)width);
  u32(s, (uint32_t)height);
  u32(s, 0);
  u32(s, 0);
  u32(s, (uint32_t)width);
  u32(s, (uint32_t)height);
  u32(s, 0);
  u32(s, 0);
  s.insert(s.end(), {0, (uint8_t)ssiz.size()});
  for (uint8_t v : ssiz) s.insert(s.end(), {v, 1, 1});
  return s;
}

// The default coding style: no precincts, one layer, five levels, 64 x 64
// code blocks, reversible.
const Bytes kCod = {0, 0, 0, 1, 0, 5, 4, 4, 0, 1};

// A code stream: SOC, SIZ, the main header's segments (marker, body), one
// tile part of `tile` bytes whose Psot is `psot` (-1: its true length), EOC.
Bytes J2k(const Bytes& siz, const std::vector<std::pair<int, Bytes>>& main = {{0xFF52, kCod}},
          const Bytes& tile = {1, 2, 3, 4, 5, 6, 7, 8}, int64_t psot = -1) {
  Stream s;
  s.Marker16(0xFF4F).Segment(0xFF51, siz);
  for (const auto& [marker, body] : main) s.Segment(marker, body);
  s.Segment(0xFF5C, {0x22, 0x88});
  const uint32_t p = psot < 0 ? (uint32_t)(14 + tile.size()) : (uint32_t)psot;
  s.Segment(0xFF90, {0, 0, (uint8_t)(p >> 24), (uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, 0, 1});
  s.Marker16(0xFF93).Bytes_(tile);
  s.Marker16(0xFFD9);
  return s.b;
}

class Markers : public Message_Capture {
 protected:
  Image_Header* ima_ = nullptr;
  void SetUp() override {
    Message_Capture::SetUp();
    ima_ = Vald_Image_New_Header(nullptr);
    ASSERT_NE(ima_, nullptr);
  }
  void TearDown() override {
    Vald_Image_Free_Header(nullptr, ima_);
    Message_Capture::TearDown();
  }
  int Analyse(const Bytes& s) { return JPEG_Analyse_Header(s.data(), (int32_t)s.size(), ima_, &tables_); }
  JPEG_Lossless_State tables_{};  // what the last walk loaded
};

TEST_F(Markers, StorageCodesAndRecordFields) {
  struct Case {
    const char* name;
    Bytes stream;
    int code, x, y, planes, size, store;
  };
  const Case cases[] = {
      {"baseline grey", Jpeg(0xC0, Sof(8, 48, 64, 1), 1), 0x82, 64, 48, 1, 8, 8},
      {"baseline colour", Jpeg(0xC0, Sof(8, 48, 64, 3), 3), 0x86, 64, 48, 3, 8, 8},
      {"progressive grey", Jpeg(0xC2, Sof(8, 5, 7, 1), 1), 0x82, 7, 5, 1, 8, 8},
      {"lossless 12-bit grey", Jpeg(0xC3, Sof(12, 300, 200, 1), 1), 0x81, 200, 300, 1, 12, 16},
      {"lossless two planes", Jpeg(0xC3, Sof(16, 3, 3, 2), 2), 0x81, 3, 3, 2, 16, 16},
      {"lossless colour", Jpeg(0xC3, Sof(8, 30, 20, 3), 3), 0x86, 20, 30, 3, 8, 8},
      {"arithmetic", Jpeg(0xC9, Sof(8, 30, 20, 1), 1), 0x85, 20, 30, 1, 8, 8},
      {"JPEG-2000", J2k(Siz(512, 512, {15})), 0x84, 512, 512, 1, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Vald_Image_Free_Header(nullptr, ima_);
    ima_ = Vald_Image_New_Header(nullptr);
    EXPECT_EQ(Analyse(c.stream), c.code);
    EXPECT_EQ(ima_->x, c.x);
    EXPECT_EQ(ima_->y, c.y);
    EXPECT_EQ(ima_->g2.pix_plane, c.planes);
    EXPECT_EQ(ima_->g2.pix_size, c.size);
    EXPECT_EQ(ima_->g2.pix_store, c.store);
    EXPECT_EQ(ima_->g2.pix_sign, 0);
    EXPECT_EQ(Count_Kind(KIND_WARNING), 0) << Plain_Text(Log().empty() ? "" : Log()[0].text);
  }
  // A lossy frame marks the record lossy and gives its ratio.
  Vald_Image_Free_Header(nullptr, ima_);
  ima_ = Vald_Image_New_Header(nullptr);
  const Bytes s = Jpeg(0xC1, Sof(8, 48, 64, 1), 1);
  EXPECT_EQ(Analyse(s), 0x82);
  EXPECT_EQ(ima_->g4.lossy_flag, 1);
  EXPECT_FLOAT_EQ(ima_->g4.lossy_ratio, 64.0f * 48 / (float)s.size());
}

TEST_F(Markers, SignedJpeg2000AndItsBox) {
  const Bytes code = J2k(Siz(40, 30, {0x80 | 11}));
  EXPECT_EQ(Analyse(code), 0x84);
  EXPECT_EQ(ima_->g2.pix_size, 12);
  EXPECT_EQ(ima_->g2.pix_sign, 0x80);
  // A JP2 file: signature, file type, header with ihdr, then the code stream.
  Bytes jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 20, 'f', 't', 'y', 'p',
               'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ', 0, 0, 0, 30, 'j', 'p', '2', 'h',
               0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 0, 30, 0, 0, 0, 40, 0, 1, 11, 7, 0, 0};
  const size_t at = jp2.size() + 8;
  const uint32_t n = (uint32_t)code.size() + 8;
  jp2.insert(jp2.end(), {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n, 'j', 'p', '2', 'c'});
  jp2.insert(jp2.end(), code.begin(), code.end());
  EXPECT_EQ(JPG2K_Box(jp2.data(), (int32_t)jp2.size(), ima_), (int32_t)at);
  jp2[11] = 0x0B;
  EXPECT_EQ(JPG2K_Box(jp2.data(), (int32_t)jp2.size(), ima_), 0);
  EXPECT_EQ(Count("JPEG2000 image is corrupted!"), 1);
}

// The JPEG-2000 segment readers: the capabilities, the coding styles of COD
// and COC and the tile parts of SOT, each accepted or refused with its text.
TEST_F(Markers, Jpeg2000SegmentsAcceptedAndRefused) {
  const Bytes grey = Siz(40, 30, {7});
  auto with_rsiz = [&](int rsiz) {
    Bytes siz = grey;
    siz[0] = (uint8_t)(rsiz >> 8);
    siz[1] = (uint8_t)rsiz;
    return siz;
  };
  // COC: component 0, then Scoc and the five coding-style bytes (Lcoc 9).
  const Bytes coc = {0, 0, 3, 4, 4, 0, 0};
  struct Case {
    const char* name;
    Bytes stream;
    const char* message;  // "" when accepted
  };
  const Case cases[] = {
      {"profile 0", J2k(with_rsiz(1)), ""},
      {"profile 1", J2k(with_rsiz(2)), ""},
      {"cinema 2K", J2k(with_rsiz(3)), ""},
      {"Part-2 extensions", J2k(with_rsiz(0x8000)), "(C=32768)"},
      {"Part-2 profile 1", J2k(with_rsiz(0x8002)), "(C=32770)"},
      {"SOP segments and EPH markers", J2k(grey, {{0xFF52, {6, 0, 0, 1, 0, 5, 4, 4, 0, 1}}}), ""},
      {"precincts, SOP and EPH", J2k(grey, {{0xFF52, {7, 0, 0, 1, 0, 1, 4, 4, 0, 1, 0x77, 0x88}}}), ""},
      {"unknown style bit", J2k(grey, {{0xFF52, {8, 0, 0, 1, 0, 5, 4, 4, 0, 1}}}), "(CS=8)"},
      {"progression 5", J2k(grey, {{0xFF52, {0, 5, 0, 1, 0, 5, 4, 4, 0, 1}}}), "(Op=5)"},
      {"component transform 2", J2k(grey, {{0xFF52, {0, 0, 0, 1, 2, 5, 4, 4, 0, 1}}}), "(MC=2)"},
      {"33 levels", J2k(grey, {{0xFF52, {0, 0, 0, 1, 0, 33, 4, 4, 0, 1}}}), "(Dtc=33)"},
      {"code blocks 2^11 wide", J2k(grey, {{0xFF52, {0, 0, 0, 1, 0, 5, 9, 0, 0, 1}}}), "(Ecb2=9)"},
      {"code blocks 2^11 high", J2k(grey, {{0xFF52, {0, 0, 0, 1, 0, 5, 0, 9, 0, 1}}}), "(Ecb1=9)"},
      {"code blocks of 2^13 samples", J2k(grey, {{0xFF52, {0, 0, 0, 1, 0, 5, 5, 4, 0, 1}}}), "(Ecb1+Ecb2=9)"},
      {"wavelet 2", J2k(grey, {{0xFF52, {0, 0, 0, 1, 0, 5, 4, 4, 0, 2}}}), "(MC=2)"},
      {"COD cut before its wavelet", J2k(grey, {{0xFF52, {0, 0, 0, 1, 0, 5, 4, 4, 0}}}), "Coding style default."},
      {"smallest COC", J2k(grey, {{0xFF52, kCod}, {0xFF53, coc}}), ""},
      {"COC with SOP and EPH bits", J2k(grey, {{0xFF52, kCod}, {0xFF53, {0, 6, 3, 4, 4, 0, 0}}}), ""},
      {"COC of style 8", J2k(grey, {{0xFF52, kCod}, {0xFF53, {0, 8, 3, 4, 4, 0, 0}}}), "(CS=8)"},
      {"COC cut before its wavelet", J2k(grey, {{0xFF52, kCod}, {0xFF53, {0, 0, 3, 4, 4, 0}}}), "Coding style component."},
      {"COC of 33 levels", J2k(grey, {{0xFF52, kCod}, {0xFF53, {0, 0, 33, 4, 4, 0, 0}}}), "(Dtc=33)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    if (*c.message) {
      EXPECT_EQ(Analyse(c.stream), 0);
      EXPECT_EQ(Count(c.message), 1) << Plain_Text(Log().empty() ? "" : Log()[0].text);
    } else {
      EXPECT_EQ(Analyse(c.stream), 0x84);
      EXPECT_EQ(ima_->x, 40);
      EXPECT_EQ(Count_Kind(KIND_WARNING), 0) << Plain_Text(Log().empty() ? "" : Log()[0].text);
    }
  }
}

// A tile part is passed over by its Psot (a marker inside its data is never
// met); a Psot of 0 (the last tile part, to the end of the stream) or one
// shorter than the tile-part header passes the header only, and the walk
// goes on into the data. An SOT segment that runs past the stream fails.
TEST_F(Markers, TilePartsPassedOverByTheirLength) {
  const Bytes grey = Siz(40, 30, {7});
  const Bytes data = {1, 2, 0xFF, 0x30, 3, 4};  // 0xFF30 is no marker of either kind
  struct Case {
    const char* name;
    Bytes stream;
    int code;
    int unrecognized;  // "Unrecognized marker" warnings
  } cases[] = {
      {"Psot of the tile part", J2k(grey, {{0xFF52, kCod}}, data), 0x84, 0},
      {"Psot 0", J2k(grey, {{0xFF52, kCod}}, data, 0), 0x84, 1},
      {"Psot inside the header", J2k(grey, {{0xFF52, kCod}}, data, 5), 0x84, 1},
      {"Psot past the stream", J2k(grey, {{0xFF52, kCod}}, data, 100000), 0x84, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    EXPECT_EQ(Analyse(c.stream), c.code);
    EXPECT_EQ(Count("Unrecognized marker ( 0xff30)"), c.unrecognized);
  }
  // SOT, its length, and nothing after.
  Bytes cut = J2k(grey);
  const size_t sot = cut.size() - 2 - 8 - 2 - 12;
  ASSERT_EQ(cut[sot] << 8 | cut[sot + 1], 0xFF90);
  cut.resize(sot + 6);
  Log().clear();
  EXPECT_EQ(Analyse(cut), 0);
  EXPECT_EQ(Count("Start of tile header."), 1);
}

// A main header without the coding style default is refused where it ends
// (the decoder refuses it too, even when a tile-part header holds one): the
// packet count never reads a coding style that no segment gave.
TEST_F(Markers, MainHeaderWithoutCodingStyleDefaultIsRefused) {
  const Bytes grey = Siz(40, 30, {7});
  Stream cut;  // SOC, SIZ and the first bytes of SOT
  cut.Marker16(0xFF4F).Segment(0xFF51, grey).Marker16(0xFF90).Bytes_({0x00, 0x0A, 0x00});
  ASSERT_EQ(cut.b.size(), 50u);
  Stream in_tile;  // COD in the tile-part header only (Psot 0: the walk reads it)
  in_tile.Marker16(0xFF4F).Segment(0xFF51, grey).Segment(0xFF5C, {0x22, 0x88});
  in_tile.Segment(0xFF90, {0, 0, 0, 0, 0, 0, 0, 1}).Segment(0xFF52, kCod).Marker16(0xFF93).Bytes_({0, 0, 0});
  in_tile.Marker16(0xFFD9);
  const Bytes coc_only = J2k(grey, {{0xFF53, {0, 0, 3, 4, 4, 0, 0}}});
  for (const Bytes* stream : std::initializer_list<const Bytes*>{&cut.b, &in_tile.b, &coc_only}) {
    SCOPED_TRACE(stream->size());
    Log().clear();
    EXPECT_EQ(Analyse(*stream), 0);
    EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Coding style default missing from the main header."), 1);
    EXPECT_EQ(Count("(packets="), 0);
  }
}

TEST_F(Markers, MissingMarkersAndEndOfData) {
  EXPECT_EQ(Analyse(Jpeg(0xC0, Sof(8, 8, 8, 1), 1, true, false)), 0x82);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 End of data while scanning JPEG image"), 1);
  EXPECT_EQ(Count("missing critical"), 0);

  Log().clear();
  EXPECT_EQ(Analyse(Jpeg(0xC0, Sof(8, 8, 8, 1), 1, false, true)), 0x82);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Image is missing critical JPEG markers: \x01SOI "), 1);

  Log().clear();
  Stream only;
  only.Marker(0xD8).Marker(0xD9);
  EXPECT_EQ(Analyse(only.b), 0);
  EXPECT_EQ(Count("Image is missing critical JPEG markers: SOF SOS "), 1);

  Log().clear();
  Stream odd;
  odd.Marker(0xD8).Segment(0xC0, Sof(8, 8, 8, 1)).Marker(0xDC);
  EXPECT_EQ(Analyse(odd.b), 0x82);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02\xF0 Unrecognized marker (\x01 0xffdc\x02) at offset\x01 0x0000000f"), 1);
  EXPECT_EQ(Count("End of data"), 0);
}

TEST_F(Markers, CommentBecomesTheImageComment) {
  Bytes text(200);
  for (size_t i = 0; i < text.size(); ++i) text[i] = (uint8_t)('a' + i % 26);
  Stream s;
  s.Marker(0xD8).Segment(0xFE, text).Segment(0xFE, {'x', 'y'}).Marker(0xD9);
  Analyse(s.b);
  ASSERT_NE(ima_->g1.image_comment, nullptr);
  EXPECT_EQ(std::string(ima_->g1.image_comment), std::string(text.begin(), text.begin() + 128));

  // A JPEG-2000 comment's text follows its registration value (1: Latin).
  Bytes code = J2k(Siz(40, 30, {7}));
  Stream com;
  com.Segment(0xFF64, {0, 1, 'n', 'o', 't', 'e'});
  const size_t behind_siz = 4 + (size_t)((code[4] << 8) | code[5]);
  code.insert(code.begin() + (std::ptrdiff_t)behind_siz, com.b.begin(), com.b.end());
  free(ima_->g1.image_comment);
  ima_->g1.image_comment = nullptr;
  EXPECT_EQ(Analyse(code), 0x84);
  ASSERT_NE(ima_->g1.image_comment, nullptr);
  EXPECT_STREQ(ima_->g1.image_comment, "note");
}

TEST_F(Markers, RefusedSegments) {
  struct Case {
    const char* name;
    Bytes stream;
    const char* message;
  };
  Bytes big_dht = Dht(0x01);
  big_dht[1] = 255;  // 255 + 2 codes announced
  Bytes short_dht = Dht(0x00);
  short_dht[3] = 5;  // 7 codes, 2 values
  Stream many;
  many.Marker(0xD8).Segment(0xC4, Dht(0x00)).Segment(0xC3, Sof(16, 8, 8, 1)).Segment(0xDA, Sos(5)).Marker(0xD9);
  const Case cases[] = {
      {"class 2 table", Jpeg(0xC3, Sof(8, 8, 8, 1), 1) /*patched below*/, "(Tc=2)"},
      {"destination 4", {}, "(Th=4)"},
      {"more than 256 codes", {}, "reading Huffman table Specs."},
      {"codes past the segment", {}, "reading Huffman table Specs."},
      {"H of 0", {}, "(Frame_H[0]=0)"},
      {"V of 5", {}, "(Frame_V[0]=5)"},
      {"P of 17", {}, "(P=17)"},
      {"five scan components", many.b, "(Scan_Ns=5)"},
      {"four JPEG-2000 components", J2k(Siz(8, 8, {7, 7, 7, 7})), "unsupported number of components in JPEG header (C=4)"},
      {"JPEG-2000 depth 40", J2k(Siz(8, 8, {39})), "(Beta[0]=39)"},
  };
  for (const Case& c0 : cases) {
    Case c = c0;
    SCOPED_TRACE(c.name);
    auto with = [](const Bytes& dht, const Bytes& sof) {
      Stream s;
      s.Marker(0xD8).Segment(0xC4, dht).Segment(0xC3, sof).Segment(0xDA, Sos(1)).Marker(0xD9);
      return s.b;
    };
    const std::string name = c.name;
    if (name == "class 2 table") c.stream = with(Dht(0x20), Sof(8, 8, 8, 1));
    if (name == "destination 4") c.stream = with(Dht(0x04), Sof(8, 8, 8, 1));
    if (name == "more than 256 codes") c.stream = with(big_dht, Sof(8, 8, 8, 1));
    if (name == "codes past the segment") c.stream = with(short_dht, Sof(8, 8, 8, 1));
    if (name == "H of 0") c.stream = with(Dht(0), Sof(8, 8, 8, 1, 0x01));
    if (name == "V of 5") c.stream = with(Dht(0), Sof(8, 8, 8, 1, 0x15));
    if (name == "P of 17") c.stream = with(Dht(0), Sof(17, 8, 8, 1));
    Log().clear();
    EXPECT_EQ(Analyse(c.stream), 0);
    EXPECT_EQ(Count(c.message), 1);
  }
}

TEST_F(Markers, GeScanTakesTableZero) {
  Stream s;
  s.Marker(0xD8).Segment(0xC4, Dht(0x00)).Segment(0xC3, Sof(12, 8, 8, 1)).Segment(0xDA, Sos(1, 0x10)).Marker(0xD9);
  EXPECT_EQ(Analyse(s.b), 0x81);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 GE GEMS Predictor bug detected"), 1);
  EXPECT_EQ(tables_.Scan_Td[0], 0);
  EXPECT_EQ(tables_.ge_predictor, 1);
  // With table 1 defined the scan is taken as written.
  Stream t;
  t.Marker(0xD8).Segment(0xC4, Dht(0x00)).Segment(0xC4, Dht(0x01)).Segment(0xC3, Sof(12, 8, 8, 1));
  t.Segment(0xDA, Sos(1, 0x10)).Marker(0xD9);
  Log().clear();
  EXPECT_EQ(Analyse(t.b), 0x81);
  EXPECT_EQ(Count("GE GEMS"), 0);
  EXPECT_EQ(tables_.Scan_Td[0], 1);
  EXPECT_EQ(tables_.ge_predictor, 0);
}

TEST_F(Markers, TruncatedStreamsStayInsideTheirBuffer) {
  const Bytes streams[] = {Jpeg(0xC3, Sof(12, 300, 200, 1), 1), J2k(Siz(512, 512, {15}))};
  for (const Bytes& whole : streams)
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      const bool jpeg = &whole == &streams[0];
      uint8_t* part = static_cast<uint8_t*>(malloc(cut ? cut : 1));
      memcpy(part, whole.data(), cut);
      Log().clear();
      const int code = JPEG_Analyse_Header(part, (int32_t)cut, ima_);
      free(part);
      EXPECT_TRUE(code == 0 || code == 0x81 || code == 0x84) << cut;
      // A JPEG stream cut before its EOI ends in the data or in a segment.
      if (jpeg && cut + 2 <= whole.size()) {
        EXPECT_EQ(Count("End of data while scanning") + Count("reading"), 1) << cut;
      }
    }
}

}  // namespace
