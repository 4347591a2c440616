// Times the DICOM reader on the uncompressed files of the corpus: each round
// reads every file's headers and pixels; prints images/s and MB/s of input.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/readers.h"
#include "util/message.h"

namespace {

// Error callback that prints nothing and reports the message as handled, so failed reads stay
// silent.
int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// An empty syntax column counts as uncompressed, beside the implicit little, explicit little and
// explicit big endian transfer syntaxes.
bool Uncompressed(const std::string& syntax) {
  return syntax.empty() || syntax == "1.2.840.10008.1.2" || syntax == "1.2.840.10008.1.2.1" ||
         syntax == "1.2.840.10008.1.2.2";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::string dir = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/";
  std::ifstream manifest(dir + "MANIFEST.tsv");
  if (!manifest) {
    std::fprintf(stderr, "no corpus at %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> files;
  std::string line;
  // Skips the manifest's header row.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    // The file name is the first column and the syntax the second; a line with fewer than two tabs
    // is skipped. For "a.dcm\t1.2.840.10008.1.2\tx", a is 5 and b is 23, so the syntax is the 17
    // characters from offset 6.
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    if (Uncompressed(line.substr(a + 1, b - a - 1))) files.push_back(dir + line.substr(0, a));
  }
  Error_Callback = &Quiet;
  Trace_Mode = 0;

  int64_t images = 0, bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& path : files) {
      Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
      if (!list) continue;
      for (int k = 0; list[k]; ++k)
        if (NEMA_Read_Image(nullptr, list[k])) images += (int64_t)list[k]->z * list[k]->t;
      struct stat st;
      // File size counts for every file whose header read succeeds, even if its pixel reads fail.
      if (stat(path.c_str(), &st) == 0) bytes += st.st_size;
      Vald_Image_Header_Free_List(nullptr, list);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("uncompressed DICOM: %zu files x %d rounds: %.0f images/s, %.1f MB/s (%.3f s)\n", files.size(), rounds,
              images / seconds, bytes / seconds / 1e6, seconds);
  return 0;
}
