// Times the Signa difference-code decoders on a 512 x 512 image held in
// memory: a smooth ramp with noise, so that one-, two- and three-byte codes
// all occur; prints one line per decoder with Mpixel/s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/readers/ge/ge_signa.h"
#include "util/message.h"

namespace {

// Error callback installed by main: it drops every message and returns 1, so a failed decode shows
// only the bench's own "decoding failed" line.
int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

constexpr int kSide = 512;

// The codes of the values, each the shortest that reaches it.
std::string Encode(const std::vector<uint16_t>& values) {
  std::string out;
  uint16_t v = 0;
  for (uint16_t next : values) {
    // The step from the last value is taken modulo 2^16 and read as signed. For example, 1000 to
    // 1004 gives 4, and 0 to 65535 gives -1.
    const int delta = static_cast<int16_t>(static_cast<uint16_t>(next - v));
    if (delta >= -64 && delta <= 63) {
      // One byte holds a 7-bit two's-complement step with the top bit clear. For example, -1
      // becomes 0x7F.
      out += static_cast<char>(delta & 0x7F);
    } else if (delta >= -8192 && delta <= 8191) {
      // Two bytes start with 0x80 and carry a 14-bit step, high part first. For example, -100
      // gives 0xBF then 0x9C.
      out += static_cast<char>(0x80 | ((delta >> 8) & 0x3F));
      out += static_cast<char>(delta & 0xFF);
    } else {
      // Steps too large for two bytes are sent as 0xC0 followed by the absolute value, high byte
      // first.
      out += static_cast<char>(0xC0);
      out += static_cast<char>(next >> 8);
      out += static_cast<char>(next & 0xFF);
    }
    // Each step is measured from the previous value, starting at 0, so the first pixel (about
    // 1000) takes two bytes.
    v = next;
  }
  return out;
}

// Returns the total seconds spent inside the decoder calls only; building and freeing the header
// each round falls outside the clock.
double Time(int (*decoder)(HWND, Image_Header*), const std::string& input, const std::string& rows, int rounds) {
  Storage_GE_SIGNA_5 storage{static_cast<int32_t>(rows.size()),
                             reinterpret_cast<uint8_t*>(const_cast<char*>(rows.data())), 0, nullptr};
  double seconds = 0;
  for (int r = 0; r < rounds; ++r) {
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->input_type = INPUT_STREAM;
    ima->input = const_cast<char*>(input.data());
    ima->file_size = static_cast<int32_t>(input.size());
    ima->x = ima->y = kSide;
    // An empty row string means the decoder gets no storage record; main passes one only to the
    // compack decoder.
    ima->g2.storage = rows.empty() ? nullptr : &storage;
    const auto start = std::chrono::steady_clock::now();
    const int ok = decoder(nullptr, ima);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) std::fprintf(stderr, "decoding failed\n");
    // These point into the caller's strings and a local record, so they are detached before the
    // header is freed.
    ima->input = nullptr;
    ima->g2.storage = nullptr;
    Vald_Image_Free_Header(nullptr, ima);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  Error_Callback = &Quiet;
  Trace_Mode = 0;
  std::vector<uint16_t> values(static_cast<size_t>(kSide) * kSide);
  uint32_t seed = 12345;
  for (size_t i = 0; i < values.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Noise of -20..20 on a ramp step of 4 keeps most steps within one byte. Row wraps and spikes
    // of 3000 need two bytes, and jumps of 20000 need three. The largest value, 26064, still fits
    // 16 bits.
    const int noise = static_cast<int>((seed >> 16) % 41) - 20;
    const int spike = (seed >> 8) % 97 == 0 ? 3000 : 0;
    const int jump = (seed >> 4) % 1999 == 0 ? 20000 : 0;
    values[i] = static_cast<uint16_t>(1000 + static_cast<int>(i % kSide) * 4 + noise + spike + jump);
  }
  const std::string codes = Encode(values);
  std::string rows;
  // Every row gets the same four bytes; the third is kSide >> 8, which is 2 for 512.
  for (int r = 0; r < kSide; ++r) rows += std::string{0, 0, static_cast<char>(kSide >> 8), 0};
  const double pixels = static_cast<double>(kSide) * kSide * rounds;
  const double compress = Time(GE_SIGNA_5_Read_Image_Compress, codes, "", rounds);
  const double compack = Time(GE_SIGNA_5_Read_Image_Compack, codes, rows, rounds);
  std::printf("ge signa compress %dx%d (%zu code bytes): %.1f Mpixel/s over %d rounds\n", kSide, kSide, codes.size(),
              pixels / compress / 1e6, rounds);
  std::printf("ge signa compack  %dx%d (%zu code bytes): %.1f Mpixel/s over %d rounds\n", kSide, kSide, codes.size(),
              pixels / compack / 1e6, rounds);
  return 0;
}
