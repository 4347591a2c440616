// The JPEG codec's memory files: a table of 20 in-memory file slots (slot 0
// never used). A read slot reads the codec's input buffer; a write slot owns a
// growing buffer. Slots live until mclear.
#pragma once

#include <cstdint>

constexpr int kMemoryFileSlots = 20;

struct MemoryFile {
  char* name;       // owned copy
  int32_t position;
  int32_t length;
  int32_t mode;     // 0 free, 1 read, 2 write, 4 closed
  uint8_t* buffer;  // read slot: the input buffer (not owned); write slot: owned
  int32_t capacity; // bytes allocated for a write slot's buffer
};

extern thread_local constinit MemoryFile MemoryFiles[kMemoryFileSlots];

// The codec's input, read by every read slot.
void JpegSetInput(const uint8_t* data, int32_t length);

int mopen(const char* name, const char* mode);
int mcreate(const char* name, int flags);
int mclose(int slot);
void mclear();
uint8_t* mfind(const char* name, int32_t* length);
int mseek(int slot, int32_t offset, int whence);
int mtell(int slot);
int mgetc(int slot);
int mungetc(int byte, int slot);
int mputc(int byte, int slot);
int mread(int slot, uint8_t* destination, int32_t count);
int mwrite(int slot, const uint8_t* source, int32_t count);

// Allocates room for `size` bytes of a write slot ahead of its writes.
void mreserve(int slot, int64_t size);
// Hands a write or closed slot's buffer to the caller (free() it); the slot
// keeps its name and is left empty.
uint8_t* mrelease(int slot);
// The slot of the first file in use named `name`, 0 when none.
int mslot(const char* name);
