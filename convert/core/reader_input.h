// The reader input: the one way a format reader reads its input, a file or
// the caller's memory stream, by the record's `input_type`.
//
// A file is opened read-only and read through a buffer of its own, so that
// readers of byte-at-a-time text headers cost no system call per byte; a
// stream takes the next of the ten stream read positions and reads the
// caller's buffer. The input knows its size and the bytes that remain: every
// read, skip and allocation is checked against them before it happens. The
// first failure is reported once, with the pipeline's texts ("Unable to open
// file", " while seeking pos %ld", "Error reading file %s", "End of File
// while reading: (%d /vs/ %d) (%s)", each after the trace "file:%s line:%d"
// with the reader's source name), closes a file, and sticks: every later
// call fails silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/core/stream_input.h"
#include "util/swab.h"

class Reader_Input {
 public:
  // `source` names the reader's source unit in the failure traces.
  Reader_Input(HWND owner, const char* source);
  ~Reader_Input();
  Reader_Input(const Reader_Input&) = delete;
  Reader_Input& operator=(const Reader_Input&) = delete;

  // Opens the record's input: the file `input` (type 1), or the caller's
  // buffer `input` of `file_size` bytes (type 2). An open failure is
  // reported; false.
  bool Open(const Image_Header* ima, int line);
  bool Open_File(const char* path, int line);
  // A stream has no path; `name` is what its messages call it.
  bool Open_Stream(const void* data, int64_t size, int line, const char* name = "");
  void Close();

  bool Is_Open() const { return open_; }
  bool Is_File() const { return in_.kind == INPUT_FILE; }
  bool Failed() const { return failed_; }
  int64_t Size() const { return size_; }
  int64_t Tell() const { return pos_; }
  int64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  // The path of a file, "" for a stream: the name the messages give.
  const std::string& Name() const { return name_; }

  // Moves to an absolute position within the input (the end included).
  bool Seek(int64_t pos, int line);
  bool Skip(int64_t n, int line);
  // Reads exactly n bytes; a short input reports "End of File while
  // reading" (the bytes there were, n) and fails.
  bool Read(void* to, int64_t n, int line);
  // Reads up to n bytes; fewer only at the end of the input. -1 on failure.
  int64_t Read_Some(void* to, int64_t n, int line);
  // One byte, or -1 at the end of the input or after a failure.
  int Get_Byte(int line);

  // Numbers in the given byte order (util/swab.h modes: 0 little-endian,
  // 1 big-endian).
  bool Read_U8(uint8_t* v, int line);
  bool Read_U16(Swab_Mode mode, uint16_t* v, int line);
  bool Read_I16(Swab_Mode mode, int16_t* v, int line);
  bool Read_U32(Swab_Mode mode, uint32_t* v, int line);
  bool Read_I32(Swab_Mode mode, int32_t* v, int line);
  bool Read_F32(Swab_Mode mode, float* v, int line);
  bool Read_F64(Swab_Mode mode, double* v, int line);
  // A fixed-width text field of n bytes, cut at its first NUL.
  bool Read_Text(int64_t n, std::string* text, int line);

  // A new buffer (malloc) of n bytes read from the current position, and
  // `extra` zero bytes behind them. n is checked against the bytes that
  // remain before anything is allocated; an allocation failure is reported
  // with `var` as the variable. None on failure.
  uint8_t* Read_New(int64_t n, const char* var, int line, int64_t extra = 0);
  // The whole input from its first byte.
  bool Read_All(std::vector<uint8_t>* bytes, int line);

  // One line of a text header. A line ends at a line feed; carriage returns
  // are dropped; tabs and NUL bytes stay in the line; any other byte outside
  // 0x20..0x7E is reported ("bad. charact. 0x%x in header", the byte taken as
  // a signed char) and kept; only the first kBadCharReports such bytes of an
  // input are reported, so that a binary file taken for a text header gives a
  // few lines, not thousands. A form feed ends the line and, for readers that
  // say so, the header. A line may hold `buffer_size` - 1 characters: one
  // more fails the header with "line too long in header" and
  // "[max= %d char] -> \"%s\"" (buffer_size and the text read). A read error
  // reports "file:%s line:%d" (trace), "ERROR: reading file %s" and the
  // system's text.
  enum Line_End : uint8_t {
    LINE_FEED,       // ended by a line feed; more may follow
    LINE_FORM_FEED,  // ended by a form feed (when form feeds end lines)
    LINE_INPUT_END,  // ended by the end of the input (the line may be empty)
    LINE_FAILED,     // too long, or a read error (reported)
  };
  Line_End Read_Header_Line(std::string* line, int buffer_size, bool form_feed_ends, int line_no);
  static constexpr int kBadCharReports = 10;

 private:
  bool Fail_Read(int64_t got, int64_t asked, int error, int line);
  bool Fill(int line);

  HWND owner_;
  const char* source_;
  Conv_Input in_;
  bool open_ = false;
  bool failed_ = false;
  bool header_line_ = false;  // a read for Read_Header_Line: its read errors say so
  std::string name_;
  int64_t size_ = 0;
  int64_t pos_ = 0;  // logical position
  int bad_chars_ = 0;  // bad header characters reported since the open
  // File read-ahead: bytes [buf_start_, buf_start_ + buf_.size()) of the file.
  std::vector<uint8_t> buf_;
  int64_t buf_start_ = 0;
  const uint8_t* stream_ = nullptr;
};

// A companion file of a record's input: the record's folder and the given
// name, when the input is a file and the companion exists; "" otherwise
// (stream input has no folder, and a missing companion is no error).
std::string Reader_Companion(const Image_Header* ima, const std::string& file_name);
// The record's folder and base name (its name without the extension) with
// `suffix` behind it, as Reader_Companion checks it.
std::string Reader_Companion_Of_Base(const Image_Header* ima, const std::string& suffix);

// The path of a file that an input names (a data file, a companion listed in
// a header), joined to the record's folder ("" for a stream): '\' becomes
// '/'. Names that are empty or absolute, names whose ".." leave the folder
// and joined paths longer than kNamedPathMax characters are refused (false).
// When the joined path does not exist, its parts below the folder are looked
// up without regard to case (the files come from case-insensitive systems),
// and the path as written is given when that finds nothing either.
constexpr size_t kNamedPathMax = 4095;
bool Reader_Named_Path(const Image_Header* ima, const std::string& named, std::string* path);

// The warning of the readers of formats that span several files, given when
// such a file comes as a memory stream: written once while `*done` is 0,
// which it then sets.
void Reader_Multipart_Warning(HWND owner, uint8_t* done);
