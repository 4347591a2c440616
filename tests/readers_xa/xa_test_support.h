// Shared steps of the angiography reader tests: the header read of a file
// through the pipeline, lossless frames from the test encoder, and the
// pixel checksums.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs_jpeg/lossless_writer.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "util/md5.h"

namespace xatest {

struct List_Guard {
  struct Release {
    void operator()(Image_Header** l) const { Vald_Image_Header_Free_List(nullptr, l); }
  };
  std::unique_ptr<Image_Header*[], Release> list;
  explicit List_Guard(Image_Header_List l) : list(l) {}
  explicit operator bool() const { return list != nullptr; }
  Image_Header* operator[](size_t i) const { return list[i]; }
  size_t size() const {
    size_t n = 0;
    while (list && list[n]) ++n;
    return n;
  }
};

inline List_Guard Read_Header(const std::string& path, int format) {
  return List_Guard(Vald_Image_Header_Read(nullptr, 0, path.c_str(), format));
}

// A lossless 8-bit frame of the given size and its samples.
struct Jpeg_Frame {
  std::string bytes;
  std::string md5;  // of the decoded samples
};
inline Jpeg_Frame Lossless_Frame(int width, int height, unsigned seed, int sof = 0xC3) {
  lltest::Lossless_Options o;
  o.width = width;
  o.height = height;
  o.sof = sof;
  const std::vector<int> s = lltest::Test_Samples(o, seed);
  lltest::Lossless_Writer w;
  const std::vector<uint8_t> coded = w.Encode(o, s);
  std::vector<uint8_t> samples(s.begin(), s.end());
  return {std::string(coded.begin(), coded.end()), Md5_Hex(samples.data(), samples.size())};
}

inline std::string Md5_Of(const std::string& bytes) {
  return Md5_Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The pixel checksum a probe line carries.
inline std::string Line_Md5(const std::string& line) {
  const size_t at = line.find("pixel_md5=");
  if (at == std::string::npos) return "";
  return line.substr(at + 10, line.find(' ', at) - at - 10);
}

}  // namespace xatest
