// Times the two SPI pixel decoders on a 512x512 image held in a memory
// stream: the Huffman difference decoder (with a small code table and
// escapes) and the Lempel-Ziv decoder with its prediction. Each image is
// decoded again and again; prints MB/s of decoded 16-bit pixels.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/readers.h"
#include "fixtures/spi_fixtures.h"
#include "util/message.h"

namespace {

// Swallows every message the SPI readers raise and reports 1 back, so the timed rounds print
// nothing of their own.
int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// Side of the square test image. Time and Print both count on it, so one round decodes 512 x 512 x
// 2 = 524288 bytes.
constexpr int kSide = 512;

// A smooth picture with a little texture, as a CT slice gives: mostly small
// differences, some escapes.
std::vector<uint16_t> Picture() {
  std::vector<uint16_t> px;
  px.reserve(static_cast<size_t>(kSide) * kSide);
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) {
      // Pixels within 200 of the centre get a body of about 1000 with a sine-cosine texture of at
      // most ±40. Pixels farther out get 0; the corner (0, 0), at a distance of about 362, is one
      // of them.
      const double d = std::hypot(r - kSide / 2, c - kSide / 2);
      const int body = d < 200 ? 1000 + static_cast<int>(40 * std::sin(r * 0.05) * std::cos(c * 0.07)) : 0;
      // Adds a small pattern of 0 .. 4 to every pixel, so the decoders see small differences that
      // are not all zero.
      px.push_back(static_cast<uint16_t>(body + ((r * 7 + c * 13) % 5)));
    }
  return px;
}

// rounds counts only the decodes that returned 1. seconds also holds the failing round. equal
// turns false on a failed decode or on pixels that differ.
struct Result {
  double seconds = 0;
  int rounds = 0;
  bool equal = true;
};

// Builds one header that reads the stream from memory and decodes it `rounds` times. Before each
// round it frees the previous round's pixels, so every round allocates its output afresh. Only the
// last round's pixels are compared with `expect`.
Result Time(int format, const std::string& stream, const std::vector<uint16_t>& table,
            const std::vector<uint16_t>& expect, int rounds) {
  Result out;
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->input_type = 2;
  // The header borrows the string's bytes. input is set back to nullptr before the header is
  // freed.
  ima->input = const_cast<char*>(stream.data());
  ima->file_size = static_cast<int32_t>(stream.size());
  ima->x = ima->y = kSide;
  ima->format = static_cast<uint16_t>(format);
  ima->g2.compression = 1;
  if (format == FORMAT_SPI_COMPRESSED) {
    // The Huffman reader takes its code table from a Storage_SPI. The table holds three values per
    // code, hence size / 3 codes; calloc leaves one extra zeroed entry after them.
    auto* s = static_cast<Storage_SPI*>(calloc(1, sizeof(Storage_SPI)));
    s->nb_Huffman = static_cast<uint16_t>(table.size() / 3);
    s->Huffman = static_cast<uint16_t*>(calloc(table.size() + 1, sizeof(uint16_t)));
    std::copy(table.begin(), table.end(), s->Huffman);
    ima->g2.storage = s;
  }
  for (int r = 0; r < rounds; ++r) {
    free(ima->data);
    ima->data = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int ok = format == FORMAT_SPI_COMPRESSED ? SPI_Read_Image(nullptr, ima)
                                                    : SPI_Read_Image_Lempel_Ziv(nullptr, ima);
    out.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok != 1) {
      out.equal = false;
      break;
    }
    ++out.rounds;
  }
  // Compares only when every round succeeded. std::equal reads expect.size() pixels from the
  // decoded buffer.
  if (out.equal && ima->data) {
    const auto* px = reinterpret_cast<const uint16_t*>(ima->data);
    out.equal = std::equal(expect.begin(), expect.end(), px);
  }
  ima->input = nullptr;
  Vald_Image_Free_Header(nullptr, ima);
  return out;
}

void Print(const char* name, const Result& r, size_t compressed) {
  // Counts only successful rounds. For example, 20 rounds give 512 * 512 * 2 * 20 / 1e6 ≈ 10.49
  // MB.
  const double mb = static_cast<double>(kSide) * kSide * 2 * r.rounds / 1e6;
  std::printf("%-12s %dx%d  %7zu compressed bytes  %4d rounds  %8.1f MB/s  %s\n", name, kSide, kSide, compressed,
              r.rounds, r.seconds > 0 ? mb / r.seconds : 0.0, r.equal ? "pixels equal" : "PIXELS DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
  // A missing or non-numeric argument makes atoi give 0, which std::max turns into 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Error_Callback = &Quiet;
  Trace_Mode = 0;
  const std::vector<uint16_t> px = Picture();

  const std::vector<fixtures::Spi_Code> table = fixtures::Spi_Small_Table();
  const std::vector<uint8_t> bits = fixtures::Spi_Huffman_Encode(table, px);
  const std::string huffman = fixtures::Spi_Single_Group(fixtures::Spi_Stored_Bytes(bits));
  const Result h = Time(FORMAT_SPI_COMPRESSED, huffman, fixtures::Spi_Table_Values(table), px, rounds);
  // The size printed is that of the encoded bits, before Spi_Stored_Bytes wraps them into the
  // stream.
  Print("Huffman", h, bits.size());

  const std::vector<uint16_t> words = fixtures::Spi_Lempel_Ziv_Encode(px, kSide, kSide);
  const std::string lz = fixtures::Spi_Single_Group(fixtures::Spi_Word_Bytes(words));
  // The Lempel-Ziv reader takes no code table, so Time skips the Storage_SPI set-up for it.
  const Result l = Time(FORMAT_SPI_LEMPEL_ZIV, lz, {}, px, rounds);
  Print("Lempel-Ziv", l, words.size() * 2);
  // Exits 0 only when both decoders reproduced the picture exactly.
  return h.equal && l.equal ? 0 : 1;
}
