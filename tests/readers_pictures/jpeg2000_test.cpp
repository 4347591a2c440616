// JPEG-2000 pictures that OpenJPEG decodes, read through the whole pipeline
// and compared with the samples they were made of (the streams are
// reversible) and with OpenJPEG's own tool where it is installed: profile
// streams, a smallest COC segment, SOP and EPH styles, subsampled and
// two-component pictures, JP2 palettes and 64-bit boxes, the sign the stream
// states, and streams whose bytes read as ACR-NEMA elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/hostile_fixtures.h"
#include "fixtures/peer_tools.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

// A picture's samples, pixels interleaved, rows top first.
struct J2_Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<int32_t> samples;
};

// The record the pipeline makes of a file, its samples read as the record
// describes them (1 or 2 bytes, signed or not, channels interleaved); the
// probe's line in `line`. No channels when the file did not load.
J2_Picture J2_Load(const std::string& path, std::string* line = nullptr) {
  J2_Picture p;
  std::vector<std::string> lines;
  Probe_Visit visit = [](void* context, const Image_Header* ima, int) {
    auto* q = static_cast<J2_Picture*>(context);
    q->width = ima->x;
    q->height = ima->y;
    q->channels = ima->g2.pix_plane ? ima->g2.pix_plane : 1;
    const int bytes = ima->g2.pix_store / 8;
    const size_t n = (size_t)ima->x * ima->y * q->channels;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* s = ima->data + i * bytes;
      int32_t v = bytes == 2 ? (s[0] | s[1] << 8) : s[0];
      if (ima->g2.pix_sign) v = bytes == 2 ? (int16_t)v : (int8_t)v;
      q->samples.push_back(v);
    }
  };
  if (!Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &p) || lines.size() != 1) return J2_Picture{};
  if (line) *line = lines[0];
  return p;
}

// OpenJPEG's tool's picture of a file (a PGM or PPM of 8 or 16 bits), or none
// when the tool is not installed or does not decode it.
J2_Picture J2_Peer(const Temp_Dir& dir, const std::string& path, int channels, const std::vector<std::string>& options = {}) {
  J2_Picture p;
  const std::string out = dir / (channels == 1 ? "peer.pgm" : "peer.ppm");
  std::vector<std::string> argv = {"opj_decompress", "-i", path, "-o", out};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!Peer_Found("opj_decompress") || !Run_Peer(argv)) return p;
  const std::string pnm = Temp_Dir::Read(out);
  // Magic, an optional comment line, size, maximum, one white space.
  size_t at = 0;
  auto token = [&]() {
    while (at < pnm.size() && (isspace((unsigned char)pnm[at]) || pnm[at] == '#')) {
      if (pnm[at] == '#') at = pnm.find('\n', at);
      ++at;
    }
    const size_t start = at;
    while (at < pnm.size() && !isspace((unsigned char)pnm[at])) ++at;
    return pnm.substr(start, at - start);
  };
  const std::string magic = token();
  p.width = atoi(token().c_str());
  p.height = atoi(token().c_str());
  const int maximum = atoi(token().c_str());
  ++at;
  p.channels = magic == "P6" ? 3 : 1;
  const size_t n = (size_t)p.width * p.height * p.channels;
  const size_t bytes = maximum > 255 ? 2 : 1;
  if (pnm.size() < at + n * bytes) return J2_Picture{};
  for (size_t i = 0; i < n; ++i) {
    const auto* s = reinterpret_cast<const uint8_t*>(pnm.data() + at + i * bytes);
    p.samples.push_back(bytes == 2 ? (s[0] << 8 | s[1]) : s[0]);
  }
  return p;
}

void Expect_Same(const J2_Picture& a, const J2_Picture& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.channels, b.channels);
  size_t wrong = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) wrong += a.samples[i] != b.samples[i];
  EXPECT_EQ(wrong, 0u) << "of " << a.samples.size();
}

// A reversible picture of `components` channels whose values have no pattern
// (so that the file passes the 512 bytes below which nothing is recognised).
Jpeg2000Spec J2_Spec(int width, int height, int components, int bits, bool jp2 = false) {
  Jpeg2000Spec s;
  s.width = width;
  s.height = height;
  s.components = components;
  s.bits = bits;
  s.jp2 = jp2;
  for (int i = 0; i < width * height * components; ++i)
    s.samples.push_back((int32_t)((uint32_t)i * 2654435761u >> 9) % (1 << bits));
  return s;
}

J2_Picture J2_Of(const Jpeg2000Spec& s) { return J2_Picture{s.width, s.height, s.components, s.samples}; }

std::string J2_Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Offset of the main header's first segment with `marker` in a code stream.
size_t J2_Find(const Bytes& stream, int marker) {
  size_t at = 2;
  while (at + 4 <= stream.size() && (stream[at] << 8 | stream[at + 1]) != marker)
    at += 2 + (size_t)(stream[at + 2] << 8 | stream[at + 3]);
  return at;
}

class Jpeg2000_Pictures : public Message_Capture {
 protected:
  Temp_Dir dir_;
  // The messages so far, one a line.
  static std::string Messages() {
    std::string all;
    for (const Captured_Message& m : Log()) all += Plain_Text(m.text) + "\n";
    return all;
  }
};

// Streams that keep a profile's restrictions (Rsiz 1, 2) and a stream whose
// main header holds the smallest COC segment (Lcoc 9, repeating the COD's
// style for component 0) load with their own samples and the peer's.
TEST_F(Jpeg2000_Pictures, ProfileStreamsAndTheSmallestCoc) {
  const Jpeg2000Spec spec = J2_Spec(40, 24, 1, 8);
  const Bytes plain = WriteJpeg2000(spec);
  ASSERT_EQ(plain[6] << 8 | plain[7], 0);  // Rsiz
  struct Case {
    const char* name;
    Bytes stream;
  };
  std::vector<Case> cases;
  for (int rsiz : {1, 2}) {
    Bytes s = plain;
    s[7] = (uint8_t)rsiz;
    cases.push_back({rsiz == 1 ? "profile0.j2k" : "profile1.j2k", s});
  }
  Bytes coc = plain;
  const size_t cod = J2_Find(coc, 0xFF52);
  ASSERT_LT(cod, coc.size());
  const size_t cod_end = cod + 2 + (size_t)(coc[cod + 2] << 8 | coc[cod + 3]);
  Bytes segment = {0xFF, 0x53, 0x00, 0x09, 0x00, (uint8_t)(coc[cod + 4] & 1)};
  segment.insert(segment.end(), coc.begin() + (long)cod + 9, coc.begin() + (long)cod + 14);
  coc.insert(coc.begin() + (long)cod_end, segment.begin(), segment.end());
  cases.push_back({"coc9.j2k", coc});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Add(c.name, J2_Str(c.stream));
    Log().clear();
    const J2_Picture mine = J2_Load(path);
    ASSERT_EQ(mine.channels, 1) << Messages();
    Expect_Same(mine, J2_Of(spec));
    const J2_Picture peer = J2_Peer(dir_, path, 1);
    if (peer.channels) Expect_Same(mine, peer);
  }
}

// Fails the test on a message of a recogniser that read past a short file's
// end.
void Expect_No_Read_Past_The_End(const std::string& messages) {
  EXPECT_EQ(messages.find("End of File while reading"), std::string::npos) << messages;
}

// Pictures that load as the records of their samples: coding styles with SOP
// segments and EPH markers, components all subsampled alike (the record takes
// their grid), grey and alpha (the grey is kept), tiles of 4 x 4, a single
// pixel behind a long comment. None of them reads past its end on the way.
TEST_F(Jpeg2000_Pictures, StreamsOfEveryCodingLoadAsTheirSamples) {
  struct Case {
    const char* name;
    Jpeg2000Spec spec;
    J2_Picture expected;
  };
  std::vector<Case> cases;
  Jpeg2000Spec sop = J2_Spec(40, 24, 1, 8);
  sop.style = 2 | 4;
  cases.push_back({"sop_eph.j2k", sop, J2_Of(sop)});
  Jpeg2000Spec sop_colour = J2_Spec(40, 24, 3, 8, true);
  sop_colour.style = 2 | 4;
  cases.push_back({"sop_eph.jp2", sop_colour, J2_Of(sop_colour)});
  // Three components of 53 x 37 on an image area of 105 x 73.
  Jpeg2000Spec halves = J2_Spec(53, 37, 3, 8);
  halves.width = 105;
  halves.height = 73;
  halves.dx = halves.dy = {2, 2, 2};
  halves.planes.assign(3, {});
  for (size_t i = 0; i < halves.samples.size(); ++i) halves.planes[i % 3].push_back(halves.samples[i]);
  cases.push_back({"halves.j2k", halves, J2_Picture{53, 37, 3, halves.samples}});
  Jpeg2000Spec alpha = J2_Spec(64, 48, 2, 8, true);
  J2_Picture grey{64, 48, 1, {}};
  for (size_t i = 0; i < alpha.samples.size(); i += 2) grey.samples.push_back(alpha.samples[i]);
  cases.push_back({"grey_alpha.jp2", alpha, grey});
  Jpeg2000Spec tiles = J2_Spec(8, 8, 1, 16);
  tiles.tile_width = tiles.tile_height = 4;
  tiles.comment = std::string(600, 'c');
  cases.push_back({"tiles.j2k", tiles, J2_Of(tiles)});
  Jpeg2000Spec one = J2_Spec(1, 1, 1, 8, true);
  one.comment = std::string(600, 'c');
  cases.push_back({"one.jp2", one, J2_Of(one)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Add(c.name, J2_Str(WriteJpeg2000(c.spec)));
    Log().clear();
    const J2_Picture mine = J2_Load(path);
    ASSERT_EQ(mine.channels, c.expected.channels) << Messages();
    Expect_Same(mine, c.expected);
    Expect_No_Read_Past_The_End(Messages());
    const J2_Picture peer = J2_Peer(dir_, path, c.expected.channels);
    if (peer.channels) Expect_Same(mine, peer);
  }
}

// Colour whose second and third components are subsampled (4:2:0) is YCbCr:
// brought to the first component's grid and turned into RGB as OpenJPEG's
// tool does it.
TEST_F(Jpeg2000_Pictures, ColourSubsampledComponentsAreBroughtToTheFullGrid) {
  Jpeg2000Spec spec = J2_Spec(53, 37, 1, 8);
  spec.components = 3;
  spec.dx = spec.dy = {1, 2, 2};
  spec.planes = {spec.samples, {}, {}};
  for (int c = 1; c < 3; ++c)
    for (int i = 0; i < 27 * 19; ++i) spec.planes[c].push_back((i * (c == 1 ? 37 : 91) + 11) % 256);
  const std::string path = dir_.Add("ycc420.j2k", J2_Str(WriteJpeg2000(spec)));
  std::string line;
  const J2_Picture mine = J2_Load(path, &line);
  ASSERT_EQ(mine.channels, 3) << Messages();
  EXPECT_EQ(mine.width, 53);
  EXPECT_EQ(mine.height, 37);
  const J2_Picture peer = J2_Peer(dir_, path, 3, {"-upsample"});
  if (!peer.channels) GTEST_SKIP() << "OpenJPEG's opj_decompress not installed";
  Expect_Same(mine, peer);
}

// A JP2 box: its length, its type, its contents; `length` 1 writes the
// 64-bit XLBox after the type, 0 a box that runs to the end of the file.
Bytes J2_Box(const char* type, const Bytes& contents, int length = -1) {
  Bytes b;
  const uint64_t n = contents.size() + (length == 1 ? 16 : 8);
  const uint32_t lbox = length < 0 ? (uint32_t)n : (uint32_t)length;
  for (int k = 3; k >= 0; --k) b.push_back((uint8_t)(lbox >> (8 * k)));
  b.insert(b.end(), type, type + 4);
  if (length == 1)
    for (int k = 7; k >= 0; --k) b.push_back((uint8_t)(n >> (8 * k)));
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

// Where a JP2 file keeps its palette (pclr) and component mapping (cmap):
// in the header box, or boxes of the file's own level around it.
enum class J2_Place { kHeader, kMapBehindHeader, kBothBehindHeader, kMapBeforeHeader, kBothBehindStream };

// A JP2 file of a grey 8-bit code stream mapped through a palette of 256 RGB
// entries (i, 3i, 255 - i), its boxes where `place` puts them; the
// code-stream box written with the given LBox form.
Bytes J2_Palette_File(const Bytes& stream, int width, int height, int jp2c_length,
                      J2_Place place = J2_Place::kHeader) {
  auto be = [](Bytes& b, uint32_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) b.push_back((uint8_t)(v >> (8 * k)));
  };
  Bytes ihdr, pclr, cmap;
  be(ihdr, (uint32_t)height, 4);
  be(ihdr, (uint32_t)width, 4);
  ihdr.insert(ihdr.end(), {0, 1, 7, 7, 0, 0});
  pclr = {1, 0, 3, 7, 7, 7};
  for (int i = 0; i < 256; ++i) pclr.insert(pclr.end(), {(uint8_t)i, (uint8_t)(i * 3), (uint8_t)(255 - i)});
  for (uint8_t k = 0; k < 3; ++k) cmap.insert(cmap.end(), {0, 0, 1, k});
  const Bytes pclr_box = J2_Box("pclr", pclr), cmap_box = J2_Box("cmap", cmap), none;
  const bool pclr_in = place == J2_Place::kHeader || place == J2_Place::kMapBehindHeader ||
                       place == J2_Place::kMapBeforeHeader;
  const bool cmap_in = place == J2_Place::kHeader;
  Bytes header = J2_Box("ihdr", ihdr);
  for (const Bytes& b : {J2_Box("colr", {1, 0, 0, 0, 0, 0, 16}), pclr_in ? pclr_box : none, cmap_in ? cmap_box : none})
    header.insert(header.end(), b.begin(), b.end());
  Bytes file = J2_Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  const bool before = place == J2_Place::kMapBeforeHeader;
  const bool behind = place == J2_Place::kMapBehindHeader || place == J2_Place::kBothBehindHeader;
  const bool last = place == J2_Place::kBothBehindStream;
  for (const Bytes& b : {J2_Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), before ? cmap_box : none,
                         J2_Box("jp2h", header), behind && !pclr_in ? pclr_box : none, behind ? cmap_box : none,
                         J2_Box("jp2c", stream, jp2c_length), last ? pclr_box : none, last ? cmap_box : none})
    file.insert(file.end(), b.begin(), b.end());
  return file;
}

// A palette over one component is shown in its colours, whichever form the
// code-stream box's length takes (a 32-bit LBox, the 64-bit XLBox, or to the
// end of the file).
TEST_F(Jpeg2000_Pictures, PaletteColoursAndLongBoxes) {
  const Jpeg2000Spec spec = J2_Spec(53, 37, 1, 8);
  const Bytes stream = WriteJpeg2000(spec);
  J2_Picture expected{53, 37, 3, {}};
  for (int32_t v : spec.samples) expected.samples.insert(expected.samples.end(), {v, (v * 3) % 256, 255 - v});
  for (int length : {-1, 1, 0}) {
    SCOPED_TRACE(length);
    const std::string path = dir_.Add("palette.jp2", J2_Str(J2_Palette_File(stream, 53, 37, length)));
    Log().clear();
    const J2_Picture mine = J2_Load(path);
    ASSERT_EQ(mine.channels, 3) << Messages();
    Expect_Same(mine, expected);
    const J2_Picture peer = J2_Peer(dir_, path, 3);
    if (peer.channels) Expect_Same(mine, peer);
  }
}

// A palette and mapping behind the header box (before the code stream) are
// the file's, as the decoder takes them with a warning: the picture is shown
// in the palette's colours. Before the header box the decoder ignores the
// mapping, and behind the code stream it applies neither: the picture is
// then the grey of the stream. Each as OpenJPEG's tool shows it.
TEST_F(Jpeg2000_Pictures, PaletteBoxesOutsideTheHeaderBox) {
  const Jpeg2000Spec spec = J2_Spec(53, 37, 1, 8);
  const Bytes stream = WriteJpeg2000(spec);
  J2_Picture colours{53, 37, 3, {}};
  for (int32_t v : spec.samples) colours.samples.insert(colours.samples.end(), {v, (v * 3) % 256, 255 - v});
  struct Case {
    const char* name;
    J2_Place place;
    J2_Picture expected;
  } cases[] = {
      {"map_behind_header.jp2", J2_Place::kMapBehindHeader, colours},
      {"both_behind_header.jp2", J2_Place::kBothBehindHeader, colours},
      {"map_before_header.jp2", J2_Place::kMapBeforeHeader, J2_Of(spec)},
      {"both_behind_stream.jp2", J2_Place::kBothBehindStream, J2_Of(spec)},
  };
  const bool peer = Peer_Found("opj_decompress");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Add(c.name, J2_Str(J2_Palette_File(stream, 53, 37, -1, c.place)));
    Log().clear();
    const J2_Picture mine = J2_Load(path);
    ASSERT_EQ(mine.channels, c.expected.channels) << Messages();
    Expect_Same(mine, c.expected);
    if (peer) Expect_Same(mine, J2_Peer(dir_, path, c.expected.channels));
  }
  if (!peer) GTEST_SKIP() << "OpenJPEG's opj_decompress not installed: compared with the palette only";
}

// The sign is the stream's: unsigned 16-bit samples over the whole range stay
// unsigned (63490 is not -2046); signed colour samples are clipped to the RGB
// record's range, as OpenJPEG's tool writes them.
TEST_F(Jpeg2000_Pictures, SignAsTheStreamStatesIt) {
  Jpeg2000Spec wide = J2_Spec(48, 40, 1, 16);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) wide.samples[(size_t)y * 48 + x] = (x * 90 + y * 7 - 2046 + 65536) % 65536;
  Jpeg2000Spec colour = J2_Spec(32, 32, 3, 8);
  colour.is_signed = true;
  J2_Picture clipped{32, 32, 3, {}};
  for (int32_t& v : colour.samples) {
    v -= 128;
    clipped.samples.push_back(std::max(v, 0));
  }
  struct Case {
    const char* name;
    Jpeg2000Spec spec;
    J2_Picture expected;
    const char* type;
  } cases[] = {{"wide.j2k", wide, J2_Of(wide), "pix_type=4 "}, {"signed_rgb.j2k", colour, clipped, "pix_type=130 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Add(c.name, J2_Str(WriteJpeg2000(c.spec)));
    std::string line;
    const J2_Picture mine = J2_Load(path, &line);
    ASSERT_EQ(mine.channels, c.expected.channels) << Messages();
    EXPECT_NE(line.find(c.type), std::string::npos) << line;
    Expect_Same(mine, c.expected);
    const J2_Picture peer = J2_Peer(dir_, path, c.expected.channels);
    if (peer.channels) Expect_Same(mine, peer);
  }
}

// Colour components of different bits (8, 8 and 12, the last by its SIZ
// field only, so that its samples are the 8-bit ones shifted by the other
// level offset) make a record of the widest, the narrower ones scaled to it:
// the low byte of the 12-bit samples wrapped in an 8-bit record.
TEST_F(Jpeg2000_Pictures, ColourOfMixedBitsTakesTheWidest) {
  const Jpeg2000Spec spec = J2_Spec(48, 40, 3, 8);
  Bytes stream = WriteJpeg2000(spec);
  const size_t siz = J2_Find(stream, 0xFF51);
  ASSERT_EQ(stream[siz + 2 + 38 + 6], 7);  // the third component's Ssiz
  stream[siz + 2 + 38 + 6] = 11;
  J2_Picture expected{48, 40, 3, {}};
  for (size_t i = 0; i < spec.samples.size(); ++i)
    expected.samples.push_back(i % 3 == 2 ? spec.samples[i] + 2048 - 128 : spec.samples[i] << 4);
  std::string line;
  const J2_Picture mine = J2_Load(dir_.Add("mixed.j2k", J2_Str(stream)), &line);
  ASSERT_EQ(mine.channels, 3) << Messages();
  EXPECT_NE(line.find("pix_type=132 "), std::string::npos) << line;
  Expect_Same(mine, expected);
}

// A code stream whose SIZ reads as ACR-NEMA elements (a width of 1792 to
// 2047 puts group 0007 at offset 9, which the probe of those files takes
// for a Fuji header) is a JPEG-2000 picture all the same: 1920 x 1080 of
// one empty packet, every sample the level shift's 128.
TEST_F(Jpeg2000_Pictures, CodeStreamIsNeverTakenForAcrNema) {
  Bytes stream = Hostile_JPEG2000_Stream(1920, 1080);
  // A comment behind SIZ takes the file past the 512 bytes below which
  // nothing is recognised.
  const size_t siz_end = 4 + (size_t)(stream[4] << 8 | stream[5]);
  Bytes com = {0xFF, 0x64, 0x02, 0x02, 0, 1};
  com.resize(0x202 + 2, 'c');
  stream.insert(stream.begin() + (long)siz_end, com.begin(), com.end());
  const std::string path = dir_.Add("hd.j2k", J2_Str(stream));
  std::string line;
  const J2_Picture mine = J2_Load(path, &line);
  ASSERT_EQ(mine.channels, 1) << Messages();
  EXPECT_NE(line.find("format=125 x=1920 y=1080 "), std::string::npos) << line;
  EXPECT_EQ(std::count(mine.samples.begin(), mine.samples.end(), 128), 1920 * 1080);
  const J2_Picture peer = J2_Peer(dir_, path, 1);
  if (peer.channels) Expect_Same(mine, peer);
}

// A stream that the library does not decode is refused with its reason.
TEST_F(Jpeg2000_Pictures, StreamTheLibraryRefusesSaysWhy) {
  Bytes stream = WriteJpeg2000(J2_Spec(64, 64, 1, 8));
  stream.resize(stream.size() * 2 / 3);
  ASSERT_GT(stream.size(), 512u);
  const std::string path = dir_.Add("cut.j2k", J2_Str(stream));
  Log().clear();
  EXPECT_EQ(J2_Load(path).channels, 0);
  EXPECT_EQ(Count("WARNING: OpenJPEG: "), 1) << Messages();
  EXPECT_EQ(Count("ERROR: Unable to read JPEG image"), 1) << Messages();
}

}  // namespace
