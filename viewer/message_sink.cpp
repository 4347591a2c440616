/*
 * Routes each message kind to its outlets: the message area, message boxes, standard output, the
 * trace and audit files and an error log. A ring hands texts of other threads to the window that
 * owns the message area. Sink_Message cleans the text once and stamps it with the local time for
 * the kinds that can reach the audit file, then picks outlets by kind and by Trace_Mode and
 * Audit_Mode. Every file outlet opens its log through Sink_Open_File, writes and closes, so no
 * handle is held between messages. Trace_Set_Level switches tracing on and writes the header
 * before later trace lines need the file.
 */
#include "viewer/message_sink.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "convert/core/version.h"
#include "dicom/dicom_complete.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"
#include "tools/icon.h"
#include "util/files.h"
#include "util/library.h"
#include "util/message.h"
#include "util/path.h"
#include "util/program.h"
#include "util/text.h"
#include "viewer/tools_window.h"

// Written by Sink_Message for thread texts and emptied by Message_Ring_Take; head equals tail when
// nothing waits.
Message_Ring_Type Message_Ring = {};
uint8_t Sink_Error_Log_Header_Done = 0;
uint8_t Sink_Scratch_Warning_Done = 0;

namespace {

// Drops display codes and every byte that is not printable ASCII, tab or
// line feed.
std::string Clean_Text(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x06 || *p >= 0xF0) continue;
    // Bytes below 0x06 or from 0xF0 on fail the first test, and anything else outside printable
    // ASCII, tab and line feed fails the second, so "a\rb" comes out as "ab".
    if ((*p >= 0x20 && *p <= 0x7E) || *p == '\t' || *p == '\n') out += static_cast<char>(*p);
  }
  return out;
}

std::string Local_Time(const char* format) {
  char buffer[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm_now{};
  // localtime_r fills the caller's struct rather than shared static storage.
  localtime_r(&now, &tm_now);
  std::strftime(buffer, sizeof buffer, format, &tm_now);
  return buffer;
}

// The folder and file of a log name: a name without folder lies in Scratch_Dir.
struct Log_Path {
  std::string folder;
  std::string file;
};
Log_Path Resolve(const char* name) {
  Path_Parts parts = Path_Split(name);
  Log_Path p;
  // If Path_Split gives no folder for "trace.txt" and Scratch_Dir is "/tmp/run", folder becomes
  // "/tmp/run/" and file "/tmp/run/trace.txt"; the slash is added only when missing.
  p.folder = parts.folder.empty() ? std::string(Scratch_Dir) : parts.folder;
  if (!p.folder.empty() && p.folder.back() != '/') p.folder += '/';
  p.file = p.folder + parts.name + parts.extension;
  return p;
}

void Append_Line(const char* name, const char* format, const std::string& a, const std::string& b = "") {
  // Each line opens and closes the file, so no handle stays open between messages.
  FILE* f = Sink_Open_File(name);
  if (!f) return;
  // The format receives both strings; formats with one %s ignore b, and b defaults to empty so a
  // second %s prints nothing.
  std::fprintf(f, format, a.c_str(), b.c_str());
  std::fclose(f);
}

void Console(const char* format, const std::string& a, const std::string& b = "") {
  // Only positive trace modes echo to standard output; negative modes write the trace file alone.
  if (Trace_Mode <= 0) return;
  std::fprintf(stdout, format, a.c_str(), b.c_str());
  std::fflush(stdout);
}

// The audit line of errors, warnings, reports and thread messages (audit mode 1).
void Audit_Stamped(const std::string& stamp, const std::string& clean, bool trim) {
  if (Audit_Mode != 1) return;
  std::string text = clean;
  // Str_Trim works on a writable, NUL-terminated buffer, so the text is copied into one first.
  if (trim) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    text = Str_Trim(buffer.data());
  }
  Append_Line(Audit_File, "%s %s\n", stamp, text);
}

int64_t First_Warning_Line = -1;

void Message_Area_Write(const char* text, bool overwrite, bool warning = false) {
  if (overwrite) {
    Text_Message.OverWrite("%s", text);
    return;
  }
  // Only the first warning since Sink_Note_Warnings is noted, with the line count from before that
  // warning is written.
  if (warning && First_Warning_Line < 0) First_Warning_Line = Text_Message.lines_written;
  Text_Message.Write("%s", text);
}

}  // namespace

FILE* Sink_Open_File(const char* name) {
  // A null log name yields no file and no box.
  if (!name) return nullptr;
  const Log_Path p = Resolve(name);
  if (!Directory_Make(p.folder.c_str())) {
    // The box appears at most once per run, however many later writes fail the same way.
    if (!Sink_Scratch_Warning_Done) {
      Sink_Scratch_Warning_Done = 1;
      std::string text = "Unable to create directory: \"" + p.folder + "\"\nMake sure you have the necessary permisions";
      MessageBoxA(GetActiveWindow(), text.c_str(), "Error writing to Scratch dir", MB_OK | MB_ICONERROR);
    }
    return nullptr;
  }
  // Log files are private: created 0600, never opened through a link.
  int fd = open(p.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a");
  // When fdopen fails the descriptor is closed here, since no FILE owns it.
  if (!f) close(fd);
  return f;
}

int32_t Sink_Message(HWND owner, uint32_t kind, const char* text) {
  if (!text) text = "";
  // Only the low byte selects the kind; higher bits of `kind` are ignored here.
  const uint32_t k = kind & 0xFF;
  const int t = Trace_Mode;
  // The message area and the ring receive the raw `text`; boxes, console and files receive this
  // cleaned copy.
  const std::string clean = Clean_Text(text);
  const bool any_kind = k == KIND_ERROR || k == KIND_WARNING || k == KIND_REPORT || k == KIND_AUDIT ||
                        k == KIND_THREAD || k == KIND_ERRLOG || k == KIND_OVER || k == KIND_QUESTION;
  // Only these kinds get a timestamp; trace kinds skip the clock call.
  const std::string stamp = any_kind ? Local_Time("%d-%b-%Y %H:%M:%S") : std::string();

  switch (k) {
    case KIND_ERROR:
      MessageBoxA(owner, clean.c_str(), nullptr, MB_OK | MB_ICONERROR);
      Console("ERROR: %s\n%s", clean);
      // The trace-file rule narrows with the kind: errors reach it at trace modes above 0 and at
      // -1, -2 and -3, warnings at -1 and -2, reports, thread texts and overwrites at -1 only
      // among negative modes, and trace lines at any nonzero mode.
      if (t > 0 || t == -1 || t == -2 || t == -3) Append_Line(Trace_File, "ERROR:   %s\n%s", clean);
      Audit_Stamped(stamp, clean, true);
      return 1;
    case KIND_WARNING:
      Message_Area_Write(text, false, true);
      Console("WARNING: %s\n%s", clean);
      if (t > 0 || t == -1 || t == -2) Append_Line(Trace_File, "WARNING: %s\n%s", clean);
      Audit_Stamped(stamp, clean, true);
      return 1;
    case KIND_QUESTION:
      // A question has no other outlet: 1 for Yes, 0 for any other answer.
      return MessageBoxA(owner, clean.c_str(), Prog_Name, MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
    case KIND_REPORT:
      Message_Area_Write(text, false);
      Console("REPORT:  %s\n%s", clean);
      if (t > 0 || t == -1) Append_Line(Trace_File, "REPORT: %s\n%s", clean);
      Audit_Stamped(stamp, clean, false);
      return 1;
    case KIND_AUDIT:
      Console("AUDIT:   %s \n%s", clean);
      // Mode 1 writes one stamped line; mode 2 writes the text unstamped followed by a line feed,
      // the second string being empty.
      if (Audit_Mode == 1)
        Append_Line(Audit_File, "%s %s\n", stamp, clean);
      else if (Audit_Mode == 2)
        Append_Line(Audit_File, "%s\n%s", clean);
      return 1;
    case KIND_THREAD: {
      Message_Ring_Type& r = Message_Ring;
      // A full ring drops its oldest unread text rather than lapping the
      // reader, which would make every unread text look gone.
      const uint16_t next = static_cast<uint16_t>((r.head + 1) % MESSAGE_RING_SLOTS);
      if (next == r.tail) r.tail = static_cast<uint16_t>((r.tail + 1) % MESSAGE_RING_SLOTS);
      // The raw text is copied, cut to the slot size.
      Str_Copy_Bounded(r.text[r.head], MESSAGE_RING_SLOT_SIZE, text);
      r.head = next;
      // Posting after the write means the owner finds this text when it takes from the ring.
      PostMessageA(owner, WM_THREAD_MESSAGES, 0, 0);
      Console("THREAD:  %s\n%s", clean);
      if (t > 0 || t == -1) Append_Line(Trace_File, "THREAD:  %s\n%s", clean);
      Audit_Stamped(stamp, clean, false);
      return 1;
    }
    case KIND_ERRLOG: {
      Console("ERRLOG: %s\n%s", clean);
      FILE* f = Sink_Open_File("Brantholme.err");
      // A log that cannot open still counts as handled and returns 1.
      if (!f) return 1;
      // The dated header precedes only the first error-log line of each run.
      if (!Sink_Error_Log_Header_Done) {
        Sink_Error_Log_Header_Done = 1;
        std::fprintf(f, "\n======== %s %s =====(%s)========\n", Prog_Name, Prog_Version,
                     Local_Time("%d %b %Y %H:%M").c_str());
      }
      std::fprintf(f, "%s\n", clean.c_str());
      std::fclose(f);
      return 1;
    }
    case KIND_OVER:
      Message_Area_Write(text, true);
      Console("OVER:   %s\n%s", clean);
      if (t > 0 || t == -1) Append_Line(Trace_File, "OVER: %s\n%s", clean);
      return 1;
    default:
      if (k >= KIND_TRACE1 && k <= KIND_TRACE9) {
        // Four spaces per level above KIND_TRACE1: a kind two above it gets eight spaces. Kinds
        // outside the trace range produce no output and still return 1.
        const std::string indent(4 * (k - KIND_TRACE1), ' ');
        Console("TRACE:   %s%s \n", indent, clean);
        if (t != 0) Append_Line(Trace_File, "TRACE:   %s%s\n", indent, clean);
      }
      return 1;
  }
}

void Sink_Note_Warnings() { First_Warning_Line = -1; }

int64_t Sink_First_Warning_Line() { return First_Warning_Line; }

bool Message_Ring_Take(char* out) {
  Message_Ring_Type& r = Message_Ring;
  if (r.head == r.tail) return false;
  // The whole slot is copied and its last byte forced to zero, so `out` is terminated even when
  // the slot was filled to the end.
  std::memcpy(out, r.text[r.tail], MESSAGE_RING_SLOT_SIZE);
  out[MESSAGE_RING_SLOT_SIZE - 1] = 0;
  // Advancing tail frees the slot for the writer.
  r.tail = static_cast<uint16_t>((r.tail + 1) % MESSAGE_RING_SLOTS);
  return true;
}

void Sink_Write_Header() {
  const std::string now = Local_Time("%d %b %Y %H:%M");
  // Removing the old trace file restarts it; the lines below append to a fresh file.
  unlink(Resolve(Trace_File).file.c_str());
  Error_Fct(Error_Window, KIND_TRACE1, "==== ==== %s %s ==== (%s) ==== ====", Prog_Name, Prog_Version, now.c_str());
  Error_Fct(Error_Window, KIND_TRACE1, "");
  Error_Fct(Error_Window, KIND_TRACE1, "Prog_ID:      %s", Prog_ID);
  Error_Fct(Error_Window, KIND_TRACE1, "Prog_Date:    %s", Prog_Date);
  Error_Fct(Error_Window, KIND_TRACE1, "Compile:      %s", __DATE__);
  Error_Fct(Error_Window, KIND_TRACE1, "");
  Error_Fct(Error_Window, KIND_TRACE1, "---- Computer Info: ----");
  char host[256] = "";
  // Passing one byte less than the zeroed buffer keeps a terminator even when the name fills it.
  if (gethostname(host, sizeof host - 1) == 0) {
    Error_Fct(Error_Window, KIND_TRACE1, "Computer Name:  %s", host);
  } else {
    Error_Fct(Error_Window, KIND_TRACE1, "File:%s Line:%d", "my_error_fct", __LINE__);
    Error_Fct(Error_Window, KIND_TRACE1, "in GetComputerName()");
  }
  // The system is none of the Windows families, so no "System:" line; its
  // version comes from the kernel release.
  struct utsname u {};
  // Without a kernel release the version and processor lines are left out.
  if (uname(&u) != 0) return;
  int major = 0, minor = 0, build = 0;
  // A release such as "6.5.0-21" reads as major 6, minor 5, build 0; fields that fail to parse
  // stay 0.
  std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
  Error_Fct(Error_Window, KIND_TRACE1, "                version %d.%d (Build %d)", major, minor, build & 0xFFFF);
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__x86_64__)
  const unsigned type = 8664;
#elif defined(__i386__)
  const unsigned type = 586;
#else
  const unsigned type = 0;
#endif
  Error_Fct(Error_Window, KIND_TRACE1, "Processor:      %u x %u (OEM ID: %u)", static_cast<unsigned>(processors), type, 0u);
  Error_Fct(Error_Window, KIND_TRACE1, "");
  Error_Fct(Error_Window, KIND_TRACE1, "-----------------------");
}

void Trace_Set_Level(Tools_Key key) {
  // Digits map as '0' to 0, '1' to 1 and '2' to '9' to 2; keys below '0' give a negative
  // difference and so 0.
  const int8_t d = static_cast<int8_t>((key & 0xFF) - '0');
  const int8_t level = d <= 0 ? 0 : (d == 1 ? 1 : 2);
  // The header and library lines are written only when tracing goes from off to on, not when the
  // level moves between 1 and 2.
  if (level > 0 && Trace_Mode == 0) {
    // Standard output is the console here: nothing to open.
    Trace_Mode = level;
    Sink_Write_Header();
    Error_Fct(Error_Window, KIND_TRACE1, "---- Brantholme Libraries: ----");
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Convert_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "%s", DICOM_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Util_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Tools_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "");
  }
  Trace_Mode = level;
  // The new level is reported through the message area, so it shows even when tracing was just
  // turned off.
  Error_Fct(Error_Window, KIND_REPORT, "Trace level: %d", level);
}
