#include "util/message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win_msgbox.h"
#include "util/path.h"
#include "util/program.h"
#include "util/text.h"

HWND Error_Window = nullptr;
Error_Callback_Type Error_Callback = nullptr;
uint8_t Error_Silent = 0;
int8_t Trace_Mode = 0;
uint8_t Audit_Mode = 0;
char Scratch_Dir[256] = "";
char Trace_File[256] = "trace.dat";
char Audit_Dir[256] = "";
char Audit_File[256] = "audit.dat";

uint32_t Error_Kind = KIND_WARNING;
uint32_t Warning_Kind = 0;
uint32_t Report_Kind = 0;
uint32_t Dump_Kind = 0;

namespace {

constexpr size_t kMessageSize = 10240;

struct Scratch_Init {
  Scratch_Init() {
    // The private per-user state folder stands in for C:\Temp\.
    std::string dir = User_State_Folder();
    Str_Copy_Bounded(Scratch_Dir, sizeof Scratch_Dir, dir.c_str());
    Str_Copy_Bounded(Audit_Dir, sizeof Audit_Dir, dir.c_str());
  }
} scratch_init;

// Creates every missing level of a folder path with mode 0700.
void Make_Private_Dir(const std::string& dir) {
  std::string partial;
  for (size_t i = 0; i < dir.size(); ++i) {
    partial += dir[i];
    if ((dir[i] == '/' && i > 0) || i + 1 == dir.size()) {
      if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

// Opens a file of the private folders: created 0600, never through a link,
// with its folder made private when missing.
FILE* Open_Private(const std::string& path, int mode_flags, const char* fmode) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | mode_flags;
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0 && errno == ENOENT) {
    // The folder is missing: make it, private, and try once more.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) Make_Private_Dir(path.substr(0, slash + 1));
    fd = open(path.c_str(), flags, 0600);
  }
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, fmode);
  if (!f) close(fd);
  return f;
}

// Opens a log file for appending.
FILE* Open_Append(const std::string& path) { return Open_Private(path, O_APPEND, "a"); }

// The audit file: Audit_File, in Audit_Dir unless it names a folder itself.
std::string Audit_Path() {
  const Path_Parts parts = Path_Split(Audit_File);
  const std::string folder = parts.folder.empty() ? std::string(Audit_Dir) : parts.folder;
  return folder + parts.name + parts.extension;
}

// Keeps 0x20..0x7E, tabs and line feeds; drops display codes, carriage
// returns and every other byte.
std::string Clean_Copy(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if ((*p >= 0x20 && *p <= 0x7E) || *p == '\t' || *p == '\n') out += static_cast<char>(*p);
  }
  return out;
}

void Format_Message(char* buffer, const char* format, va_list args) {
  if (!format) {
    buffer[0] = 0;
    return;
  }
  std::vsnprintf(buffer, kMessageSize, format, args);  // truncates past 10239 characters
}

void Write_Line(FILE* f, const char* prefix, const std::string& indent, const std::string& text,
                bool blank_before_end) {
  if (!f) return;
  std::fprintf(f, "%s%s%s%s\n", prefix, indent.c_str(), text.c_str(), blank_before_end ? " " : "");
}

// A box: shown at once with its caption.
int32_t Show_Box(HWND owner, uint32_t k, const char* caption, const char* message) {
  UINT icon = 0;
  switch (k) {
    case KIND_BOX_INFO: icon = MB_ICONINFORMATION; break;
    case KIND_BOX_WARNING: icon = MB_ICONWARNING; break;
    case KIND_BOX_ERROR: icon = MB_ICONERROR; break;
    default: return 1;
  }
  MessageBoxA(owner, message, caption, MB_OK | icon);
  return 1;
}

// A formatted message of a kind that shows, given to the sink or written.
int32_t Give(HWND owner, uint32_t kind, const char* message) {
  const uint32_t k = kind & 0xFF;
  if (Error_Callback) return Error_Callback(owner, kind, message);

  FILE* trace = nullptr;
  FILE* audit = nullptr;
  if (Trace_Mode != 0) trace = Open_Append(std::string(Scratch_Dir) + Trace_File);
  if (Audit_Mode != 0) audit = Open_Append(Audit_Path());

  const std::string text = Clean_Copy(message);
  int32_t result = 1;
  switch (k) {
    case KIND_ERROR:
      MessageBoxA(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
      Write_Line(trace, "ERROR:   ", "", text, false);
      break;
    case KIND_WARNING:
      Write_Line(stdout, "WARNING: ", "", text, true);
      Write_Line(trace, "WARNING: ", "", text, false);
      break;
    case KIND_QUESTION:
      result = MessageBoxA(owner, text.c_str(), "Disc Porter", MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
      break;
    case KIND_REPORT:
    case KIND_THREAD:
      Write_Line(stdout, "REPORT:  ", "", text, true);
      Write_Line(trace, "REPORT:  ", "", text, false);
      break;
    case KIND_AUDIT:
      Write_Line(stdout, "AUDIT:   ", "", text, true);
      Write_Line(trace, "AUDIT:   ", "", text, false);
      Write_Line(audit, "", "", text, false);
      break;
    case KIND_ERRLOG:
      Write_Line(stdout, "ERROR LOG:   ", "", text, true);
      Write_Line(trace, "ERROR LOG:   ", "", text, false);
      Write_Line(stdout, "REPORT:  ", "", text, true);
      Write_Line(trace, "REPORT:  ", "", text, false);
      break;
    default:
      if (k >= 11 && k <= 19) {
        const std::string indent(4 * (k - 11), ' ');
        Write_Line(stdout, "TRACE:   ", indent, text, true);
        Write_Line(trace, "TRACE:   ", indent, text, false);
      }
      break;
  }
  std::fflush(stdout);
  if (trace) std::fclose(trace);
  if (audit) std::fclose(audit);
  return result;
}

// Where this thread's messages are kept, when they are.
thread_local Kept_Messages* kept_into = nullptr;

// A message whose kind shows: formatted, then kept, shown (a box) or given.
__attribute__((noinline)) int32_t Error_Out(HWND owner, uint32_t kind, const char* format, va_list args) {
  const uint32_t k = kind & 0xFF;
  // Each call has its own text, so a sink that reports in turn keeps its own.
  char message[kMessageSize];

  if (k & 0x80) {
    const char* caption = format;
    const char* box_format = va_arg(args, const char*);
    Format_Message(message, box_format, args);
    if (kept_into) {
      kept_into->push_back(Kept_Message{owner, kind, caption ? caption : "", message, caption != nullptr});
      return 1;
    }
    return Show_Box(owner, k, caption, message);
  }

  Format_Message(message, format, args);
  if (kept_into) {
    kept_into->push_back(Kept_Message{owner, kind, "", message, false});
    return 1;
  }
  return Give(owner, kind, message);
}

}  // namespace

// Most calls are traces of a level that is off: they return before anything
// is formatted, and without the frame of a formatting call.
namespace {

std::atomic<uint32_t> reasons_given{0};

bool Gives_Reason(uint32_t k) {
  return k == KIND_ERROR || k == KIND_WARNING || k == KIND_ERRLOG || k == KIND_BOX_WARNING || k == KIND_BOX_ERROR ||
         k == (Error_Kind & 0xFF) || k == (Warning_Kind & 0xFF);
}

}  // namespace

uint32_t Error_Message_Count() { return reasons_given.load(std::memory_order_relaxed); }

int32_t Error_Fct(HWND owner, uint32_t kind, const char* format, ...) {
  if (Error_Silent) return 0;
  if (kind == 0) return 1;
  const uint32_t k = kind & 0xFF;
  if (!(k & 0x80) && k >= 11 && static_cast<int>(Trace_Mode) < static_cast<int>(k) - 10) return 1;
  if (!kept_into && Gives_Reason(k)) reasons_given.fetch_add(1, std::memory_order_relaxed);
  va_list args;
  va_start(args, format);
  const int32_t result = Error_Out(owner, kind, format, args);
  va_end(args);
  return result;
}

Message_Keep::Message_Keep(Kept_Messages* into) : saved_(kept_into) { kept_into = into; }

Message_Keep::~Message_Keep() { kept_into = saved_; }

void Message_Give_Kept(const Kept_Messages& messages) {
  for (const Kept_Message& m : messages) {
    const uint32_t k = m.kind & 0xFF;
    if (kept_into) {
      kept_into->push_back(m);
      continue;
    }
    if (Gives_Reason(k)) reasons_given.fetch_add(1, std::memory_order_relaxed);
    if (k & 0x80)
      Show_Box(m.owner, k, m.captioned ? m.caption.c_str() : nullptr, m.text.c_str());
    else
      Give(m.owner, m.kind, m.text.c_str());
  }
}

FILE* Scratch_File_Create(const char* name) {
  if (!name || !*name || strchr(name, '/')) return nullptr;
  return Open_Private(std::string(Scratch_Dir) + name, O_TRUNC, "w");
}
