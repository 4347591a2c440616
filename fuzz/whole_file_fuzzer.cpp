// The whole road of a file: format recognition, header read and image read
// of a file written to a private temporary folder, with a companion file
// beside it for the readers that look for one.
//
// Input: the first byte chooses the file's name (and so its extension) and
// its companion's from kNames; the bytes after it are the file, up to the
// first kCompanionMark, and the bytes after the mark are the companion.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/core/format_get.h"
#include "convert/core/header_read.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kCompanionMark = "@@COMPANION@@";

struct Name_Pair {
  const char* file;
  const char* companion;  // none: the companion bytes are dropped
};

// Names the recognition and the readers treat apart: extensions, names
// they test, and the companions they look for beside the file.
constexpr Name_Pair kNames[] = {
    {"image.dcm", nullptr},      {"image", nullptr},           {"image.tif", "image.cal"},
    {"image.jpg", nullptr},      {"image.png", nullptr},       {"image.bmp", nullptr},
    {"image.gif", nullptr},      {"image.mvl", nullptr},       {"XA0001", "ARCHIVE.PAT"},
    {"image.hdr", "image.img"},  {"image.nhdr", "image.raw"},  {"image.INF", "image.IMG"},
    {"image.h1", "image.i"},     {"image", "image.std"},       {"image.dcm", "image.jp2"},
    {"IM0001.dcm", "SD0001.xil"}, {"header", nullptr},         {"scan_vol_1", nullptr},
    {"image.hv", "image.v"},     {"image.tiff", nullptr},      {"image.acr", nullptr},
    {"image.IMA", nullptr},
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// The private folder: <tmp>/brantholme_fuzz_XXXXXX/case/, so that a reader
// looking in the parent folder stays inside it too.
struct Work_Folder {
  std::string root;
  std::string dir;
  Work_Folder() : root(fuzz::Private_Folder("brantholme_fuzz")), dir(root + "case/") {
    if (mkdir(dir.c_str(), 0700) != 0) {
      perror("whole_file_fuzzer: mkdir");
      abort();
    }
  }
  ~Work_Folder() {
    rmdir(dir.c_str());
    rmdir(root.c_str());
  }
};

Work_Folder& Folder() {
  static Work_Folder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > INT32_MAX) return 0;
  fuzz::Quiet_Pipeline();
  const Name_Pair& names = kNames[data[0] % kNameCount];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t mark = rest.find(kCompanionMark);
  const size_t file_size = mark == std::string_view::npos ? rest.size() : mark;

  const Work_Folder& folder = Folder();
  const std::string path = folder.dir + names.file;
  const std::string companion = names.companion ? folder.dir + names.companion : std::string();
  const std::string study = folder.root + "study.dat";
  bool ok = fuzz::Write_File(path, data + 1, file_size);
  if (ok && names.companion && mark != std::string_view::npos) {
    const size_t from = 1 + mark + kCompanionMark.size();
    ok = fuzz::Write_File(companion, data + from, size - from) && fuzz::Write_File(study, nullptr, 0);
  }
  if (ok) {
    // As the viewer opens a file: recognition first, then the reading with
    // the format it found.
    const int format = Vald_Image_Format_Get(nullptr, 0, path.c_str());
    if (format > 2) fuzz::Read_Images(Vald_Image_Header_Read(nullptr, 0, path.c_str(), format));
  }
  unlink(path.c_str());
  if (!companion.empty()) unlink(companion.c_str());
  unlink(study.c_str());
  return 0;
}
