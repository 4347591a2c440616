/*
 * Answers GetOpenFileNameA: a request is built from the OPENFILENAMEA record, then the paths come
 * from a queued script, a custom chooser, or, on a display, zenity or kdialog found on PATH or
 * else the built-in chooser, and are written back in the dialog's single-name or several-name
 * buffer format. The desktop program runs as a spawned process whose standard output a helper
 * thread reads while a modal loop keeps the program's windows painted; a chosen name that must
 * exist but does not brings a warning box and another round. recent_folder keeps the folder last
 * chosen or added to recent documents and seeds the next request. last_error keeps the outcome for
 * CommDlgExtendedError.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/file_chooser.h"
#include "platform/platform.h"
#include "platform/win_commdlg.h"
#include "platform/win_msgbox.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"

// Passed to posix_spawn so the chooser gets the program's environment.
extern char** environ;

namespace platform {
namespace {

// Guards scripted, requests, custom_chooser and recent_folder.
std::mutex chooser_mutex;
// One path list per dialog, taken from the front; an empty list answers as a cancel.
std::deque<std::vector<std::string>> scripted;
std::vector<File_Chooser_Request> requests;
File_Chooser custom_chooser;
// Atomic, so Set_File_Chooser_Display and GetOpenFileNameA use it without the mutex.
std::atomic<bool> display_present{false};
// Set by Fail and Store_Choice; 0 after a success or a plain cancel.
DWORD last_error = 0;
std::string recent_folder;  // of the file last chosen or opened

// The filter is pairs of NUL-ended strings, label then patterns, ended by one more NUL;
// "Text\0*.txt\0\0" gives one pair. A null filter gives none.
std::vector<std::pair<std::string, std::string>> Parse_Filters(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!filter) return out;
  while (*filter) {
    std::string label = filter;
    filter += label.size() + 1;
    std::string patterns = filter;
    filter += patterns.size() + 1;
    out.emplace_back(label, patterns);
    // An empty patterns string stops the walk, since the pointer now lies past what may be the
    // list's final NUL.
    if (patterns.empty()) break;
  }
  return out;
}

std::string Base_Name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b" gives "a", "/a" gives "/", and a name with no '/' gives ".".
std::string Folder_Of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Keeps the folder of a file chosen or opened, made absolute.
void Note_Recent(const std::string& path) {
  if (path.empty()) return;
  std::string folder = Folder_Of(path);
  // A relative folder is joined to the working folder, and "." becomes that folder itself; if
  // getcwd fails, the recent folder stays as it was.
  if (folder[0] != '/') {
    char here[4096];
    if (!getcwd(here, sizeof here)) return;
    folder = folder == "." ? std::string(here) : std::string(here) + "/" + folder;
  }
  std::lock_guard<std::mutex> lock(chooser_mutex);
  recent_folder = folder;
}

// Copies `text` and its NUL into a buffer of `size`, cut to fit.
void Copy_Bounded(char* buffer, DWORD size, const std::string& text) {
  if (!buffer || size == 0) return;
  // At most size - 1 bytes, leaving room for the NUL: "hello" in a buffer of 4 becomes "hel".
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

BOOL Fail(DWORD error) {
  last_error = error;
  return FALSE;
}

// The size needed, capped at 0xFFFF, goes into the first two bytes of the file buffer when it has
// at least two, and the call fails with FNERR_BUFFERTOOSMALL.
BOOL Too_Small(OPENFILENAMEA* ofn, size_t needed) {
  if (ofn->nMaxFile >= 2) {
    WORD n = static_cast<WORD>(std::min<size_t>(needed, 0xFFFF));
    std::memcpy(ofn->lpstrFile, &n, sizeof n);
  }
  return Fail(FNERR_BUFFERTOOSMALL);
}

// Fills the dialog record from the chosen paths.
BOOL Store_Choice(OPENFILENAMEA* ofn, const std::vector<std::string>& paths) {
  // Several names are written only with both flags set; otherwise only the first path is used.
  bool several = paths.size() > 1 && (ofn->Flags & OFN_ALLOWMULTISELECT) && (ofn->Flags & OFN_EXPLORER);
  if (!several) {
    const std::string& path = paths.front();
    if (path.size() + 1 > ofn->nMaxFile) return Too_Small(ofn, path.size() + 1);
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    std::string name = Base_Name(path);
    // For "/home/a.txt" the name "a.txt" starts at 6 and its extension at 6 + 1 + 1 = 8, just
    // after the dot. A name with no dot gets the path's length, the offset of its NUL.
    size_t offset = path.size() - name.size();
    size_t dot = name.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(offset, 0xFFFF));
    ofn->nFileExtension =
        static_cast<WORD>(std::min<size_t>(dot == std::string::npos ? path.size() : offset + dot + 1, 0xFFFF));
    Copy_Bounded(ofn->lpstrFileTitle, ofn->nMaxFileTitle, name);
    last_error = 0;
    return TRUE;
  }
  // Several files: the folder they share, then the names relative to it.
  std::string folder = Folder_Of(paths.front());
  // The folder shrinks until every path starts with it and a '/', stopping at "/" or "." at worst:
  // "/a/b/x" and "/a/c/y" give "/a".
  for (const std::string& p : paths) {
    while (folder != "/" && folder != "." && p.compare(0, folder.size() + 1, folder + "/") != 0) folder = Folder_Of(folder);
  }
  std::string buffer = folder;
  buffer += '\0';
  for (const std::string& p : paths) {
    // At "/" only the leading slash is dropped; at "." relative paths are kept whole.
    std::string name = folder == "." ? p : p.substr(folder == "/" ? 1 : folder.size() + 1);
    buffer += name;
    buffer += '\0';
  }
  // An empty name ends the list, so "/a", "b/x" and "c/y" are stored as "/a\0b/x\0c/y\0\0".
  buffer += '\0';
  if (buffer.size() > ofn->nMaxFile) return Too_Small(ofn, buffer.size());
  std::memcpy(ofn->lpstrFile, buffer.data(), buffer.size());
  // The first name starts just after the folder and its NUL; there is no extension offset and no
  // title when there are several names.
  ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(folder.size() + 1, 0xFFFF));
  ofn->nFileExtension = 0;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) ofn->lpstrFileTitle[0] = '\0';
  last_error = 0;
  return TRUE;
}

// A ';' list becomes a space-separated one, with empty pieces dropped and "*.*" written as "*":
// "*.txt;*.*" gives "*.txt *".
std::string Zenity_Patterns(const std::string& patterns) {
  std::string out;
  for (std::string one : Split_Text(patterns, ';')) {
    if (one == "*.*") one = "*";  // every file, as the dialog means it
    if (!one.empty()) out += (out.empty() ? "" : " ") + one;
  }
  return out;
}

}  // namespace

// Each list answers one dialog, ahead of any custom chooser or display.
void Queue_File_Chooser_Answer(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(chooser_mutex);
  scripted.push_back(std::move(paths));
}

void Set_File_Chooser(File_Chooser chooser) {
  std::lock_guard<std::mutex> lock(chooser_mutex);
  custom_chooser = std::move(chooser);
}

const std::vector<File_Chooser_Request>& File_Chooser_Requests() { return requests; }

// Keeps the custom chooser and the display flag.
void Clear_File_Chooser() {
  std::lock_guard<std::mutex> lock(chooser_mutex);
  requests.clear();
  scripted.clear();
  recent_folder.clear();
}

void Set_File_Chooser_Display(bool display) { display_present = display; }

// There is always at least one piece: empty text gives one empty piece, and "a::b" gives "a", ""
// and "b".
std::vector<std::string> Split_Text(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// Every PATH folder is searched for zenity before any is searched for kdialog, so zenity wins when
// both are present; only a regular, executable file counts, and empty PATH entries are skipped.
std::string Find_Desktop_Chooser() {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  for (const char* program : {"zenity", "kdialog"}) {
    for (const std::string& dir : Split_Text(path, ':')) {
      if (dir.empty()) continue;
      std::string candidate = dir + "/" + program;
      struct stat info;
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  }
  return "";
}

// With no initial folder, the recent folder wins even over an initial name; otherwise the initial
// name is used, else the initial folder.
std::string Start_Path(const File_Chooser_Request& request) {
  if (request.initial_dir.empty() && !request.recent.empty()) return request.recent;
  return request.initial.empty() ? request.initial_dir : request.initial;
}

std::vector<std::string> Desktop_Chooser_Arguments(const std::string& program, const File_Chooser_Request& request) {
  std::vector<std::string> args{program};
  const std::string title = Chooser_Title(request);
  std::string start = Start_Path(request);
  if (!start.empty()) {
    struct stat info;
    // A folder gets a trailing '/' so that it is passed as a folder rather than as a file name.
    if (stat(start.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && start.back() != '/') start += '/';
  }
  // The selected filter first: both programs preselect the first one.
  std::vector<std::pair<std::string, std::string>> filters;
  // filter_index counts from 1, and 1 or less picks the first filter. An index past the end adds
  // nothing here, and the loop below then keeps every filter in its own order.
  size_t selected = request.filter_index >= 1 ? static_cast<size_t>(request.filter_index - 1) : 0;
  if (selected < request.filters.size()) filters.push_back(request.filters[selected]);
  for (size_t i = 0; i < request.filters.size(); ++i)
    if (i != selected) filters.push_back(request.filters[i]);

  // kdialog is known by its file name; any other program gets zenity's arguments.
  if (Base_Name(program).find("kdialog") != std::string::npos) {
    args.push_back("--title");
    args.push_back(title);
    args.push_back("--getopenfilename");
    args.push_back(start.empty() ? "." : start);
    std::string filter_text;
    // kdialog takes one "patterns|label" filter per line.
    for (const auto& [label, patterns] : filters)
      filter_text += (filter_text.empty() ? "" : "\n") + Zenity_Patterns(patterns) + "|" + label;
    if (!filter_text.empty()) args.push_back(filter_text);
    if (request.multiple) {
      args.push_back("--multiple");
      args.push_back("--separate-output");
    }
  } else {
    args.push_back("--file-selection");
    args.push_back("--title=" + title);
    if (request.multiple) args.push_back("--multiple");
    // Both programs then give one path per line, which is how the answer is split.
    args.push_back("--separator=\n");
    if (!start.empty()) args.push_back("--filename=" + start);
    for (const auto& [label, patterns] : filters) args.push_back("--file-filter=" + label + " | " + Zenity_Patterns(patterns));
  }
  return args;
}

namespace {

std::vector<std::string> Run_Desktop_Chooser_Once(const std::string& program, const File_Chooser_Request& request) {
  std::vector<std::string> args = Desktop_Chooser_Arguments(program, request);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the child; there, only the dup2 copy on
  // standard output stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so the reader sees end of file once the child's output closes.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return {};
  }

  // The chooser runs in its own process; a helper thread collects its answer
  // while this thread keeps the program's windows painted, with their input
  // held back as under any modal dialog.
  std::string answer;
  // status is written by the reader thread, before it sets done.
  int status = 0;
  std::atomic<bool> done{false};
  // However long the chooser runs, its answer comes: the wait below is not idle.
  std::thread reader([&, coming = Post_Coming()]() mutable {
    // Reads to end of file, retrying reads interrupted by a signal, then reaps the child so that
    // status holds its exit.
    char chunk[4096];
    for (;;) {
      ssize_t got = read(out[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      answer.append(chunk, static_cast<size_t>(got));
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    done = true;
    // The empty message wakes the modal loop so it tests done at once.
    PostMessageA(nullptr, WM_NULL, 0, 0);
    coming.End();
  });
  // The owner is disabled only if it was enabled, and only then re-enabled afterwards.
  bool owner_enabled = request.owner && IsWindowEnabled(request.owner);
  if (owner_enabled) EnableWindow(request.owner, FALSE);
  // The loop ends early when the program has to close: the chooser goes too.
  if (!Modal_Loop(nullptr, [&] { return done.load(); }) && !done) kill(child, SIGTERM);
  reader.join();
  close(out[0]);
  if (owner_enabled) EnableWindow(request.owner, TRUE);

  std::vector<std::string> paths;
  // A nonzero exit or a signal, as when the chooser is cancelled, gives no paths.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return paths;
  // Empty lines, such as the one after a final newline, are skipped.
  for (const std::string& line : Split_Text(answer, '\n'))
    if (!line.empty()) paths.push_back(line);
  // A single-choice request keeps only the first path.
  if (!request.multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

}  // namespace

std::string Chooser_Title(const File_Chooser_Request& request) {
  return request.title.empty() ? "Open" : request.title;
}

// Empty when no existence is asked for, when the path is empty, or when it exists. For
// "/no/dir/a.txt" with /no/dir missing, path_must_exist gives the path message; with only
// file_must_exist set it gives the file message.
std::string Missing_Name_Message(const std::string& name, const std::string& path,
                                 const File_Chooser_Request& request) {
  if (!request.file_must_exist && !request.path_must_exist) return "";
  if (path.empty()) return "";
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return "";
  // A name ending in '/' names a folder; otherwise its folder is the part
  // before its last '/'.
  std::string folder = path.back() == '/' ? path : Folder_Of(path);
  const bool folder_missing = stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
  if (folder_missing && request.path_must_exist) return name + "\nPath does not exist.\nCheck the path and try again.";
  if (request.file_must_exist) return name + "\nFile not found.\nCheck the file name and try again.";
  return "";
}

std::vector<std::string> Run_Desktop_Chooser(const std::string& program, const File_Chooser_Request& asked) {
  // A copy, so that retries can change where the chooser starts without touching the caller's
  // request.
  File_Chooser_Request request = asked;
  for (;;) {
    std::vector<std::string> paths = Run_Desktop_Chooser_Once(program, request);
    std::string message;
    // find_if stops at the first missing path, so message holds that path's text.
    auto missing = std::find_if(paths.begin(), paths.end(), [&](const std::string& path) {
      message = Missing_Name_Message(path, path, request);
      return !message.empty();
    });
    if (missing == paths.end()) return paths;
    MessageBoxA(request.owner, message.c_str(), Chooser_Title(request).c_str(), MB_OK | MB_ICONWARNING);
    // Again from the missing name, for the user to correct; a chooser that
    // gives the same missing name again (one that does not wait for the
    // user, or the user insisting) ends the dialog as a cancel, so that no
    // round of boxes can go on without end.
    if (*missing == request.initial) return {};
    // With the initial folder and recent folder cleared, Start_Path starts at the missing name
    // itself.
    request.initial = *missing;
    request.initial_dir.clear();
    request.recent.clear();
  }
}

}  // namespace platform

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  using namespace platform;
  // Fails with CDERR_STRUCTSIZE on a null record or a struct size that is not this one's.
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) return Fail(CDERR_STRUCTSIZE);
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);

  File_Chooser_Request request;
  request.owner = ofn->hwndOwner;
  request.filters = Parse_Filters(ofn->lpstrFilter);
  // A filter index of 0 is taken as 1.
  request.filter_index = static_cast<int>(ofn->nFilterIndex ? ofn->nFilterIndex : 1);
  // The read stops at nMaxFile, so a buffer with no NUL is read no further.
  request.initial.assign(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  if (ofn->lpstrInitialDir) request.initial_dir = ofn->lpstrInitialDir;
  if (ofn->lpstrTitle) request.title = ofn->lpstrTitle;
  request.multiple = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
  request.file_must_exist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  request.path_must_exist = (ofn->Flags & OFN_PATHMUSTEXIST) != 0;
  {
    std::lock_guard<std::mutex> lock(chooser_mutex);
    request.recent = recent_folder;
  }

  std::vector<std::string> paths;
  bool answered = false;
  File_Chooser chooser;
  {
    std::lock_guard<std::mutex> lock(chooser_mutex);
    // The request is recorded even when a script answers it.
    requests.push_back(request);
    if (!scripted.empty()) {
      paths = std::move(scripted.front());
      scripted.pop_front();
      answered = true;
    }
    chooser = custom_chooser;
  }
  // A script comes first, then a custom chooser, then a display; with none of them the paths stay
  // empty and the dialog answers as a cancel.
  if (!answered && chooser) {
    paths = chooser(request);
  } else if (!answered && (display_present || Platform_Backend() == Backend_Kind::Sdl)) {
    std::string desktop = Find_Desktop_Chooser();
    paths = desktop.empty() ? Run_Builtin_Chooser(request) : Run_Desktop_Chooser(desktop, request);
  }
  // Fail(0) is a cancel: CommDlgExtendedError then gives 0.
  if (paths.empty()) return Fail(0);
  // The folder is kept before the choice is stored, so it is kept even when the buffer is too
  // small.
  Note_Recent(paths.front());
  return Store_Choice(ofn, paths);
}

void SHAddToRecentDocs(UINT flags, const void* data) {
  // Only a path given as SHARD_PATHA, and not null, is kept as the recent folder.
  if (flags == SHARD_PATHA && data) platform::Note_Recent(static_cast<const char*>(data));
}

DWORD CommDlgExtendedError() { return platform::last_error; }
