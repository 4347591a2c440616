// The codec keeps its state per thread: streams decoded on several threads
// at once give the pixels and messages each gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fixtures/picture_fixtures.h"
#include "support.h"

namespace {

struct Side_By_Side_Result {
  bool ok = false;
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  std::vector<std::string> errors;
};

thread_local std::vector<std::string>* thread_errors = nullptr;

int Keep_Error(const char* format, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  if (thread_errors) thread_errors->push_back(text);
  return 1;
}

Side_By_Side_Result Decode_Here(const std::vector<uint8_t>& stream) {
  Side_By_Side_Result r;
  thread_errors = &r.errors;
  JpegSetErrorHandler(Keep_Error);
  JpegSetWarningHandler(Keep_Error);
  int32_t components = 0, bytes = 0;
  uint8_t* out = JpegDecodeMemory(stream.data(), (int32_t)stream.size(), &r.width, &r.height, &components, &bytes, 0);
  r.ok = out != nullptr;
  if (out) r.pixels.assign(out, out + (size_t)r.width * r.height * components * bytes);
  free(out);
  JpegSetErrorHandler(nullptr);
  JpegSetWarningHandler(nullptr);
  thread_errors = nullptr;
  return r;
}

TEST(JpegCodecThreads, StreamsDecodedAtOnceGiveWhatEachGivesAlone) {
  // Streams of different sizes and kinds, one cut short (it fails with its
  // own message), each decoded alone first.
  std::vector<std::vector<uint8_t>> streams;
  for (int k = 0; k < 4; ++k) {
    const int w = 96 + 40 * k, h = 64 + 24 * k, c = k % 2 ? 3 : 1;
    std::vector<uint8_t> samples((size_t)w * h * c);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (uint8_t)(i * (k + 3) / 7 + k * 50);
    streams.push_back(fixtures::WriteJpeg(w, h, c, samples, 85, k == 2 ? 4 : 0));
  }
  streams.push_back(std::vector<uint8_t>(streams[0].begin(), streams[0].begin() + streams[0].size() / 3));
  std::vector<Side_By_Side_Result> alone;
  for (const auto& s : streams) alone.push_back(Decode_Here(s));
  ASSERT_TRUE(alone[0].ok && alone[1].ok && alone[2].ok && alone[3].ok);
  ASSERT_FALSE(alone[4].ok);
  ASSERT_FALSE(alone[4].errors.empty());

  // Every thread decodes every stream, in another order than its neighbours.
  constexpr int kThreads = 4, kRounds = 30;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const size_t k = (size_t)(round + t) % streams.size();
        const Side_By_Side_Result r = Decode_Here(streams[k]);
        if (r.ok != alone[k].ok || r.pixels != alone[k].pixels || r.width != alone[k].width ||
            r.errors != alone[k].errors)
          ++mismatches;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
