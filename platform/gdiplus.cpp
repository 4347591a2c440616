/*
 * Loads pictures into bitmaps through a shared path: a file is read whole into memory, and a file
 * or a stream's bytes are then handed to platform::DecodePicture. A bitmap is only made once the
 * whole picture has decoded. A start-up counter guards bitmap creation, and each creating call
 * first clears a per-thread refusal record that the decoder fills in. The pixel getter and the
 * lock calls share one `locked` flag on each bitmap, so reads through GdipBitmapGetPixel are
 * refused between GdipBitmapLockBits and GdipBitmapUnlockBits.
 */
#include "platform/gdiplus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/win_text.h"

namespace {

using namespace Gdiplus;

// Counts start-ups not yet shut down. Tokens start at 1 and only grow, so a token handed out is
// never 0, the value GdiplusShutdown ignores.
std::atomic<int> startups{0};
std::atomic<ULONG_PTR> next_token{1};

bool Started() { return startups.load() > 0; }

// Why this thread's last bitmap was not made.
thread_local platform::PictureRefusal last_refusal;

// ENOENT, ENOTDIR and ENAMETOOLONG all report FileNotFound, EACCES and EPERM report AccessDenied,
// and any errno not listed falls back to Win32Error.
GpStatus StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return FileNotFound;
    case EACCES:
    case EPERM:
      return AccessDenied;
    case ENOMEM:
      return OutOfMemory;
    default:
      return Win32Error;
  }
}

// Reads a whole regular file into `bytes` with as few reads as it takes.
GpStatus ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes) {
  // From here on every path reaches the close below: failures only set `status`, and a bad_alloc
  // from resize is caught, not thrown past it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  GpStatus status = Ok;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    status = StatusFromErrno(errno);
  } else if (!S_ISREG(info.st_mode)) {
    // A directory, FIFO or device is refused here, before anything is allocated from its st_size.
    status = AccessDenied;
  } else {
    try {
      // Only the st_size bytes seen by fstat are read; bytes appended after it are not.
      bytes->resize(static_cast<size_t>(info.st_size));
      size_t done = 0;
      while (done < bytes->size()) {
        ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
        // A read interrupted by a signal is retried without counting anything.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          status = StatusFromErrno(errno);
          break;
        }
        if (got == 0) break;  // the file shrank while being read
        done += static_cast<size_t>(got);
      }
      // Trims the buffer to what was really read, so a file that shrank gives its shorter contents
      // rather than trailing zeros.
      bytes->resize(done);
    } catch (const std::bad_alloc&) {
      status = OutOfMemory;
    }
  }
  close(fd);
  return status;
}

GpStatus BitmapFromBytes(const std::vector<BYTE>& bytes, GpBitmap** bitmap) {
  UINT width = 0, height = 0;
  std::vector<ARGB> pixels;
  // The decoder writes into the thread's refusal record, which LastPictureRefusal later hands
  // back.
  GpStatus status = platform::DecodePicture(bytes.data(), bytes.size(), &width, &height, &pixels, &last_refusal);
  if (status != Ok) return status;
  *bitmap = new (std::nothrow) GpBitmap(width, height, std::move(pixels));
  // The nothrow new turns allocation failure into OutOfMemory; the decoded pixels are moved into
  // the bitmap, not copied.
  return *bitmap ? Ok : OutOfMemory;
}

GpStatus BitmapFromPath(const std::string& path, GpBitmap** bitmap) {
  // `*bitmap` is cleared before the remaining checks, so every later failure leaves the caller a
  // null pointer.
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (path.empty()) return InvalidParameter;
  std::vector<BYTE> bytes;
  GpStatus status = ReadWholeFile(path, &bytes);
  if (status != Ok) return status;
  return BitmapFromBytes(bytes, bitmap);
}

}  // namespace

namespace Gdiplus {

// Only version 1 is taken. When `output` is given, both hooks are set to null, so no notification
// hook is offered.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (output) {
    output->NotificationHook = nullptr;
    output->NotificationUnhook = nullptr;
  }
  ++startups;
  *token = next_token++;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  if (token == 0) return;
  int count = startups.load();
  // Decrements without going below zero. On a failed exchange, compare_exchange_weak reloads
  // `count`, so a racing start-up or shutdown is retried with the current value.
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
}

}  // namespace Gdiplus

GpStatus GdipCreateBitmapFromFile(const WCHAR* file_name, GpBitmap** bitmap) {
  // The refusal is cleared before any check, so a call that fails early leaves it empty rather
  // than reporting an older picture.
  last_refusal = platform::PictureRefusal{};
  if (!file_name) return InvalidParameter;
  return BitmapFromPath(platform::Utf16ToUtf8(file_name), bitmap);
}

GpStatus GdipCreateBitmapFromFile(const wchar_t* file_name, GpBitmap** bitmap) {
  last_refusal = platform::PictureRefusal{};
  if (!file_name) return InvalidParameter;
  return BitmapFromPath(platform::WideToUtf8(file_name), bitmap);
}

GpStatus GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap) {
  last_refusal = platform::PictureRefusal{};
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!stream) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  // The stream's bytes are decoded as they are; no file read is involved.
  return BitmapFromBytes(stream->Bytes(), bitmap);
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  if (!width) return InvalidParameter;
  // Only GpBitmap has a size, so any other image gives 0 and InvalidParameter.
  auto* bitmap = dynamic_cast<GpBitmap*>(image);
  *width = bitmap ? bitmap->Width() : 0;
  return bitmap ? Ok : InvalidParameter;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  if (!height) return InvalidParameter;
  auto* bitmap = dynamic_cast<GpBitmap*>(image);
  *height = bitmap ? bitmap->Height() : 0;
  return bitmap ? Ok : InvalidParameter;
}

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  if (!bitmap || !color) return InvalidParameter;
  // Negative coordinates are rejected first, so the unsigned casts cannot wrap a negative value
  // into range.
  if (x < 0 || y < 0 || static_cast<UINT>(x) >= bitmap->Width() || static_cast<UINT>(y) >= bitmap->Height())
    return InvalidParameter;
  if (bitmap->locked) return WrongState;
  *color = bitmap->Pixels()[static_cast<size_t>(y) * bitmap->Width() + static_cast<size_t>(x)];
  return Ok;
}

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* locked) {
  if (!bitmap || !locked) return InvalidParameter;
  if (format != PixelFormat32bppARGB) return NotImplemented;
  if (flags & ImageLockModeUserInputBuf) return NotImplemented;
  if (!(flags & (ImageLockModeRead | ImageLockModeWrite))) return InvalidParameter;
  // Without a rectangle the whole picture is locked.
  GpRect area = rect ? *rect : GpRect{0, 0, static_cast<INT>(bitmap->Width()), static_cast<INT>(bitmap->Height())};
  // The ends are summed in 64 bits, so X + Width cannot wrap past INT_MAX and pass the check.
  if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 ||
      static_cast<uint64_t>(area.X) + static_cast<uint64_t>(area.Width) > bitmap->Width() ||
      static_cast<uint64_t>(area.Y) + static_cast<uint64_t>(area.Height) > bitmap->Height())
    return InvalidParameter;
  if (bitmap->locked) return WrongState;
  bitmap->locked = true;
  locked->Width = static_cast<UINT>(area.Width);
  locked->Height = static_cast<UINT>(area.Height);
  // The rows are not copied: Stride is the full bitmap row in bytes and Scan0 points into the
  // bitmap's own pixels, so writes land in the bitmap. Example: a 100x50 bitmap locked at {10, 5,
  // 20, 10} gives Stride 400 and Scan0 at value 5*100+10 = 510.
  locked->Stride = static_cast<INT>(bitmap->Width() * sizeof(ARGB));
  locked->PixelFormat = PixelFormat32bppARGB;
  locked->Scan0 = bitmap->Pixels() + static_cast<size_t>(area.Y) * bitmap->Width() + static_cast<size_t>(area.X);
  locked->Reserved = 0;
  return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* locked) {
  if (!bitmap || !locked) return InvalidParameter;
  // The BitmapData passed in is not compared with the lock; only the bitmap's flag is cleared.
  if (!bitmap->locked) return WrongState;
  bitmap->locked = false;
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  delete image;
  return Ok;
}

// A zero size is raised to 1, so a successful call never returns the null that malloc(0) may give.
void* GdipAlloc(size_t size) { return std::malloc(size ? size : 1); }

void GdipFree(void* pointer) { std::free(pointer); }

// Returns this thread's record; other threads' failures do not change it.
const platform::PictureRefusal& platform::LastPictureRefusal() { return last_refusal; }
