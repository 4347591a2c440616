/*
 * Reads input for conversion from files or in-memory streams, and keeps open files across reads.
 * Conv_Input reads a descriptor or a stream whose position sits in a shared ring slot, and
 * Conv_Get_File loads a whole file. Each thread keeps one open file with its cursor, rechecked
 * against its path and status at most once per header read or file load within a second. A file
 * view maps an anonymous range, reused per thread, and fills it block by block with pread-style
 * reads. Releasing a view can hand its descriptor and already-read bytes to the kept file. Stream
 * buffers from Conv_Owned_Stream_New are freed when their reference count reaches zero.
 */
#include "convert/core/stream_input.h"

#include "convert/core/image_size.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "convert/core/hooks.h"
#include "util/error_text.h"
#include "util/files.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

// Optional callbacks, all null by default. When set, Get_File_Hook and Free_File_Hook replace how
// whole files are loaded and freed.
Get_File_Hook_Type Get_File_Hook = nullptr;
Free_File_Hook_Type Free_File_Hook = nullptr;
Progress_Callback_Type Progress_Callback = nullptr;
Image_Count_Hook_Type Image_Count_Hook = nullptr;
Image_Added_Hook_Type Image_Added_Hook = nullptr;
Pre_Image_Hook_Type Pre_Image_Hook = nullptr;
Copy_Header_Hook_Type Copy_Header_Hook = nullptr;
Free_Header_Hook_Type Free_Header_Hook = nullptr;
Post_Header_Hook_Type Post_Header_Hook = nullptr;
Post_Image_Hook_Type Post_Image_Hook = nullptr;

Conv_Input Conv_Input_Open(uint8_t kind, const char* input, int64_t stream_size) {
  Conv_Input in;
  in.kind = kind;
  in.input = input;
  in.size = stream_size;
  if (kind == INPUT_FILE) {
    // A null path sets errno to ENOENT, so the caller's error report still has a cause.
    in.handle = input ? open(input, O_RDONLY | O_CLOEXEC) : -1;
    if (!input) errno = ENOENT;
  } else {
    // A stream's handle is a slot in Stream_Position_Ring that holds its read position, not a
    // descriptor.
    in.handle = Stream_Position_Take();
  }
  return in;
}

int64_t Conv_Input_Read(Conv_Input& in, void* buffer, int64_t n) {
  if (n <= 0) return 0;
  if (in.kind != INPUT_FILE) {
    int32_t& pos = Stream_Position_Ring[in.handle];
    // Reads past in.size return 0. A position beyond the size counts as nothing left, not as a
    // negative count.
    int64_t left = in.size - pos;
    if (left < 0) left = 0;
    int64_t count = n < left ? n : left;
    if (count > 0) memcpy(buffer, in.input + pos, static_cast<size_t>(count));
    pos += static_cast<int32_t>(count);
    return count;
  }
  return File_Read(in.handle, buffer, n);
}

int Conv_Input_Seek(Conv_Input& in, int64_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  if (in.kind != INPUT_FILE) {
    // Stream positions are stored as int32_t, so larger offsets are refused rather than truncated.
    if (offset > INT32_MAX) {
      errno = EINVAL;
      return -1;
    }
    Stream_Position_Ring[in.handle] = static_cast<int32_t>(offset);
    return 0;
  }
  return lseek(in.handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

void Conv_Input_Close(Conv_Input& in) {
  if (in.kind == INPUT_FILE && in.handle >= 0) close(in.handle);
  // Setting the handle to -1 makes a second close do nothing.
  in.handle = -1;
}

void Conv_Report_Open_Failure(HWND owner, const char* source, int line, const char* path, int error) {
  Error_Fct(owner, KIND_TRACE1, "file:%s line:%d", source, line);
  Error_Fct(owner, KIND_WARNING, MK_ERROR_BARE " Unable to open file");
  Error_Fct(owner, KIND_WARNING, "%s", Error_Text_Errno(error));
  Error_Fct(owner, KIND_WARNING, "file: (%s)", path ? path : "");
}

void Conv_Report_Seek_Failure(HWND owner, const char* source, int line, const char* path, int64_t pos,
                              int error) {
  Error_Fct(owner, KIND_TRACE1, "file:%s line:%d", source, line);
  Error_Fct(owner, KIND_WARNING, MK_ERROR_BARE " while seeking pos %ld", static_cast<long>(pos));
  Error_Fct(owner, KIND_WARNING, "%s", Error_Text_Errno(error));
  Error_Fct(owner, KIND_WARNING, "file: (%s)", path ? path : "");
}

void Conv_Report_Read_Failure(HWND owner, const char* source, int line, const char* path, int64_t got,
                              int64_t asked, int error) {
  Error_Fct(owner, KIND_TRACE1, "file:%s line:%d", source, line);
  // A negative count is an I/O error described by errno. A non-negative one is a short read,
  // reported with both counts.
  if (got < 0) {
    Error_Fct(owner, KIND_WARNING, "Error reading file %s", path ? path : "");
    Error_Fct(owner, KIND_WARNING, "%s", Error_Text_Errno(error));
  } else {
    Error_Fct(owner, KIND_WARNING, "End of File while reading: (%lld /vs/ %lld) (%s)", static_cast<long long>(got),
              static_cast<long long>(asked), path ? path : "");
  }
}

char* Conv_Get_File(HWND owner, const char* path, int64_t* size) {
  if (Get_File_Hook) return Get_File_Hook(owner, path, size);
  struct stat st;
  // A null path or a failed stat returns null with no message.
  if (!path || stat(path, &st) != 0) return nullptr;
  int64_t n = st.st_size;
  if (size) *size = n;
  // One byte more than the file, so that the loaded text ends in a NUL.
  char* buf = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!buf) {
    Report_Alloc_Failure(owner, __LINE__, "conv_get_file", ALLOC_MALLOC, "buf", static_cast<long long>(n + 1), 1);
    return nullptr;
  }
  Conv_Input in = Conv_Input_Open(INPUT_FILE, path, 0);
  if (in.handle < 0) {
    int error = errno;
    Error_Fct(owner, Error_Kind, "%c%cWARNING:%c%c Unable to open file %c%s%c", TEXT_BOLD, TEXT_YELLOW,
              TEXT_NORMAL, TEXT_BLACK, TEXT_BLUE, path, TEXT_BLACK);
    Error_Fct(owner, Error_Kind, "%s", Error_Text_Errno(error));
    free(buf);
    return nullptr;
  }
  int64_t got = Conv_Input_Read(in, buf, n);
  // errno is saved before Conv_Input_Close, whose close can change it.
  int error = errno;
  Conv_Input_Close(in);
  if (got < 0) {
    Error_Fct(owner, Error_Kind, "%c%cWARNING:%c%c Error reading file %c%s%c", TEXT_BOLD, TEXT_YELLOW,
              TEXT_NORMAL, TEXT_BLACK, TEXT_BLUE, path, TEXT_BLACK);
    Error_Fct(owner, Error_Kind, "%s", Error_Text_Errno(error));
    free(buf);
    return nullptr;
  }
  // A short read counts as a failure, and the partial buffer is freed.
  if (got != n) {
    Error_Fct(owner, Error_Kind, "%c%cWARNING:%c%c End of File while reading: (%lld /vs/ %lld) (%s)", TEXT_BOLD,
              TEXT_YELLOW, TEXT_NORMAL, TEXT_BLACK, static_cast<long long>(got), static_cast<long long>(n), path);
    free(buf);
    return nullptr;
  }
  buf[n] = 0;
  return buf;
}

namespace {
// The thread's one kept open file: its identity as found by stat, plus markers recording when it
// was last confirmed.
struct Kept_File {
  std::string path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec changed = {};
  // The header read whose records last found the file at the path, and when.
  uint64_t path_checked_read = 0;
  struct timespec path_checked_at = {};
  // The file read (its budget's serial) whose records last found the file
  // unchanged, and when.
  uint64_t load_checked = 0;
  struct timespec load_checked_at = {};
  NEMA_File_Cursor cursor;
  ~Kept_File() {
    if (fd >= 0) close(fd);
  }
  // Matches device, inode, size and modification time to the nanosecond. A file replaced at the
  // path, or rewritten in place, fails the match.
  bool Same(const struct stat& st) const {
    return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim.tv_sec == changed.tv_sec &&
           st.st_mtim.tv_nsec == changed.tv_nsec;
  }
  // Takes `descriptor`, open on `at_path`, in place of the kept one.
  void Adopt(int descriptor, const char* at_path, dev_t device, ino_t inode, off_t bytes, struct timespec time) {
    if (fd >= 0) close(fd);
    fd = descriptor;
    path = at_path;
    dev = device;
    ino = inode;
    size = bytes;
    changed = time;
    // Zeroed markers never match a live header read or a nonzero load serial, so the next check
    // stats the path again.
    path_checked_read = 0;
    load_checked = 0;
    NEMA_File_Cursor_Reset(&cursor, fd, size);
  }
};
thread_local Kept_File The_Kept_File;
// Goes up with every header read.
thread_local uint64_t Header_Reads = 1;

// True when the kept file is still the file at `path`, unchanged. The path
// is looked up once for the records of a header read (and again after a
// second); between, the kept descriptor's status shows a file changed in
// place. The records of one file's read (the budget they load under) take
// the file as it was at their first record's check, for up to a second: a
// file is checked once per load, not once per frame.
bool Still_The_File(Kept_File& k, const char* path) {
  struct stat st;
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const uint64_t load = File_Budget_Serial(File_Budget_Current());
  // A load serial of 0 never takes this shortcut. The one-second test passes only while the coarse
  // clock's whole second has not changed since the check.
  if (load != 0 && load == k.load_checked && now.tv_sec - k.load_checked_at.tv_sec < 1) return true;
  const bool recent = k.path_checked_read == Header_Reads && now.tv_sec - k.path_checked_at.tv_sec < 1;
  // Within the current header read, fstat on the kept descriptor is enough to spot a change in
  // place. Otherwise stat on the path also spots a different file put there.
  if (recent ? fstat(k.fd, &st) != 0 : stat(path, &st) != 0) return false;
  if (!k.Same(st)) return false;
  if (!recent) {
    k.path_checked_read = Header_Reads;
    k.path_checked_at = now;
  }
  k.load_checked = load;
  k.load_checked_at = now;
  return true;
}
}  // namespace

NEMA_File_Cursor* Conv_Kept_Cursor(const char* path) {
  Kept_File& k = The_Kept_File;
  struct stat st;
  // Compares the path by content. A different path, or a failed check, drops the kept file and
  // opens the path again.
  if (k.fd >= 0 && k.path == path && Still_The_File(k, path)) return &k.cursor;
  if (k.fd >= 0) close(k.fd);
  k.fd = -1;
  k.path.clear();
  NEMA_File_Cursor_Reset(&k.cursor, -1, 0);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    // errno from fstat is restored after close, so callers report the fstat cause.
    errno = err;
    return nullptr;
  }
  k.Adopt(fd, path, st.st_dev, st.st_ino, st.st_size, st.st_mtim);
  // Marks the file as checked for the current load, so further records of that load skip stat.
  // path_checked_read stays 0, so a later header read still checks the path.
  k.load_checked = File_Budget_Serial(File_Budget_Current());
  clock_gettime(CLOCK_MONOTONIC_COARSE, &k.load_checked_at);
  return &k.cursor;
}

void Conv_Kept_File_Forget() {
  // Advancing the counter makes the next check look up the path again. The cursor is reset over
  // the same descriptor and size.
  ++Header_Reads;
  Kept_File& k = The_Kept_File;
  NEMA_File_Cursor_Reset(&k.cursor, k.fd, k.size);
}

int Conv_Kept_File(const char* path) {
  const NEMA_File_Cursor* cursor = Conv_Kept_Cursor(path);
  return cursor ? cursor->fd : -1;
}

namespace {
// Bytes of one block of a view, and the least a fill reads at once.
constexpr int64_t kViewBlock = 16 * 1024;
// A fill reads at least two blocks (32 KiB) when the following blocks are absent too.
constexpr int64_t kViewReadAhead = 2 * kViewBlock;
// A view that read more than this gives its pages back when released.
constexpr int64_t kViewKeptFill = 4 << 20;
// Bytes of a view handed on to the kept cursor at most.
constexpr int64_t kSeedBytes = 16 * 1024;

// Each thread keeps the address range of its last view for the next one: a
// header read then writes pages that are already there, instead of mapping,
// zeroing and unmapping them per file. A view opened while that range is in
// use (a data set read inside another) maps its own.
struct View_Range {
  uint8_t* base = nullptr;
  size_t size = 0;
  bool busy = false;
  ~View_Range() {
    if (base) munmap(base, size);
  }
};
thread_local View_Range The_View_Range;

uint8_t* Take_View_Range(int64_t size, bool* shared) {
  View_Range& r = The_View_Range;
  *shared = false;
  // While the thread's range is lent out, a private mapping of the exact size is made, with shared
  // left false.
  if (r.busy) {
    void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
  }
  // The range only grows here. It is not cleared, so bytes of an earlier file remain until a fill
  // overwrites them; only blocks marked present are valid.
  if (r.size < static_cast<size_t>(size)) {
    if (r.base) munmap(r.base, r.size);
    r.base = nullptr;
    r.size = 0;
    // Whole megabytes, so that files of about one size share one range.
    const size_t want = (static_cast<size_t>(size) + (1u << 20) - 1) & ~static_cast<size_t>((1u << 20) - 1);
    void* map = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    r.base = static_cast<uint8_t*>(map);
    r.size = want;
  }
  r.busy = true;
  *shared = true;
  return r.base;
}

void Give_View_Range(Conv_File_View* view) {
  View_Range& r = The_View_Range;
  auto* base = const_cast<uint8_t*>(view->bytes);
  // A view's own mapping is unmapped at its exact size.
  if (!view->shared) {
    munmap(base, static_cast<size_t>(view->size));
    return;
  }
  r.busy = false;
  // After a view read more than 4 MiB, the whole range is unmapped and the next view maps afresh.
  if (view->filled > kViewKeptFill) {
    munmap(r.base, r.size);
    r.base = nullptr;
    r.size = 0;
  }
}
}  // namespace

bool Conv_Open_File_View(HWND owner, const char* path, Conv_File_View* view) {
  *view = Conv_File_View{};
  // Lazy views are used only without Get_File_Hook, and only for non-empty regular files. Anything
  // else, or a failed mapping, falls back to loading the whole file.
  if (!Get_File_Hook && path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      bool shared = false;
      uint8_t* base = Take_View_Range(st.st_size, &shared);
      if (base) {
        view->bytes = base;
        view->size = st.st_size;
        view->fd = fd;
        view->shared = shared;
        view->device = static_cast<uint64_t>(st.st_dev);
        view->inode = static_cast<uint64_t>(st.st_ino);
        view->changed_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
        view->changed_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
        // One flag byte per 16 KiB block, rounded up: a 40000-byte file has 3 blocks.
        view->present.assign(static_cast<size_t>((st.st_size + kViewBlock - 1) / kViewBlock), 0);
        return true;
      }
    }
    if (fd >= 0) close(fd);
  }
  int64_t size = 0;
  view->owned = Conv_Get_File(owner, path, &size);
  if (!view->owned) return false;
  view->bytes = reinterpret_cast<const uint8_t*>(view->owned);
  view->size = size;
  return true;
}

bool Conv_File_View_Fill(Conv_File_View* view, int64_t pos, int64_t n) {
  if (view->fd < 0) return true;  // the whole file is there
  if (pos < 0) pos = 0;
  // Comparing n with size - pos avoids forming pos + n past the file's end, so the range is
  // clamped to the file.
  const int64_t end = n > view->size - pos ? view->size : pos + n;
  if (pos >= end) return true;
  const int64_t blocks = static_cast<int64_t>(view->present.size());
  int64_t block = pos / kViewBlock;
  const int64_t last = (end - 1) / kViewBlock;
  bool ok = true;
  while (block <= last) {
    if (view->present[static_cast<size_t>(block)]) {
      ++block;
      continue;
    }
    // A run of absent blocks, at least the read-ahead long where the
    // following blocks are absent too.
    int64_t stop = block + 1;
    // Example: a 100000-byte file, pos 20000, n 100 needs only block 1. If block 2 is absent too,
    // the run extends to it, and bytes 16384 to 49152 are read at once.
    const int64_t want = std::max(last + 1, block + kViewReadAhead / kViewBlock);
    while (stop < blocks && stop < want && !view->present[static_cast<size_t>(stop)]) ++stop;
    const int64_t from = block * kViewBlock;
    const int64_t to = std::min(stop * kViewBlock, view->size);
    auto* out = const_cast<uint8_t*>(view->bytes);
    const int64_t got = File_Read_At(view->fd, from, out + from, to - from);
    const int64_t done = from + std::max<int64_t>(got, 0);
    // What could not be read reads as zero, and is not asked for again.
    if (done < to) {
      memset(out + done, 0, static_cast<size_t>(to - done));
      ok = false;
    }
    // filled counts every byte of the run, whether read or zeroed. Give_View_Range compares it
    // against kViewKeptFill.
    view->filled += to - from;
    for (int64_t k = block; k < stop; ++k) view->present[static_cast<size_t>(k)] = 1;
    block = stop;
  }
  return ok;
}

void Conv_Release_File_View(Conv_File_View* view) {
  if (view->fd >= 0) {
    Give_View_Range(view);
    close(view->fd);
  } else {
    Conv_Free_File(view->owned);
  }
  *view = Conv_File_View{};
}

void Conv_Release_File_View_Keeping(Conv_File_View* view, const char* path, int64_t seed_at) {
  if (view->fd < 0 || !path) {
    // Views loaded whole, and calls without a path, are released as usual.
    Conv_Release_File_View(view);
    return;
  }
  Kept_File& k = The_Kept_File;
  struct timespec changed = {};
  changed.tv_sec = static_cast<time_t>(view->changed_sec);
  changed.tv_nsec = static_cast<long>(view->changed_nsec);
  // The view's descriptor passes to the kept file and stays open. Its identity comes from the
  // view's own fstat, so no new stat is made.
  k.Adopt(view->fd, path, static_cast<dev_t>(view->device), static_cast<ino_t>(view->inode),
          static_cast<off_t>(view->size), changed);
  // Only blocks the view read hold the file's bytes.
  if (seed_at >= 0 && seed_at < view->size) {
    const int64_t limit = std::min(view->size, seed_at + kSeedBytes);
    int64_t end = seed_at;
    while (end < limit && view->present[static_cast<size_t>(end / kViewBlock)]) end = (end / kViewBlock + 1) * kViewBlock;
    end = std::min(end, limit);
    // Seeding happens before Give_View_Range, which may unmap the shared range.
    if (end > seed_at) NEMA_File_Cursor_Seed(&k.cursor, seed_at, view->bytes + seed_at, end - seed_at);
  }
  Give_View_Range(view);
  *view = Conv_File_View{};
}

void Conv_Free_File(char* buffer) {
  if (Free_File_Hook) {
    Free_File_Hook(buffer);
    return;
  }
  free(buffer);
}

std::string Conv_Find_Companion(const std::string& folder, const std::string& base, const std::string& suffix) {
  std::string path = folder + base + suffix;
  if (File_Exists(path.c_str())) return path;
  std::string other = suffix;
  bool lower = false;
  // If the suffix has any lowercase letter, all of it is uppercased; otherwise all of it is
  // lowercased. ".hdr" and ".Hdr" both become ".HDR", and ".HDR" becomes ".hdr".
  for (char c : suffix) lower |= islower(static_cast<unsigned char>(c)) != 0;
  for (char& c : other)
    c = static_cast<char>(lower ? toupper(static_cast<unsigned char>(c)) : tolower(static_cast<unsigned char>(c)));
  path = folder + base + other;
  if (File_Exists(path.c_str())) return path;
  // An empty string means neither spelling exists.
  return std::string();
}


namespace {
struct Owned_Streams {
  std::mutex lock;
  // Reference counts keyed by buffer address, not by content.
  std::unordered_map<const char*, int> count;
};
Owned_Streams& The_Owned_Streams() {
  // Allocated and never deleted, so the registry still exists when other static objects are
  // destroyed at exit.
  static Owned_Streams* streams = new Owned_Streams;  // kept until exit
  return *streams;
}
}  // namespace

char* Conv_Owned_Stream_New(HWND owner, int64_t size) {
  // A size of zero or less still allocates one byte. The buffer starts with a count of 1.
  auto* buffer = static_cast<char*>(malloc(static_cast<size_t>(size > 0 ? size : 1)));
  if (!buffer) {
    Report_Alloc_Failure(owner, __LINE__, "conv_header_read", ALLOC_MALLOC, "swap", size, 1);
    return nullptr;
  }
  Owned_Streams& s = The_Owned_Streams();
  std::lock_guard<std::mutex> hold(s.lock);
  s.count[buffer] = 1;
  return buffer;
}

void Conv_Owned_Stream_Retain(const char* buffer) {
  if (!buffer) return;
  Owned_Streams& s = The_Owned_Streams();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.count.find(buffer);
  // Buffers not made by Conv_Owned_Stream_New are ignored.
  if (it != s.count.end()) ++it->second;
}

void Conv_Owned_Stream_Release(const char* buffer) {
  if (!buffer) return;
  Owned_Streams& s = The_Owned_Streams();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.count.find(buffer);
  // Unknown buffers are ignored. A known buffer is erased and freed when its count reaches zero.
  if (it == s.count.end() || --it->second > 0) return;
  s.count.erase(it);
  free(const_cast<char*>(buffer));
}
