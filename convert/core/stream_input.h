// Input of the conversion library: files and memory streams read through one
// handle, whole-file buffers for companion and parameter files, and the
// failure reports every reader of an input shares.
#pragma once

#include "dicom/nema_input.h"
#include "dicom/stream_position.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

// Input_Kind of a record's `input_type`.
enum Input_Kind : uint8_t {
  INPUT_FILE = 1,
  INPUT_STREAM = 2,
};

// The ten read positions shared by every reader of a memory stream live in
// the DICOM library, whose value readers load from the same streams; a taken
// slot stands where a file descriptor would for a file.

// An open input: a file descriptor (kind 1) or a read-position slot (kind 2)
// over the caller's buffer of `size` bytes.
struct Conv_Input {
  uint8_t kind = INPUT_FILE;
  int handle = -1;
  const char* input = nullptr;  // path of a file, or the stream's buffer
  int64_t size = 0;             // bytes of a stream
};

// Opens a file for reading (binary, shared) or takes a read position for a
// stream. For a file, -1 in `handle` means the open failed (errno is set).
Conv_Input Conv_Input_Open(uint8_t kind, const char* input, int64_t stream_size);
// Reads up to n bytes at the current position. Returns the bytes read (fewer
// at the end of the input) or -1 on a read error (errno is set). A stream read
// never goes past the stream's length.
int64_t Conv_Input_Read(Conv_Input& in, void* buffer, int64_t n);
// Sets the position; 0 on success, -1 on failure (errno is set).
int Conv_Input_Seek(Conv_Input& in, int64_t offset);
// Closes a file; does nothing for a stream.
void Conv_Input_Close(Conv_Input& in);

// Failure reports of an input, each preceded by the trace line
// "file:<source> line:<line>". `path` names the input in the messages.
void Conv_Report_Open_Failure(HWND owner, const char* source, int line, const char* path, int error);
void Conv_Report_Seek_Failure(HWND owner, const char* source, int line, const char* path, int64_t pos,
                              int error);
// A read that returned `got` (-1 for an error) of `asked` bytes.
void Conv_Report_Read_Failure(HWND owner, const char* source, int line, const char* path, int64_t got,
                              int64_t asked, int error);

// Reads a whole file into a new buffer followed by a zero byte; its size goes
// through `size` when given. None when the file is missing (no message) or
// cannot be read (reported).
char* Conv_Get_File(HWND owner, const char* path, int64_t* size);
// Releases a buffer of Conv_Get_File; none is accepted.
void Conv_Free_File(char* buffer);

// A whole file laid out in memory at its own offsets, whose bytes are read
// on demand: a reader that walks a header and skips the pixels asks for the
// header's bytes alone (Conv_File_View_Fill), in a few large reads, and the
// pixels cross the kernel once, in the image read. Bytes not asked for read
// as zero, or as what an earlier view of the thread left there: a reader
// reads only what it asked for. A file cut short by another program while it
// is read leaves zeros, never a fault. Released with Conv_Release_File_View. With a test's file hook
// (or a file that is not a regular one) the view holds the whole file from
// Conv_Get_File, whose failure messages are then the view's.
struct Conv_File_View {
  const uint8_t* bytes = nullptr;
  int64_t size = 0;
  char* owned = nullptr;          // the whole copy, when not read on demand
  int fd = -1;                    // open while the view reads on demand
  std::vector<uint8_t> present;   // per block: its bytes were read
  int64_t filled = 0;             // bytes read so far
  bool shared = false;            // in the thread's kept address range
  // The file as the view opened it (device, inode, modification time), for
  // handing the descriptor on.
  uint64_t device = 0, inode = 0;
  int64_t changed_sec = 0, changed_nsec = 0;
};
bool Conv_Open_File_View(HWND owner, const char* path, Conv_File_View* view);
// Makes the bytes [pos, pos + n) of the file (clipped to it) present. False
// when they could not all be read: a read error, or a file that ended early.
bool Conv_File_View_Fill(Conv_File_View* view, int64_t pos, int64_t n);
void Conv_Release_File_View(Conv_File_View* view);
// Releases a view as Conv_Release_File_View does, except that a view reading
// on demand hands its open descriptor to the calling thread as the kept file
// of `path` (the path it was opened on), with the bytes it read from `seed_at`
// on (up to 16 KiB, none when negative) as the kept cursor's first block: the
// image read that follows the header reuses both instead of opening the file
// and reading those bytes again.
void Conv_Release_File_View_Keeping(Conv_File_View* view, const char* path, int64_t seed_at);

// A descriptor open on `path` for reads at given positions, kept by the
// calling thread until it asks for another file or ends: the records of one
// multi-frame file read their frames through one open. The file at the path
// is looked up on the first call after each header read (and again when a
// second has passed since), so a file replaced at the path since is opened
// anew; every call checks the kept descriptor's status, so a file changed
// in place (size or modification time) is opened anew too. The caller never closes
// it and leaves its position anywhere. -1 with errno set when the file
// cannot be opened.
int Conv_Kept_File(const char* path);
// The kept file's read cursor, whose blocks of the file's bytes serve the
// next records of the same file; none with errno set when the file cannot
// be opened.
NEMA_File_Cursor* Conv_Kept_Cursor(const char* path);
// Lets the kept bytes go: the reads of the next header and its records come
// from the file as it is then.
void Conv_Kept_File_Forget();

// A companion file: folder + base + suffix as written, else with the case of
// the suffix turned over (files written on other systems come in either
// case). The path found, or an empty text.
std::string Conv_Find_Companion(const std::string& folder, const std::string& base, const std::string& suffix);

// A memory stream made by the pipeline itself from an input (the byte-swapped
// copy of a file): unlike a caller's buffer, it belongs to the records that
// read from it, and goes with the last of them. Retain and release do nothing
// for any other buffer.
char* Conv_Owned_Stream_New(HWND owner, int64_t size);
void Conv_Owned_Stream_Retain(const char* buffer);
void Conv_Owned_Stream_Release(const char* buffer);
