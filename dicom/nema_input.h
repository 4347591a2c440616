// Element input: bytes, numbers and element headers read the same way from
// an open file or from a memory block.
//
// Every reader takes, after the owner window, the input kind (1: an open
// file descriptor; anything else: a memory block), the handle and the input
// (the file's path, used in messages, or the block's start address). A
// memory block's handle carries the caller's running offset, which every
// read advances, and the block's length, which no read passes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win_types.h"

constexpr int NEMA_INPUT_FILE = 1;
constexpr int NEMA_INPUT_MEMORY = 2;

// A file read at a position its reader keeps (no seek reaches the
// descriptor), through blocks of the file's bytes kept in memory: the
// element headers, values and frames of a data set that lie close together
// come from one read. `size` is the file's size when the blocks were read;
// whoever changes the file under it calls NEMA_File_Cursor_Reset.
struct NEMA_File_Cursor {
  // Bytes [start, start + length) of the file; the memory stays for the
  // next fill.
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t capacity = 0, start = 0, length = 0;
  };
  int fd = -1;
  int64_t size = 0;
  int64_t pos = 0;
  Block small, large;  // short reads, and runs of values or frames
};
// Forgets the kept blocks' bytes.
void NEMA_File_Cursor_Reset(NEMA_File_Cursor* cursor, int fd, int64_t size);
// Takes `n` bytes of the file at `at`, already read elsewhere, as the small
// block (at most its 16 KiB; nothing past the file's measured size).
void NEMA_File_Cursor_Seed(NEMA_File_Cursor* cursor, int64_t at, const uint8_t* bytes, int64_t n);
// `size` bytes at `at` into `buffer`, from the blocks or with one read;
// the bytes read (fewer at the file's end), -1 on a read error.
int64_t NEMA_File_Read_At(NEMA_File_Cursor* cursor, int64_t at, void* buffer, int64_t size);

struct NEMA_Handle {
  int fd = -1;                // file: the open descriptor
  int32_t* offset = nullptr;  // memory block: the caller's running offset
  int64_t size = 0;           // memory block: its length in bytes
  const char* name = nullptr; // memory block: the file it was read from, for messages
  NEMA_File_Cursor* cursor = nullptr;  // file: its reads go through this cursor
};

inline NEMA_Handle NEMA_File_Handle(int fd) {
  NEMA_Handle h;
  h.fd = fd;
  return h;
}

inline NEMA_Handle NEMA_Cursor_Handle(NEMA_File_Cursor* cursor) {
  NEMA_Handle h;
  h.fd = cursor->fd;
  h.cursor = cursor;
  return h;
}

// Moves a file handle to `pos` (the cursor's position, or the descriptor's);
// false when the descriptor cannot be moved (errno set).
bool NEMA_File_Seek(NEMA_Handle handle, int64_t pos);

inline NEMA_Handle NEMA_Memory_Handle(int32_t* offset, int64_t size) {
  NEMA_Handle h;
  h.offset = offset;
  h.size = size;
  return h;
}

// The data set being read: its input kind and its input (the path of a file,
// or the start of a memory block of NEMA_Input_Size bytes). Set by the DICOM
// file reader before each data set; the typed value readers load values
// left in the input through them.
extern int NEMA_Input_Type;
extern const void* NEMA_Input;
extern int64_t NEMA_Input_Size;

// Value conversion from bytes in the mode's byte order (bits 0x01 and 0x02).
double NEMA_Get_Double(uint8_t mode, const void* bytes);
float NEMA_Get_Float(uint8_t mode, const void* bytes);
int32_t NEMA_Get_Int(uint8_t mode, const void* bytes);
int16_t NEMA_Get_Short(uint8_t mode, const void* bytes);
uint16_t NEMA_Get_UShort(uint8_t mode, const void* bytes);

// New buffer of `size` bytes (malloc; the caller frees it); byte pairs
// exchanged when mode has 0x02. None on failure.
uint8_t* NEMA_Read_Buffer(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode,
                          int32_t size);
// New NUL-terminated text of `size` bytes (malloc).
char* NEMA_Read_String(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode,
                       int32_t size);
int NEMA_Read_Bytes(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    void* buffer);
// Numbers: `size` bytes are consumed; at most the first 8 are kept.
int NEMA_Read_Short(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    int16_t* value);
int NEMA_Read_Short(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    uint16_t* value);
int NEMA_Read_Int(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                  int32_t* value);
int NEMA_Read_Int(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                  uint32_t* value);
int NEMA_Read_Float(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                    float* value);
int NEMA_Read_Double(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode, int32_t size,
                     double* value);
// Moves `size` bytes forward; -1 moves nothing. A failed seek is reported.
int NEMA_Skip(HWND owner, int kind, NEMA_Handle handle, const void* input, int32_t size);

// Reads one element header; the position is left at the value (or at the
// content of an undefined-length sequence or item). `input_size` is the
// input's total size, 0 when not known. 1 when a header was read.
int NEMA_Get_Data_Element(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode,
                          uint16_t* group, uint16_t* element, uint16_t* VR, int32_t* length, int64_t input_size);
// The same for the layout in which every element carries a VR and a 4-byte length.
int NEMA_Get_Data_Element_Fuji(HWND owner, int kind, NEMA_Handle handle, const void* input, uint8_t mode,
                               uint16_t* group, uint16_t* element, uint16_t* VR, int32_t* length,
                               int64_t input_size);
