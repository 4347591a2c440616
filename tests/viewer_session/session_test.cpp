// A whole session of the program on a display (run under xvfb-run): the
// program starts on two real files, and a second thread plays the user with
// real X input (the XTest extension) on its windows: it answers the start-up
// warning, plays the frames, zooms and pans, drops a third file, answers the
// error box that brings and quits with Escape. Each step is kept as a
// screenshot in the build tree's screenshots/ folder and checked on a few
// pixels of the screen. Where no window manager runs on the display and
// openbox is installed, the program runs under openbox, as on a desktop; the
// placement and stacking checks hold with or without one. Further sessions
// end the program with the desktop's signals.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/screen_capture.h"
#include "fixtures/temp_dir.h"
#include "platform/win_gdi.h"
#include "platform/win_commdlg.h"
#include "platform/win_msgbox.h"
#include "platform/win_shell.h"
#include "util/message.h"
#include "util/text.h"
#include "viewer/image_list.h"
#include "viewer/start.h"
#include "viewer/tools_proc.h"
#include "viewer/tools_window.h"
#include "viewer/warning_dialog.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void Sleep_Ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// How long the test waits for something the program or the desktop does
// before it gives up. Only a hang reaches it: a wait ends as soon as what it
// waits for is there (on an idle machine within a second), so the margin
// costs nothing when the test passes, and no machine whose every core is
// busy takes that long.
constexpr std::chrono::seconds kPatience{60};

// Looks at `holds` every `poll_ms` until it is true or `patience` is over;
// whether it became true.
bool Wait_Until(const std::function<bool()>& holds, Clock::duration patience = kPatience, int poll_ms = 20) {
  const auto until = Clock::now() + patience;
  for (;;) {
    if (holds()) return true;
    if (Clock::now() >= until) return false;
    Sleep_Ms(poll_ms);
  }
}

// A thread of this process or of another as the kernel shows it: the system
// call it is in (-1 when none), that call's first three arguments, whether it
// is asleep, and how often it has gone to sleep so far.
struct Thread_Look {
  long call = -1;
  unsigned long args[3] = {};
  bool asleep = false;
  long sleeps = -1;
};

Thread_Look Look_At_Thread(pid_t process, pid_t thread) {
  const std::string task = "/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/";
  Thread_Look look;
  std::ifstream status(task + "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) look.sleeps = std::atol(line.c_str() + 24);
  std::ifstream stat(task + "stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  look.asleep = name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
  std::ifstream call(task + "syscall");
  std::string word;
  if (call >> word && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
    look.call = std::atol(word.c_str());
    for (unsigned long& arg : look.args)
      if (call >> word) arg = std::strtoul(word.c_str(), nullptr, 16);
  }
  return look;
}

// The program's loop (the test's main thread runs Viewer_Main) waits for
// events in the backend: a poll of the display connection and of its
// wake-up pipe, never longer than 250 ms. Xlib's waits for a reply poll the
// connection alone.
bool In_Wait_For_Events(const Thread_Look& look) {
  bool poll_call = false;
#ifdef SYS_poll
  poll_call = look.call == SYS_poll;
#endif
#ifdef SYS_ppoll
  poll_call = poll_call || look.call == SYS_ppoll;
#endif
  return poll_call && look.args[1] == 2 && look.asleep;
}

// Waits until the program's loop has handled all that had reached it when
// this is called: it has gone to sleep since, in its wait for events. It
// sleeps there only once its display connection is read dry and what came is
// dispatched and painted (an event still unread would have woken it). A
// message for no window, which the loop takes as nothing, wakes it at once
// (it would wake within 250 ms anyway).
bool Wait_Loop_Idle() {
  const pid_t self = getpid();
  const long mark = Look_At_Thread(self, self).sleeps;
  PostMessageA(nullptr, WM_NULL, 0, 0);
  return Wait_Until([&] {
    const Thread_Look look = Look_At_Thread(self, self);
    return look.sleeps > mark && In_Wait_For_Events(look);
  });
}

// Other programs' windows may go between a look at the window tree and a
// question about one of them: such errors are not the session's.
int Ignore_X_Error(Display*, XErrorEvent*) { return 0; }

// The items of a window's property of 32-bit items of `type`; none when the
// window has no such property.
std::vector<unsigned long> Property(Display* display, Window w, Atom name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &value) ==
          Success &&
      value && format == 32)
    items.assign(reinterpret_cast<unsigned long*>(value), reinterpret_cast<unsigned long*>(value) + count);
  if (value) XFree(value);
  return items;
}

// Whether a window manager runs on the display (it names its check window
// on the root window).
bool Window_Manager_Runs(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  return Property(display, DefaultRootWindow(display), check, XA_WINDOW).size() == 1;
}

// A round trip through the window manager, where it answers a request for
// frame extents (openbox does): it answers on `probe`, a window that is never
// shown, from its loop of events, so once its start is over and it has
// handled every event that the server gave it before the request. openbox
// drops what comes while it starts: the request goes again every 200 ms
// until it answers (an answer to a later one tells the same). True when it
// answered, or when it answers no such request (nothing to wait for).
bool Window_Manager_Round_Trip(Display* display, Window probe) {
  const Window root = DefaultRootWindow(display);
  const Atom request_atom = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  const std::vector<unsigned long> supported =
      Property(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM);
  if (std::find(supported.begin(), supported.end(), request_atom) == supported.end()) return true;
  XDeleteProperty(display, probe, extents);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = request_atom;
  request.xclient.format = 32;
  Clock::time_point sent{};
  return Wait_Until(
      [&] {
        if (Property(display, probe, extents, XA_CARDINAL).size() == 4) return true;
        if (Clock::now() - sent >= std::chrono::milliseconds(200)) {
          XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
          XSync(display, False);
          sent = Clock::now();
        }
        return false;
      },
      kPatience, 2);
}

std::string On_Path(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// openbox on the test's display for the whole test program, when the display
// has no window manager yet and openbox is installed.
class Window_Manager : public ::testing::Environment {
 public:
  static bool Present() { return present_; }

  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    present_ = Window_Manager_Runs(display);
    const std::string openbox = present_ ? "" : On_Path("openbox");
    if (!present_ && openbox.empty())
      std::printf("session: no window manager on the display and no openbox installed: the program runs bare\n");
    if (!openbox.empty()) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      std::vector<char*> argv = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
      if (posix_spawn(&pid_, openbox.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
      posix_spawn_file_actions_destroy(&actions);
      // A window manager that came up after the wait would take the windows
      // of a test under way: the wait only stops a hang. openbox names its
      // check window before its start is over, when a window mapped at once
      // can be lost (the program would wait for it for ever): the tests
      // start once it answers from its loop of events.
      if (pid_) present_ = Wait_Until([&] { return Window_Manager_Runs(display); }, kPatience, 50);
      if (present_) {
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        present_ = Window_Manager_Round_Trip(display, probe);
        XDestroyWindow(display, probe);
      }
      std::printf("session: %s\n", present_ ? "openbox manages the windows" : "openbox did not start");
    }
    XCloseDisplay(display);
  }
  void TearDown() override {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  static inline bool present_ = false;
  pid_t pid_ = 0;
};

[[maybe_unused]] ::testing::Environment* const window_manager =
    ::testing::AddGlobalTestEnvironment(new Window_Manager);

// A top-level window of the program on the screen: its client window with
// the client area in screen coordinates, and the window the window manager
// framed it in (the client itself without one), with its screen rectangle.
struct On_Screen {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  Window frame = 0;
  int frame_x = 0, frame_y = 0, frame_width = 0, frame_height = 0;
  std::string title;
};

bool Overlap(const On_Screen& a, const On_Screen& b) {
  return a.frame_x < b.frame_x + b.frame_width && b.frame_x < a.frame_x + a.frame_width &&
         a.frame_y < b.frame_y + b.frame_height && b.frame_y < a.frame_y + a.frame_height;
}

// The user's side of the session: its own connection to the display.
class User {
 public:
  User() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    XSetErrorHandler(Ignore_X_Error);
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  ~User() {
    if (!display_) return;
    if (probe_) XDestroyWindow(display_, probe_);
    XCloseDisplay(display_);
  }
  bool Ready() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  int Screen_Width() { return DisplayWidth(display_, DefaultScreen(display_)); }
  int Screen_Height() { return DisplayHeight(display_, DefaultScreen(display_)); }

  // The program's viewable top-level windows in the stacking order of the
  // screen, the bottom one first (the order XQueryTree gives the root's
  // children).
  std::vector<On_Screen> Stacking() {
    std::vector<On_Screen> found;
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, root_, &root_back, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      const Window client = Ours_Within(children[i], 3);
      if (!client) continue;
      On_Screen w;
      w.id = client;
      w.frame = children[i];
      Window child = 0;
      // On the screen, whatever the window's parent is by now.
      XTranslateCoordinates(display_, children[i], root_, -a.border_width, -a.border_width, &w.frame_x, &w.frame_y,
                            &child);
      w.frame_width = a.width + 2 * a.border_width;
      w.frame_height = a.height + 2 * a.border_width;
      XWindowAttributes c{};
      if (!XGetWindowAttributes(display_, client, &c)) continue;
      XTranslateCoordinates(display_, client, root_, 0, 0, &w.x, &w.y, &child);
      w.width = c.width;
      w.height = c.height;
      w.title = Title(client);
      found.push_back(w);
    }
    if (children) XFree(children);
    return found;
  }

  // The viewable top-level window whose title `matches`, waited for.
  bool Wait_Window(const std::function<bool(const std::string&)>& matches, On_Screen* out) {
    return Wait_Until([&] { return Find(matches, out); }, kPatience, 50);
  }
  bool Find(const std::function<bool(const std::string&)>& matches, On_Screen* out) {
    const std::vector<On_Screen> windows = Stacking();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {  // topmost first
      if (!matches(it->title)) continue;
      *out = *it;
      return true;
    }
    return false;
  }
  // The program's topmost window; false when none is viewable.
  bool Top(On_Screen* out) {
    const std::vector<On_Screen> windows = Stacking();
    if (windows.empty()) return false;
    *out = windows.back();
    return true;
  }
  // The title of the program's topmost window.
  std::string Topmost() {
    const std::vector<On_Screen> windows = Stacking();
    return windows.empty() ? "" : windows.back().title;
  }
  std::string Title(Window w) {
    XTextProperty p{};
    std::string title;
    if (XGetWMName(display_, w, &p) && p.value) {
      title.assign(reinterpret_cast<const char*>(p.value), p.nitems);
      XFree(p.value);
    }
    return title;
  }
  // Whether the window is off the screen (unmapped or destroyed) now.
  bool Off_Screen(Window w) {
    XWindowAttributes a{};
    XSync(display_, False);
    return !XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable;
  }
  // The window gone from the screen, waited for.
  bool Gone(Window w) {
    return Wait_Until([&] { return Off_Screen(w); }, kPatience, 50);
  }

  // Waits until the program and the desktop have done all that the user's
  // input so far brings about: the X server has taken the input and sent its
  // events, the window manager has handled its own (raises, focus, placing),
  // and the program's loop has handled what reached it, then once more after
  // SDL's hold on a change of focus (200 ms), which a loop that has handled
  // everything still keeps; last, the window manager has taken what the
  // program asked of it meanwhile.
  void Settle() {
    Sync_Server();
    Sync_Window_Manager();
    Sync_Server();
    EXPECT_TRUE(Wait_Loop_Idle()) << "the program's loop stays busy";
    // Only needs at least this much time to have passed: SDL reports a focus
    // change once 200 ms have passed since it came, on the loop's next turn.
    Sleep_Ms(250);
    EXPECT_TRUE(Wait_Loop_Idle()) << "the program's loop stays busy";
    Sync_Window_Manager();
    Sync_Server();
  }

  // A pause between two of the user's steps, as a hand makes; nothing waits
  // on it (what the input brings about is waited for where a step needs it).
  // It keeps the server's time stamps of two events apart: SDL takes a key's
  // release and next press less than 2 ms apart for the key's auto-repeat.
  static void Pause() { Sleep_Ms(30); }

  void Move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    Pause();
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
    XSync(display_, False);
    Pause();
  }
  void Click(int x, int y) {
    Move(x, y);
    Button(1, true);
    Button(1, false);
  }
  // Wheel notches away from the user (positive) or towards.
  void Wheel(int notches) {
    for (int i = 0; i < std::abs(notches); ++i) {
      Button(notches > 0 ? 4 : 5, true);
      Button(notches > 0 ? 4 : 5, false);
    }
  }
  void Type(const std::string& text, const On_Screen& to) {
    for (char c : text) Key(c == '.' ? XK_period : c == '/' ? XK_slash : static_cast<KeySym>(XK_a + (c - 'a')), to);
  }
  void Key(KeySym sym, const On_Screen& to) {
    XSetInputFocus(display_, to.id, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    Pause();
  }

  // The screen's pixels (0x00RRGGBB) in a rectangle.
  std::vector<uint32_t> Grab(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    XSync(display_, False);
    XImage* image = XGetImage(display_, root_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }
  std::vector<uint32_t> Grab(const On_Screen& w) { return Grab(w.x, w.y, w.width, w.height); }
  // The whole screen as a PNG in the screenshots folder.
  bool Shot(const char* name) {
    const int width = Screen_Width(), height = Screen_Height();
    const std::vector<uint32_t> pixels = Grab(0, 0, width, height);
    return !pixels.empty() && platform::Write_Png(Screenshot_Path(name).c_str(), pixels.data(), width, height, width);
  }

 private:
  // The server has handled every request and input sent so far, and has
  // written the events they made to every client: the events of one turn of
  // the server go out together, and the second round trip starts a later
  // turn than the first.
  void Sync_Server() {
    XSync(display_, False);
    XSync(display_, False);
  }
  // Where a window manager runs, it has handled every event that the server
  // gave it so far.
  void Sync_Window_Manager() {
    if (!Window_Manager::Present()) return;
    if (!probe_) probe_ = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
    EXPECT_TRUE(Window_Manager_Round_Trip(display_, probe_)) << "the window manager did not answer";
  }

  // The window of this process at or under `w`, `depth` levels down at most.
  Window Ours_Within(Window w, int depth) {
    if (Ours(w)) return w;
    if (depth == 0) return 0;
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, w, &root_back, &parent, &children, &count))
      for (unsigned i = 0; i < count && !found; ++i) found = Ours_Within(children[i], depth - 1);
    if (children) XFree(children);
    return found;
  }
  // Whether a window belongs to this process (the program runs in it).
  bool Ours(Window w) {
    const std::vector<unsigned long> pid = Property(display_, w, pid_atom_, XA_CARDINAL);
    return pid.size() == 1 && static_cast<pid_t>(pid[0]) == getpid();
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  Atom pid_atom_ = 0;
  Window probe_ = 0;
};

bool Is_Grey(uint32_t p) { return (p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == (p >> 16); }

// Distinct grey levels among the pixels.
size_t Grey_Levels(const std::vector<uint32_t>& pixels) {
  std::set<uint32_t> levels;
  for (uint32_t p : pixels)
    if (Is_Grey(p)) levels.insert(p & 0xFF);
  return levels.size();
}

// The screen point at the middle of a widget of a window (widgets count
// their y upwards from the client area's bottom).
POINT Middle(const Tools& t, const On_Screen& w) {
  return POINT{w.x + t.x + t.width / 2, w.y + w.height - (t.y + t.height / 2)};
}

std::string Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The patients' names in the image window's title: the CT slice's and the
// dose frames'.
constexpr const char* kCtPatient = "CompressedSamples, CT1";
constexpr const char* kDosePatient = "Lastname, Firstname";

bool Is_Warning(const std::string& title) { return title == "Confirm"; }
bool Is_Tools(const std::string& title) { return title.find("Tools") != std::string::npos; }
bool Is_Image_Window(const std::string& title) {
  return title == "Brantholme" || title.rfind("Brantholme: ", 0) == 0;
}

// The program's two main windows side by side, wholly on the screen.
void Expect_Side_By_Side(User& user, const On_Screen& tools, const On_Screen& image, const char* when) {
  EXPECT_FALSE(Overlap(tools, image)) << when << ": tools at " << tools.frame_x << "," << tools.frame_y << " "
                                      << tools.frame_width << "x" << tools.frame_height << ", image at "
                                      << image.frame_x << "," << image.frame_y << " " << image.frame_width << "x"
                                      << image.frame_height;
  EXPECT_GE(image.frame_x, tools.frame_x + tools.frame_width) << when << ": the image window is right of the tools";
  for (const On_Screen* w : {&tools, &image}) {
    EXPECT_GE(w->frame_x, 0) << when << ": " << w->title;
    EXPECT_GE(w->frame_y, 0) << when << ": " << w->title;
    EXPECT_LE(w->frame_x + w->frame_width, user.Screen_Width()) << when << ": " << w->title;
    EXPECT_LE(w->frame_y + w->frame_height, user.Screen_Height()) << when << ": " << w->title;
  }
}

// Ends the program as a user does: Quit on the start-up warning when it is
// up, else Escape on the tools window.
void Quit(User& user) {
  On_Screen confirm, tools;
  if (user.Find(Is_Warning, &confirm)) {
    const POINT quit = Middle(Button_Quit, confirm);
    user.Click(quit.x, quit.y);
  } else if (user.Find(Is_Tools, &tools)) {
    user.Move(tools.x + 20, tools.y + 20);
    user.Key(XK_Escape, tools);
  }
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
    for (const char* name : {"CT_small.dcm", "rtdose.dcm", "MR_small.dcm"}) {
      const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/" + name;
      if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
    }
    // The program's per-user folders and its scratch folder are private to the test.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) {
      const std::string folder = dir_ / var;
      std::filesystem::create_directories(folder);
      setenv(var, folder.c_str(), 1);
    }
    std::memcpy(saved_scratch_, Scratch_Dir, sizeof saved_scratch_);
    const std::string scratch = dir_ / "scratch/";
    std::filesystem::create_directories(scratch);
    Str_Copy_Bounded(Scratch_Dir, sizeof Scratch_Dir, scratch.c_str());
  }
  void TearDown() override {
    if (saved_scratch_[0]) std::memcpy(Scratch_Dir, saved_scratch_, sizeof saved_scratch_);
    Image_Playing = 0;  // a session ended while playing: the next starts as a new process does
  }
  std::string Corpus(const char* name) { return std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/" + name; }

  Temp_Dir dir_;
  char saved_scratch_[sizeof Scratch_Dir] = "";
};

TEST_F(Session, StartPlayZoomPanDropAndQuit) {
  User user;
  ASSERT_TRUE(user.Ready()) << "no XTest extension on the display";
  std::printf("session: %s\n", Window_Manager::Present() ? "under a window manager" : "without a window manager");

  std::string ct = Corpus("CT_small.dcm"), dose = Corpus("rtdose.dcm");
  const std::string mr = Corpus("MR_small.dcm");
  std::vector<char*> argv = {const_cast<char*>("brantholme"), const_cast<char*>("-v"), ct.data(), dose.data()};

  // The user's steps; on a failed step the program is still ended.
  std::thread driver([&] {
    On_Screen confirm, tools, image, box;
    auto end_program = [&] {
      if (user.Find([](const std::string& t) { return t == "Error"; }, &box)) {
        user.Key(XK_Return, box);
        user.Gone(box.id);
      }
      Quit(user);
    };
    auto step = [&](bool ok, const char* what) {
      if (!ok) ADD_FAILURE() << "session step failed: " << what;
      return ok;
    };

    // 1. The start-up warning over the tools window, the image window beside
    // the tools window (it opens while the warning is up, without covering it).
    if (!step(user.Wait_Window(Is_Warning, &confirm), "the warning shows")) return end_program();
    if (!step(user.Wait_Window(Is_Tools, &tools), "the tools window shows")) return end_program();
    if (!step(user.Wait_Window(Is_Image_Window, &image), "the image window opens behind the warning"))
      return end_program();
    user.Settle();  // the window manager has placed them
    user.Find(Is_Warning, &confirm);
    user.Find(Is_Tools, &tools);
    user.Find(Is_Image_Window, &image);
    EXPECT_TRUE(user.Shot("session_1_warning.png"));
    EXPECT_EQ(user.Topmost(), "Confirm") << "the warning is on top";
    Expect_Side_By_Side(user, tools, image, "under the warning");
    {
      const std::vector<uint32_t> dialog = user.Grab(confirm);
      size_t red = 0;
      for (uint32_t p : dialog) red += p == 0xC83232;  // the WARNING box
      EXPECT_GT(red, 100u);
    }
    // Clicks on the tools window and on the image window raise neither over
    // the warning, once the window manager and the program have done all
    // that the click brings about.
    for (const On_Screen* other : {&tools, &image}) {
      user.Click(other->x + other->width / 2, other->y + other->height / 2);
      user.Settle();
      EXPECT_EQ(user.Topmost(), "Confirm") << "after a click on " << other->title;
    }
    // O.K. ends the warning on its press; the user lets go a moment later
    // (the warning may have gone by then or not: the release is taken either
    // way).
    user.Find(Is_Warning, &confirm);
    const POINT ok = Middle(Button_OK, confirm);
    user.Move(ok.x, ok.y);
    user.Button(1, true);
    Sleep_Ms(400);
    user.Button(1, false);
    if (!step(user.Gone(confirm.id), "the warning goes on O.K.")) return end_program();

    // 2. Both windows whole on the screen, the image shown.
    user.Settle();
    if (!step(user.Find(Is_Tools, &tools) && user.Find(Is_Image_Window, &image), "both windows stay"))
      return end_program();
    EXPECT_TRUE(user.Shot("session_2_loaded.png"));
    Expect_Side_By_Side(user, tools, image, "after O.K.");
    const std::vector<uint32_t> loaded = user.Grab(image);
    EXPECT_GT(Grey_Levels(loaded), 8u) << "an image is shown";

    // 3. Play the frames, then stop (the first click after the warning is a
    // click: the release of O.K. was not lost with the warning).
    const POINT play = Middle(Button_Play, tools);
    user.Click(play.x, play.y);
    std::set<std::vector<uint32_t>> seen;
    Wait_Until([&] {
      seen.insert(user.Grab(image));
      return seen.size() >= 3;
    });
    EXPECT_TRUE(user.Shot("session_3_playing.png"));
    EXPECT_GE(seen.size(), 3u) << "the frames change while playing";
    // Once the program has taken the stop, no frame follows: a player still
    // running would show its next frame (due 100 ms on at the speed the
    // program starts with) on the first turn of the loop after it is due.
    const POINT stop = Middle(Button_Stop, tools);
    user.Click(stop.x, stop.y);
    user.Settle();
    const std::vector<uint32_t> stopped = user.Grab(image);
    Sleep_Ms(500);  // five frames' time at least; a longer time changes nothing
    EXPECT_TRUE(Wait_Loop_Idle());
    EXPECT_EQ(user.Grab(image), stopped) << "the frames stand still once stopped";

    // The picture once the program has handled the input so far.
    auto settled = [&] {
      user.Settle();
      return user.Grab(image);
    };

    // 4. The first image of the list (the CT slice, sorted before the dose
    // frames) from the left end of the frame slider.
    const POINT frame = Middle(Valuator_Frame, tools);
    user.Click(tools.x + Valuator_Frame.x + 4, frame.y);
    Wait_Until([&] { return user.Title(image.id).find(kCtPatient) != std::string::npos; });
    EXPECT_NE(user.Title(image.id).find(kCtPatient), std::string::npos) << "the CT slice names its own patient";
    const std::vector<uint32_t> ct = settled();
    EXPECT_GT(Grey_Levels(ct), 10u);

    // 5. Zoom out, then in, with the wheel over the scale: the picture shrinks
    // within the window (more of the window's pixels are the background), then
    // grows again (fewer are).
    auto background = [&](const std::vector<uint32_t>& pixels) {
      size_t n = 0;
      for (size_t i = 1; i < pixels.size(); ++i) n += (i % image.width) != 0 && pixels[i] != pixels[i - 1];
      return n;
    };
    const POINT scale = Middle(Valuator_Scale, tools);
    user.Move(scale.x, scale.y);
    user.Wheel(-20);
    const std::vector<uint32_t> far = settled();
    user.Wheel(12);  // past the window's size, so that there is room to pan
    const std::vector<uint32_t> zoomed = settled();
    EXPECT_TRUE(user.Shot("session_4_zoomed.png"));
    EXPECT_GT(background(far), background(ct)) << "the picture shrinks with the scale";
    EXPECT_LT(background(zoomed), background(far)) << "the picture grows with the scale";

    // 6. Pan by dragging in the image window: the picture follows the
    // pointer up and to the left.
    const int cx = image.x + image.width / 2, cy = image.y + image.height / 2;
    user.Move(cx, cy);
    user.Button(1, true);
    for (int k = 1; k <= 6; ++k) user.Move(cx - 10 * k, cy - 8 * k);
    user.Button(1, false);
    user.Settle();
    EXPECT_TRUE(user.Shot("session_5_panned.png"));
    EXPECT_NE(user.Grab(image), zoomed) << "the drag pans the picture";

    // 7. Drop a third file on the image window. With five or more images in
    // the list the loaders take no further file: an error box says so, on
    // top; the user reads it and answers O.K.; the list keeps its 16 images
    // and shows its last one again.
    user.Move(cx, cy);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(mr.c_str());
    drop.drop.windowID = 0;
    step(SDL_PushEvent(&drop) == 1, "the drop is delivered");
    PostMessageA(nullptr, WM_NULL, 0, 0);  // the program's loop looks at SDL's queue with its own
    if (!step(user.Wait_Window([](const std::string& t) { return t == "Error"; }, &box), "the error box shows"))
      return end_program();
    user.Settle();  // the window manager has placed it
    user.Find([](const std::string& t) { return t == "Error"; }, &box);
    EXPECT_TRUE(user.Shot("session_6_error_box.png"));
    EXPECT_EQ(user.Topmost(), "Error") << "the box is on top";
    platform::MessageBoxRecord shown;
    ASSERT_TRUE(platform::Last_Message_Box(&shown));
    EXPECT_EQ(shown.text, "ERROR: The program will not open more than 5 files at a time !");
    {
      size_t ink = 0;
      for (uint32_t p : user.Grab(box)) ink += p == 0;
      EXPECT_GT(ink, 50u) << "the box's text is drawn";
    }
    ASSERT_EQ(shown.buttons.size(), 1u);
    const RECT& ok_button = shown.buttons[0].place;
    user.Click(box.x + (ok_button.left + ok_button.right) / 2, box.y + (ok_button.top + ok_button.bottom) / 2);
    if (!step(user.Gone(box.id), "the box goes on O.K.")) return end_program();
    Wait_Until([&] { return user.Title(image.id).find(kDosePatient) != std::string::npos; });
    user.Settle();
    EXPECT_TRUE(user.Shot("session_7_dropped.png"));
    EXPECT_NE(user.Title(image.id).find(kDosePatient), std::string::npos) << "the last dose frame shows again";
    EXPECT_EQ(Image_Last, 15);

    // 8. Escape on the tools window ends the program.
    user.Move(tools.x + 20, tools.y + 20);
    user.Key(XK_Escape, tools);
    step(user.Gone(tools.id), "Escape closes the tools window");
    end_program();
  });

  const int code = Viewer_Main(static_cast<int>(argv.size()), argv.data());
  driver.join();
  EXPECT_EQ(code, 0);

  // The trace: its header, then the shutdown line.
  const std::string trace = Read_File(std::string(Scratch_Dir) + Trace_File);
  EXPECT_NE(trace.find("==== ==== Brantholme 2.1 Rev-9 ===="), std::string::npos) << trace.substr(0, 400);
  EXPECT_NE(trace.find("Prog_ID:      VALD 21008002"), std::string::npos);
  EXPECT_NE(trace.find("In FREE"), std::string::npos);
}

// A file named on the command line that does not load: once the start-up
// warning is answered, its refusal (the red "ERROR:" line and the path in
// blue) is in the message area's visible lines, without scrolling, after the
// greeting and the rules file's lines.
TEST_F(Session, ACommandLineRefusalIsInSightAfterTheWarning) {
  User user;
  ASSERT_TRUE(user.Ready()) << "no XTest extension on the display";
  std::string gone = dir_ / "no such file.dcm";
  std::vector<char*> argv = {const_cast<char*>("brantholme"), gone.data()};
  size_t red = 0, blue = 0;
  std::thread driver([&] {
    On_Screen confirm, tools;
    const bool up = user.Wait_Window(Is_Warning, &confirm) && user.Wait_Window(Is_Tools, &tools);
    if (up) {
      user.Settle();  // the window manager has placed them
      user.Find(Is_Warning, &confirm);
      user.Find(Is_Tools, &tools);
      const POINT ok = Middle(Button_OK, confirm);
      user.Click(ok.x, ok.y);
      if (user.Gone(confirm.id)) {
        user.Settle();
        user.Find(Is_Tools, &tools);
        EXPECT_TRUE(user.Shot("session_refusal_after_ok.png"));
        const Text& t = Text_Message;
        const std::vector<uint32_t> area =
            user.Grab(tools.x + t.x, tools.y + tools.height - (t.y + t.height), t.width, t.height);
        for (uint32_t p : area) {
          const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
          red += r > 200 && g < 80 && b < 80;
          blue += b > 200 && r < 80 && g < 80;
        }
      } else {
        ADD_FAILURE() << "the warning stays after O.K.";
      }
    } else {
      ADD_FAILURE() << "the program came up without its warning or tools window";
    }
    Quit(user);
  });
  const int code = Viewer_Main(static_cast<int>(argv.size()), argv.data());
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Image_Last, -1);
  EXPECT_GT(red, 10u) << "the red ERROR: line is in sight";
  EXPECT_GT(blue, 10u) << "the file's path is in sight";
}

// Answers the start-up warning with O.K.; false when it did not come or go.
bool Answer_Warning(User& user) {
  On_Screen confirm;
  if (!user.Wait_Window(Is_Warning, &confirm)) return false;
  user.Settle();  // the window manager has placed it
  user.Find(Is_Warning, &confirm);
  const POINT ok = Middle(Button_OK, confirm);
  user.Click(ok.x, ok.y);
  return user.Gone(confirm.id);
}

// The distinct grey levels of a window's grab in the rows from `top` to
// `bottom` and the columns from `left` to `right` (fractions of its height
// and width).
size_t Levels_In(const std::vector<uint32_t>& pixels, int width, double top, double bottom, double left,
                 double right) {
  const size_t rows = pixels.size() / (size_t)width;
  std::vector<uint32_t> part;
  for (size_t y = (size_t)(rows * top); y < (size_t)(rows * bottom); ++y)
    for (size_t x = (size_t)(width * left); x < (size_t)(width * right); ++x) part.push_back(pixels[y * width + x]);
  return Grey_Levels(part);
}

// A 512 x 512 CT slice cut at 300,000 bytes (inside its pixel data), named
// on the command line: the image window shows the top of the slice, rows of
// many grey levels, down to where the file ends, and one level below it.
TEST_F(Session, ACutSliceShowsTheRowsTheFileHolds) {
  const std::string source = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/philips_ingenuity_ct_elscint.dcm";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus file missing: " << source;
  User user;
  ASSERT_TRUE(user.Ready()) << "no XTest extension on the display";
  std::string cut = dir_.Add("cut_ct.dcm", Read_File(source).substr(0, 300000));
  std::vector<char*> argv = {const_cast<char*>("brantholme"), cut.data()};
  std::vector<uint32_t> shown;
  int width = 0;
  std::thread driver([&] {
    On_Screen image;
    if (Answer_Warning(user) && user.Wait_Window(Is_Image_Window, &image)) {
      user.Settle();
      user.Find(Is_Image_Window, &image);
      EXPECT_TRUE(user.Shot("session_cut_slice.png"));
      shown = user.Grab(image);
      width = image.width;
    } else {
      ADD_FAILURE() << "the program came up without its warning or image window";
    }
    Quit(user);
  });
  const int code = Viewer_Main(static_cast<int>(argv.size()), argv.data());
  driver.join();
  EXPECT_EQ(code, 0);
  ASSERT_GT(width, 0);
  // About 260 of the 512 rows are in the file: the top third of the picture
  // (the left of the window, right of which the window's background may
  // show) shows the slice, its bottom fifth is blank.
  EXPECT_GT(Levels_In(shown, width, 0.15, 0.35, 0.05, 0.8), 20u) << "the rows the file holds are shown";
  EXPECT_EQ(Levels_In(shown, width, 0.8, 0.95, 0.05, 0.8), 1u) << "the rows past the cut are blank";
}

// A name typed in the open-file dialog for a file that is not there: a box
// over the dialog names it and says that the file is not found; once it is
// answered the dialog is still open with the name, and the corrected name
// loads. Run with the built-in chooser (no desktop chooser on PATH).
TEST_F(Session, AMistypedNameInTheOpenDialogIsSaidAndCorrected) {
  User user;
  ASSERT_TRUE(user.Ready()) << "no XTest extension on the display";
  const std::string ct = dir_ / "ct.dcm";
  std::filesystem::create_symlink(Corpus("CT_small.dcm"), ct);
  const std::string missing = dir_ / "cx.dcm";
  // The dialog opens where the last file came from.
  platform::Clear_File_Chooser();
  SHAddToRecentDocs(SHARD_PATHA, ct.c_str());
  const char* path = std::getenv("PATH");
  const std::string saved_path = path ? path : "";
  setenv("PATH", dir_.path().c_str(), 1);
  std::vector<char*> argv = {const_cast<char*>("brantholme")};
  platform::MessageBoxRecord said;
  bool box_seen = false, stayed = false;
  std::string title;
  std::thread driver([&] {
    On_Screen tools, chooser, box, image;
    auto step = [&](bool ok, const char* what) {
      if (!ok) ADD_FAILURE() << "session step failed: " << what;
      return ok;
    };
    auto is_open = [](const std::string& t) { return t == "Open"; };
    if (!step(Answer_Warning(user) && user.Wait_Window(Is_Tools, &tools), "the program comes up")) return Quit(user);
    const POINT open = Middle(Button_Open_File, tools);
    user.Click(open.x, open.y);
    if (!step(user.Wait_Window(is_open, &chooser), "the open dialog shows")) return Quit(user);
    user.Settle();  // the window manager has placed it
    user.Find(is_open, &chooser);
    user.Move(chooser.x + 40, chooser.y + 10);
    user.Type("cx.dcm", chooser);
    user.Key(XK_Return, chooser);
    // The box: another window of that title, on top of the dialog.
    Wait_Until([&] { return user.Top(&box) && box.title == "Open" && box.id != chooser.id; }, kPatience, 50);
    if (!step(box.id && box.id != chooser.id, "a box shows over the dialog")) return Quit(user);
    user.Settle();  // the window manager has placed it
    user.Top(&box);
    box_seen = true;
    EXPECT_TRUE(user.Shot("session_open_missing_name.png"));
    platform::Last_Message_Box(&said);
    size_t ink = 0;
    for (uint32_t p : user.Grab(box)) ink += p == 0;
    EXPECT_GT(ink, 100u) << "the box's text is drawn";
    user.Key(XK_Return, box);
    if (!step(user.Gone(box.id), "the box goes on Enter")) return Quit(user);
    // Once the program's loop has handled the answer and waits again, a
    // dialog that the answer closed would be off the screen.
    user.Settle();
    stayed = !user.Off_Screen(chooser.id);
    if (!step(stayed, "the dialog stays open")) return Quit(user);
    EXPECT_TRUE(user.Shot("session_open_after_box.png"));
    // The correction: the name typed over, and Enter.
    for (int i = 0; i < 6; ++i) user.Key(XK_BackSpace, chooser);
    user.Type("ct.dcm", chooser);
    user.Key(XK_Return, chooser);
    step(user.Gone(chooser.id), "the dialog closes on the corrected name");
    if (step(user.Wait_Window(Is_Image_Window, &image), "the image window shows")) {
      Wait_Until([&] { return user.Title(image.id).find(kCtPatient) != std::string::npos; });
      user.Settle();
      title = user.Title(image.id);
      EXPECT_TRUE(user.Shot("session_open_corrected.png"));
    }
    Quit(user);
  });
  const int code = Viewer_Main(static_cast<int>(argv.size()), argv.data());
  driver.join();
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(box_seen);
  EXPECT_EQ(said.text, missing + "\nFile not found.\nCheck the file name and try again.");
  EXPECT_EQ(said.caption, "Open");
  EXPECT_TRUE(stayed);
  EXPECT_NE(title.find(kCtPatient), std::string::npos) << "the corrected name loads: " << title;
}

// The desktop's signals end the program as its close box does, whatever it
// is doing: the normal shutdown, "In FREE" in the trace, exit status 0.
enum class Doing { Idle, Warning_Up, Playing };
struct Signal_Case {
  int signal;
  Doing doing;
};

class Session_Signal : public Session, public ::testing::WithParamInterface<Signal_Case> {};

TEST_P(Session_Signal, EndsTheProgramAsItsCloseBoxDoes) {
  User user;
  ASSERT_TRUE(user.Ready()) << "no XTest extension on the display";
  std::string ct = Corpus("CT_small.dcm"), dose = Corpus("rtdose.dcm");
  std::vector<char*> argv = {const_cast<char*>("brantholme"), const_cast<char*>("-v"), ct.data(), dose.data()};
  std::thread driver([&] {
    On_Screen confirm, tools, image;
    bool ready = user.Wait_Window(Is_Warning, &confirm) && user.Wait_Window(Is_Image_Window, &image);
    if (ready) user.Settle();  // the window manager has placed them
    ready = ready && user.Find(Is_Warning, &confirm);
    if (ready && GetParam().doing != Doing::Warning_Up) {
      const POINT ok = Middle(Button_OK, confirm);
      user.Click(ok.x, ok.y);
      ready = user.Gone(confirm.id) && user.Wait_Window(Is_Tools, &tools);
      if (ready && GetParam().doing == Doing::Playing) {
        user.Settle();
        ready = user.Find(Is_Image_Window, &image);
        const std::vector<uint32_t> before = user.Grab(image);
        const POINT play = Middle(Button_Play, tools);
        user.Click(play.x, play.y);
        ready = ready && Wait_Until([&] { return user.Grab(image) != before; });  // the next frame shows
      }
    }
    EXPECT_TRUE(ready) << "the program came up";
    // Idle, or in the warning's loop: the program waits for the user.
    if (GetParam().doing != Doing::Playing) user.Settle();
    kill(getpid(), GetParam().signal);
    if (!user.Find(Is_Tools, &tools) || user.Gone(tools.id)) return;
    ADD_FAILURE() << "the signal left the program running";
    if (user.Find(Is_Warning, &confirm)) {
      const POINT quit = Middle(Button_Quit, confirm);
      user.Click(quit.x, quit.y);
    } else {
      user.Key(XK_Escape, tools);
    }
  });
  const int code = Viewer_Main(static_cast<int>(argv.size()), argv.data());
  driver.join();
  EXPECT_EQ(code, 0);
  const std::string trace = Read_File(std::string(Scratch_Dir) + Trace_File);
  EXPECT_NE(trace.find("In FREE"), std::string::npos) << trace.substr(trace.size() > 600 ? trace.size() - 600 : 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, Session_Signal,
                         ::testing::Values(Signal_Case{SIGTERM, Doing::Idle}, Signal_Case{SIGTERM, Doing::Warning_Up},
                                           Signal_Case{SIGINT, Doing::Playing},
                                           Signal_Case{SIGHUP, Doing::Warning_Up}),
                         [](const ::testing::TestParamInfo<Signal_Case>& info) {
                           const char* name = info.param.signal == SIGTERM  ? "Term"
                                              : info.param.signal == SIGINT ? "Int"
                                                                            : "Hup";
                           const char* doing = info.param.doing == Doing::Idle         ? "Idle"
                                               : info.param.doing == Doing::Warning_Up ? "WarningUp"
                                                                                       : "Playing";
                           return std::string(name) + doing;
                         });

// Whether the main thread of process `pid` is asleep in a read of the file
// `path` (the same file, by device and inode).
bool Asleep_Reading(pid_t pid, const std::string& path) {
  const Thread_Look look = Look_At_Thread(pid, pid);
  if (look.call != SYS_read || !look.asleep) return false;
  struct stat file {}, read_from {};
  const std::string fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(look.args[0]);
  return stat(path.c_str(), &file) == 0 && stat(fd.c_str(), &read_from) == 0 && file.st_dev == read_from.st_dev &&
         file.st_ino == read_from.st_ino;
}

// A file that takes long to load holds the program's loop: the signal ends
// the program all the same (as the signal does by default), instead of once
// the load is over, after the second it leaves the loop to take the signal
// as the close box's request. The file is a named pipe that the test opens
// for writing and never writes: the program's read of it waits until the
// pipe is closed.
TEST_F(Session, ATermSignalWhileAFileLoadsEndsTheProgram) {
  std::string pipe = dir_ / "loading.dcm";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(4 * kPatience.count());  // past every wait of the test: only a hang of the test itself reaches it
    std::vector<char*> argv = {const_cast<char*>("brantholme"), pipe.data(), nullptr};
    _exit(Viewer_Main(2, argv.data()));
  }
  ASSERT_GT(pid, 0);
  // The program opens the file once its windows are up: the pipe's write
  // end opens from then on.
  int writer = -1;
  Wait_Until([&] { return (writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
  EXPECT_GE(writer, 0) << "the program did not open the file";
  EXPECT_TRUE(Wait_Until([&] { return Asleep_Reading(pid, pipe); })) << "the program is not reading the file";
  const auto sent = Clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  Wait_Until([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; });
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (writer >= 0) close(writer);
  ASSERT_EQ(ended, pid) << "the program was still running " << kPatience.count() << " s after the signal";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  // Not before the loop had its second to take the signal, and not long
  // after: the program ends 1.0 s after the signal on an idle machine, about
  // 1.1 s after it where every core is busy.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 20.0);
}

// Without a display the program says so on standard error and ends with 1.
TEST(Session_Start, WithoutADisplayTheProgramSaysSoAndEndsWithOne) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  std::string name = "phantom.dcm";
  std::vector<char*> argv = {const_cast<char*>("brantholme"), name.data()};
  testing::internal::CaptureStderr();
  const int code = Viewer_Main(static_cast<int>(argv.size()), argv.data());
  const std::string said = testing::internal::GetCapturedStderr();
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("display"), std::string::npos) << said;
}

}  // namespace
