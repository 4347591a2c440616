// Element input from an open file or a memory block: raw bytes, numbers,
// skips and element headers, with the repairs of known vendor faults.
#include "dicom/nema_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dicom/dicom_attribute.h"
#include "dicom/dicom_local.h"
#include "util/files.h"
#include "util/swab.h"

// Reads DICOM element input from either an open file descriptor or a memory block with a
// caller-held running offset. The internal Tell, Seek and Read_Exact choose between the two per
// call, and Read_Reported and Fits add the error messages. Above them sit the public readers for
// buffers, strings, numbers converted in the mode's byte order, and skips. NEMA_Get_Data_Element
// builds on all of these to parse a group, element, VR and length, then applies length and tag
// repairs. A file handle may carry a NEMA_File_Cursor, which must be Reset with its descriptor and
// measured size before any Seed or read. The cursor keeps a small and a large block so that nearby
// reads share one file read. The three globals defined here describe the current data set's input.
int NEMA_Input_Type = 0;
const void* NEMA_Input = nullptr;
int64_t NEMA_Input_Size = 0;

namespace {

// Only kind 1 is a file; every other value, including 0, is handled as a memory block.
bool Is_File(int kind) { return kind == NEMA_INPUT_FILE; }

// Messages name the file; a memory block read for a file carries its path.
const char* Input_Name(int kind, NEMA_Handle h, const void* input) {
  // For a file `input` is its path; for a block `input` is the start address and not text, so the
  // handle's name is used instead.
  if (Is_File(kind)) return input ? (const char*)input : "memory block";
  return h.name ? h.name : "memory block";
}

// Callers pass __LINE__, so each trace shows which failure point was reached.
void Trace_Here(HWND owner, int line) { Error_Fct(owner, KIND_TRACE1, "file:%s line:%d", "nema_input", line); }

// The current position, or -1 (traced) when it cannot be learned.
int64_t Tell(HWND owner, int kind, NEMA_Handle h, const void* input) {
  // A memory block's position is the caller's running offset, read through the handle's pointer.
  if (!Is_File(kind)) return *h.offset;
  // With a cursor the position lives only in the cursor, because its reads never move the
  // descriptor.
  if (h.cursor) return h.cursor->pos;
  off_t pos = lseek(h.fd, 0, SEEK_CUR);
  if (pos < 0) {
    // errno is saved before the trace calls, which may change it.
    int err = errno;
    Trace_Here(owner, __LINE__);
    Error_Fct(owner, KIND_TRACE1, "using lseek()");
    Error_Fct(owner, KIND_TRACE1, "%s", std::strerror(err));
    Error_Fct(owner, KIND_TRACE1, "file: (%s)", Input_Name(kind, h, input));
  }
  return pos;
}

// Moves to an absolute position. A failed move reports; the descriptor stays
// the caller's to close.
bool Seek(HWND owner, int kind, NEMA_Handle h, const void* input, int64_t pos) {
  if (!Is_File(kind)) {
    // A block accepts positions 0 through size inclusive, size being its end; the offset is an
    // int32_t, so positions above INT32_MAX are refused even inside a larger block.
    if (pos >= 0 && pos <= h.size && pos <= INT32_MAX) {
      *h.offset = (int32_t)pos;
      return true;
    }
    Trace_Here(owner, __LINE__);
    Error_Fct(owner, KIND_WARNING, MK_BOLD MK_RED "ERROR:" MK_BLACK " while seeking pos %ld", (long)pos);
    Error_Fct(owner, KIND_WARNING, "file: (%s)", Input_Name(kind, h, input));
    return false;
  }
  // errno is cleared so that a negative pos, which never reaches NEMA_File_Seek, is reported as
  // EINVAL below rather than as a stale error.
  errno = 0;
  if (pos >= 0 && NEMA_File_Seek(h, pos)) return true;
  int err = errno;
  Trace_Here(owner, __LINE__);
  Error_Fct(owner, KIND_WARNING, MK_BOLD MK_RED "ERROR:" MK_BLACK " while seeking pos %ld", (long)pos);
  Error_Fct(owner, KIND_WARNING, "%s", std::strerror(err ? err : EINVAL));
  Error_Fct(owner, KIND_WARNING, "file: (%s)", Input_Name(kind, h, input));
  return false;
}

// Reads exactly `size` bytes; the number read is stored in `got`.
// Returns 1, 0 at the end of the input, -1 on a read error (errno kept).
int Read_Exact(int kind, NEMA_Handle h, const void* input, void* buffer, int32_t size, int32_t* got) {
  *got = 0;
  // Zero or negative sizes read nothing and count as success.
  if (size <= 0) return 1;
  if (!Is_File(kind)) {
    int64_t at = *h.offset;
    // An offset outside 0..size counts as nothing left. Example: block size 100, offset 96, read
    // of 8: left is 4, so got is 4 and 0 is returned with nothing copied and the offset unchanged.
    int64_t left = at >= 0 && at <= h.size ? h.size - at : 0;
    if (left < size) {
      *got = (int32_t)left;
      return 0;
    }
    std::memcpy(buffer, (const uint8_t*)input + at, (size_t)size);
    *h.offset += size;
    *got = size;
    return 1;
  }
  if (h.cursor) {
    // The cursor read is positional; advancing pos by the bytes actually read lets the next read
    // follow on.
    const int64_t n = NEMA_File_Read_At(h.cursor, h.cursor->pos, buffer, size);
    if (n < 0) return -1;
    h.cursor->pos += n;
    *got = (int32_t)n;
    // At the file's end a short read returns 0, with got holding the part that was read.
    return n == size ? 1 : 0;
  }
  const int64_t n = File_Read(h.fd, buffer, size);
  if (n < 0) return -1;
  *got = (int32_t)n;
  return n == size ? 1 : 0;
}

// A read that reports its failure in the conventional form.
bool Read_Reported(HWND owner, int kind, NEMA_Handle h, const void* input, void* buffer, int32_t size) {
  // A negative size gives the end-of-file report without any read, so the buffer is never touched;
  // the buffer and string readers call this with a null buffer only for the message.
  if (size < 0) {
    Trace_Here(owner, __LINE__);
    Error_Fct(owner, KIND_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", 0, size, Input_Name(kind, h, input));
    return false;
  }
  int32_t got = 0;
  int r = Read_Exact(kind, h, input, buffer, size, &got);
  if (r == 1) return true;
  // errno is taken at once; for r < 0 it holds the read error.
  int err = errno;
  Trace_Here(owner, __LINE__);
  if (r < 0) {
    Error_Fct(owner, KIND_WARNING, "Error reading file %s", Input_Name(kind, h, input));
    Error_Fct(owner, KIND_WARNING, "%s", std::strerror(err));
  } else {
    Error_Fct(owner, KIND_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", got, size, Input_Name(kind, h, input));
  }
  return false;
}

// A read whose failure only the caller traces (element header parts).
bool Read_Quiet(int kind, NEMA_Handle h, const void* input, void* buffer, int32_t size) {
  // The count read is dropped; callers trace their own failures.
  int32_t got = 0;
  return Read_Exact(kind, h, input, buffer, size, &got) == 1;
}

// The bytes left from the current position; -1 when they cannot be learned.
int64_t Bytes_Left(int kind, NEMA_Handle h) {
  // For a block: its length minus the offset, or 0 once the offset is past the end.
  if (!Is_File(kind)) return h.offset && *h.offset <= h.size ? h.size - *h.offset : 0;
  // For a cursor the count is measured against the size recorded at Reset, not the file's current
  // size.
  if (h.cursor) return h.cursor->size > h.cursor->pos ? h.cursor->size - h.cursor->pos : 0;
  struct stat st;
  const off_t pos = lseek(h.fd, 0, SEEK_CUR);
  // On -1, Fits lets the read go ahead, and a short read is then reported by Read_Reported.
  if (pos < 0 || fstat(h.fd, &st) != 0) return -1;
  return st.st_size > pos ? st.st_size - pos : 0;
}

// A length longer than the input holds is refused before anything is
// allocated for it, with the short-read report.
bool Fits(HWND owner, int kind, NEMA_Handle h, const void* input, int32_t size) {
  const int64_t left = Bytes_Left(kind, h);
  // Example: 10 bytes left and a size of 12 gives the report "(10 /vs/ 12)" and a refusal, before
  // the caller allocates 12 bytes.
  if (left < 0 || size <= left) return true;
  Trace_Here(owner, __LINE__);
  Error_Fct(owner, KIND_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", (int)left, size,
            Input_Name(kind, h, input));
  return false;
}

void Swap_Pairs(uint8_t* p, int32_t size) {
  // An odd size leaves the last byte in place. Example: size 5 swaps bytes 0-1 and 2-3 and keeps
  // byte 4.
  for (int32_t k = 0; k + 1 < size; k += 2) std::swap(p[k], p[k + 1]);
}

// Reads a number of `size` bytes, keeping at most the first 8.
bool Read_Number(HWND owner, int kind, NEMA_Handle h, const void* input, int32_t size, uint8_t (&bytes)[8]) {
  // Zeroing first means sizes below 8 leave the upper bytes zero for the converter.
  std::memset(bytes, 0, sizeof bytes);
  // Example: size 12 reads 8 bytes and then skips 4, so the position still ends after all 12.
  int32_t kept = size < 8 ? size : 8;
  if (!Read_Reported(owner, kind, h, input, bytes, kept)) return false;
  if (size > 8) return NEMA_Skip(owner, kind, h, input, size - 8) == 1;
  return true;
}

}  // namespace

namespace {

// Blocks of a cursor: reads shorter than kSmallRead fill the small block,
// longer ones up to kDirectRead the large one (a run of values or frames);
// longer reads go straight into the caller's buffer.
constexpr int64_t kSmallRead = 4096;
// A read under 4 KiB loads up to 16 KiB starting at its own position, so the headers that follow
// come from memory.
constexpr int64_t kSmallBlock = 16 * 1024;
// A read between 4 KiB and 64 KiB loads up to 4 MiB from its position. Example: 10000 bytes at
// 1000 fill the large block from 1000.
constexpr int64_t kLargeBlock = 4 * 1024 * 1024;
// Reads of 64 KiB or more bypass both blocks and leave their contents as they were.
constexpr int64_t kDirectRead = 64 * 1024;

bool Holds(const NEMA_File_Cursor::Block& b, int64_t at, int64_t size) {
  // A block of length 0 holds no range of positive size, so an empty block never matches.
  return at >= b.start && at + size <= b.start + b.length;
}

// Fills `b` with up to `length` bytes from `at`; false on a read error or
// when no memory can be had.
bool Fill(NEMA_File_Cursor* c, NEMA_File_Cursor::Block& b, int64_t at, int64_t length) {
  // The length is cleared first, so a failed fill leaves the block empty rather than describing
  // stale bytes.
  b.length = 0;
  // Memory only grows; a block keeps its largest buffer for later fills.
  if (b.capacity < length) {
    b.bytes.reset(new (std::nothrow) uint8_t[(size_t)length]);
    b.capacity = b.bytes ? length : 0;
    if (!b.bytes) return false;
  }
  // The read is positional; near the end it may return fewer bytes than `length`.
  const int64_t n = File_Read_At(c->fd, at, b.bytes.get(), length);
  if (n < 0) return false;
  b.start = at;
  b.length = n;
  return true;
}

}  // namespace

// The block memories are kept; clearing only the lengths ensures that no old bytes match reads of
// the new file.
void NEMA_File_Cursor_Reset(NEMA_File_Cursor* c, int fd, int64_t size) {
  c->fd = fd;
  c->size = size;
  c->pos = 0;
  c->small.length = 0;
  c->large.length = 0;
}

void NEMA_File_Cursor_Seed(NEMA_File_Cursor* c, int64_t at, const uint8_t* bytes, int64_t n) {
  if (at < 0 || !bytes) return;
  NEMA_File_Cursor::Block& b = c->small;
  // Example: for a 10000-byte file, at 9000 and n 4096, the count is min(4096, min(16384, 1000)),
  // so 1000 bytes are kept.
  n = std::min(n, std::min(kSmallBlock, c->size - at));
  if (n <= 0) return;
  // The whole small-block size is allocated, so a later Fill of the small block need not allocate
  // again.
  if (b.capacity < kSmallBlock) {
    b.bytes.reset(new (std::nothrow) uint8_t[(size_t)kSmallBlock]);
    b.capacity = b.bytes ? kSmallBlock : 0;
    b.length = 0;
    if (!b.bytes) return;
  }
  std::memcpy(b.bytes.get(), bytes, (size_t)n);
  b.start = at;
  b.length = n;
}

int64_t NEMA_File_Read_At(NEMA_File_Cursor* c, int64_t at, void* buffer, int64_t size) {
  if (size <= 0) return 0;
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  // Never past the file's end as it was measured.
  const int64_t wanted = std::min(size, std::max<int64_t>(c->size - at, 0));
  uint8_t* to = (uint8_t*)buffer;
  // The small block is tried before the large one, and a hit must cover the whole wanted range.
  for (NEMA_File_Cursor::Block* b : {&c->small, &c->large}) {
    if (wanted > 0 && Holds(*b, at, wanted)) {
      std::memcpy(to, b->bytes.get() + (at - b->start), (size_t)wanted);
      return wanted;
    }
  }
  if (wanted == 0) return 0;
  // A direct read leaves both blocks as they were.
  if (wanted >= kDirectRead) return File_Read_At(c->fd, at, to, wanted);
  NEMA_File_Cursor::Block& b = wanted < kSmallRead ? c->small : c->large;
  const int64_t block = wanted < kSmallRead ? kSmallBlock : kLargeBlock;
  // The fill covers at least the wanted bytes and stops at the measured end. Example: 100 bytes
  // wanted at 5000 of a 10000-byte file fill min(max(16384, 100), 5000) = 5000 bytes.
  if (!Fill(c, b, at, std::min(std::max(block, wanted), c->size - at))) return -1;
  // After Fill the block starts at `at`, so the copy starts at its first byte.
  const int64_t got = std::min(wanted, b.length);
  std::memcpy(to, b.bytes.get(), (size_t)got);
  return got;
}

bool NEMA_File_Seek(NEMA_Handle h, int64_t pos) {
  if (pos < 0) {
    errno = EINVAL;
    return false;
  }
  // With a cursor any non-negative position is accepted, even past the size; reads there return 0
  // bytes.
  if (h.cursor) {
    h.cursor->pos = pos;
    return true;
  }
  // The seek succeeds only if lseek lands exactly on pos.
  return lseek(h.fd, (off_t)pos, SEEK_SET) == (off_t)pos;
}

// Only the two low bits of mode select the byte order; the other flags are ignored here.
double NEMA_Get_Double(uint8_t mode, const void* bytes) { return Swab_Get_Double(mode & 3, bytes); }
float NEMA_Get_Float(uint8_t mode, const void* bytes) { return Swab_Get_Float(mode & 3, bytes); }
int32_t NEMA_Get_Int(uint8_t mode, const void* bytes) { return Swab_Get_Int(mode & 3, bytes); }
int16_t NEMA_Get_Short(uint8_t mode, const void* bytes) { return Swab_Get_Short(mode & 3, bytes); }
uint16_t NEMA_Get_UShort(uint8_t mode, const void* bytes) { return Swab_Get_UShort(mode & 3, bytes); }

uint8_t* NEMA_Read_Buffer(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size) {
  if (size < 0) {
    Read_Reported(owner, kind, handle, input, nullptr, size);
    return nullptr;
  }
  if (!Fits(owner, kind, handle, input, size)) return nullptr;
  // A size of 0 still allocates 1 byte, so success always returns a non-null buffer.
  uint8_t* buf = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
  if (!buf) {
    DICOM_ALLOC_ERROR("malloc", "buf", size, 1);
    return nullptr;
  }
  if (!Read_Reported(owner, kind, handle, input, buf, size)) {
    free(buf);
    return nullptr;
  }
  // Pairs are exchanged after the whole read.
  if (mode & NEMA_SWAP_PAIRS) Swap_Pairs(buf, size);
  return buf;
}

char* NEMA_Read_String(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size) {
  // INT32_MAX is refused so that size + 1, used in the allocation and its report, stays within
  // int32_t.
  if (size < 0 || size == INT32_MAX) {
    Read_Reported(owner, kind, handle, input, nullptr, -1);
    return nullptr;
  }
  if (!Fits(owner, kind, handle, input, size)) return nullptr;
  char* buf = (char*)malloc((size_t)size + 1);
  if (!buf) {
    DICOM_ALLOC_ERROR("malloc", "buf", size + 1, 1);
    return nullptr;
  }
  if (!Read_Reported(owner, kind, handle, input, buf, size)) {
    free(buf);
    return nullptr;
  }
  if (mode & NEMA_SWAP_PAIRS) Swap_Pairs((uint8_t*)buf, size);
  // The terminator is written after the swap, so the swap never moves it.
  buf[size] = 0;
  return buf;
}

int NEMA_Read_Bytes(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t, int32_t size,
                    void* buffer) {
  // mode is unused, so bytes are copied as they lie in the input; 1 on success, 0 after a reported
  // failure.
  return Read_Reported(owner, kind, handle, input, buffer, size) ? 1 : 0;
}

namespace {

// Reads a number of `size` bytes and converts it with `convert`.
template <typename T, typename Convert>
int Read_Converted(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size, T* value,
                   Convert convert) {
  // Read_Number fills all 8 bytes, with zeros beyond size.
  uint8_t bytes[8];
  if (!Read_Number(owner, kind, handle, input, size, bytes)) return 0;
  *value = (T)convert(mode, bytes);
  return 1;
}

}  // namespace

int NEMA_Read_Short(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    int16_t* value) {
  return Read_Converted(owner, kind, handle, input, mode, size, value, NEMA_Get_Short);
}

int NEMA_Read_Short(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    uint16_t* value) {
  return Read_Converted(owner, kind, handle, input, mode, size, value, NEMA_Get_UShort);
}

int NEMA_Read_Int(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                  int32_t* value) {
  return Read_Converted(owner, kind, handle, input, mode, size, value, NEMA_Get_Int);
}

int NEMA_Read_Int(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                  uint32_t* value) {
  // The unsigned value goes through the signed converter; the cast to uint32_t keeps the bit
  // pattern.
  return Read_Converted(owner, kind, handle, input, mode, size, value, NEMA_Get_Int);
}

int NEMA_Read_Float(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    float* value) {
  return Read_Converted(owner, kind, handle, input, mode, size, value, NEMA_Get_Float);
}

int NEMA_Read_Double(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                     double* value) {
  return Read_Converted(owner, kind, handle, input, mode, size, value, NEMA_Get_Double);
}

int NEMA_Skip(HWND owner, int kind, NEMA_Handle handle, const void* input, int32_t size) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Skip(size:%d)", size);
  // -1, the undefined length, moves nothing and succeeds.
  if (size == -1) return 1;
  // For a block the target is offset plus size, so a negative size moves back; Seek refuses any
  // target outside the block.
  if (!Is_File(kind)) return Seek(owner, kind, handle, input, (int64_t)*handle.offset + size) ? 1 : 0;
  int64_t here = Tell(owner, kind, handle, input);
  // Only a bare descriptor gets here with an unknown position; a cursor always knows its own.
  if (here < 0 && !handle.cursor) {
    // The position is unknown: move relative to wherever the file stands.
    if (lseek(handle.fd, size, SEEK_CUR) >= 0) return 1;
    // A seek to -1 is refused, which reports the failure and returns 0.
    return Seek(owner, kind, handle, input, -1) ? 1 : 0;
  }
  return Seek(owner, kind, handle, input, here + size) ? 1 : 0;
}

namespace {

// ASCII capitals only; a VR counts as present only when both of its bytes pass.
bool Is_Upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// VRs whose explicit form has two reserved bytes and a 4-byte length.
bool Long_Form(uint16_t vr) {
  // In explicit VR these VRs take two reserved bytes and a 4-byte length; all others take a 2-byte
  // length.
  switch (vr) {
    case VR_OB: case VR_OW: case VR_SQ: case VR_UN: case VR_UT:
    case VR_OF: case VR_OD: case VR_OL: case VR_UC: case VR_UR:
      return true;
    default:
      return false;
  }
}

void Warn(HWND owner, const char* text) { Error_Fct(owner, Warning_Kind, MK_WARNING "%s", text); }

// Reads `size` bytes at `at` and moves back to `back`.
bool Peek(HWND owner, int kind, NEMA_Handle h, const void* input, int64_t at, int64_t back, void* bytes, int32_t size) {
  // A failed read still moves back before returning false; callers pass at equal to back to look
  // ahead.
  if (!Seek(owner, kind, h, input, at)) return false;
  bool ok = Read_Quiet(kind, h, input, bytes, size);
  if (!Seek(owner, kind, h, input, back)) return false;
  return ok;
}

// Length of undefined-length JPEG pixel data: the offset of the 16-bit word
// `marker` (read in `mode`), counted in words from `start`, plus 2; -1 when
// it is not found before `end`.
int64_t Scan_For_End_Of_Image(int kind, NEMA_Handle h, const void* input, uint8_t mode, int64_t start, int64_t end,
                              uint16_t marker) {
  // For a block the scan steps through words from start. Example: a marker at bytes start+6 and
  // start+7 gives i = 6 and a return of 8, so the length includes the marker.
  if (!Is_File(kind)) {
    const uint8_t* base = (const uint8_t*)input;
    if (end > h.size) end = h.size;
    for (int64_t i = 0; start + i + 2 <= end; i += 2) {
      if (NEMA_Get_UShort(mode, base + start + i) == marker) return i + 2;
    }
    return -1;
  }
  // The file is scanned in 64 KiB chunks with pread, which moves neither the descriptor nor the
  // cursor.
  std::vector<uint8_t> chunk(1 << 16);
  int64_t i = 0;
  while (start + i + 2 <= end) {
    int64_t want = end - (start + i);
    if (want > (int64_t)chunk.size()) want = (int64_t)chunk.size();
    // Even request sizes keep the words aligned across chunk boundaries.
    want &= ~(int64_t)1;
    ssize_t n = pread(h.fd, chunk.data(), (size_t)want, (off_t)(start + i));
    // A read error, or fewer than 2 bytes, ends the scan as not found.
    if (n < 2) return -1;
    for (ssize_t k = 0; k + 2 <= n; k += 2) {
      if (NEMA_Get_UShort(mode, chunk.data() + k) == marker) return i + k + 2;
    }
    i += n & ~(ssize_t)1;
  }
  return -1;
}

// The bound of element lengths: the stated input size, and never more than
// a memory block holds.
int64_t Length_Limit(int kind, NEMA_Handle h, int64_t input_size) {
  // For a file only the stated size bounds lengths; 0 means no bound.
  if (Is_File(kind)) return input_size;
  // For a block the stated size is used when it is nonzero and smaller, and otherwise the block's
  // length.
  return input_size && input_size < h.size ? input_size : h.size;
}

// A length no input of this size can hold: at least its whole size. A
// length that only runs past the bytes left is the caller's to cut (a file
// cut short keeps what it holds); every read stays inside the input anyway.
// No limit refuses nothing.
bool Past_Input(int64_t limit, int32_t len) { return limit && len != -1 && len >= limit; }

// The pixel data of a file cut inside them run past its end, however much
// was cut: the element is taken, and the readers keep the part the file holds
// (every read of its value is bounded by the input).
bool Pixel_Element(uint16_t group, uint16_t element) {
  return group == 0x7FE0 && (element == 0x0010 || element == 0x0008 || element == 0x0009);
}

}  // namespace

int NEMA_Get_Data_Element(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode,
                          uint16_t* group, uint16_t* element, uint16_t* VR, int32_t* length, int64_t input_size) {
  DICOM_TRACE(owner, KIND_TRACE4, "in NEMA_Get_Data_Element(mode:%04X)", mode);
  uint8_t m = mode;
  // P is the header's start, used to move back in group 0002 and in traces; it is -1 when the
  // position cannot be learned.
  const int64_t P = Tell(owner, kind, handle, input);
  // Lengths are bounded by the input's size; a memory block always knows its own.
  const int64_t limit = Length_Limit(kind, handle, input_size);

  uint8_t b[4];
  if (!Read_Quiet(kind, handle, input, b, 2)) {
    Error_Fct(owner, KIND_TRACE2, "NEMA_Get_Data_Element() --> failed to read group");
    return 0;
  }
  // The group is first read little-endian, so group 0002 is recognised whatever the mode says.
  uint16_t g = (uint16_t)(b[0] | (b[1] << 8));
  if (g == 0x0002) {
    // The file meta information is always little-endian.
    m &= 0xF0;
    if (P < 0) return 0;
    // The bytes after the group and element are examined for a VR, and then the position returns
    // to P + 2 to read the element.
    if (!Seek(owner, kind, handle, input, P + 4)) return 0;
    if (!Read_Quiet(kind, handle, input, b, 1)) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read VR byte[0]");
      return 0;
    }
    if (!Read_Quiet(kind, handle, input, b + 1, 1)) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read VR byte[1]");
      return 0;
    }
    if (Is_Upper(b[0]) && Is_Upper(b[1])) m |= NEMA_EXPLICIT_VR;
    if (!Seek(owner, kind, handle, input, P + 2)) return 0;
  } else {
    // Big-endian and swap-pairs each swap the group's bytes, so with both flags set the two swaps
    // cancel.
    if (m & NEMA_BIG_ENDIAN) g = (uint16_t)((g >> 8) | (g << 8));
    if (m & NEMA_SWAP_PAIRS) g = (uint16_t)((g >> 8) | (g << 8));
  }
  uint16_t el = 0;
  if (!NEMA_Read_Short(owner, kind, handle, input, m, 2, &el)) {
    Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read element");
    return 0;
  }
  DICOM_TRACE(owner, KIND_TRACE5, "--> reading (%04x,%04x)", g, el);
  *group = g;
  *element = el;

  // Any element of group 3F3F other than 003F is rewritten to the item tag (FFFE,E000) before the
  // checks below.
  if (g == 0x3F3F && el != 0x003F) {
    g = 0xFFFE;
    el = 0xE000;
    Warn(owner, "Fix Philips bug: tag (3F3F,003F) replaced by (FFFE,E000)");
  }
  bool delimiter = false;
  if (g == 0xFFFE) {
    // For group FFFE the mode keeps only bits 0xC1, and the header is then read with a 4-byte
    // length; only the two delimiters may lack that length.
    m &= 0xC1;
    delimiter = el == 0xE00D || el == 0xE0DD;
  }
  *group = g;
  *element = el;

  uint16_t vr = 0;
  int32_t len = 0;
  // In an implicit-VR mode the two bytes after the pixel data tag are checked; if they read "OB",
  // this one element is read as explicit.
  if (!(m & NEMA_EXPLICIT_VR) && g == 0x7FE0 && el == 0x0010) {
    int64_t here = Tell(owner, kind, handle, input);
    if (here >= 0 && Peek(owner, kind, handle, input, here, here, b, 2) && b[0] == 'O' && b[1] == 'B') {
      Warn(owner, "Pixel data is \"Explicit VR\" in an \"Implicit VR\" file");
      m |= NEMA_EXPLICIT_VR;
    }
  }
  if (!(m & NEMA_EXPLICIT_VR)) {
    if (!NEMA_Read_Int(owner, kind, handle, input, m, 4, &len)) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read size (VR:%c%c)", '0', '0');
      // A delimiter whose length cannot be read, for example at the end of the input, is still
      // returned, with VR 0 and length 0.
      if (!delimiter) return 0;
      *VR = 0;
      *length = 0;
      return 1;
    }
  } else {
    if (!Read_Quiet(kind, handle, input, b, 1)) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read VR byte[0]");
      return 0;
    }
    if (!Read_Quiet(kind, handle, input, b + 1, 1)) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read VR byte[1]");
      return 0;
    }
    // Without two capitals the four bytes after the tag are taken as a 32-bit length in the mode's
    // byte order, and VR 0 is returned.
    if (!Is_Upper(b[0]) || !Is_Upper(b[1])) {
      // No VR after all: the four bytes are a 32-bit length.
      if (!Read_Quiet(kind, handle, input, b + 2, 2)) return 0;
      len = Swab_Get_Int(m & 3, b);
      // Lengths below -1 are refused, and so are lengths that reach the limit.
      if (len < -1 || Past_Input(limit, len)) return 0;
      Error_Fct(owner, KIND_TRACE4, "[%06X] --> (%04x,%04x) BUG! lenght:%08X (%d)", (unsigned)P, g, el, (unsigned)len,
                len);
      *VR = 0;
      *length = len;
      return 1;
    }
    // The first character goes in the high byte, so "OB" becomes 0x4F42.
    vr = (uint16_t)((b[0] << 8) | b[1]);
    bool read_ok;
    // These VRs read two reserved bytes and then a 4-byte length.
    if (Long_Form(vr) || vr == VR_OX) {
      if (!Read_Quiet(kind, handle, input, b, 2)) return 0;
      // For (0040,0275) with nonzero reserved bytes, those two bytes are returned as an OB length
      // under tag (FFFF,FFFF), and the 4-byte length is never read.
      if (vr != VR_OX && (b[0] || b[1]) && g == 0x0040 && el == 0x0275) {
        Warn(owner, "Fix Siemens bug: tag (0040,0275) is skipped");
        *group = 0xFFFF;
        *element = 0xFFFF;
        *VR = VR_OB;
        *length = NEMA_Get_UShort(m, b);
        return 1;
      }
      read_ok = NEMA_Read_Int(owner, kind, handle, input, m, 4, &len) != 0;
    } else {
      // The 16-bit length is read unsigned, so values up to 65535 stay positive in len.
      uint16_t short_len = 0;
      read_ok = NEMA_Read_Short(owner, kind, handle, input, m, 2, &short_len) != 0;
      len = short_len;
    }
    if (!read_ok) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read size (VR:%c%c)", vr >> 8, vr & 0xFF);
      return 0;
    }
  }
  *VR = vr;
  *length = len;

  // Pixel elements are exempt from the limit, so the part of a cut file that is present is still
  // read.
  if (Past_Input(limit, len) && !Pixel_Element(g, el)) {
    Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed size to big (=%08X)", (unsigned)len);
    return 0;
  }
  // In the mode whose high nibble is NEMA_VENDOR_10, a length of 13 is returned as 10 at once, and
  // none of the checks below run.
  if ((m & 0xF0) == NEMA_VENDOR_10 && len == 13) {
    *length = 10;
    Error_Fct(owner, Warning_Kind, MK_WARNING "Fix GE bug: lenght from 13 to 10 in tag (%04x,%04x)", g, el);
    return 1;
  }
  // An odd length is only warned about; it is returned unchanged.
  if (len != -1 && (len & 1)) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "tag lenght is odd in tag (%04x,%04x)", g, el);
    if ((m & 0xF0) == NEMA_VENDOR_10) {
      Error_Fct(owner, Warning_Kind, " " MK_YELLOW "Oups! We assumed this was a GE 13/10 bug, it no longer appears that way");
      Error_Fct(owner, Warning_Kind, " " MK_YELLOW "Please contact Brantholme for further assistance.");
    }
  }
  if (g == 0xFEFF && el == 0x00E0) return 0;  // an item read in the wrong byte order

  // A group 0009 UL of length 6 followed by four spaces is returned as a CS of length 4.
  if (g == 0x0009 && vr == VR_UL && len == 6) {
    int64_t here = Tell(owner, kind, handle, input);
    if (here >= 0 && Peek(owner, kind, handle, input, here, here, b, 4) && std::memcmp(b, "    ", 4) == 0) {
      Error_Fct(owner, Warning_Kind, MK_WARNING "Fix Siemens bug: lenght changed from 6 to 4 in tag (%04x,%04x)", g,
                el);
      *length = 4;
      *VR = VR_CS;
      return 1;
    }
  }
  // For undefined-length pixel data, the first 4 bytes are compared with one value in both byte
  // orders, and the end marker is chosen in the matching order.
  if (g == 0x7FE0 && el == 0x0010 && len == -1) {
    int64_t start = Tell(owner, kind, handle, input);
    if (start < 0 || !Peek(owner, kind, handle, input, start, start, b, 4)) return 0;
    uint32_t first = (uint32_t)NEMA_Get_Int(m, b);
    uint16_t marker = first == 0xE0FFD8FFu ? 0xD9FF : first == 0xFFD8FFE0u ? 0xFFD9 : 0;
    if (marker) {
      // The scan needs a known bound; without one the header is refused.
      if (!limit) return 0;
      int64_t found = Scan_For_End_Of_Image(kind, handle, input, m, start, limit, marker);
      if (found < 0 || found > INT32_MAX) return 0;
      *length = (int32_t)found;
      Error_Fct(owner, Warning_Kind, MK_WARNING "Fix Siemens bug: lenght changed from -1 to %d in tag (%04x,%04x)",
                *length, g, el);
      return 1;
    }
  }
  // This refuses negative 4-byte lengths below -1 from the explicit long-form path.
  if (len < -1) return 0;
  DICOM_TRACE(owner, KIND_TRACE4, "[%06X] --> (%04x,%04x) VR:%c%c lenght:%08X (%d)", (unsigned)P, g, el,
            vr ? vr >> 8 : '0', vr ? vr & 0xFF : '0', (unsigned)len, len);
  return 1;
}

int NEMA_Get_Data_Element_Fuji(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode,
                               uint16_t* group, uint16_t* element, uint16_t* VR, int32_t* length,
                               int64_t input_size) {
  Error_Fct(owner, KIND_TRACE2, "in NEMA_Get_Data_Element_Fuji(mode:%04X)", mode);
  const int64_t P = Tell(owner, kind, handle, input);
  const int64_t limit = Length_Limit(kind, handle, input_size);
  uint8_t b[2];
  if (!Read_Quiet(kind, handle, input, b, 2)) {
    Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read group");
    return 0;
  }
  // The group is always taken little-endian, with no byte-order conversion.
  uint16_t g = (uint16_t)(b[0] | (b[1] << 8));
  // The low three mode bits are cleared and explicit VR is forced for every element except items.
  uint8_t m = (uint8_t)((mode & ~0x07) | NEMA_EXPLICIT_VR);
  uint16_t el = 0;
  if (!NEMA_Read_Short(owner, kind, handle, input, m, 2, &el)) {
    Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read element");
    return 0;
  }
  DICOM_TRACE(owner, KIND_TRACE5, "--> reading (%04x,%04x)", g, el);
  *group = g;
  *element = el;
  bool delimiter = false;
  if (g == 0xFFFE) {
    // Items keep only the 0xC0 bits of the caller's mode, so no VR is read and the length is
    // little-endian.
    m = mode & 0xC0;
    delimiter = el == 0xE00D || el == 0xE0DD;
  }
  uint16_t vr = 0;
  // The two VR bytes are not checked for capitals; a 4-byte length always follows, with no
  // reserved bytes.
  if (m & NEMA_EXPLICIT_VR) {
    if (!Read_Quiet(kind, handle, input, b, 2)) {
      Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read VR byte[0]");
      return 0;
    }
    vr = (uint16_t)((b[0] << 8) | b[1]);
  }
  int32_t len = 0;
  if (!NEMA_Read_Int(owner, kind, handle, input, m, 4, &len)) {
    Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed to read size (VR:%c%c)", vr ? vr >> 8 : '0',
              vr ? vr & 0xFF : '0');
    if (!delimiter) return 0;
    // A delimiter with an unreadable length is returned with length 0.
    len = 0;
  }
  *VR = vr;
  *length = len;
  // The same bounds as NEMA_Get_Data_Element apply, with pixel elements exempt, but none of its
  // repairs are made.
  if (Past_Input(limit, len) && !Pixel_Element(g, el)) {
    Error_Fct(owner, KIND_TRACE5, "NEMA_Get_Data_Element() --> failed size to big (=%08X)", (unsigned)len);
    return 0;
  }
  if (len < -1) return 0;
  DICOM_TRACE(owner, KIND_TRACE4, "[%06X] --> (%04x,%04x) VR:%c%c lenght:%08X (%d)", (unsigned)P, g, el,
            vr ? vr >> 8 : '0', vr ? vr & 0xFF : '0', (unsigned)len, len);
  return 1;
}
