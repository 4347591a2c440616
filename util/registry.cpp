/*
 * Keeps registry-style settings in two INI files and answers Windows-style get and set calls from
 * them. Every read call reloads the system file and then the per-user file into one Settings map,
 * keyed by lower-case section and name, so later lines and the per-user file win. A read goes
 * through Load_Settings, then Open_Value_Key or Key_Exists for the key, then Find_Value and
 * Parse_Value for the typed value. A write goes through Set_Value, which checks the names and
 * formats the value, and then Store_Value rewrites only the per-user file. Each failure sets the
 * Windows last error before Report_Value_Failure prints it.
 */
#include "util/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_error.h"
#include "util/error_text.h"
#include "util/files.h"
#include "util/message.h"
#include "util/program.h"
#include "util/text.h"

// A writable 256-byte array rather than a constant, so the path can be replaced before a read.
// Load_Settings reads whatever path it holds on every call.
char Registry_System_File[256] = "/etc/brantholme/registry.ini";

namespace {

const char kSourceName[] = "win_registry";
const char kMakerKey[] = "SOFTWARE\\Brantholme";
const char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
// The longest Path or default value, in characters, that Registry_Get_Path accepts. A longer text
// counts as missing.
constexpr size_t kMaxPathValue = 770;

// Lower-cases byte by byte with std::tolower. Sections and names are stored and looked up in this
// form.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips only spaces and tabs at both ends. An all-blank text gives an empty one.
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// One stored value: a 32-bit number or a text.
struct Value {
  bool is_number = false;
  int32_t number = 0;
  std::string text;
};

bool Parse_Value(const std::string& raw, Value& value) {
  const std::string v = Trim(raw);
  if (Lower(v.substr(0, 6)) == "dword:") {
    const std::string digits = v.substr(6);
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return false;
    }
    value.is_number = true;
    value.number = static_cast<int32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
  }
  if (v.empty() || v[0] != '"') {
    value.text = v;
    return true;
  }
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '"') {
      // A quote before the end, as in "a"b, makes the whole value invalid.
      if (i + 1 != v.size()) return false;
      value.text = out;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the escape unfinished, so the value is invalid.
    if (++i == v.size()) return false;
    switch (v[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += v[i]; break;
    }
  }
  return false;  // no closing quote
}

// Writes a text raw unless Parse_Value would read it back differently. Leading or trailing blanks
// would be trimmed, a leading quote or "dword:" would change its kind, and control characters
// would break the line. Such texts are quoted and escaped, so a tab becomes \t inside quotes. An
// empty text is written as nothing, which reads back as an empty text.
std::string Format_Text(const std::string& text) {
  bool quote = text.empty() ? false : (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                                       text.back() == '\t' || text.front() == '"' ||
                                       Lower(text.substr(0, 6)) == "dword:");
  for (unsigned char c : text) quote = quote || c < 0x20;
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out + "\"";
}

// The values of both files: (lower-case section, lower-case name) -> raw text.
struct Settings {
  std::map<std::pair<std::string, std::string>, std::string> values;
  // Every section header seen, in file order and with repeats. Key_Exists scans this list, so a
  // section with no values still makes its key exist.
  std::vector<std::string> sections;  // lower case
};

// Splits a file at '\n' and drops one trailing '\r' per line, so CRLF files read the same. A last
// line without '\n' is kept. A missing file gives no lines with ok true; any other open failure,
// or a read error, sets ok false.
std::vector<std::string> Read_Lines(const std::string& path, bool& ok) {
  std::vector<std::string> lines;
  FILE* f = std::fopen(path.c_str(), "r");
  ok = f != nullptr || errno == ENOENT;
  if (!f) return lines;
  std::string line;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  ok = !std::ferror(f);
  std::fclose(f);
  for (std::string& l : lines) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
  }
  return lines;
}

// A line is a header only when its trimmed form starts with '[' and ends with ']'. The name inside
// is trimmed too, so "[ A ]" names section "A".
bool Section_Header(const std::string& line, std::string& section) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  section = Trim(t.substr(1, t.size() - 2));
  return true;
}

// Blank lines and lines starting with ';' or '#' are comments. The name stops at the first '=', so
// a value may hold '=' but a name may not. The raw value keeps its blanks for Parse_Value to trim.
bool Value_Line(const std::string& line, std::string& name, std::string& raw) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  name = Trim(t.substr(0, eq));
  raw = t.substr(eq + 1);
  return true;
}

// Lines before any header go to the section with the empty name. A later line for the same section
// and name overwrites an earlier one, within a file and across the two files. A read error is not
// checked here: whatever lines were read still count.
void Load_File(const std::string& path, Settings& settings) {
  bool ok;
  std::string section;
  for (const std::string& line : Read_Lines(path, ok)) {
    std::string name, raw;
    if (Section_Header(line, section)) {
      section = Lower(section);
      settings.sections.push_back(section);
    } else if (Value_Line(line, name, raw)) {
      settings.values[{section, Lower(name)}] = raw;
    }
  }
}

// The system file is loaded first and the per-user file second, so user values replace system
// ones.
Settings Load_Settings() {
  Settings settings;
  Load_File(Registry_System_File, settings);
  Load_File(Registry_User_File(), settings);
  return settings;
}

// A key exists when it is one of the fixed standard keys, a section, or the parent of a section.
// For example, section "software\brantholme\viewer" makes "software\brantholme" exist too.
// Requiring a '\' right after the prefix keeps "software\brant" from matching.
bool Key_Exists(const Settings& settings, const std::string& key) {
  const std::string k = Lower(key);
  if (k == "software" || k == "software\\microsoft" || k == "software\\microsoft\\windows" ||
      k == "software\\microsoft\\windows\\currentversion" || k == Lower(kAppPaths)) {
    return true;
  }
  for (const std::string& s : settings.sections) {
    if (s == k || (s.size() > k.size() && s.compare(0, k.size(), k) == 0 && s[k.size()] == '\\')) return true;
  }
  return false;
}

// Both parts are lower-cased to match the stored ones. The result is false when there is no entry
// or when Parse_Value rejects the raw text.
bool Find_Value(const Settings& settings, const std::string& key, const std::string& name, Value& value) {
  auto it = settings.values.find({Lower(key), Lower(name)});
  return it != settings.values.end() && Parse_Value(it->second, value);
}

// A key becomes a section header when written, so brackets and line breaks, which would break that
// header, are refused. A null key is refused; an empty key is not.
bool Valid_Key_Name(const char* key) { return key && !std::strpbrk(key, "[]\r\n"); }

// A name must be non-empty and may not hold '=' or line breaks. It may not start with '[', ';' or
// '#', which would make the line read back as a header or a comment.
bool Valid_Value_Name(const char* name) {
  return name && *name && !std::strpbrk(name, "=\r\n") && name[0] != '[' && name[0] != ';' && name[0] != '#';
}

// Makes a folder and its missing parents, private to the user.
bool Make_Folder(const std::string& folder) {
  // Starting at 1 skips the root of an absolute path. Each prefix that ends before a '/' is made
  // in turn, then the whole path, and one that already exists is left as it stands. For "/a/b"
  // this makes "/a", then "/a/b".
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      const std::string part = folder.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Stores one value line in the per-user file: the file is rewritten into a
// temporary file beside it, which then replaces it. Sets errno on failure.
bool Store_Value(const std::string& key, const std::string& name, const std::string& formatted) {
  const std::string path = Registry_User_File();
  // The folder is everything before the last '/' of the file path.
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (!Make_Folder(folder)) return false;
  bool ok;
  std::vector<std::string> lines = Read_Lines(path, ok);
  // A missing file counts as empty. Only a read failure stops the write, so a half-read file is
  // never written back.
  if (!ok) return false;

  const std::string wanted_section = Lower(key), wanted_name = Lower(name);
  const std::string new_line = name + "=" + formatted;
  std::string section;
  bool in_section = false, done = false;
  size_t insert_at = std::string::npos;
  // Sections and names compare lower-cased. The first matching name line in a matching section is
  // replaced. Otherwise insert_at ends up just after the last non-blank line of the last matching
  // section, so a blank line that separates it from the next header stays after the new value.
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string n, raw;
    if (Section_Header(lines[i], section)) {
      in_section = Lower(section) == wanted_section;
      if (in_section) insert_at = i + 1;
    } else if (in_section && Value_Line(lines[i], n, raw) && Lower(n) == wanted_name) {
      lines[i] = new_line;
      done = true;
    } else if (in_section && !Trim(lines[i]).empty()) {
      insert_at = i + 1;
    }
  }
  if (!done) {
    if (insert_at != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
    } else {
      // With no such section, a blank line is added unless the file already ends in one, then the
      // header in the caller's case, then the value.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + key + "]");
      lines.push_back(new_line);
    }
  }
  std::string content;
  for (const std::string& l : lines) content += l + "\n";

  // The temporary file sits in the same folder as the settings file, so rename can replace that
  // file in one step and readers see either the old content or the new.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done_bytes = 0;
  bool written = true;
  // write may write less than asked, so the loop goes on from where it stopped and retries on
  // EINTR. A zero or negative count ends the loop as a failure.
  while (done_bytes < content.size()) {
    const ssize_t n = write(fd, content.data() + done_bytes, content.size() - done_bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done_bytes += static_cast<size_t>(n);
  }
  // fsync puts the content on disk before the temporary file takes the settings file's name.
  if (written) written = fsync(fd) == 0;
  // The errno of a failed write or fsync is saved here, because close and unlink may change it. A
  // rename failure uses its own errno. On any failure the temporary file is removed and errno is
  // restored for the caller.
  const int saved = errno;
  if (close(fd) != 0) written = false;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    const int error_number = written ? errno : saved;
    unlink(temp.c_str());
    errno = error_number;
    return false;
  }
  return true;
}

// The key of the value operations: the maker's key, or the caller's key under it.
std::string Value_Section(const char* key) {
  // Key "Viewer" gives "SOFTWARE\Brantholme\Viewer"; a null or empty key gives the maker's key
  // itself.
  return key && *key ? std::string(kMakerKey) + "\\" + key : std::string(kMakerKey);
}

// The failure report of the value operations.
void Report_Value_Failure(int line, const char* operation, const char* key, const char* name, uint32_t lead_kind,
                          const std::string& step) {
  // Prints the operation and its arguments at lead_kind, then the step and the text of the current
  // last error as warnings. Callers must therefore set the last error before calling it.
  Error_Fct(Error_Window, lead_kind, "Failed in %s(%s,%s)", operation, key ? key : "", name ? name : "");
  Error_Fct(Error_Window, lead_kind, "File:%s Line:%d", kSourceName, line);
  Error_Fct(Error_Window, KIND_WARNING, "\xF1\x05" "WARNING:\x02 Problem with registry!");
  Error_Fct(Error_Window, KIND_WARNING, "%s", step.c_str());
  Error_Fct(Error_Window, KIND_WARNING, "\xF1\t %s", Error_Text_Windows(GetLastError()));
}

// Builds a report step from the words and the item; a null item counts as empty.
std::string Bold(const char* words, const char* what) { return std::string("\xF1") + words + " " + (what ? what : ""); }

// The caller's key under the maker's key; reports which key is missing.
bool Open_Value_Key(const Settings& settings, const char* key, const char* operation, const char* name, int line,
                    bool int_getter) {
  // The maker's key is checked first, so a file with no Brantholme sections reports "Brantholme"
  // rather than the caller's key. The last error is set before the report because the report
  // prints its text.
  const char* missing = nullptr;
  if (!Key_Exists(settings, kMakerKey)) {
    missing = "Brantholme";
  } else if (!Key_Exists(settings, Value_Section(key))) {
    missing = key;
  }
  if (!missing) return true;
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::string step = int_getter ? std::string("\xF1\t Unable to access key:\x02 ") + missing
                                      : Bold("\t Unable to access key:", missing);
  Report_Value_Failure(line, operation, key, name, KIND_TRACE1, step);
  return false;
}

}  // namespace

// User_Config_Folder ends in '/', so the file name is appended directly.
std::string Registry_User_File() { return User_Config_Folder() + "registry.ini"; }

int Registry_Get_Path(const char* program, char* result, size_t size) {
  if (!program) program = "";
  std::string key_name = program;
  // The ".exe" test is case-sensitive. "viewer" becomes "viewer.exe", but "viewer.EXE" becomes
  // "viewer.EXE.exe"; "viewer.exe" keeps its name.
  if (key_name.size() < 4 || key_name.compare(key_name.size() - 4, 4, ".exe") != 0) key_name += ".exe";
  const std::string key = std::string(kAppPaths) + "\\" + key_name;
  const Settings settings = Load_Settings();
  // A missing key is reported at trace level and gives 0, with result untouched.
  if (!Key_Exists(settings, key)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    Error_Fct(Error_Window, KIND_TRACE1, "Failed in Registry_Get_Path(%s,%s)", program, result ? result : "");
    Error_Fct(Error_Window, KIND_TRACE1, "File:%s Line:%d", kSourceName, __LINE__);
    Error_Fct(Error_Window, KIND_TRACE1, "Unable to access key: %s", key_name.c_str());
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Error_Text_Windows(GetLastError()));
    return 0;
  }
  std::string folder;
  Value value;
  // Path is preferred. A number, or a text longer than kMaxPathValue, falls through to the default
  // value "@". From "@" = "/opt/b/bin/viewer" the folder is "/opt/b/bin"; a value without '/' or
  // '\' gives no folder.
  if (Find_Value(settings, key, "Path", value) && !value.is_number && value.text.size() <= kMaxPathValue) {
    folder = value.text;
  } else if (Find_Value(settings, key, "@", value) && !value.is_number && value.text.size() <= kMaxPathValue) {
    // The program's full file path: its folder.
    const size_t cut = value.text.find_last_of("/\\");
    if (cut != std::string::npos) folder = value.text.substr(0, cut);
  }
  // When both values are missing or unusable, a warning is printed and 0 is returned, with result
  // untouched.
  if (folder.empty()) {
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x05" "WARNING:\x02 Failed to get in Registry information");
    Error_Fct(Error_Window, KIND_WARNING, "The application ma have been installed incorectly...");
    return 0;
  }
  // The '/' is added even if the folder already ends in one. The copy is cut to size-1 characters.
  Str_Copy_Bounded(result, size, (folder + "/").c_str());
  Error_Fct(Error_Window, KIND_TRACE1, "Registry_Get_Path(): Installation Path from registry = \"%s\"",
            result ? result : "");
  return 1;
}

// A null key means the maker's key. A missing or unparsable value sets ERROR_FILE_NOT_FOUND, and a
// text value sets ERROR_INVALID_DATA; in both cases the result is 0 and *value is untouched. With
// a null value pointer, success still returns 1.
int Registry_Get_Value_Int(const char* key, const char* name, int32_t* value) {
  const char* op = "Registry_Get_Value_Int";
  if (!key) key = "";
  const Settings settings = Load_Settings();
  if (!Open_Value_Key(settings, key, op, name, __LINE__, true)) return 0;
  Value v;
  const bool found = name && Find_Value(settings, Value_Section(key), name, v);
  if (!found || !v.is_number) {
    SetLastError(found ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
    Report_Value_Failure(__LINE__, op, key, name, KIND_TRACE1,
                         std::string("\xF1\t Unable to read key value:\x02 ") + (name ? name : ""));
    return 0;
  }
  if (value) *value = v.number;
  return 1;
}

// Reloads both files on each call and copies the text into the static buffer, cut to 2047
// characters. A number value fails with ERROR_INVALID_DATA and gives null.
const char* Registry_Get_Value_String(const char* key, const char* name) {
  static char text[2048];
  const char* op = "Registry_Get_Value_String";
  if (!key) key = "";
  const Settings settings = Load_Settings();
  if (!Open_Value_Key(settings, key, op, name, __LINE__, false)) return nullptr;
  Value v;
  const bool found = name && Find_Value(settings, Value_Section(key), name, v);
  if (!found || v.is_number) {
    SetLastError(found ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
    Report_Value_Failure(__LINE__, op, key, name, KIND_TRACE1, Bold("\t Unable to read key:", name));
    return nullptr;
  }
  Str_Copy_Bounded(text, sizeof text, v.text.c_str());
  return text;
}

namespace {

// Unlike the readers, this refuses a null key, with ERROR_INVALID_PARAMETER. Key problems are
// reported at trace level, and name or store problems at write_kind. A store failure turns errno
// into the Windows last error before the report.
int Set_Value(const char* op, const char* key, const char* name, const std::string& formatted, uint32_t write_kind,
              const char* write_words) {
  if (!Valid_Key_Name(key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    Report_Value_Failure(__LINE__, op, key, name, KIND_TRACE1, Bold("\t Unable to access key:", key ? key : ""));
    return 0;
  }
  if (!Valid_Value_Name(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    Report_Value_Failure(__LINE__, op, key, name, write_kind, Bold(write_words, name));
    return 0;
  }
  if (!Store_Value(Value_Section(key), name, formatted)) {
    SetLastError(Error_Code_From_Errno(errno));
    Report_Value_Failure(__LINE__, op, key, name, write_kind, Bold(write_words, name));
    return 0;
  }
  return 1;
}

}  // namespace

int Registry_Set_Value_Int(const char* key, const char* name, int32_t value) {
  char formatted[16];
  // The bits go out as 8 lower-case hex digits: 42 gives "dword:0000002a" and -1 gives
  // "dword:ffffffff", which Parse_Value reads back as -1. The 14 characters and the terminator fit
  // the 16-byte buffer.
  std::snprintf(formatted, sizeof formatted, "dword:%08x", static_cast<uint32_t>(value));
  return Set_Value("Registry_Set_Value_Int", key, name, formatted, KIND_ERRLOG, "\t Unable to write key value:");
}

int Registry_Set_Value_String(const char* key, const char* name, const char* text) {
  // A null text is stored as an empty one.
  return Set_Value("Registry_Set_Value_String", key, name, Format_Text(text ? text : ""), KIND_TRACE1,
                   "\t Unable to write key:");
}
