// JPEG and JPEG-2000 files: numbers from the file name, the storage code and
// description per frame kind, grey frames through the codec, colour frames
// through the picture service, JPEG-2000 pictures (code streams and JP2
// files) through OpenJPEG, bad streams and the signed test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/jpeg_codec.h"
#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/jpeg.h"
#include "fixtures/capture.h"
#include "fixtures/corpus_manifest.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/peer_tools.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "platform/gdiplus.h"
#include "util/md5.h"

namespace {

using namespace fixtures;

// Copies the bytes one for one, so zero bytes inside a picture survive into the string that
// Temp_Dir and Reader_Record take.
std::string Jpeg_Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Grey_Samples(int width, int height) {
  // One byte per pixel. The value is i*7+3 cut to 8 bits, so it wraps: i=36 gives 255 and i=37
  // gives 262, stored as 6.
  Bytes s(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 7 + 3);
  return s;
}

// What the codec itself makes of a stream.
Bytes Codec_Samples(const std::string& jpeg) {
  // JpegDecodeMemory fills these with width, height, component count and bytes per sample. The
  // returned buffer holds w*h*c*b bytes.
  int32_t w = 0, h = 0, c = 0, b = 0;
  uint8_t* out = JpegDecodeMemory(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<int32_t>(jpeg.size()), &w,
                                  &h, &c, &b, 0);
  // A stream the codec cannot decode gives an empty vector, so a later comparison fails instead of
  // reading a null buffer.
  if (!out) return {};
  Bytes samples(out, out + static_cast<size_t>(w) * h * c * b);
  // The codec's buffer is copied into the vector above, then released with free.
  free(out);
  return samples;
}

void Put16(std::string* s, int v) {
  // Big-endian, low 16 bits only: 41 gives 0x00 0x29.
  s->push_back(static_cast<char>(v >> 8));
  s->push_back(static_cast<char>(v));
}
void Put32(std::string* s, uint32_t v) {
  // High half first, so 0x00010002 is written as 00 01 00 02.
  Put16(s, static_cast<int>(v >> 16));
  Put16(s, static_cast<int>(v & 0xFFFF));
}

// A bare JPEG-2000 code stream of one component: SOC, SIZ, EOC.
std::string J2k_Stream(uint32_t width, uint32_t height, int bits) {
  // SOC marker, then the SIZ marker.
  std::string s("\xFF\x4F\xFF\x51", 4);
  // Lsiz of 41: 2 for itself, 2 for Rsiz, 32 for the eight 32-bit sizes, 2 for Csiz and 3 for the
  // one component.
  Put16(&s, 41);
  Put16(&s, 0);
  // Picture size, zero offsets, then a single tile as large as the picture with zero tile offsets.
  for (uint32_t v : {width, height, 0u, 0u, width, height, 0u, 0u}) Put32(&s, v);
  Put16(&s, 1);
  // Ssiz is bits-1 with the sign bit clear, so 16 bits writes 15, unsigned. It is followed by
  // subsampling of 1 in each direction.
  s += {static_cast<char>(bits - 1), 1, 1};
  // EOC straight after SIZ: the header describes a picture, but the stream has no coding
  // parameters and no tile data to decode.
  s += std::string("\xFF\xD9", 2);
  return s;
}

// A JP2 file: signature box, file-type box, then the code stream's box.
std::string Jp2_File(const std::string& stream) {
  // The 12-byte signature box: its length, its type, and the fixed contents the JP2 standard
  // requires.
  std::string f("\x00\x00\x00\x0C" "jP  " "\x0D\x0A\x87\x0A", 12);
  // A 20-byte file-type box: brand, a minor version of 0, and one compatible brand.
  f += std::string("\x00\x00\x00\x14" "ftyp" "jp2 " "\x00\x00\x00\x00" "jp2 ", 20);
  // The jp2c length counts its own 8-byte header as well as the stream. J2k_Stream's 47 bytes give
  // 55.
  Put32(&f, static_cast<uint32_t>(stream.size() + 8));
  f += "jp2c" + stream;
  return f;
}

// Whole log lines as the reader writes them, prefix bytes included, for Count_Raw's exact match.
const char kJpegInvalid[] = "    \xF1\x04" "ERROR:\x02 invalid JPEG stream!";
const char kUnreadable[] = "    \xF1\x04" "ERROR:\x02 Unable to read JPEG image";

// Each test writes its inputs into dir_ through Add, which returns the file's path.
// Message_Capture collects what the readers log.
class Jpeg_Reader : public Message_Capture {
 protected:
  Temp_Dir dir_;
  std::string Add(const std::string& name, const std::string& bytes) { return dir_.Add(name, bytes); }
};

TEST_F(Jpeg_Reader, NumbersFromTheFileName) {
  struct Case {
    const char* path;
    uint32_t series, image;
  };
  // A run of 14 nines is too large for 32 bits and saturates at UINT32_MAX. A lone number counts
  // as the image only. A name with no digits leaves both numbers 0.
  for (const Case& c : {Case{"/d/S12_I034.jpg", 12, 34}, Case{"/d/0815.jpg", 0, 815}, Case{"/d/scan.jpg", 0, 0},
                        Case{"/d/ser3img7x.jpg", 3, 7}, Case{"/d/a99999999999999b.jpg", 0, UINT32_MAX}}) {
    Reader_Record r;
    JPEG_Name_Numbers(c.path, r.get());
    EXPECT_EQ(r->g1.series_num, c.series) << c.path;
    EXPECT_EQ(r->g1.image_num, c.image) << c.path;
  }
}

TEST_F(Jpeg_Reader, StorageCodesDescribeTheRecord) {
  struct Case {
    int code;
    int pix_size;
    bool ok;
    int compression, swap, planes;
  };
  // Code 0x82 swaps only when pix_size is 12, not 8. Codes 0x83, 0x85 and 0x86 all become 0x86
  // with four planes. Codes 0 and 0x87 are refused.
  for (const Case& c : {Case{0x81, 16, true, 0x81, 0, 1}, Case{0x82, 8, true, 0x82, 0, 1},
                        Case{0x82, 12, true, 0x82, 1, 1}, Case{0x83, 12, true, 0x86, 0, 4},
                        Case{0x84, 16, true, 0x84, 0, 1}, Case{0x85, 12, true, 0x86, 0, 4},
                        Case{0x86, 8, true, 0x86, 0, 4}, Case{0, 8, false, 0, 0, 1}, Case{0x87, 8, false, 0, 0, 1}}) {
    Reader_Record r;
    // Every case starts from one plane, no compression and no swap, so any change comes from the
    // call.
    r->g2.pix_size = static_cast<uint8_t>(c.pix_size);
    r->g2.pix_plane = 1;
    r->g2.compression = 0;
    r->g2.pix_swap = 0;
    EXPECT_EQ(JPEG_Apply_Storage_Code(r.get(), c.code), c.ok) << c.code;
    if (!c.ok) continue;
    EXPECT_EQ(r->g2.compression, c.compression) << c.code;
    EXPECT_EQ(r->g2.pix_swap, c.swap) << c.code;
    EXPECT_EQ(r->g2.pix_plane, c.planes) << c.code;
    // The four-plane codes force 8-bit samples even when the record came in at 12 bits.
    if (c.planes == 4) {
      EXPECT_EQ(r->g2.pix_size, 8);
      EXPECT_EQ(r->g2.pix_store, 8);
      EXPECT_EQ(r->g2.pix_high_bit, 7);
    }
  }
}

TEST_F(Jpeg_Reader, GreyBaselineIsDecodedByTheCodec) {
  const std::string jpeg = Jpeg_Str(WriteJpeg(16, 8, 1, Grey_Samples(16, 8)));
  const std::string path = Add("S12_I034.jpg", jpeg);
  Reader_Record r(path, static_cast<int64_t>(jpeg.size()));
  // The header step alone sets the codes, the size, the numbers from the file name S12_I034, the
  // SC modality and flag 0x4.
  ASSERT_EQ(JPEG_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->g2.compression, 0x82);
  EXPECT_EQ(r->g2.pix_swap, 0);
  EXPECT_EQ(r->x, 16);
  EXPECT_EQ(r->y, 8);
  EXPECT_EQ(r->g1.series_num, 12u);
  EXPECT_EQ(r->g1.image_num, 34u);
  EXPECT_EQ(r->modality, Modality_Letters('S', 'C'));
  EXPECT_EQ(r->flags, 0x4u);

  std::vector<std::string> lines;
  // Probe_File runs the whole read and writes one line per record.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  // Format 123 is what the probe reports for a JPEG file.
  EXPECT_NE(lines[0].find("format=123 x=16 y=8 z=1 t=1"), std::string::npos) << lines[0];
  const Bytes samples = Codec_Samples(jpeg);
  // 16*8 pixels, 1 component, 1 byte each: 128 bytes. The probe's pixel_md5 must match the codec's
  // own output.
  ASSERT_EQ(samples.size(), 128u);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(samples.data(), samples.size())), std::string::npos) << lines[0];
}

TEST_F(Jpeg_Reader, GreyBaselineFromAMemoryStream) {
  const std::string jpeg = Jpeg_Str(WriteJpeg(8, 8, 1, Grey_Samples(8, 8)));
  // Built from the bytes alone, so header and image are read from memory with no file behind them.
  Reader_Record r(jpeg);
  ASSERT_EQ(JPEG_Read_Header(nullptr, r.get()), 1);
  ASSERT_EQ(JPEG_Read_Image(nullptr, r.get()), 1);
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(Bytes(r->data, r->data + 64), Codec_Samples(jpeg));
}

TEST_F(Jpeg_Reader, ColourBaselineIsReadAsRgbaByThePictureService) {
  // 12x4 RGB, 144 bytes of i*5 cut to 8 bits.
  Bytes rgb(12 * 4 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5);
  const std::string jpeg = Jpeg_Str(WriteJpeg(12, 4, 3, rgb));
  Reader_Record r(Add("colour.jpg", jpeg), static_cast<int64_t>(jpeg.size()));
  ASSERT_EQ(JPEG_Read_Header(nullptr, r.get()), 1);
  // A colour frame becomes four planes of 8 bits under code 0x86.
  EXPECT_EQ(r->g2.compression, 0x86);
  EXPECT_EQ(r->g2.pix_plane, 4);
  EXPECT_EQ(r->g2.pix_size, 8);
  EXPECT_EQ(r->g2.pix_high_bit, 7);
  ASSERT_EQ(JPEG_Read_Image(nullptr, r.get()), 1);
  UINT w = 0, h = 0;
  std::vector<Gdiplus::ARGB> argb;
  ASSERT_EQ(platform::DecodePicture(reinterpret_cast<const BYTE*>(jpeg.data()), jpeg.size(), &w, &h, &argb),
            Gdiplus::Ok);
  // 12*4 = 48 pixels.
  ASSERT_EQ(argb.size(), 48u);
  for (size_t i = 0; i < argb.size(); ++i) {
    // The record holds 4 bytes per pixel: red, green and blue from bits 16-23, 8-15 and 0-7 of the
    // ARGB value, then an alpha of 255.
    const uint8_t* p = r->data + 4 * i;
    ASSERT_EQ(p[0], static_cast<uint8_t>(argb[i] >> 16)) << i;
    ASSERT_EQ(p[1], static_cast<uint8_t>(argb[i] >> 8)) << i;
    ASSERT_EQ(p[2], static_cast<uint8_t>(argb[i])) << i;
    ASSERT_EQ(p[3], 255) << i;
  }

  // The picture service reads files only: from a stream the image step fails.
  Reader_Record s(jpeg);
  ASSERT_EQ(JPEG_Read_Header(nullptr, s.get()), 1);
  EXPECT_EQ(JPEG_Read_Image(nullptr, s.get()), 0);
}

TEST_F(Jpeg_Reader, StreamsNotStartingWithAStartMarkerAreRefused) {
  // An end marker before the start marker, a GIF signature, a lone 0xFF, and a JP2 file whose code
  // stream does not begin with 0xFF 0x4F.
  for (const std::string& bytes : {std::string("\xFF\xD9\xFF\xD8", 4), std::string("GIF89a........"),
                                   std::string("\xFF", 1), Jp2_File(std::string("\x00\x00\xFF\x4F", 4))}) {
    // Cleared for each case, so each input must log the invalid-stream line exactly once.
    Log().clear();
    Reader_Record r(bytes);
    EXPECT_EQ(JPEG_Read_Header(nullptr, r.get()), 0);
    EXPECT_EQ(Count_Raw(kJpegInvalid), 1);
  }
}

TEST_F(Jpeg_Reader, BadMarkersAreUnrecognized) {
  // A frame header whose length runs past its fields.
  const std::string bytes("\xFF\xD8\xFF\xC0\x00\x03\x08\xFF\xD9", 9);
  Reader_Record r(bytes);
  EXPECT_EQ(JPEG_Read_Header(nullptr, r.get()), 0);
  // This stream does begin with a start marker, so its failure is logged as unrecognized rather
  // than as an invalid stream.
  EXPECT_EQ(Count("unrecognized JPEG image"), 1);
}

// Little-endian samples of `width` bytes.
std::string Le(const std::vector<int32_t>& samples, int width) {
  // Each sample's low `width` bytes, least significant first: 0x1234 at width 2 gives 34 12, and
  // -1 gives FF FF.
  std::string out;
  for (int32_t v : samples)
    for (int b = 0; b < width; ++b) out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * b));
  return out;
}

// Before: described by the header step, but "Unable to read JPEG image".
TEST_F(Jpeg_Reader, Jpeg2000PicturesAreDecodedAsTheRecordDescribesThem) {
  // format is the code the probe line must show. sample_bytes is how wide each sample is in the
  // record's buffer.
  struct Case {
    const char* name;
    Jpeg2000Spec spec;
    int format, sample_bytes;
    const char* type;  // pix_type in the probe line
  };
  // Every picture is 40x24. Only components, depth, sign and container vary.
  auto spec = [](int components, int bits, bool is_signed, bool jp2) {
    Jpeg2000Spec s;
    s.width = 40;
    s.height = 24;
    s.components = components;
    s.bits = bits;
    s.is_signed = is_signed;
    s.jp2 = jp2;
    // span is 2^bits. Signed samples start at -span/2, so 12 signed bits give values from -2048 to
    // 2047. The modulo keeps each value inside its range.
    const int32_t span = 1 << bits, low = is_signed ? -(span / 2) : 0;
    // Values without a pattern, so that the file passes the 512 bytes below
    // which recognition gives no format.
    for (int i = 0; i < s.width * s.height * components; ++i)
      s.samples.push_back(low + static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u >> 9) % static_cast<uint32_t>(span)));
    return s;
  };
  // Bare code streams report 125 and JP2 files 124. Samples of 12 and 16 bits take 2 bytes in the
  // record, 8 bits take 1.
  for (const Case& c : {Case{"grey16.j2k", spec(1, 16, false, false), 125, 2, "pix_type=4 "},
                        Case{"grey16.jp2", spec(1, 16, false, true), 124, 2, "pix_type=4 "},
                        Case{"signed12.j2k", spec(1, 12, true, false), 125, 2, "pix_type=5 "},
                        Case{"grey8.jp2", spec(1, 8, false, true), 124, 1, "pix_type=2 "},
                        Case{"rgb8.jp2", spec(3, 8, false, true), 124, 1, "pix_type=130 "}}) {
    const Bytes file = WriteJpeg2000(c.spec);
    const std::string path = Add(c.name, Jpeg_Str(file));
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines)) << c.name;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("format=" + std::to_string(c.format) + " x=40 y=24 z=1 t=1 " + c.type), std::string::npos)
        << lines[0];
    // The expected pixel_md5 is the spec's own samples, written little-endian at the record's
    // width in the order the spec lists them.
    const std::string expected = Le(c.spec.samples, c.sample_bytes);
    EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(expected.data()), expected.size())),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(Jpeg_Reader, Jpeg2000StreamsThatDoNotDecodeOrDoNotFitTheRecord) {
  // A main header without tiles: described, not decodable.
  const std::string stream = J2k_Stream(64, 40, 16);
  // The same tile-less stream, bare and wrapped in a JP2 file. Both are written under the .j2k
  // name.
  for (const std::string& bytes : {stream, Jp2_File(stream)}) {
    Log().clear();
    Reader_Record r(Add("image.j2k", bytes), static_cast<int64_t>(bytes.size()));
    // The SIZ header is enough for the header step: code 0x84, 64x40, 16 bits.
    ASSERT_EQ(JPEG_Read_Header(nullptr, r.get()), 1);
    EXPECT_EQ(r->g2.compression, 0x84);
    EXPECT_EQ(r->x, 64);
    EXPECT_EQ(r->y, 40);
    EXPECT_EQ(r->g2.pix_size, 16);
    // Decoding has no tiles to work from, so the image step fails and logs the unreadable line
    // once.
    EXPECT_EQ(JPEG_Read_Image(nullptr, r.get()), 0);
    EXPECT_EQ(Count_Raw(kUnreadable), 1);
  }
  // A record (a DICOM companion's, say) of another size than the picture.
  Jpeg2000Spec spec;
  spec.width = 8;
  spec.height = 4;
  // One component of 8x4 = 32 samples, all 7. The message below shows these as 8 bits.
  spec.samples.assign(32, 7);
  const std::string bytes = Jpeg_Str(WriteJpeg2000(spec));
  Log().clear();
  Reader_Record r(Add("other.j2k", bytes), static_cast<int64_t>(bytes.size()));
  ASSERT_EQ(JPEG_Read_Header(nullptr, r.get()), 1);
  // The record is changed after the header step, so it no longer matches the picture.
  r->x = 9;
  EXPECT_EQ(JPEG_Read_Image(nullptr, r.get()), 0);
  // The refused picture leaves no buffer behind in the record.
  EXPECT_EQ(r->data, nullptr);
  EXPECT_EQ(Count("JPEG-2000 picture of 1 components of 8x4 is not the header's 1 of 9x4 at 8 bits"), 1);
  EXPECT_EQ(Count_Raw(kUnreadable), 1);
}

// A small DICOM file whose private AMICAS element says its pixels are a JP2
// file beside it, of the same name: the companion decodes at the size and
// depth the data set describes.
TEST_F(Jpeg_Reader, DicomJp2CompanionIsDecoded) {
  Jpeg2000Spec spec;
  spec.width = 40;
  spec.height = 24;
  spec.bits = 16;
  spec.jp2 = true;
  for (int i = 0; i < 40 * 24; ++i) spec.samples.push_back(static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u >> 9) % 65536));
  const Bytes jp2 = WriteJpeg2000(spec);
  Add("scan.jp2", Jpeg_Str(jp2));
  Dicom_Writer w;
  w.Preamble();
  // The explicit VR little-endian transfer syntax.
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0060, "CS", "CR");
  // A private creator in group 0x0023, plus an element in its block. The reader goes from these to
  // scan.jp2 beside the data set.
  w.Text(0x0023, 0x0010, "LO", "AMICAS0");
  w.Text(0x0023, 0x1001, "LO", "x");
  // One sample per pixel, MONOCHROME2, 24 rows, 40 columns, 16 bits allocated and stored, high bit
  // 15, unsigned. This is the same shape as the JP2, so pix_type 4 is expected.
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.US(0x0028, 0x0010, 24);
  w.US(0x0028, 0x0011, 40);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  w.US(0x0028, 0x0102, 15);
  w.US(0x0028, 0x0103, 0);
  const std::string path = Add("scan.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("x=40 y=24 z=1 t=1 pix_type=4 "), std::string::npos) << lines[0];
  const std::string expected = Le(spec.samples, 2);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(expected.data()), expected.size())),
            std::string::npos)
      << lines[0];
}

// The corpus's JP2 file against its manifest and against OpenJPEG's own tool.
TEST_F(Jpeg_Reader, CorpusJp2MatchesTheManifestAndOpenJpegsDecoder) {
  const std::string folder = std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/";
  const std::string corpus = folder + "jp2_grey16.jp2";
  const std::string bytes = Temp_Dir::Read(corpus);
  // Without the corpus file the test is skipped rather than failed.
  if (bytes.empty()) GTEST_SKIP() << "corpus picture absent";
  std::vector<std::string> lines;
  std::string pixels;
  // The visit callback copies the decoded record into the string passed as context: x*y*2 bytes,
  // 8192 for 64x64.
  Probe_Visit visit = [](void* c, const Image_Header* ima, int) {
    static_cast<std::string*>(c)->assign(reinterpret_cast<const char*>(ima->data), static_cast<size_t>(ima->x) * ima->y * 2);
  };
  ASSERT_TRUE(Probe_File(corpus.c_str(), 0, &lines, nullptr, false, visit, &pixels));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=124 x=64 y=64 z=1 t=1 pix_type=4 "), std::string::npos) << lines[0];
  // The expected md5 is read from the manifest's cell 8 for this file.
  EXPECT_NE(lines[0].find("pixel_md5=" + Manifest_Cell(folder, "jp2_grey16.jp2", 8)), std::string::npos) << lines[0];

  // Without OpenJPEG's command-line decoder, the comparison with it is skipped.
  if (!Peer_Found("opj_decompress")) GTEST_SKIP() << "OpenJPEG's opj_decompress not installed";
  const std::string pgm = dir_ / "peer.pgm";
  ASSERT_TRUE(Run_Peer({"opj_decompress", "-i", corpus, "-o", pgm}));
  const std::string peer = Temp_Dir::Read(pgm);
  // A binary PGM of 16-bit samples, most significant byte first, after its
  // text header (magic, a comment, size, maximum).
  ASSERT_GE(peer.size(), 64u * 64 * 2);
  // Only the last 8192 bytes are kept, so the header's varying length does not matter.
  const std::string samples = peer.substr(peer.size() - 64 * 64 * 2);
  std::string little;
  // Each big-endian pair is swapped to match the little-endian bytes the probe handed over.
  for (size_t i = 0; i < samples.size(); i += 2) little += {samples[i + 1], samples[i]};
  EXPECT_EQ(pixels, little);
}

TEST_F(Jpeg_Reader, SignedTestKeepsTheSmallerRangeAndSignedOnATie) {
  struct Case {
    uint16_t a, b;
    bool second_pass, is_signed;
    int min, max;
  };
  // 40000 read as int16 is -25536, so the signed range 20000..-25536 spans 45536, against 20000
  // unsigned. The unsigned type stays.
  for (const Case& c : {Case{0, 10000, false, false, 0, 10000},   // at the limit: no second pass
                        Case{0, 10001, true, true, 0, 10001},     // equal ranges: signed
                        Case{0, 65535, true, true, -1, 0},        // -1 and 0 as signed
                        Case{20000, 40000, true, false, 0, 0}}) {  // signed range larger
    Log().clear();
    // Trace level 3 makes the second pass log its delta_2 line, which is counted below.
    Trace_Mode = 3;
    Reader_Record r;
    // A 2x1 picture of 16-bit unsigned samples, whose two values are the case's a and b.
    r->x = 2;
    r->y = 1;
    r->g2.pix_type = PIX_UINT16;
    r->g2.pix_store = 16;
    r->g2.pix_size = 16;
    r->g2.pix_high_bit = 15;
    r->g2.pix_plane = 1;
    // pix_min and pix_max start at 0. When the type stays unsigned they are expected to stay 0.
    r->g2.pix_min = r->g2.pix_max = 0;
    r->data = static_cast<uint8_t*>(malloc(4));
    // The samples are copied in host byte order, as the buffer would hold them.
    memcpy(r->data, &c.a, 2);
    memcpy(r->data + 2, &c.b, 2);
    JPEG_Signed_Test(nullptr, r.get());
    EXPECT_EQ(Count("JPEG_Read_Image: delta_2"), c.second_pass ? 1 : 0) << c.b;
    EXPECT_EQ(r->g2.pix_sign, c.is_signed ? 1 : 0) << c.b;
    EXPECT_EQ(r->g2.pix_type, c.is_signed ? PIX_INT16 : PIX_UINT16) << c.b;
    EXPECT_EQ(r->g2.pix_min, c.min) << c.b;
    EXPECT_EQ(r->g2.pix_max, c.max) << c.b;
  }
}

}  // namespace
