// Code streams of real DICOM files: a 12-bit extended stream against a peer's
// decode, lossless streams against the uncompressed twins of their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support.h"

using namespace jpegtest;

namespace {

// Reads a file from the dicom folder under CorpusDir(); a false return lets each test skip instead
// of fail when the corpus is absent.
bool Load(const std::string& name, std::vector<uint8_t>* bytes) {
  return ReadFile(CorpusDir() + "dicom/" + name, bytes);
}

TEST(JpegCorpus, ExtendedTwelveBitMatchesPeerDecode) {
  std::vector<uint8_t> file, reference, stream;
  if (!Load("JPGExtended.dcm", &file) || !Load("decoded/JPGExtended.raw", &reference))
    GTEST_SKIP() << "corpus not found in " << CorpusDir();
  ASSERT_TRUE(EncapsulatedStream(file, &stream));
  Messages messages;
  const Decoded d = Decode(stream);
  ASSERT_TRUE(d.ok) << Messages::All();
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 1024);
  EXPECT_EQ(d.components, 1);
  EXPECT_EQ(d.bytes, 2);
  // 256 x 1024 gives 262144 samples, so the raw reference must hold 524288 bytes at two bytes per
  // sample.
  const size_t count = static_cast<size_t>(d.width) * d.height;
  ASSERT_EQ(reference.size(), count * 2);
  // The reference stores each sample low byte first, so bytes 0x34, 0x12 give 0x1234.
  const Difference diff = Compare(
      count, [&](size_t i) { return d.Sample(i); },
      [&](size_t i) { return reference[2 * i] | reference[2 * i + 1] << 8; });
  std::printf("JPGExtended.dcm against the peer decode: largest difference %d, mean absolute difference %.4f\n",
              diff.worst, diff.mean);
  // A 12-bit decode may differ from the peer's decode by at most 2 in any sample.
  EXPECT_LE(diff.worst, 2);
}

TEST(JpegCorpus, LosslessStreamsDecodeExactly) {
  const std::pair<const char*, const char*> files[] = {{"CT_small_jpll_sv1.dcm", "CT_small.dcm"},
                                                       {"MR_small_jpll_p14.dcm", "MR_small.dcm"}};
  for (const auto& [compressed, plain] : files) {
    std::vector<uint8_t> file, twin, stream, expected;
    // GTEST_SKIP returns from the whole test, so a missing pair also skips every pair after it.
    if (!Load(compressed, &file) || !Load(plain, &twin)) GTEST_SKIP() << "corpus not found in " << CorpusDir();
    ASSERT_TRUE(EncapsulatedStream(file, &stream));
    ASSERT_TRUE(NativePixels(twin, &expected));
    const Decoded d = Decode(stream);
    SCOPED_TRACE(compressed);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.bytes, 2);
    ASSERT_EQ(d.pixels.size(), expected.size());
    size_t mismatches = 0;
    // Decoded 16-bit samples come high byte first while the twin's native pixels are compared in
    // swapped byte order; a pair counts once however many of its two bytes differ.
    for (size_t i = 0; i + 1 < expected.size(); i += 2)
      mismatches += d.pixels[i] != expected[i + 1] || d.pixels[i + 1] != expected[i];
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(JpegCorpus, ColourBaselineMatchesPeerDecode) {
  // A std::string copy, so name + ".dcm" concatenates rather than doing pointer arithmetic.
  for (const std::string name : {"SC_rgb_jpeg_dcmtk", "SC_baseline_from_ybr"}) {
    std::vector<uint8_t> file, reference, stream;
    if (!Load(name + ".dcm", &file) || !Load("decoded/" + name + ".raw", &reference))
      GTEST_SKIP() << "corpus not found in " << CorpusDir();
    ASSERT_TRUE(EncapsulatedStream(file, &stream));
    const Decoded d = Decode(stream);
    SCOPED_TRACE(name);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.components, 3);
    // Both sides are compared byte for byte over interleaved samples, so the sizes must match
    // exactly.
    ASSERT_EQ(d.pixels.size(), reference.size());
    const Difference diff = Compare(
        reference.size(), [&](size_t i) { return d.pixels[i]; }, [&](size_t i) { return reference[i]; });
    std::printf("%s against the peer decode: largest difference %d, mean %.4f\n", name.c_str(), diff.worst, diff.mean);
    // Truncating colour conversion and stretched chroma against a rounding,
    // interpolating peer.
    EXPECT_LT(diff.mean, 1.5);
  }
}

}  // namespace
