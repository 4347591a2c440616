// Times the vendor pixel decoders (IS&C, SIENET, lossless-RICE, PMSCT RLE1 and
// RGB1) on a 512 x 512 image coded by the test tree's encoders, each stream
// decoded again and again in memory; prints MB/s of decoded pixels per
// decoder. No other program decodes these codings, so there is no ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/isac.h"
#include "convert/codecs/pmsct.h"
#include "convert/codecs/rice.h"
#include "fixtures/vendor_codec_fixtures.h"
#include "util/message.h"

namespace {

// Drops every message the decoders raise and reports 1, so timed rounds print nothing.
int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// Side of the square test image; one round decodes 512 x 512 pixels.
constexpr int kSide = 512;

// A fresh malloc'd copy of the stream, made anew for each PMSCT round.
uint8_t* Copy(const std::string& s) {
  auto* p = static_cast<uint8_t*>(malloc(s.size()));
  memcpy(p, s.data(), s.size());
  return p;
}

// Runs `decode` `rounds` times; prints one line. `check` says whether the last
// result is the image.
template <class Decode>
void Time(const char* name, const std::string& stream, int64_t out_bytes, int rounds, Decode decode) {
  double seconds = 0;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    // decode() comes first, so every round runs even after a failed check.
    ok = decode() && ok;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mb = static_cast<double>(out_bytes) * rounds / 1e6;
  std::printf("%-12s %dx%d  stream %8zu bytes  %4d rounds  %8.1f MB/s%s\n", name, kSide, kSide, stream.size(), rounds,
              seconds > 0 ? mb / seconds : 0.0, ok ? "" : "  (WRONG PIXELS)");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  Error_Callback = &Quiet;
  Trace_Mode = 0;
  using namespace fixtures;
  const std::vector<uint16_t> img = Vendor_Test_Image(kSide, kSide, 4096, 1);
  // Pixel count. The 16-bit decoders produce n * 2 bytes, the RGB decoder n * 3.
  const int64_t n = static_cast<int64_t>(kSide) * kSide;

  // The ISAC codec works on signed 16-bit samples, so each pixel is converted.
  const std::vector<int16_t> signed_img(img.begin(), img.end());
  const std::string isac = Isac_Encode(signed_img);
  std::vector<int16_t> isac_out(static_cast<size_t>(n));
  // ISAC_Decode writes into a buffer made once outside the timing; the whole vector is compared
  // after each round.
  Time("ISAC", isac, n * 2, rounds, [&] {
    ISAC_Decode(nullptr, reinterpret_cast<const uint8_t*>(isac.data()), isac_out.data(),
                static_cast<int64_t>(isac.size()), kSide, kSide);
    return isac_out == signed_img;
  });

  const std::string sienet = Sienet_Encode(img);
  std::vector<uint16_t> sienet_out(static_cast<size_t>(n));
  Time("SIENET", sienet, n * 2, rounds, [&] {
    SIENET_Decode(reinterpret_cast<const uint8_t*>(sienet.data()), static_cast<int64_t>(sienet.size()),
                  sienet_out.data(), n);
    return sienet_out == img;
  });

  const std::string rice = Rice_Encode(img, kSide, kSide);
  // RICE returns a malloc'd buffer, freed each round; a null result counts as wrong pixels.
  Time("RICE", rice, n * 2, rounds, [&] {
    uint16_t* out = RICE_Decode_Level(reinterpret_cast<const uint8_t*>(rice.data()),
                                      static_cast<int64_t>(rice.size()), kSide, kSide);
    const bool ok = out && memcmp(out, img.data(), static_cast<size_t>(n) * 2) == 0;
    free(out);
    return ok;
  });

  const std::string rle1 = Pmsct_Rle1_Encode(img);
  Time("PMSCT_RLE1", rle1, n * 2, rounds, [&] {
    uint16_t* out = PMSCT_RLE1_Decode(Copy(rle1), static_cast<int64_t>(rle1.size()), kSide, kSide);
    const bool ok = out && memcmp(out, img.data(), static_cast<size_t>(n) * 2) == 0;
    free(out);
    return ok;
  });

  std::vector<uint8_t> rgb(static_cast<size_t>(n) * 3);
  // Byte i comes from pixel i / 3, shifted by 0, 2 or 4 bits for the three channels. Pixel 0x0ABC
  // gives the bytes 0xBC, 0xAF and 0xAB.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(img[i / 3] >> (i % 3 * 2));
  const std::string rgb1 = Pmsct_Rgb1_Encode(rgb);
  Time("PMSCT_RGB1", rgb1, n * 3, rounds, [&] {
    uint8_t* out = PMSCT_RGB1_Decode(Copy(rgb1), static_cast<int64_t>(rgb1.size()), kSide, kSide);
    const bool ok = out && memcmp(out, rgb.data(), rgb.size()) == 0;
    free(out);
    return ok;
  });
  // Always exits 0; wrong pixels show only as "(WRONG PIXELS)" on the decoder's line.
  return 0;
}
