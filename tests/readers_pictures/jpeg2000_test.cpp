// JPEG-2000 pictures that OpenJPEG decodes, read through the whole pipeline
// and compared with the samples they were made of (the streams are
// reversible) and with OpenJPEG's own tool where it is installed: profile
// streams, a smallest COC segment, and the streams patched from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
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

}  // namespace
