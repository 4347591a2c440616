// The JPEG codec's entry: message handlers, the decode of one stream held in
// memory and the assembly of the result from the component files.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/codecs/jpeg_internal.h"

namespace {

// Each handler is per thread and starts unset; Send drops a message and returns 0 while its
// handler is null.
constinit thread_local JpegMessageHandler ErrorHandler = nullptr;
constinit thread_local JpegMessageHandler TraceHandler = nullptr;
constinit thread_local JpegMessageHandler WarningHandler = nullptr;

// The limit JpegSetFrameLimit falls back to when it is given 0 or less.
constexpr int64_t kDefaultFrameLimit = INT32_MAX;

// One component's decoded plane: data found by name with mfind (length forced to 0 when absent),
// and its own decoded width and height.
struct ComponentFile {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int width = 0;
  int height = 0;
};

// Refuses sizes of 0 or less and above INT32_MAX, so an int64 product such as pixels * count that
// grows too large yields null. The buffer is zero-filled, so any pixel left unwritten stays 0.
uint8_t* Zeroed(int64_t size) {
  if (size <= 0 || size > INT32_MAX) return nullptr;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
}

// Interleaves `count` components (1, 3 or 4) byte by byte, for the first
// min(W x H, length of each file) pixels.
uint8_t* Interleave(const ComponentFile* files, int count, int64_t pixels) {
  uint8_t* out = Zeroed(pixels * count);
  if (!out) return nullptr;
  int64_t n = pixels;
  // Only the pixels every file covers are copied. For example, with 100 pixels and lengths 100, 80
  // and 100, pixels 80 to 99 stay zero; a missing file (length 0) leaves the whole buffer zero.
  for (int c = 0; c < count; ++c) n = std::min<int64_t>(n, files[c].length);
  for (int64_t p = 0; p < n; ++p)
    for (int c = 0; c < count; ++c) out[p * count + c] = files[c].data[p];
  return out;
}

// Y, Cb, Cr components (each at its own decoded size) to interleaved R, G, B.
uint8_t* YCbCrToRgb(const ComponentFile* files, int width, int height) {
  uint8_t* out = Zeroed(static_cast<int64_t>(width) * height * 3);
  if (!out) return nullptr;
  float rx[3], ry[3];
  int stride[3];
  for (int k = 0; k < 3; ++k) {
    // Scale from component to image. For example, width 640 and component width 320 give rx = 640
    // / 320.5; stride = int(320.5) = 320, and x = 639 maps to column int(319.999) = 319, inside
    // the plane.
    rx[k] = static_cast<float>(width) / (static_cast<float>(files[k].width) + 0.5f);
    ry[k] = static_cast<float>(height) / (static_cast<float>(files[k].height) + 0.5f);
    stride[k] = static_cast<int>(static_cast<float>(width) / rx[k]);
  }
  // The column of each component under each pixel, worked out once; the
  // samples of a row gathered, then converted at once.
  std::vector<int> columns(static_cast<size_t>(width) * 3);
  std::vector<uint8_t> samples(static_cast<size_t>(width) * 3);
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < width; ++x)
      columns[k * width + x] =
          std::max(std::min(static_cast<int>(static_cast<float>(x) / rx[k]), files[k].width - 1), 0);
  for (int y = 0; y < height; ++y) {
    for (int k = 0; k < 3; ++k) {
      const int row = std::min(static_cast<int>(static_cast<float>(y) / ry[k]), files[k].height - 1);
      const int64_t first = static_cast<int64_t>(std::max(row, 0)) * stride[k];
      const int* column = columns.data() + k * width;
      uint8_t* v = samples.data() + k * width;
      for (int x = 0; x < width; ++x) {
        const int64_t index = first + column[x];
        // An index past the file's length reads 0, so short or missing planes give zero samples,
        // not out-of-range reads.
        v[x] = index < files[k].length ? files[k].data[index] : 0;
      }
    }
    // Converts the three gathered planes of row y into width RGB triples in place in the output.
    YCbCrRow(samples.data(), samples.data() + width, samples.data() + 2 * width, width,
             out + static_cast<int64_t>(y) * width * 3);
  }
  return out;
}

// Builds the caller's buffer from the component files of the last scan.
uint8_t* Assemble(int32_t* width, int32_t* height, int32_t* components, int32_t* bytes_per_sample) {
  // Reads the thread-local frame and scan left by the decode, so it must run before FreeRecords
  // clears them.
  const JpegFrame& frame = *CurrentFrame;
  const JpegScan& scan = *CurrentScan;
  const int count = scan.NumberComponents;
  const int w = frame.Width, h = frame.Height;
  const int b = frame.DataPrecision > 8 ? 2 : 1;
  *width = w;
  *height = h;
  *components = count;
  *bytes_per_sample = b;
  // The out-values are already written even when the component count is refused.
  if (count < 1 || count > 4) return nullptr;
  ComponentFile files[4];
  for (int i = 0; i < count; ++i) {
    const int ci = scan.ComponentIndex[i];
    files[i].data = mfind(frame.ComponentFileName[ci].c_str(), &files[i].length);
    files[i].width = frame.cwidth[ci];
    files[i].height = frame.cheight[ci];
    if (!files[i].data) files[i].length = 0;
  }
  const int64_t pixels = static_cast<int64_t>(w) * h;
  // With one or two components only the first is returned, reported as one component.
  if (count <= 2) {
    *components = 1;
    // A file of the full size is handed over as it is.
    const int slot = mslot(frame.ComponentFileName[scan.ComponentIndex[0]].c_str());
    // The stored buffer is handed over when it holds at least w x h x b bytes; otherwise a
    // zero-filled buffer receives whatever the file has.
    if (files[0].data && files[0].length >= pixels * b && pixels > 0) return mrelease(slot);
    uint8_t* out = Zeroed(pixels * b);
    if (out && files[0].data)
      std::memcpy(out, files[0].data, static_cast<size_t>(std::min<int64_t>(pixels * b, files[0].length)));
    return out;
  }
  // Interleaving and colour conversion handle one-byte samples only, so two-byte samples with more
  // than two components give null.
  if (b != 1) return nullptr;
  if (count == 4) return Interleave(files, 4, pixels);
  // Three components of frame type 3 are interleaved as stored; any other three-component frame
  // goes through the YCbCr conversion.
  if (frame.Type == 3) return Interleave(files, 3, pixels);
  return YCbCrToRgb(files, w, h);
}

int Send(JpegMessageHandler handler, const char* format, va_list args) {
  return handler ? handler(format, args) : 0;
}

}  // namespace

constinit thread_local int CodecError = 0;
constinit thread_local int JpegTraceLevel = 0;
int64_t JpegFrameLimit = kDefaultFrameLimit;

void JpegSetErrorHandler(JpegMessageHandler handler) { ErrorHandler = handler; }
void JpegSetTraceHandler(JpegMessageHandler handler) { TraceHandler = handler; }
void JpegSetWarningHandler(JpegMessageHandler handler) { WarningHandler = handler; }

void JpegSetFrameLimit(int64_t bytes) { JpegFrameLimit = bytes > 0 ? bytes : kDefaultFrameLimit; }

int JpegErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = Send(ErrorHandler, format, args);
  va_end(args);
  return result;
}

int JpegTraceMessage(const char* format, ...) {
  // Returns before va_start when no trace handler is set.
  if (!TraceHandler) return 0;
  va_list args;
  va_start(args, format);
  const int result = Send(TraceHandler, format, args);
  va_end(args);
  return result;
}

int JpegWarningMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = Send(WarningHandler, format, args);
  va_end(args);
  return result;
}

uint8_t* JpegDecodeMemory(const uint8_t* data, int32_t length, int32_t* width, int32_t* height,
                          int32_t* components, int32_t* bytes_per_sample, signed char trace_level) {
  // Resets the thread-local decoder state and rebuilds the records, so each call starts without
  // leftovers from the last one on this thread.
  JpegTraceLevel = trace_level;
  CodecError = 0;
  PointTransform = 0;
  CurrentMDU = 0;
  NumberMDU = 0;
  MakeImage();
  MakeFrame();
  MakeScanFrequency();
  mclear();
  CurrentImage->InternalMode = 1;
  CurrentImage->StreamFileName = "jpeg_decode";
  // Null data is given as empty input.
  JpegSetInput(data, data ? length : 0);

  JpegDecodeFrame();

  uint8_t* result = nullptr;
  // Besides 0, error code 7 is also treated as a decode worth assembling.
  if (CodecError == 0 || CodecError == 7) {
    int32_t w = 0, h = 0, c = 0, b = 0;
    result = Assemble(&w, &h, &c, &b);
    // Each out-pointer is optional; a null one is skipped.
    if (width) *width = w;
    if (height) *height = h;
    if (components) *components = c;
    if (bytes_per_sample) *bytes_per_sample = b;
  }
  // The cleanup follows Assemble because FreeRecords drops the frame and scan records Assemble
  // reads.
  mclear();
  FreeRecords();
  mrclose();
  JpegSetInput(nullptr, 0);
  return result;
}
