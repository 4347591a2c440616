// make_seeds FOLDER: writes seeds of the fuzz targets, one file each:
//   FOLDER/dicom/    small DICOM data sets made by the tests' fixture writers:
//                    every byte order and VR mode, no meta group, encapsulated
//                    data of the compressed transfer syntaxes, several frames,
//                    sequences, colour and palette data, and one data set per
//                    private creator whose elements the DICOM reader parses;
//   FOLDER/hostile/  the regression inputs of files whose sizes lie, under
//                    the names their tests read them by, and small files of
//                    many records, frames or counts;
//   FOLDER/rle/      RLE frames behind the RLE target's four shape bytes;
//   FOLDER/inflate/  gzip members and raw deflate data (stored, fixed and
//                    dynamic blocks) behind the inflate target's choice byte;
//   FOLDER/vendor/   streams of each vendor pixel coding behind the vendor
//                    target's choice, shape and flag bytes.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "fixtures/dicom_fixtures.h"
#include "fixtures/hostile_fixtures.h"
#include "fixtures/private_fixtures.h"
#include "fixtures/spi_fixtures.h"
#include "fixtures/vendor_codec_fixtures.h"

namespace {

constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";
constexpr const char* kImplicitLE = "1.2.840.10008.1.2";
constexpr const char* kExplicitBE = "1.2.840.10008.1.2.2";

struct Image_Shape {
  uint16_t rows = 4, columns = 4, samples = 1, bits = 16, stored = 12, sign = 0;
  const char* photometric = "MONOCHROME2";
  const char* frames = nullptr;
};

void Identity(Dicom_Writer& w, const char* modality) {
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7", '\0');
  w.Text(0x0008, 0x0020, "DA", "20180315");
  w.Text(0x0008, 0x0030, "TM", "102030.5");
  w.Text(0x0008, 0x0060, "CS", modality);
  w.Text(0x0008, 0x0070, "LO", "MAKER");
  w.Text(0x0010, 0x0010, "PN", "Doe^Jane^^Dr");
  w.Text(0x0010, 0x0020, "LO", "P123");
  w.Text(0x0018, 0x0050, "DS", "1.5");
  w.Text(0x0020, 0x0013, "IS", "7");
  w.Text(0x0020, 0x0032, "DS", "-10\\-20\\30");
  w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
}

void Pixel_Module(Dicom_Writer& w, const Image_Shape& s) {
  w.US(0x0028, 0x0002, s.samples);
  w.Text(0x0028, 0x0004, "CS", s.photometric);
  if (s.frames) w.Text(0x0028, 0x0008, "IS", s.frames);
  w.US(0x0028, 0x0010, s.rows);
  w.US(0x0028, 0x0011, s.columns);
  w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
  w.US(0x0028, 0x0100, s.bits);
  w.US(0x0028, 0x0101, s.stored);
  w.US(0x0028, 0x0102, (uint16_t)(s.stored - 1));
  w.US(0x0028, 0x0103, s.sign);
  w.Text(0x0028, 0x1050, "DS", "40");
  w.Text(0x0028, 0x1051, "DS", "400");
  w.Text(0x0028, 0x1052, "DS", "-1024");
  w.Text(0x0028, 0x1053, "DS", "1");
}

std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * 7);
  return v;
}

// A plain data set in the writer's byte order and VR mode.
std::vector<uint8_t> Plain(bool meta, const char* syntax, bool big, bool explicit_vr, const Image_Shape& s,
                           int frames = 1) {
  Dicom_Writer w;
  if (meta) {
    w.Preamble();
    w.Meta(syntax);
  }
  w.big_endian = big;
  w.explicit_vr = explicit_vr;
  Identity(w, "CT");
  Pixel_Module(w, s);
  const size_t bytes = (size_t)s.rows * s.columns * s.samples * (s.bits / 8) * frames;
  w.Bytes(0x7FE0, 0x0010, s.bits > 8 ? "OW" : "OB", Ramp(bytes));
  return w.bytes;
}

// Encapsulated pixel data: an offset table and one fragment per frame.
std::vector<uint8_t> Encapsulated(const char* syntax, const Image_Shape& s, const std::vector<std::vector<uint8_t>>& fragments,
                                  bool offsets) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta(syntax);
  Identity(w, "MR");
  Pixel_Module(w, s);
  w.Undefined(0x7FE0, 0x0010, "OB");
  if (offsets) {
    w.Item((uint32_t)(4 * fragments.size()));
    uint32_t at = 0;
    for (const auto& f : fragments) {
      w.U32(at);
      at += 8 + (uint32_t)f.size();
    }
  } else {
    w.Item(0);
  }
  for (const auto& f : fragments) {
    w.Item((uint32_t)f.size());
    w.bytes.insert(w.bytes.end(), f.begin(), f.end());
  }
  w.Sequence_End();
  return w.bytes;
}

// One RLE frame of 16 pixels of one 8-bit segment: a literal run.
std::vector<uint8_t> Rle_Frame() {
  std::vector<uint8_t> f(64, 0);
  f[0] = 1;
  f[4] = 64;
  f.push_back(15);
  for (int i = 0; i < 16; ++i) f.push_back((uint8_t)(i * 9));
  f.push_back(0);
  return f;
}

// A tiny stream of JPEG markers (start, a quantisation table, a frame
// header, end): enough for a decoder to read past its first segments.
std::vector<uint8_t> Jpeg_Frame(uint8_t sof) {
  std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  for (int i = 0; i < 64; ++i) f.push_back(1);
  const std::vector<uint8_t> frame = {0xFF, sof, 0x00, 0x0B, 0x08, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x11, 0x00};
  f.insert(f.end(), frame.begin(), frame.end());
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// Deflate data of the bytes: raw (window_bits -15) or a gzip member (31),
// with a name and a comment in the gzip header when `named`.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes, int window_bits, int level, int strategy,
                             bool named = false) {
  std::vector<uint8_t> packed(compressBound((uLong)bytes.size()) + 128);
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy) != Z_OK) return {};
  char name[] = "seed.raw", comment[] = "made for the fuzzer";
  gz_header header{};
  if (named) {
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    deflateSetHeader(&z, &header);
  }
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = (uInt)bytes.size();
  z.next_out = packed.data();
  z.avail_out = (uInt)packed.size();
  const int status = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) return {};
  return packed;
}

// The data set after the meta group in raw deflate, as the deflated
// transfer syntax stores it.
std::vector<uint8_t> Deflated(const Image_Shape& s) {
  Dicom_Writer body;
  Identity(body, "OT");
  Pixel_Module(body, s);
  body.Bytes(0x7FE0, 0x0010, "OB", Ramp((size_t)s.rows * s.columns));
  const std::vector<uint8_t> packed = Deflate(body.bytes, -15, 9, Z_DEFAULT_STRATEGY);
  if (packed.empty()) return {};
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1.99");
  w.bytes.insert(w.bytes.end(), packed.begin(), packed.end());
  return w.bytes;
}

bool Save(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    return false;
  }
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// The vendor target's input: the decoder, the width and height
// (little-endian), the flags, the side data and the stream.
enum Vendor_Decoder : uint8_t { ISAC, SIENET, RICE, RLE1, RGB1, SPI_HUFFMAN, SPI_LEMPEL_ZIV, PACE, CT9800 };
constexpr uint8_t kVendorMapFlag = 0x04, kVendorLargeFlag = 0x08;

std::vector<uint8_t> Vendor_Seed(Vendor_Decoder decoder, int x, int y, uint8_t flags, const std::string& side,
                                 const std::string& stream) {
  std::vector<uint8_t> seed = {decoder,          (uint8_t)(x & 0xFF), (uint8_t)(x >> 8),
                               (uint8_t)(y & 0xFF), (uint8_t)(y >> 8),  flags};
  seed.insert(seed.end(), side.begin(), side.end());
  seed.insert(seed.end(), stream.begin(), stream.end());
  return seed;
}

// GE PACE: the first value, then absolute values (high byte below 0x80), runs
// of the last value (0x81 n) and, between 0x80 toggles, byte steps that are
// no control byte.
std::string Pace_Encode(const std::vector<uint16_t>& values) {
  std::string out = {(char)(values[0] >> 8), (char)(values[0] & 0xFF)};
  bool delta = false;
  for (size_t i = 1; i < values.size();) {
    size_t run = 0;
    while (i + run < values.size() && run < 255 && values[i + run] == values[i - 1]) ++run;
    if (run > 1) {
      out += {'\x81', (char)run};
      i += run;
      continue;
    }
    const int step = (int16_t)(values[i] - values[i - 1]);
    const bool small = step >= -126 && step <= 127;
    if (small != delta) {
      out += '\x80';
      delta = small;
    }
    if (small) out += (char)step;
    else out += {(char)(values[i] >> 8), (char)(values[i] & 0xFF)};
    ++i;
  }
  return out;
}

// GE CT 9800: absolute values (high byte below 0x80), steps 0..63 (0x80 + d)
// and -64..-1 (one signed byte).
std::string CT9800_Encode(const std::vector<uint16_t>& values) {
  std::string out;
  uint16_t v = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const int step = (int16_t)(values[i] - v);
    if (i > 0 && step >= 0 && step < 64) out += (char)(0x80 | step);
    else if (i > 0 && step < 0 && step >= -64) out += (char)(int8_t)step;
    else out += {(char)(values[i] >> 8), (char)(values[i] & 0xFF)};
    v = values[i];
  }
  return out;
}

bool Vendor_Seeds(const std::string& folder) {
  bool ok = true;
  auto save = [&](const std::string& name, const std::vector<uint8_t>& seed) {
    ok &= Save(folder, name.c_str(), seed);
  };
  struct Shape {
    int x, y;
    uint8_t flags;
  };
  // Square, odd and one-row shapes; the last needs the large sides.
  for (const Shape& s : {Shape{8, 8, 0}, Shape{13, 7, 0}, Shape{17, 1, 0}, Shape{96, 80, kVendorLargeFlag}}) {
    const std::string tag = std::to_string(s.x) + "x" + std::to_string(s.y);
    const size_t n = (size_t)s.x * s.y;
    const std::vector<uint16_t> image = fixtures::Vendor_Test_Image(s.x, s.y, 0x0FFF, (uint32_t)s.x);
    std::vector<int16_t> signed_image(image.begin(), image.end());
    for (size_t i = 0; i < n; i += 5) signed_image[i] = (int16_t)(-signed_image[i]);
    std::vector<uint8_t> rgb(3 * n);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(image[i / 3] >> (i % 3 + 2));
    // SPI residuals and Huffman differences keep to 15-bit values.
    const std::vector<uint16_t> spi = fixtures::Vendor_Test_Image(s.x, s.y, 0x03FF, 7);
    const std::vector<fixtures::Spi_Code> table = fixtures::Spi_Small_Table();
    std::string table_bytes = {(char)table.size()};
    for (uint16_t w : fixtures::Spi_Table_Values(table)) table_bytes += {(char)(w & 0xFF), (char)(w >> 8)};
    const std::string huffman =
        fixtures::Spi_Single_Group(fixtures::Spi_Stored_Bytes(fixtures::Spi_Huffman_Encode(table, spi)));
    const std::string lempel_ziv =
        fixtures::Spi_Single_Group(fixtures::Spi_Word_Bytes(fixtures::Spi_Lempel_Ziv_Encode(spi, s.x, s.y)));

    save("isac_" + tag, Vendor_Seed(ISAC, s.x, s.y, s.flags, "", fixtures::Isac_Encode(signed_image)));
    save("sienet_" + tag, Vendor_Seed(SIENET, s.x, s.y, s.flags, "", fixtures::Sienet_Encode(image)));
    save("rice_" + tag, Vendor_Seed(RICE, s.x, s.y, s.flags, "", fixtures::Rice_Encode(image, s.x, s.y)));
    save("rle1_" + tag, Vendor_Seed(RLE1, s.x, s.y, s.flags, "", fixtures::Pmsct_Rle1_Encode(image)));
    save("rgb1_" + tag, Vendor_Seed(RGB1, s.x, s.y, s.flags, "", fixtures::Pmsct_Rgb1_Encode(rgb)));
    save("spi_huffman_" + tag, Vendor_Seed(SPI_HUFFMAN, s.x, s.y, s.flags, table_bytes, huffman));
    save("spi_lempel_ziv_" + tag, Vendor_Seed(SPI_LEMPEL_ZIV, s.x, s.y, s.flags, "", lempel_ziv));
    save("pace_" + tag, Vendor_Seed(PACE, s.x, s.y, s.flags, "", Pace_Encode(image)));
    save("ct9800_" + tag, Vendor_Seed(CT9800, s.x, s.y, s.flags, "", CT9800_Encode(image)));
    // CT 9800 with an image map: each row codes its centred span only.
    std::string map;
    std::vector<uint16_t> spans;
    for (int r = 0; r < s.y; ++r) {
      const int half = (s.x / 2) * (r % 3) / 2;
      map += {(char)(half >> 8), (char)(half & 0xFF)};
      const int start = s.x / 2 - half;
      for (int c = start; c < start + 2 * half; ++c) spans.push_back(image[(size_t)r * s.x + c]);
    }
    if (!spans.empty())
      save("ct9800_map_" + tag, Vendor_Seed(CT9800, s.x, s.y, s.flags | kVendorMapFlag, map, CT9800_Encode(spans)));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string out = root + "/dicom", rle = root + "/rle", inflate = root + "/inflate", vendor = root + "/vendor",
                    hostile = root + "/hostile";
  for (const std::string& dir : {out, rle, inflate, vendor, hostile}) mkdir(dir.c_str(), 0755);
  Image_Shape mono;
  Image_Shape bytes8 = mono;
  bytes8.bits = bytes8.stored = 8;
  Image_Shape rgb = bytes8;
  rgb.samples = 3;
  rgb.photometric = "RGB";
  Image_Shape two = bytes8;
  two.frames = "2";

  bool ok = true;
  ok &= Save(out, "explicit_le.dcm", Plain(true, kExplicitLE, false, true, mono));
  ok &= Save(out, "implicit_le.dcm", Plain(true, kImplicitLE, false, false, mono));
  ok &= Save(out, "explicit_be.dcm", Plain(true, kExplicitBE, true, true, mono));
  ok &= Save(out, "no_meta_implicit.dcm", Plain(false, nullptr, false, false, mono));
  ok &= Save(out, "two_frames_8bit.dcm", Plain(true, kExplicitLE, false, true, two, 2));
  ok &= Save(out, "rgb_8bit.dcm", Plain(true, kExplicitLE, false, true, rgb));

  // Palette colour with its descriptors and tables.
  {
    Dicom_Writer w;
    w.Preamble();
    w.Meta(kExplicitLE);
    Identity(w, "US");
    Image_Shape palette = bytes8;
    palette.photometric = "PALETTE COLOR";
    Pixel_Module(w, palette);
    for (uint16_t e : {0x1101, 0x1102, 0x1103}) {
      w.Header(0x0028, e, "US", 6);
      w.U16(4);
      w.U16(0);
      w.U16(16);
    }
    for (uint16_t e : {0x1201, 0x1202, 0x1203}) w.Bytes(0x0028, e, "OW", Ramp(8));
    w.Bytes(0x7FE0, 0x0010, "OB", Ramp(16));
    ok &= Save(out, "palette.dcm", w.bytes);
  }

  // Sequences of defined and undefined lengths before the pixels.
  {
    Dicom_Writer w;
    w.Preamble();
    w.Meta(kExplicitLE);
    Identity(w, "MR");
    w.Undefined(0x5200, 0x9230, "SQ");
    for (int f = 0; f < 2; ++f) {
      w.Item(0xFFFFFFFFu);
      w.Undefined(0x0028, 0x9110, "SQ");
      w.Item(0xFFFFFFFFu);
      w.Text(0x0028, 0x0030, "DS", f ? "2\\2" : "1\\1");
      w.Item_End();
      w.Sequence_End();
      w.Item_End();
    }
    w.Sequence_End();
    Dicom_Writer item;
    item.Text(0x0008, 0x1150, "UI", "1.2.3", '\0');
    w.Header(0x0008, 0x1140, "SQ", (uint32_t)item.bytes.size() + 8);
    w.Item((uint32_t)item.bytes.size());
    w.bytes.insert(w.bytes.end(), item.bytes.begin(), item.bytes.end());
    Pixel_Module(w, two);
    w.Bytes(0x7FE0, 0x0010, "OB", Ramp(32));
    ok &= Save(out, "sequences_two_frames.dcm", w.bytes);
  }

  ok &= Save(out, "rle.dcm", Encapsulated("1.2.840.10008.1.2.5", bytes8, {Rle_Frame()}, false));
  ok &= Save(out, "rle_two_frames.dcm", Encapsulated("1.2.840.10008.1.2.5", two, {Rle_Frame(), Rle_Frame()}, true));
  ok &= Save(out, "jpeg_baseline.dcm", Encapsulated("1.2.840.10008.1.2.4.50", bytes8, {Jpeg_Frame(0xC0)}, false));
  ok &= Save(out, "jpeg_lossless.dcm", Encapsulated("1.2.840.10008.1.2.4.70", bytes8, {Jpeg_Frame(0xC3)}, true));
  ok &= Save(out, "jpeg_2000.dcm",
             Encapsulated("1.2.840.10008.1.2.4.90", bytes8, {{0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x2F, 0x00, 0x00}}, false));
  ok &= Save(out, "deflate.dcm", Deflated(bytes8));

  // RLE frames: 4 x 4 pixels of one byte, and 4 x 2 pixels of two bytes
  // (two segments, runs repeated and literal).
  {
    std::vector<uint8_t> one = {3, 3, 0, 0};
    const std::vector<uint8_t> frame = Rle_Frame();
    one.insert(one.end(), frame.begin(), frame.end());
    ok &= Save(rle, "one_segment.bin", one);
    std::vector<uint8_t> two = {3, 1, 1, 0};
    std::vector<uint8_t> header(64, 0);
    header[0] = 2;
    header[4] = 64;
    header[8] = 64 + 4;
    two.insert(two.end(), header.begin(), header.end());
    two.insert(two.end(), {0xF9, 0x12, 0x00, 0x00});  // 8 x 0x12, then padding
    two.insert(two.end(), {0x07, 1, 2, 3, 4, 5, 6, 7, 8});
    ok &= Save(rle, "two_segments.bin", two);
  }

  // Deflate: a text and a ramp, in stored, fixed and dynamic blocks.
  {
    std::vector<uint8_t> text;
    for (int i = 0; i < 40; ++i) {
      const std::string line = "line " + std::to_string(i % 7) + " of the seed text\n";
      text.insert(text.end(), line.begin(), line.end());
    }
    const std::vector<uint8_t> ramp = Ramp(3000);
    struct Kind {
      const char* name;
      int level, strategy;
    };
    for (const Kind& k : {Kind{"stored", 0, Z_DEFAULT_STRATEGY}, Kind{"fixed", 6, Z_FIXED},
                          Kind{"dynamic", 9, Z_DEFAULT_STRATEGY}}) {
      for (int raw = 0; raw < 2; ++raw) {
        const std::vector<uint8_t>& source = raw ? ramp : text;
        std::vector<uint8_t> seed = {(uint8_t)raw};
        const std::vector<uint8_t> packed = Deflate(source, raw ? -15 : 31, k.level, k.strategy, !raw);
        seed.insert(seed.end(), packed.begin(), packed.end());
        ok &= !packed.empty() && Save(inflate, (std::string(k.name) + (raw ? "_raw.bin" : "_gzip.bin")).c_str(), seed);
      }
    }
  }
  ok &= Vendor_Seeds(vendor);

  // The private creators: file names from the creator, letters and digits kept.
  for (const fixtures::Private_Set& set : fixtures::Private_Creator_Sets()) {
    std::string name = "private_";
    for (const char* c = set.creator; *c; ++c) name += isalnum((unsigned char)*c) ? *c : '_';
    ok &= Save(out, (name + ".dcm").c_str(), set.bytes);
  }
  for (const fixtures::Hostile_Input& input : fixtures::Hostile_Inputs()) ok &= Save(hostile, input.file_name, input.bytes);
  // Files of many records, frames or counts, small enough to be the
  // whole-file target's inputs whole: the kinds the file's budget holds.
  ok &= Save(hostile, "seed_per_frame_items.dcm", fixtures::Hostile_Per_Frame_Items(60, 2048, 4096));
  ok &= Save(hostile, "seed_ecat7_entries_one_matrix.v", fixtures::Hostile_ECAT7_Shared_Matrix(1500, 64));
  ok &= Save(hostile, "E0012S0003", fixtures::Hostile_Camtronics_Tiny_Frames(60, 128));
  ok &= Save(hostile, "seed_interfile_groups.h33", fixtures::Hostile_Interfile_Counts(200, 40, 1, false));
  ok &= Save(hostile, "seed_frames_2000.dcm", fixtures::Hostile_Frames(2000, 2000));
  return ok ? 0 : 1;
}
