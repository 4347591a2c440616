/*
 * Reader_Input gives a format reader one interface over a file or a caller's memory buffer, and
 * keeps its own logical position pos_ checked against the size taken at open. A file is read
 * through a read-ahead buffer refilled by Fill, while large reads go straight to the caller, and a
 * stream is copied from directly. The first failure is reported, closes the input and sets
 * failed_, so every later call returns early until the next open. The free functions build
 * companion and named paths beside a file input and write the multi-part warning once.
 */
#include "convert/core/reader_input.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "util/alloc_report.h"
#include "util/error_text.h"
#include "util/files.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {
// 65536 bytes; a file read of at least this many bytes that starts outside the buffer skips it.
constexpr int64_t kReadAhead = 64 * 1024;
}  // namespace

// A null source is kept as an empty name, so the traces never format a null pointer.
Reader_Input::Reader_Input(HWND owner, const char* source) : owner_(owner), source_(source ? source : "") {}

Reader_Input::~Reader_Input() { Close(); }

bool Reader_Input::Open(const Image_Header* ima, int line) {
  if (ima->input_type == INPUT_FILE) return Open_File(ima->input, line);
  return Open_Stream(ima->input, ima->file_size, line);
}

bool Reader_Input::Open_File(const char* path, int line) {
  // Closing first releases any earlier input; clearing failed_ means a new open lifts the sticky
  // failure.
  Close();
  failed_ = false;
  name_ = path ? path : "";
  in_ = Conv_Input_Open(INPUT_FILE, path, 0);
  struct stat st;
  if (in_.handle < 0 || fstat(in_.handle, &st) != 0) {
    // errno is saved before Conv_Input_Close, which may change it.
    const int error = errno;
    Conv_Input_Close(in_);
    Conv_Report_Open_Failure(owner_, source_, line, name_.c_str(), error);
    failed_ = true;
    return false;
  }
  open_ = true;
  // The size is fixed here; a file that later turns out shorter fails the read that meets its end.
  size_ = st.st_size;
  pos_ = 0;
  bad_chars_ = 0;
  buf_.clear();
  buf_start_ = 0;
  return true;
}

bool Reader_Input::Open_Stream(const void* data, int64_t size, int line, const char* name) {
  Close();
  failed_ = false;
  name_ = name ? name : "";
  if (!data || size < 0) {
    Conv_Report_Open_Failure(owner_, source_, line, name_.c_str(), EINVAL);
    failed_ = true;
    return false;
  }
  in_ = Conv_Input_Open(INPUT_STREAM, static_cast<const char*>(data), size);
  // Reads copy straight from the caller's buffer, which must stay valid while the input is open.
  stream_ = static_cast<const uint8_t*>(data);
  open_ = true;
  size_ = size;
  pos_ = 0;
  bad_chars_ = 0;
  return true;
}

void Reader_Input::Close() {
  // Guarded by open_, so Close may be called again (the destructor does).
  if (open_) Conv_Input_Close(in_);
  open_ = false;
  stream_ = nullptr;
  buf_.clear();
  buf_.shrink_to_fit();
}

bool Reader_Input::Fail_Read(int64_t got, int64_t asked, int error, int line) {
  // Only a system error while Read_Header_Line fetches a byte uses the header wording; a short
  // read there goes through the common report.
  if (header_line_ && got < 0) {
    // A text header's read error: the error text naming the file, then the
    // system's text.
    Error_Fct(owner_, KIND_TRACE1, "file:%s line:%d", source_, line);
    Error_Fct(owner_, KIND_WARNING, MK_ERROR_BARE " reading file %s", name_.c_str());
    Error_Fct(owner_, KIND_WARNING, "%s", Error_Text_Errno(error));
  } else {
    Conv_Report_Read_Failure(owner_, source_, line, name_.c_str(), got, asked, error);
  }
  failed_ = true;
  // Returns false so that callers can write `return Fail_Read(...)`.
  Close();
  return false;
}

bool Reader_Input::Seek(int64_t pos, int line) {
  if (failed_ || !open_) return false;
  // The end position itself (pos == size_) is allowed; anything outside fails for good.
  if (pos < 0 || pos > size_) {
    Conv_Report_Seek_Failure(owner_, source_, line, name_.c_str(), pos, EINVAL);
    failed_ = true;
    Close();
    return false;
  }
  pos_ = pos;
  // A file seek is lazy: only pos_ moves, and the system seek happens at the next fill or direct
  // read; a stream's slot in the position ring is clamped to INT32_MAX.
  if (!Is_File()) Stream_Position_Ring[in_.handle] = static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX));
  return true;
}

bool Reader_Input::Skip(int64_t n, int line) {
  if (failed_ || !open_) return false;
  return Seek(pos_ + n, line);
}

// Makes the byte at pos_ available in the read-ahead buffer of a file.
bool Reader_Input::Fill(int line) {
  if (pos_ >= buf_start_ && pos_ < buf_start_ + static_cast<int64_t>(buf_.size())) return true;
  // Example: size 100000, pos_ 70000 gives a 30000-byte fill; at the end n is 0 and Fill returns
  // false without failing.
  const int64_t n = std::min(kReadAhead, size_ - pos_);
  if (n <= 0) return false;
  if (Conv_Input_Seek(in_, pos_) != 0) {
    Conv_Report_Seek_Failure(owner_, source_, line, name_.c_str(), pos_, errno);
    failed_ = true;
    Close();
    return false;
  }
  buf_.resize(static_cast<size_t>(n));
  const int64_t got = Conv_Input_Read(in_, buf_.data(), n);
  // Zero bytes where bytes remained means the file shrank; it is reported as a short read of 0.
  if (got <= 0) {
    buf_.clear();
    return Fail_Read(got < 0 ? -1 : 0, n, errno, line);
  }
  buf_.resize(static_cast<size_t>(got));
  buf_start_ = pos_;
  return true;
}

int64_t Reader_Input::Read_Some(void* to, int64_t n, int line) {
  if (failed_ || !open_ || n < 0) return -1;
  // Clamping to Remaining makes Read_Some return fewer bytes only at the end, and 0 there.
  const int64_t count = std::min(n, Remaining());
  auto* out = static_cast<uint8_t*>(to);
  if (!Is_File()) {
    if (count > 0) memcpy(out, stream_ + pos_, static_cast<size_t>(count));
    pos_ += count;
    Stream_Position_Ring[in_.handle] = static_cast<int32_t>(std::min<int64_t>(pos_, INT32_MAX));
    return count;
  }
  int64_t done = 0;
  // Large reads go straight into the caller's buffer; small ones through the
  // read-ahead.
  while (done < count) {
    // Example: 200000 bytes asked with 10000 still buffered at pos_: those 10000 come from the
    // buffer, then pos_ leaves it and the remaining 190000 are read directly.
    if (count - done >= kReadAhead &&
        !(pos_ >= buf_start_ && pos_ < buf_start_ + static_cast<int64_t>(buf_.size()))) {
      if (Conv_Input_Seek(in_, pos_) != 0) {
        Conv_Report_Seek_Failure(owner_, source_, line, name_.c_str(), pos_, errno);
        failed_ = true;
        Close();
        return -1;
      }
      const int64_t want = count - done;
      const int64_t got = Conv_Input_Read(in_, out + done, want);
      if (got < 0) {
        Fail_Read(-1, n, errno, line);
        return -1;
      }
      done += got;
      pos_ += got;
      if (got < want) {  // the file is shorter than when it was opened
        Fail_Read(done, n, 0, line);
        return -1;
      }
      continue;
    }
    // Fill returns false unfailed only when nothing remains, so the bytes done so far are
    // returned.
    if (!Fill(line)) return failed_ ? -1 : done;
    const int64_t in_buf = buf_start_ + static_cast<int64_t>(buf_.size()) - pos_;
    const int64_t take = std::min(in_buf, count - done);
    memcpy(out + done, buf_.data() + (pos_ - buf_start_), static_cast<size_t>(take));
    done += take;
    pos_ += take;
  }
  return done;
}

bool Reader_Input::Read(void* to, int64_t n, int line) {
  if (failed_ || !open_) return false;
  // Negative or over-long requests are reported as an end of file before anything is read.
  if (n < 0) return Fail_Read(0, n, 0, line);
  if (n > Remaining()) return Fail_Read(Remaining(), n, 0, line);
  const int64_t got = Read_Some(to, n, line);
  if (got == n) return true;
  // A short count without a failure is turned into the end-of-file report here.
  if (!failed_) return Fail_Read(got < 0 ? 0 : got, n, 0, line);
  return false;
}

int Reader_Input::Get_Byte(int line) {
  if (failed_ || !open_ || pos_ >= size_) return -1;
  if (!Is_File()) {
    const int c = stream_[pos_++];
    Stream_Position_Ring[in_.handle] = static_cast<int32_t>(std::min<int64_t>(pos_, INT32_MAX));
    return c;
  }
  if (!Fill(line)) return -1;
  // Fill has made pos_ fall inside the buffer.
  return buf_[static_cast<size_t>(pos_++ - buf_start_)];
}

bool Reader_Input::Read_U8(uint8_t* v, int line) { return Read(v, 1, line); }

bool Reader_Input::Read_U16(Swab_Mode mode, uint16_t* v, int line) {
  uint8_t b[2];
  // On failure *v is left untouched; the same holds for the other number reads.
  if (!Read(b, 2, line)) return false;
  *v = Swab_Get_UShort(mode, b);
  return true;
}

bool Reader_Input::Read_I16(Swab_Mode mode, int16_t* v, int line) {
  uint8_t b[2];
  if (!Read(b, 2, line)) return false;
  *v = Swab_Get_Short(mode, b);
  return true;
}

bool Reader_Input::Read_U32(Swab_Mode mode, uint32_t* v, int line) {
  uint8_t b[4];
  if (!Read(b, 4, line)) return false;
  *v = Swab_Get_UInt(mode, b);
  return true;
}

bool Reader_Input::Read_I32(Swab_Mode mode, int32_t* v, int line) {
  uint8_t b[4];
  if (!Read(b, 4, line)) return false;
  *v = Swab_Get_Int(mode, b);
  return true;
}

bool Reader_Input::Read_F32(Swab_Mode mode, float* v, int line) {
  uint8_t b[4];
  if (!Read(b, 4, line)) return false;
  *v = Swab_Get_Float(mode, b);
  return true;
}

bool Reader_Input::Read_F64(Swab_Mode mode, double* v, int line) {
  uint8_t b[8];
  if (!Read(b, 8, line)) return false;
  *v = Swab_Get_Double(mode, b);
  return true;
}

bool Reader_Input::Read_Text(int64_t n, std::string* text, int line) {
  // Invalid lengths go to Read only for its report; Read fails on them before it touches the null
  // target.
  if (n < 0 || n > Remaining()) return Read(nullptr, n, line);
  std::string s(static_cast<size_t>(n), '\0');
  if (!Read(s.data(), n, line)) return false;
  // Example: the 4 bytes "AB\0C" give "AB".
  s.resize(strnlen(s.c_str(), s.size()));
  *text = std::move(s);
  return true;
}

uint8_t* Reader_Input::Read_New(int64_t n, const char* var, int line, int64_t extra) {
  if (failed_ || !open_) return nullptr;
  // Checked before malloc, so a corrupt length cannot cause a huge allocation.
  if (n < 0 || extra < 0 || n > Remaining()) {
    Fail_Read(Remaining(), n, 0, line);
    return nullptr;
  }
  const int64_t total = n + extra;
  // A total of 0 still allocates 1 byte, so a zero-length read returns a non-null buffer.
  auto* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(total ? total : 1)));
  if (!buffer) {
    Report_Alloc_Failure(owner_, line, source_, ALLOC_MALLOC, var, total, 1);
    return nullptr;
  }
  if (!Read(buffer, n, line)) {
    free(buffer);
    return nullptr;
  }
  // The zeroed tail lets a reader look past the data without reading uninitialised memory.
  if (extra) memset(buffer + n, 0, static_cast<size_t>(extra));
  return buffer;
}

bool Reader_Input::Read_All(std::vector<uint8_t>* bytes, int line) {
  // Seek fails on a closed or failed input, so Read_All returns false there; an empty input gives
  // an empty vector and true.
  if (!Seek(0, line)) return false;
  bytes->resize(static_cast<size_t>(size_));
  return Read(bytes->data(), size_, line);
}

Reader_Input::Line_End Reader_Input::Read_Header_Line(std::string* line, int buffer_size, bool form_feed_ends,
                                                      int line_no) {
  line->clear();
  for (;;) {
    // header_line_ is set only around this byte read, so only its errors use the header wording.
    header_line_ = true;
    const int c = Get_Byte(line_no);
    header_line_ = false;
    if (c < 0) return failed_ ? LINE_FAILED : LINE_INPUT_END;
    if (c == '\n') return LINE_FEED;
    // Example: "AB\r\n" gives "AB".
    if (c == '\r') continue;
    if (c == 0x0C && form_feed_ends) return LINE_FORM_FEED;
    // The counter keeps rising after 10 but no more reports follow; byte 0xFF prints as ffffffff
    // through the signed char cast.
    if (c != '\t' && c != 0 && (c < 0x20 || c > 0x7E) && bad_chars_++ < kBadCharReports)
      Error_Fct(owner_, KIND_WARNING, MK_ERROR_BARE " bad. charact. 0x%x in header",
                static_cast<int>(static_cast<signed char>(c)));
    // Example: buffer_size 8 allows 7 characters; an eighth fails the line, and it is checked for
    // bad characters first.
    if (static_cast<int>(line->size()) >= buffer_size - 1) {
      Error_Fct(owner_, KIND_WARNING, MK_ERROR_BARE " line too long in header");
      Error_Fct(owner_, KIND_WARNING, "[max= %d char] -> \"%s\"", buffer_size, line->c_str());
      return LINE_FAILED;
    }
    line->push_back(static_cast<char>(c));
  }
}

std::string Reader_Companion(const Image_Header* ima, const std::string& file_name) {
  if (ima->input_type != INPUT_FILE) return "";
  // The folder text and the name are joined with no separator added.
  std::string path = std::string(ima->path ? ima->path : "") + file_name;
  return File_Exists(path.c_str()) ? path : "";
}

std::string Reader_Companion_Of_Base(const Image_Header* ima, const std::string& suffix) {
  return Reader_Companion(ima, std::string(ima->name ? ima->name : "") + suffix);
}

namespace {

// The entry of `folder` whose name equals `part` without regard to case; ""
// when there is none (or the folder cannot be listed).
std::string Entry_Any_Case(const std::string& folder, const std::string& part) {
  std::error_code ec;
  // An empty folder lists "."; a listing error ends the loop and gives "".
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The first matching entry in listing order is taken.
    if (name.size() == part.size() && strncasecmp(name.c_str(), part.c_str(), name.size()) == 0) return name;
  }
  return "";
}

}  // namespace

bool Reader_Named_Path(const Image_Header* ima, const std::string& named, std::string* path) {
  std::string rel = named;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Refuses "/x" and drive forms such as "C:x" after the backslashes are turned into slashes.
  if (rel.empty() || rel[0] == '/' || (rel.size() >= 2 && rel[1] == ':')) return false;
  // The parts below the folder; ".." may only go back up what came before.
  std::vector<std::string> parts;
  // `<=` lets the last part after the final slash be taken; empty parts from "//" or a trailing
  // slash are skipped. Example: "a/../b" leaves ["b"], and "../a" is refused.
  for (size_t start = 0; start <= rel.size();) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    const std::string part = rel.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return false;
  const std::string folder = ima->input_type == INPUT_FILE && ima->path ? ima->path : "";
  std::string joined = folder;
  // As in Reader_Companion, the first part follows the folder text directly.
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
  if (joined.size() > kNamedPathMax) return false;
  if (!File_Exists(joined.c_str())) {
    std::string found = folder;
    bool all = true;
    // Each part is matched inside the folder resolved so far; example: "DATA/img.RAW" can find
    // "data/IMG.raw". The case-matched path is used only when every part matched and it exists.
    for (size_t i = 0; all && i < parts.size(); ++i) {
      const std::string entry = Entry_Any_Case(found, parts[i]);
      all = !entry.empty();
      found += entry + (i + 1 < parts.size() ? "/" : "");
    }
    if (all && File_Exists(found.c_str())) joined = found;
  }
  *path = joined;
  // True even when nothing exists; a missing file shows only when it is opened.
  return true;
}

void Reader_Multipart_Warning(HWND owner, uint8_t* done) {
  if (*done) return;
  *done = 1;
  Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Multi-part file format!");
  Error_Fct(owner, Warning_Kind, MK_BOLD "All the files should first be saved");
  Error_Fct(owner, Warning_Kind, MK_BOLD "in \"Native\" format, then converted");
  Error_Fct(owner, Warning_Kind, MK_BOLD "to DICOM.");
}
