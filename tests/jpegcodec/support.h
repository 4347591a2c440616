// Shared helpers of the codec's tests: message capture, a decode wrapper,
// libjpeg-turbo as an oracle, test pictures and corpus access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/codecs/jpeg_codec.h"
#include "jpeg_writer.h"

namespace jpegtest {

// Installs capturing handlers for the lifetime of the object; uninstalls after.
class Messages {
 public:
  explicit Messages(bool trace = false);
  ~Messages();
  static std::vector<std::string> errors;
  static std::vector<std::string> warnings;
  static std::vector<std::string> traces;
  static bool Has(const std::vector<std::string>& list, const std::string& text);
  static bool Warned(const std::string& text) { return Has(warnings, text); }
  static bool Erred(const std::string& text) { return Has(errors, text); }
  static std::string All();
};

struct Decoded {
  bool ok = false;
  std::vector<uint8_t> pixels;
  int32_t width = -1, height = -1, components = -1, bytes = -1;
  // Sample i of a one-component result (two-byte samples high byte first).
  int Sample(size_t i) const { return bytes == 2 ? (pixels[2 * i] << 8 | pixels[2 * i + 1]) : pixels[i]; }
};

Decoded Decode(const std::vector<uint8_t>& stream, int trace_level = 0);

struct Difference {
  int worst = 0;
  double mean = 0;
};

// Largest and mean absolute difference of samples a(i) and b(i), i < count.
template <typename A, typename B>
Difference Compare(size_t count, A a, B b) {
  Difference d;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int e = a(i) > b(i) ? a(i) - b(i) : b(i) - a(i);
    d.worst = e > d.worst ? e : d.worst;
    sum += e;
  }
  d.mean = count ? sum / static_cast<double>(count) : 0;
  return d;
}

// Test pictures: smooth gradients with edges and some noise, deterministic.
Plane TestPlane(int width, int height, int maximum, unsigned seed);
std::vector<uint8_t> ToBytes(const Plane& plane);

std::vector<int> FlatTable(int value);
std::vector<int> ScaledTable(const int* base, int quality);

// libjpeg-turbo's decode with the islow transform and chroma replicated.
std::vector<uint8_t> LibjpegDecode(const std::vector<uint8_t>& stream, int* width, int* height, int* components);

std::string CorpusDir();
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
// The fragments of the encapsulated pixel data of a DICOM file, joined (the
// basic offset table left out).
bool EncapsulatedStream(const std::vector<uint8_t>& file, std::vector<uint8_t>* stream);
// The native pixel data of an explicit little-endian DICOM file.
bool NativePixels(const std::vector<uint8_t>& file, std::vector<uint8_t>* pixels);

}  // namespace jpegtest
