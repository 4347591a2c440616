// Memory files of the JPEG codec.
#include <cstdlib>
#include <cstring>

#include "convert/codecs/jpeg_io.h"

// Keeps numbered in-memory files in a per-thread slot array, with slot 0 never used, so the codec
// can open, read, write and seek them like stdio files. A read slot points at the caller's buffer
// set by JpegSetInput, which it never owns or writes. A write slot owns a buffer grown with
// realloc. Mode 0 marks a free slot, 1 a read slot, 2 a write slot and 4 a closed one; a closed
// slot keeps its name and bytes for mslot and mfind until mclear frees them.
constinit thread_local MemoryFile MemoryFiles[kMemoryFileSlots] = {};

namespace {

// The caller's input, which every read open shares until JpegSetInput changes it.
constinit thread_local const uint8_t* InputBuffer = nullptr;
constinit thread_local int32_t InputLength = 0;

// Slot 0 is never handed out, so 0 can mean failure for mslot and read opens.
bool Valid(int slot) { return slot > 0 && slot < kMemoryFileSlots && MemoryFiles[slot].mode != 0; }

bool Writable(int slot) { return Valid(slot) && MemoryFiles[slot].mode != 1; }

// Makes room for `size` bytes in a write slot. Bytes past the length are
// never read: whatever grows the length past written bytes zeroes them.
bool Reserve(MemoryFile& f, int64_t size) {
  if (size > INT32_MAX) return false;
  if (size <= f.capacity) return true;
  // Starts at 4096 bytes and then doubles, never below the request and never past INT32_MAX. For
  // example, capacity 5000 asked for 5001 grows to 10000.
  int64_t grown = f.capacity < 4096 ? 4096 : static_cast<int64_t>(f.capacity) * 2;
  if (grown < size) grown = size;
  if (grown > INT32_MAX) grown = INT32_MAX;
  auto* bigger = static_cast<uint8_t*>(std::realloc(f.buffer, static_cast<size_t>(grown)));
  // On failure the old buffer and capacity stay as they were.
  if (!bigger) return false;
  f.buffer = bigger;
  f.capacity = static_cast<int32_t>(grown);
  return true;
}

// Takes the first free slot and copies the name; a null name becomes an empty one.
int Open(const char* name, bool read) {
  for (int slot = 1; slot < kMemoryFileSlots; ++slot) {
    MemoryFile& f = MemoryFiles[slot];
    if (f.mode != 0) continue;
    f.name = strdup(name ? name : "");
    f.position = 0;
    if (read) {
      f.buffer = const_cast<uint8_t*>(InputBuffer);
      f.length = InputLength;
      f.capacity = 0;
      f.mode = 1;
    } else {
      f.buffer = nullptr;
      f.length = 0;
      f.capacity = 0;
      f.mode = 2;
    }
    return slot;
  }
  // Every slot in use: the callers read 0 as a failed read open and a negative
  // number as a failed write open.
  return read ? 0 : -1;
}

}  // namespace

// A failed reserve changes nothing; later writes grow the buffer themselves.
void mreserve(int slot, int64_t size) {
  if (Valid(slot) && MemoryFiles[slot].mode == 2) Reserve(MemoryFiles[slot], size);
}

// Hands a non-read slot's buffer to the caller, who then owns it and frees it with free. The slot
// stays open but empty.
uint8_t* mrelease(int slot) {
  if (!Valid(slot) || MemoryFiles[slot].mode == 1) return nullptr;
  MemoryFile& f = MemoryFiles[slot];
  uint8_t* buffer = f.buffer;
  f.buffer = nullptr;
  f.length = f.position = f.capacity = 0;
  return buffer;
}

void JpegSetInput(const uint8_t* data, int32_t length) {
  InputBuffer = data;
  // A null buffer or a negative length counts as empty input for later read opens.
  InputLength = data ? (length < 0 ? 0 : length) : 0;
}

// Any mode starting with 'r' opens the shared input; any other mode opens a new empty write file.
int mopen(const char* name, const char* mode) { return Open(name, mode && mode[0] == 'r'); }

int mcreate(const char* name, int /*flags*/) { return Open(name, false); }

int mclose(int slot) {
  if (!Valid(slot)) return -1;
  MemoryFiles[slot].mode = 4;
  return 0;
}

// Frees every slot's name and any buffer other than the caller's input, then marks every slot
// free.
void mclear() {
  for (int slot = 1; slot < kMemoryFileSlots; ++slot) {
    MemoryFile& f = MemoryFiles[slot];
    if (f.buffer && f.buffer != InputBuffer) std::free(f.buffer);
    std::free(f.name);
    f = MemoryFile{};
  }
}

// The first open or closed slot with this name, or 0 when there is none.
int mslot(const char* name) {
  for (int slot = 1; slot < kMemoryFileSlots; ++slot) {
    const MemoryFile& f = MemoryFiles[slot];
    if (f.mode != 0 && f.name && name && std::strcmp(f.name, name) == 0) return slot;
  }
  return 0;
}

uint8_t* mfind(const char* name, int32_t* length) {
  const int slot = mslot(name);
  if (slot == 0) return nullptr;
  if (length) *length = MemoryFiles[slot].length;
  return MemoryFiles[slot].buffer;
}

// whence 0, 1 and 2 count from the start, the position and the end. The target is held at 0 and,
// when reading, at the length. When writing, a seek past the end zero-fills the gap: length 10 and
// a seek to 16 zero bytes 10..15.
int mseek(int slot, int32_t offset, int whence) {
  if (!Valid(slot)) return -1;
  MemoryFile& f = MemoryFiles[slot];
  int64_t base = whence == 0 ? 0 : whence == 1 ? f.position : f.length;
  int64_t target = base + offset;
  if (target < 0) target = 0;
  if (f.mode == 1) {
    if (target > f.length) target = f.length;
  } else if (target > f.length) {
    if (!Reserve(f, target)) return -1;
    std::memset(f.buffer + f.length, 0, static_cast<size_t>(target - f.length));
    f.length = static_cast<int32_t>(target);
  }
  f.position = static_cast<int32_t>(target);
  return f.position;
}

int mtell(int slot) { return Valid(slot) ? MemoryFiles[slot].position : -1; }

int mgetc(int slot) {
  if (!Valid(slot)) return -1;
  MemoryFile& f = MemoryFiles[slot];
  if (f.position >= f.length || !f.buffer) return -1;
  return f.buffer[f.position++];
}

int mungetc(int byte, int slot) {
  if (!Valid(slot)) return -1;
  MemoryFile& f = MemoryFiles[slot];
  if (f.position <= 0) return -1;
  --f.position;
  // The input buffer is the caller's and is never written: putting back the
  // byte that was read there only steps back.
  if (f.mode != 1) f.buffer[f.position] = static_cast<uint8_t>(byte);
  return byte;
}

int mputc(int byte, int slot) {
  if (!Writable(slot)) return -1;
  MemoryFile& f = MemoryFiles[slot];
  if (!Reserve(f, static_cast<int64_t>(f.position) + 1)) return -1;
  f.buffer[f.position++] = static_cast<uint8_t>(byte);
  if (f.position > f.length) f.length = f.position;
  return byte & 0xFF;
}

// Copies at most the bytes after the position: length 100, position 90 and count 20 read 10.
// Returns 0 at the end.
int mread(int slot, uint8_t* destination, int32_t count) {
  if (!Valid(slot) || count <= 0) return 0;
  MemoryFile& f = MemoryFiles[slot];
  int32_t n = count;
  if (static_cast<int64_t>(f.position) + count >= f.length) n = f.length - f.position;
  if (n <= 0 || !f.buffer) return 0;
  std::memcpy(destination, f.buffer + f.position, static_cast<size_t>(n));
  f.position += n;
  return n;
}

// Writes at the position, overwriting and then extending the length as needed. Returns count, or 0
// when the buffer cannot grow.
int mwrite(int slot, const uint8_t* source, int32_t count) {
  if (!Writable(slot) || count < 0) return 0;
  MemoryFile& f = MemoryFiles[slot];
  if (count == 0) return 0;
  if (!Reserve(f, static_cast<int64_t>(f.position) + count)) return 0;
  std::memcpy(f.buffer + f.position, source, static_cast<size_t>(count));
  f.position += count;
  if (f.position > f.length) f.length = f.position;
  return count;
}
