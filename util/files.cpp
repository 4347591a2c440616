/*
 * File and folder helpers on POSIX calls: existence checks, making a folder chain, making a path
 * absolute, sorted listings, copy, move, delete and complete reads. Failures are reported to the
 * error window through Error_Fct. The helpers add the path in colour, then the runtime's errno
 * text, and the public functions then answer 0. Path_Split supplies the folder, name and extension
 * that Destination and Directory_Make reassemble. Listings run Read_Folder, then a filter, then
 * Make_List. Make_List returns a calloc'd array that Directory_List_Free walks until the extra
 * zeroed entry, whose valid is 0.
 */
#include "util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "util/error_text.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/path.h"
#include "util/text.h"

namespace {

const char kSourceName[] = "utility_directory";
constexpr size_t kCopyBlock = 65536;
constexpr size_t kMaxSearchPath = 770;

// Emitted right after a trace message so the trace also names this source and the line.
void Location(int line) { Error_Fct(Error_Window, KIND_TRACE1, "File:%s, Line:%d", kSourceName, line); }

bool Ends_In_Separator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// An empty folder gives the bare name, so "" with "x" is "x". "a" with "x" becomes "a/x", and "a/"
// or "a\" just has "x" appended.
std::string Join(const std::string& folder, const std::string& name) {
  return Ends_In_Separator(folder) || folder.empty() ? folder + name : folder + "/" + name;
}

// "ERROR:" in bold red, the words in black, the path in blue.
void Report_Path(const char* words, const std::string& path, const char* tail = "") {
  Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02%s\x01%s\x02%s", words, path.c_str(), tail);
}

// The runtime's error text, after two tabs and a blank, in bold black.
void Report_Errno(int error_number) {
  Error_Fct(Error_Window, KIND_WARNING, "\xF1\x02\t\t %s", Error_Text_Errno(error_number));
}

// Sets only the missing bits and keeps all other permission and special bits. It does nothing when
// stat fails or every bit is already present.
void Add_Owner_Permissions(const std::string& path, mode_t bits) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & bits) != bits) chmod(path.c_str(), (st.st_mode | bits) & 07777);
}

// The path a copy or move writes: the target's folder, name and extension,
// each taken from the source when the target has none.
std::string Destination(const Path_Parts& source, const Path_Parts& target) {
  // Each part is taken whole from one side, so a target that names only a folder keeps the
  // source's name and extension.
  return (target.folder.empty() ? source.folder : target.folder) + (target.name.empty() ? source.name : target.name) +
         (target.extension.empty() ? source.extension : target.extension);
}

// Reports a failed step on a path with the runtime's text; answers 0.
int Fail_Path(const char* words, const std::string& path, int error_number) {
  Report_Path(words, path);
  Report_Errno(error_number);
  return 0;
}

// A file descriptor closed when it goes out of scope.
struct Fd {
  // A value below 0 means there is nothing to close. File_Copy relies on this after closing out
  // itself.
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// Makes the target's folder; reports and answers false on failure.
bool Make_Target_Folder(const char* target, const Path_Parts& parts) {
  // An empty folder part means the current folder, so nothing needs making.
  if (parts.folder.empty() || Directory_Make(parts.folder.c_str())) return true;
  return Fail_Path("\t Unable to create ", target, errno);
}

// Adds a fixed offset of 11644473600 seconds to the modification time and scales to 100-nanosecond
// units (seconds times 10^7 plus nanoseconds / 100). Example: tv_sec 0 and tv_nsec 500 give
// 116444736000000005. A negative sum becomes 0.
uint64_t Windows_File_Time(const struct stat& st) {
  const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL;
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * 10000000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

struct Found_Item {
  std::string name;
  struct stat st;
};

// Lists a folder's entries, following links; false when it cannot be read.
bool Read_Folder(const std::string& folder, std::vector<Found_Item>& items) {
  // Includes "." and "..". stat follows links; when it fails, as for a link with no target, lstat
  // describes the link itself. An entry failing both is skipped.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    Found_Item item{entry->d_name, {}};
    const std::string path = Join(folder, item.name);
    if (stat(path.c_str(), &item.st) != 0 && lstat(path.c_str(), &item.st) != 0) continue;
    items.push_back(std::move(item));
  }
  closedir(dir);
  return true;
}

// A null pattern or exactly "*.*" matches every name, including names without a point, which
// fnmatch with "*.*" would reject. With flags 0 a leading point is matched by '*'.
bool Matches(const std::string& name, const char* pattern) {
  if (!pattern || std::strcmp(pattern, "*.*") == 0) return true;
  return fnmatch(pattern, name.c_str(), 0) == 0;
}

// Builds the closed array of entries; null after a reported memory error.
Dir_List_Entry* Make_List(const std::string& folder, std::vector<Found_Item>& items, bool folders) {
  // Byte-wise name order makes the listing independent of readdir's order. calloc adds one zeroed
  // entry whose valid of 0 ends the list.
  std::sort(items.begin(), items.end(), [](const Found_Item& a, const Found_Item& b) { return a.name < b.name; });
  const char* var = folders ? "dir_list" : "file_list";
  auto* list = static_cast<Dir_List_Entry*>(std::calloc(items.size() + 1, sizeof(Dir_List_Entry)));
  if (!list) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSourceName, ALLOC_CALLOC, var, static_cast<int>(items.size() + 1), static_cast<int>(sizeof(Dir_List_Entry)));
    return nullptr;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    Dir_List_Entry& e = list[i];
    const Found_Item& item = items[i];
    e.File = strdup(Join(folder, item.name).c_str());
    e.Name = strdup(item.name.c_str());
    // Entry i still has valid 0 here, so Directory_List_Free releases entries before it and stops
    // at it. Its own strings are freed just above.
    if (!e.File || !e.Name) {
      Report_Strdup_Failure(Error_Window, __LINE__, kSourceName, folders ? (e.File ? "dir_list[dir_index].Name" : "dir_list[dir_index].File")
                        : (e.File ? "file_list[file_index].Name" : "file_list[file_index].File"));
      std::free(e.File);
      std::free(e.Name);
      e.File = e.Name = nullptr;
      Directory_List_Free(list);
      return nullptr;
    }
    // "." and ".." are never marked hidden; any other name starting with a point gets attribute 1.
    const bool hidden = item.name[0] == '.' && item.name != "." && item.name != "..";
    e.attributes = hidden ? 1 : 0;
    e.Time = Windows_File_Time(item.st);
    // Folder sizes are cut to their low 32 bits; file sizes are kept whole.
    e.Size = folders ? static_cast<int64_t>(static_cast<uint32_t>(item.st.st_size)) : static_cast<int64_t>(item.st.st_size);
    e.valid = 1;
  }
  return list;
}

// The search path of a listing, refused (with a trace) when too long.
bool Search_Path_Fits(const std::string& folder, const char* pattern) {
  // Example: folder "" with "*.*" is just "*.*". Anything over 770 characters is refused, and the
  // trace reports the limit as 771.
  const std::string search = Join(folder, pattern);
  if (search.size() <= kMaxSearchPath) return true;
  Error_Fct(Error_Window, KIND_TRACE1, "Path too long (%d char > Window's MAX_NAME=%d)", static_cast<int>(search.size()),
            static_cast<int>(kMaxSearchPath + 1));
  Location(__LINE__);
  return false;
}

// Writes the whole buffer; false on a write error.
bool Write_All(int fd, const char* data, size_t size) {
  // Loops over short writes. EINTR is retried, and a write returning 0 counts as a failure so the
  // loop cannot spin.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int File_Exists(const char* path) {
  if (!path || !*path) return 0;
  // Non-blocking so that opening a FIFO does not hang. A file that exists but cannot be opened for
  // reading still answers 0, and so does a folder.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok ? 1 : 0;
}

int Directory_Exists(const char* path) {
  if (!path || !*path) return 0;
  const Path_Parts parts = Path_Split(path);
  // Rebuilds the path from its parts and drops one trailing '/', but keeps a lone "/".
  std::string joined = parts.folder + parts.name + parts.extension;
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  struct stat st;
  return stat(joined.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Makes every missing folder along the path, parent first. "a/b/c" tries mkdir on "a/", "a/b/" and
// "a/b/c/"; existing ones simply fail and are passed over. The final existence check decides the
// answer, so a failed mkdir shows only as 0.
int Directory_Make(const char* folder) {
  if (!folder || !*folder) return 0;
  std::string path = folder;
  if (!Ends_In_Separator(path)) path += '/';
  if (Directory_Exists(path.c_str())) return 1;
  const std::string parts = Path_Split(path.c_str()).folder;
  std::string prefix = parts[0] == '/' ? "/" : "";
  size_t start = prefix.size();
  while (start < parts.size()) {
    size_t end = parts.find('/', start);
    if (end == std::string::npos) end = parts.size();
    // Empty pieces from doubled separators such as "a//b" are skipped.
    if (end > start) {
      prefix += parts.substr(start, end - start) + "/";
      // A folder made here is usable by its owner whatever the umask says.
      if (mkdir(prefix.c_str(), 0777) == 0) Add_Owner_Permissions(prefix, S_IRWXU);
    }
    start = end + 1;
  }
  return Directory_Exists(path.c_str());
}

// The three parts are joined as given, with no separator added. A total of 2048 characters or more
// is refused with a trace.
int File_Exists_Parts(const char* folder, const char* name, const char* extension) {
  const std::string f = folder ? folder : "", n = name ? name : "", e = extension ? extension : "";
  const size_t total = f.size() + n.size() + e.size();
  if (total >= 2048) {
    Error_Fct(Error_Window, KIND_TRACE1, "Path too long (%d char > max=%d)", static_cast<int>(total), 2048);
    Location(__LINE__);
    return 0;
  }
  return File_Exists((f + n + e).c_str());
}

int Directory_Has_Subdir(const char* folder) {
  if (!folder) return 0;
  if (Join(folder, "*.*").size() > kMaxSearchPath) return 0;
  DIR* dir = opendir(*folder ? folder : ".");
  if (!dir) return 0;
  int found = 0;
  // Looks at no more than the first 100 entries and stops at the first subfolder. Names beginning
  // with a point are skipped, so hidden folders never count.
  for (int i = 0; i < 100 && !found; ++i) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    found = stat(Join(folder, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  closedir(dir);
  return found;
}

// Only an empty path or one starting with '.' is resolved against the working folder; any other
// text is kept as given. Every result ends in a separator.
int Path_Make_Absolute(char* path, size_t size) {
  if (!path || size == 0) return 0;
  const std::string given = path;
  std::string result = given;
  const bool relative = given.empty() || given[0] == '.';
  if (relative) {
    char cwd[2048];
    if (!getcwd(cwd, sizeof cwd)) {
      Error_Fct(Error_Window, KIND_TRACE1, "ERROR: in getwd(path = %s)", path);
      Location(__LINE__);
      return 0;
    }
    std::string current = cwd;
    if (current.size() > 1 && current.back() == '/') current.pop_back();
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    if (given.empty() || given == ".") {
      result = current;
    } else if (is_sep(given[1])) {
      // "./x" or ".\x" becomes the working folder plus "/x". Testing for "/" avoids a doubled
      // separator at the root.
      result = (current == "/" ? "" : current) + "/" + given.substr(2);
    } else if (given.compare(0, 2, "..") == 0 && (given.size() == 2 || is_sep(given[2]))) {
      // One folder up for each "../" at the start.
      size_t i = 0;
      // Each step removes one trailing folder from current and moves i by 3. For "../../a", i goes
      // 0, 3, 6 and the rest is "/a". For ".." alone, i becomes 3, past the end.
      while (i + 1 < given.size() && given.compare(i, 2, "..") == 0 &&
             (i + 2 == given.size() || is_sep(given[i + 2]))) {
        std::string up = Path_Split(current.c_str()).folder;
        if (up.size() > 1 && up.back() == '/') up.pop_back();
        current = up.empty() ? "/" : up;
        i += 3;
      }
      // The rest starts at the separator after the last "..", which may be a '\'.
      const std::string rest = i - 1 < given.size() ? "/" + given.substr(i) : "";
      result = (current == "/" ? "" : current) + rest;
      if (result.empty()) result = "/";
    } else {
      // A name that only begins with a point, such as ".hidden".
      result = (current == "/" ? "" : current) + "/" + given;
    }
  }
  if (!Ends_In_Separator(result)) result += '/';
  // size counts the terminating byte, so the result may hold at most size - 1 characters.
  if (result.size() + 1 > size) {
    Error_Fct(Error_Window, KIND_TRACE1, "Path too long (%d char > max=%d)", static_cast<int>(result.size()),
              static_cast<int>(size - 1));
    Location(__LINE__);
    return 0;
  }
  Str_Copy_Bounded(path, size, result.c_str());
  return 1;
}

// Null when the folder has no subfolders, cannot be read or its search path is too long.
// Directory_List_Files instead returns a list holding only the terminator. "." and ".." are
// folders and stay in the result.
Dir_List_Entry* Directory_List_Dirs(const char* folder) {
  const std::string dir = folder ? folder : "";
  if (!Search_Path_Fits(dir, "*.*")) return nullptr;
  std::vector<Found_Item> items;
  if (!Read_Folder(dir, items)) return nullptr;
  std::erase_if(items, [](const Found_Item& item) { return !S_ISDIR(item.st.st_mode); });
  if (items.empty()) return nullptr;
  return Make_List(dir, items, true);
}

Dir_List_Entry* Directory_List_Files(const char* folder, const char* pattern) {
  const std::string dir = folder ? folder : "";
  // Folders are always dropped; only entries that are not folders and match the pattern remain.
  if (!pattern) pattern = "*.*";
  if (!Search_Path_Fits(dir, pattern)) return nullptr;
  std::vector<Found_Item> items;
  if (!Read_Folder(dir, items)) return nullptr;
  std::erase_if(items, [pattern](const Found_Item& item) {
    return S_ISDIR(item.st.st_mode) || !Matches(item.name, pattern);
  });
  return Make_List(dir, items, false);
}

void Directory_List_Free(Dir_List_Entry* list) {
  if (!list) return;
  // Stops at the first entry with valid 0; Extra is freed too, so it must be null or owned heap
  // memory.
  for (Dir_List_Entry* e = list; e->valid; ++e) {
    std::free(e->File);
    std::free(e->Name);
    std::free(e->Extra);
  }
  std::free(list);
}

int File_Copy(const char* source, const char* target) {
  if (!source || !target) return 0;
  const Path_Parts target_parts = Path_Split(target);
  // The target folder is made before the source is opened, so it may be left behind when the
  // source cannot be read.
  if (!Make_Target_Folder(target, target_parts)) return 0;
  const Path_Parts source_parts = Path_Split(source);
  const Fd in(open(source, O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return Fail_Path("\t Unable to open ", source, errno);
  const std::string path = Destination(source_parts, target_parts);
  Error_Fct(Error_Window, KIND_TRACE3, "copy(%s,%s)", source, path.c_str());

  // Writing onto the source itself would empty it before it is read.
  struct stat from, to;
  // Same device and inode means the same file, whatever spelling or link leads to it. When the
  // target does not exist yet, stat fails and the copy goes on.
  if (fstat(in.fd, &from) == 0 && stat(path.c_str(), &to) == 0 && from.st_dev == to.st_dev &&
      from.st_ino == to.st_ino) {
    Report_Path("\t Unable to copy ", source, " onto itself!");
    return 0;
  }
  // An existing target is truncated. New files get 0666, narrowed by the umask.
  Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.fd < 0) return Fail_Path("\t Unable to open ", path, errno);
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t n = read(in.fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail_Path("\t Error reading ", source, errno);
    if (n == 0) break;
    if (!Write_All(out.fd, block.data(), static_cast<size_t>(n))) return Fail_Path("\t Writing to ", path, errno);
  }
  // Closing here catches a write error reported only at close. Exchanging in -1 keeps the
  // destructor from closing again.
  if (close(std::exchange(out.fd, -1)) != 0) return Fail_Path("\t Writing to ", path, errno);
  return 1;
}

int File_Move(const char* source, const char* target) {
  if (!source || !target) return 0;
  // The owner gets read and write on the source before the rename and on the result after it.
  Add_Owner_Permissions(source, S_IRUSR | S_IWUSR);
  const Path_Parts target_parts = Path_Split(target);
  if (!Make_Target_Folder(target, target_parts)) return 0;
  const std::string path = Destination(Path_Split(source), target_parts);
  Error_Fct(Error_Window, KIND_TRACE3, "rename(%s,%s)", source, path.c_str());
  if (rename(source, path.c_str()) == 0) {
    Add_Owner_Permissions(path, S_IRUSR | S_IWUSR);
    return 1;
  }
  // Saved before the reports, whose calls may change errno.
  const int error_number = errno;
  Report_Path("\t Unable to move ", source);
  Error_Fct(Error_Window, KIND_WARNING, "\xF1\x02\t\t to \x01%s", path.c_str());
  Report_Errno(error_number);
  return 0;
}

int File_Delete(const char* path) {
  if (!path) return 0;
  if (unlink(path) == 0) return 1;
  const int error_number = errno;
  Report_Path("\t Unable to unlink ", path, "!");
  Report_Errno(error_number);
  return 0;
}

namespace {
// Reads until `size` bytes, the end or an error; `at` < 0 reads at the
// descriptor's position.
int64_t Read_Until_Done(int fd, int64_t at, void* to, int64_t size) {
  // Loops over short reads and retries EINTR. A count below size means the end of the file was
  // reached; -1 means an error, with errno set.
  uint8_t* out = static_cast<uint8_t*>(to);
  int64_t done = 0;
  while (done < size) {
    const size_t want = static_cast<size_t>(size - done);
    // pread leaves the descriptor's position unchanged and reads at at + done, so each retry
    // continues where the last read stopped.
    const ssize_t n = at < 0 ? read(fd, out + done, want) : pread(fd, out + done, want, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}
}  // namespace

int64_t File_Read_At(int fd, int64_t at, void* to, int64_t size) {
  // A negative offset is refused with EINVAL, because -1 would select the positional read of
  // File_Read.
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  return Read_Until_Done(fd, at, to, size);
}

// Reads from the descriptor's current position and advances it by the count returned.
int64_t File_Read(int fd, void* to, int64_t size) { return Read_Until_Done(fd, -1, to, size); }
