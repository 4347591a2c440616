// Samples whose file states their byte order and sign are loaded as stated,
// however wide their range: full-range 16-bit pictures with large flat areas
// (a test pattern, a saturated radiograph, checkerboards) in DICOM with a
// meta header (plain in either byte order, implicit or explicit, and RLE),
// NRRD, Analyze 7.5 and Interfile. The byte-order repair stays where the file
// leaves the order unsaid (a data set without a meta header), and a repaired
// record has the range of the pixels it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/analyze_fixtures.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/temp_dir.h"

namespace stated_samples_test {

using Bytes = std::vector<uint8_t>;

constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kBigEndian = "1.2.840.10008.1.2.2";
constexpr const char* kRle = "1.2.840.10008.1.2.5";

// A grey picture of 16-bit samples, rows top to bottom.
struct Picture {
  uint16_t columns = 0, rows = 0;
  bool is_signed = false;
  int bits_stored = 16;
  std::vector<int32_t> values;
};

// 3 x 3 squares of 8 pixels, the top-left one low: the same after a flip of
// the rows or the columns, as bottom-up formats store it.
Picture Checkerboard(bool is_signed) {
  Picture p{24, 24, is_signed, 16, {}};
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool high = (x / 8 + y / 8) % 2 == 1;
      p.values.push_back(is_signed ? (high ? 32767 : -32768) : (high ? 65535 : 0));
    }
  return p;
}

// A signed test pattern over the whole range: a ramp in the upper half, the
// two extremes side by side below.
Picture Test_Pattern() {
  Picture p{32, 32, true, 16, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      p.values.push_back(y < 16 ? std::min(32767, -32768 + x * 2114) : x < 16 ? -32768 : 32767);
  return p;
}

// An unsigned radiograph: collimator edges at 0, the unexposed field
// saturated at 65535, a round body of smooth values in the middle.
Picture Radiograph() {
  Picture p{32, 32, false, 16, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double r = std::hypot(x - 16, y - 16);
      int32_t v = 65535;
      if (x < 3 || y < 3 || x >= 29 || y >= 29) v = 0;
      else if (r < 10) v = 20000 + static_cast<int32_t>((10 - r) * 2000);
      p.values.push_back(v);
    }
  return p;
}

// 12 bits stored in 16, 256 to 3583 (0x100 to 0xDFF): stored with their
// bytes exchanged, the data fill the four empty bits.
Picture Twelve_Bit() {
  Picture p{32, 16, false, 12, {}};
  for (int i = 0; i < 32 * 16; ++i) p.values.push_back(256 + i * (3583 - 256) / (32 * 16 - 1));
  return p;
}

Bytes Samples(const Picture& p, bool big_endian) {
  Bytes b;
  for (int32_t v : p.values) {
    const auto w = static_cast<uint16_t>(v);
    if (big_endian) b.insert(b.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
    else b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
  }
  return b;
}

std::string Text_Of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A DICOM data set of the picture: with a meta header naming `syntax` (after
// a preamble, unless `bare`), or without either (`syntax` null: implicit VR
// little endian).
Dicom_Writer Dicom_Described(const Picture& p, const char* syntax, bool bare = false) {
  Dicom_Writer w;
  if (syntax) {
    if (!bare) w.Preamble();
    w.Meta(syntax);
  }
  const std::string s = syntax ? syntax : kImplicit;
  w.explicit_vr = s != kImplicit;
  w.big_endian = s == kBigEndian;
  w.Grey_Image(p.rows, p.columns, 16, static_cast<uint16_t>(p.bits_stored), p.is_signed);
  return w;
}

// Plain pixel data; `exchanged` stores each sample with its bytes in the
// other order than the data set's.
std::string Dicom(const Temp_Dir& dir, const Picture& p, const char* syntax, bool exchanged = false,
                  bool bare = false) {
  Dicom_Writer w = Dicom_Described(p, syntax, bare);
  w.Bytes(0x7FE0, 0x0010, "OW", Samples(p, w.big_endian != exchanged));
  return dir.Add("picture.dcm", Text_Of(w.bytes));
}

std::string Dicom_Rle(const Temp_Dir& dir, const Picture& p) {
  Dicom_Writer w = Dicom_Described(p, kRle);
  w.Undefined(0x7FE0, 0x0010, "OB");
  w.Item(0);  // an empty offset table
  const Bytes frame = Rle_Frame_Of(Samples(p, true), 2);
  w.Item(static_cast<uint32_t>(frame.size()));
  w.bytes.insert(w.bytes.end(), frame.begin(), frame.end());
  w.Sequence_End();
  return dir.Add("picture.dcm", Text_Of(w.bytes));
}

std::string Nrrd(const Temp_Dir& dir, const Picture& p, bool big_endian) {
  const std::string header = std::string("NRRD0004\ntype: ") + (p.is_signed ? "short" : "ushort") +
                             "\ndimension: 2\nsizes: " + std::to_string(p.columns) + " " + std::to_string(p.rows) +
                             "\nencoding: raw\nendian: " + (big_endian ? "big" : "little") + "\n\n";
  return dir.Add("picture.nrrd", header + Text_Of(Samples(p, big_endian)));
}

std::string Analyze(const Temp_Dir& dir, const Picture& p, bool big_endian) {
  Analyze_Fields f;
  f.dim[0] = 2;
  f.dim[1] = static_cast<int16_t>(p.columns);
  f.dim[2] = static_cast<int16_t>(p.rows);
  f.dim[3] = 1;
  f.datatype = 4;  // signed 16 bits
  f.bitpix = 16;
  dir.Add("picture.img", Text_Of(Samples(p, big_endian)));
  return dir.Add("picture.hdr", Analyze_Header(f, big_endian));
}

std::string Interfile(const Temp_Dir& dir, const Picture& p) {
  dir.Add("picture.i33", Text_Of(Samples(p, false)));
  return dir.Add("picture.hdr", "!INTERFILE :=\n!imaging modality := nucmed\n!version of keys := 3.3\n"
                                "!name of data file := picture.i33\nimagedata byte order := LITTLEENDIAN\n"
                                "!matrix size [1] := " + std::to_string(p.columns) + "\n!matrix size [2] := " +
                                std::to_string(p.rows) + "\n!number format := " +
                                (p.is_signed ? "signed integer" : "unsigned integer") +
                                "\n!number of bytes per pixel := 2\n!END OF INTERFILE :=\n");
}

// The first record as the pipeline leaves it.
struct Record {
  bool ok = false;
  int records = 0;
  uint8_t pix_type = 0;
  int32_t pix_min = 0, pix_max = 0;
  Bytes pixels;
};

void Keep(void* context, const Image_Header* ima, int index) {
  auto* r = static_cast<Record*>(context);
  ++r->records;
  if (index != 0 || !ima->data) return;
  r->pix_type = ima->g2.pix_type;
  r->pix_min = ima->g2.pix_min;
  r->pix_max = ima->g2.pix_max;
  const size_t n = static_cast<size_t>(ima->x) * ima->y * Image_Pixel_Bytes(ima->g2.pix_type);
  r->pixels.assign(ima->data, ima->data + n);
}

class Stated_Samples : public Message_Capture {};

TEST_F(Stated_Samples, AreLoadedAsStatedWhateverTheirRangeAndARepairKeepsThePixelsRange) {
  using Writer = std::function<std::string(const Temp_Dir&, const Picture&)>;
  auto dicom = [](const char* syntax, bool exchanged = false, bool bare = false) -> Writer {
    return [=](const Temp_Dir& d, const Picture& p) { return Dicom(d, p, syntax, exchanged, bare); };
  };
  auto nrrd = [](bool big_endian) -> Writer {
    return [=](const Temp_Dir& d, const Picture& p) { return Nrrd(d, p, big_endian); };
  };
  auto analyze = [](bool big_endian) -> Writer {
    return [=](const Temp_Dir& d, const Picture& p) { return Analyze(d, p, big_endian); };
  };
  struct Row {
    const char* name;
    Picture picture;
    Writer write;
  };
  const Row rows[] = {
      {"signed test pattern, explicit VR little endian", Test_Pattern(), dicom(kExplicit)},
      {"saturated radiograph, explicit VR little endian", Radiograph(), dicom(kExplicit)},
      {"saturated radiograph, RLE lossless", Radiograph(), Dicom_Rle},
      {"saturated radiograph, explicit VR big endian", Radiograph(), dicom(kBigEndian)},
      {"unsigned checkerboard, implicit VR with a meta header", Checkerboard(false), dicom(kImplicit)},
      {"unsigned checkerboard, a meta header without the preamble", Checkerboard(false),
       dicom(kImplicit, false, true)},
      {"signed checkerboard, explicit VR little endian", Checkerboard(true), dicom(kExplicit)},
      {"unsigned checkerboard, NRRD ushort", Checkerboard(false), nrrd(false)},
      {"signed checkerboard, NRRD short big endian", Checkerboard(true), nrrd(true)},
      {"signed checkerboard, Analyze datatype 4, little endian", Checkerboard(true), analyze(false)},
      {"signed checkerboard, Analyze datatype 4, big endian", Checkerboard(true), analyze(true)},
      {"signed checkerboard, Interfile signed integer", Checkerboard(true), Interfile},
      // The repair stays where the file does not say.
      {"12 bits stored exchanged, data set without a meta header", Twelve_Bit(), dicom(nullptr, true)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Temp_Dir dir;
    const std::string path = row.write(dir, row.picture);
    Record r;
    r.ok = Probe_File(path.c_str(), 0, nullptr, nullptr, false, Keep, &r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.records, 1);
    EXPECT_EQ(r.pix_type, row.picture.is_signed ? PIX_INT16 : PIX_UINT16);
    const auto [lo, hi] = std::minmax_element(row.picture.values.begin(), row.picture.values.end());
    EXPECT_EQ(r.pix_min, *lo);
    EXPECT_EQ(r.pix_max, *hi);
    EXPECT_EQ(r.pixels, Samples(row.picture, false));  // this machine's order
  }
}

}  // namespace stated_samples_test
