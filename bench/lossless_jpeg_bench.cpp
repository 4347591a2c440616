// Times the JPEG decoders of DICOM frames: the program's lossless decoder on
// the code streams of the corpus's lossless JPEG files and on 512 x 512 16-bit
// streams of the test encoder, the codec glue on a 12-bit DCT stream and the
// picture-service glue on a colour baseline stream; each stream decoded again
// and again, MB/s of decoded samples per stream.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs_jpeg/lossless_writer.h"
#include "convert/codecs/jpeg_lossless.h"
#include "convert/codecs/jpeg_markers.h"
#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "util/message.h"

namespace {

// Messages reach stderr only when BENCH_VERBOSE is set; either way the callback returns 1.
int32_t Quiet(HWND, uint32_t, const char* t) { if (getenv("BENCH_VERBOSE")) fprintf(stderr, "%s\n", t); return 1; }

// The encapsulated pixel data of a file (explicit VR, undefined length):
// its fragments after the offset table, joined.
std::vector<uint8_t> Code_Stream(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  std::vector<uint8_t> out;
  // The scan runs backwards from the end, so the last occurrence of the pixel-data tag (7FE0,0010
  // in little-endian bytes) is used. A file shorter than 4 bytes skips the loop and yields an
  // empty stream.
  for (size_t i = file.size() >= 4 ? file.size() - 4 : 0; i-- > 0;) {
    if (memcmp(file.data() + i, tag, 4) != 0) continue;
    // The 12 bytes skipped are the tag, the VR, two reserved bytes and the 32-bit length.
    size_t at = i + 12;
    bool first = true;
    // Each item starts with FFFE,E000 in little-endian bytes and is followed by its 32-bit
    // little-endian length.
    while (at + 8 <= file.size() && file[at] == 0xFE && file[at + 1] == 0xFF && file[at + 2] == 0x00 &&
           file[at + 3] == 0xE0) {
      const size_t n = (size_t)file[at + 4] | (size_t)file[at + 5] << 8 | (size_t)file[at + 6] << 16 |
                       (size_t)file[at + 7] << 24;
      at += 8;
      // A length that runs past the end of the file stops the join and keeps what was gathered so
      // far.
      if (n > file.size() - at) break;
      // The first item is the offset table, so it is skipped.
      if (!first) out.insert(out.end(), file.begin() + (long)at, file.begin() + (long)(at + n));
      first = false;
      at += n;
    }
    // Only the last tag is examined. If no items follow it, the result is empty, which Time and
    // Time_Glue print as "not found".
    break;
  }
  return out;
}

void Time(const char* name, const std::vector<uint8_t>& stream, int rounds) {
  if (stream.empty()) {
    std::printf("%-44s not found\n", name);
    return;
  }
  double seconds = 0;
  int64_t bytes = 0;
  JPEG_Lossless_State ll;
  // Only the decode calls are timed. The first failure prints "does not decode" and returns
  // without a rate.
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    uint8_t* out = JPEG_Lossless_Image(stream.data(), (int32_t)stream.size(), &ll);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out) {
      std::printf("%-44s does not decode\n", name);
      return;
    }
    // Sample size rounds precision up to whole bytes: 12 bits gives 2, so a 512x512
    // single-component frame counts 524288 bytes per round.
    bytes += (int64_t)ll.width * ll.height * ll.Nf * ((ll.precision + 7) / 8);
    free(out);
  }
  // The size and precision printed come from the state left by the last round.
  std::printf("%-44s %4dx%-4d %2d bits  %8.1f MB/s of samples  (%d rounds, %.3f s)\n", name, ll.width,
              ll.height, ll.precision, (double)bytes / 1e6 / seconds, rounds, seconds);
}

// A glue operation on a record of the frame's size.
void Time_Glue(const char* name, NEMA_Decoder_Fct glue, const std::vector<uint8_t>& stream, int planes, int rounds) {
  if (stream.empty()) {
    std::printf("%-44s not found\n", name);
    return;
  }
  double seconds = 0;
  int64_t bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    if (!ima) return;
    // The header is rebuilt from the stream every round. Planes is set by the caller: 1 for the
    // 12-bit gray stream, 3 for the colour one.
    JPEG_Analyse_Header(stream.data(), (int32_t)stream.size(), ima);
    ima->g2.pix_plane = (uint8_t)planes;
    const auto start = std::chrono::steady_clock::now();
    uint8_t* out = glue(nullptr, ima, const_cast<uint8_t*>(stream.data()), (int32_t)stream.size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Decoded bytes come from the header as it stands after the glue call, using pix_store / 8
    // bytes per sample.
    bytes += (int64_t)ima->x * ima->y * planes * (ima->g2.pix_store / 8);
    // The header is freed before the result is checked, so the failure return does not keep it.
    Vald_Image_Free_Header(nullptr, ima);
    if (!out) {
      std::printf("%-44s does not decode\n", name);
      return;
    }
    free(out);
  }
  std::printf("%-44s %8.1f MB/s of samples  (%d rounds, %.3f s)\n", name, (double)bytes / 1e6 / seconds, rounds, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  Error_Callback = &Quiet;
  // All message kinds stay 0 unless BENCH_VERBOSE is set, in which case warnings are enabled.
  Warning_Kind = Error_Kind = Report_Kind = getenv("BENCH_VERBOSE") ? (uint32_t)KIND_WARNING : 0u;
  const std::string corpus = BRANTHOLME_CORPUS_DIR;
  for (const char* file : {"/dicom/CT_small_jpll_sv1.dcm", "/dicom/MR_small_jpll_p14.dcm",
                           "/dicom-vendor/elscint_ct_jpegll.dcm"})
    Time(file, Code_Stream(corpus + file), rounds);
  lltest::Lossless_Options o;
  o.width = o.height = 512;
  o.precision = 16;
  o.predictor = 1;
  const std::vector<int> samples = lltest::Test_Samples(o, 1, 4095);
  lltest::Lossless_Writer w;
  // The 512x512 16-bit streams get a tenth of the rounds, but at least 1. The default of 200 gives
  // 20.
  Time("test encoder 512x512x16, predictor 1", w.Encode(o, samples), std::max(1, rounds / 10));
  // The same samples are encoded again with predictor 6, so the two lines differ only in the
  // predictor.
  o.predictor = 6;
  Time("test encoder 512x512x16, predictor 6", w.Encode(o, samples), std::max(1, rounds / 10));
  Time_Glue("/dicom/JPGExtended.dcm (codec, 12-bit DCT)", NEMA_Decompress_PVRG,
            Code_Stream(corpus + "/dicom/JPGExtended.dcm"), 1, rounds);
  Time_Glue("/dicom/SC_rgb_jpeg_dcmtk.dcm (picture service)", NEMA_Decompress_GDI,
            Code_Stream(corpus + "/dicom/SC_rgb_jpeg_dcmtk.dcm"), 3, rounds);
  return 0;
}
