// Times the program's lossless JPEG decoder: the code streams of the corpus's
// lossless JPEG files and a 512 x 512 16-bit stream of the test encoder, each
// decoded again and again; prints MB/s of decoded samples per stream.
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
#include "util/message.h"

namespace {

int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// The bytes of the file from the first SOI after its pixel-data tag.
std::vector<uint8_t> Code_Stream(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  for (size_t i = file.size() >= 4 ? file.size() - 4 : 0; i-- > 0;)
    if (memcmp(file.data() + i, tag, 4) == 0) {
      for (size_t k = i; k + 2 < file.size(); ++k)
        if (file[k] == 0xFF && file[k + 1] == 0xD8 && file[k + 2] == 0xFF)
          return std::vector<uint8_t>(file.begin() + (long)k, file.end());
      break;
    }
  return {};
}

void Time(const char* name, const std::vector<uint8_t>& stream, int rounds) {
  if (stream.empty()) {
    std::printf("%-44s not found\n", name);
    return;
  }
  double seconds = 0;
  int64_t bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    uint8_t* out = JPEG_Lossless_Image(stream.data(), (int32_t)stream.size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out) {
      std::printf("%-44s does not decode\n", name);
      return;
    }
    bytes += (int64_t)JPEG_LL.width * JPEG_LL.height * JPEG_LL.Nf * ((JPEG_LL.precision + 7) / 8);
    free(out);
  }
  std::printf("%-44s %4dx%-4d %2d bits  %8.1f MB/s of samples  (%d rounds, %.3f s)\n", name, JPEG_LL.width,
              JPEG_LL.height, JPEG_LL.precision, (double)bytes / 1e6 / seconds, rounds, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  Error_Callback = &Quiet;
  Warning_Kind = Error_Kind = Report_Kind = 0;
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
  Time("test encoder 512x512x16, predictor 1", w.Encode(o, samples), std::max(1, rounds / 10));
  o.predictor = 6;
  Time("test encoder 512x512x16, predictor 6", w.Encode(o, samples), std::max(1, rounds / 10));
  return 0;
}
