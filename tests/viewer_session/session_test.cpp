// A whole session of the program on a display (run under xvfb-run): the
// program starts on two real files, and a second thread plays the user with
// real X input (the XTest extension) on its windows: it answers the start-up
// warning, plays the frames, zooms and pans, drops a third file and quits
// with Escape. Each step is kept as a screenshot in the build tree's
// screenshots/ folder and checked on a few pixels of the screen.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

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
#include "util/message.h"
#include "util/text.h"
#include "viewer/image_list.h"
#include "viewer/start.h"
#include "viewer/tools_window.h"
#include "viewer/warning_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

void Sleep_Ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A top-level window of the screen with its client rectangle in screen
// coordinates (the program's windows have no decoration of the X server).
struct On_Screen {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
};

// The user's side of the session: its own connection to the display.
// Other programs' windows may go between a look at the window tree and a
// question about one of them: such errors are not the session's.
int Ignore_X_Error(Display*, XErrorEvent*) { return 0; }

class User {
 public:
  User() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    XSetErrorHandler(Ignore_X_Error);
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  ~User() {
    if (display_) XCloseDisplay(display_);
  }
  bool Ready() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }

  // The viewable top-level window whose title `matches`, waited for up to `ms`.
  bool Wait_Window(const std::function<bool(const std::string&)>& matches, On_Screen* out, int ms = 15000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (Find(matches, out)) return true;
      Sleep_Ms(50);
    }
    return false;
  }
  bool Find(const std::function<bool(const std::string&)>& matches, On_Screen* out) {
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &root_back, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = count; i-- > 0 && !found;) {  // topmost first
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      if (!Ours(children[i])) continue;
      const std::string title = Title(children[i]);
      if (!matches(title)) continue;
      Window child = 0;
      out->id = children[i];
      XTranslateCoordinates(display_, children[i], root_, 0, 0, &out->x, &out->y, &child);
      out->width = a.width;
      out->height = a.height;
      out->title = title;
      found = true;
    }
    if (children) XFree(children);
    return found;
  }
  // Whether a window belongs to this process (the program runs in it).
  bool Ours(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display_, w, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &value) == Success &&
        value && format == 32 && count == 1)
      ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == getpid();
    if (value) XFree(value);
    return ours;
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
  bool Gone(Window w, int ms = 5000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      XWindowAttributes a{};
      XSync(display_, False);
      if (!Exists(w) || (XGetWindowAttributes(display_, w, &a) && a.map_state != IsViewable)) return true;
      Sleep_Ms(50);
    }
    return false;
  }
  bool Exists(Window w) {
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &root_back, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) found = found || children[i] == w;
    if (children) XFree(children);
    return found;
  }

  void Move_Window(const On_Screen& w, int x, int y) {
    XMoveWindow(display_, w.id, x, y);
    XSync(display_, False);
  }

  void Move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    Sleep_Ms(30);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
    XSync(display_, False);
    Sleep_Ms(30);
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
  void Key(KeySym sym, const On_Screen& to) {
    XSetInputFocus(display_, to.id, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    Sleep_Ms(30);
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
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    const std::vector<uint32_t> pixels = Grab(0, 0, width, height);
    return !pixels.empty() && platform::Write_Png(Screenshot_Path(name).c_str(), pixels.data(), width, height, width);
  }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  Atom pid_atom_ = 0;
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

bool Is_Image_Window(const std::string& title) {
  return title == "Brantholme" || title.rfind("Brantholme: ", 0) == 0;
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
  }
  std::string Corpus(const char* name) { return std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/" + name; }

  Temp_Dir dir_;
  char saved_scratch_[sizeof Scratch_Dir] = "";
};

TEST_F(Session, StartPlayZoomPanDropAndQuit) {
  User user;
  ASSERT_TRUE(user.Ready()) << "no XTest extension on the display";

  std::string ct = Corpus("CT_small.dcm"), dose = Corpus("rtdose.dcm");
  const std::string mr = Corpus("MR_small.dcm");
  std::vector<char*> argv = {const_cast<char*>("brantholme"), const_cast<char*>("-v"), ct.data(), dose.data()};

  // The user's steps; on a failed step the program is still ended.
  std::thread driver([&] {
    On_Screen confirm, tools, image;
    auto end_program = [&] {
      if (user.Find([](const std::string& t) { return t == "Confirm"; }, &confirm)) {
        const POINT quit = Middle(Button_Quit, confirm);
        user.Click(quit.x, quit.y);
      } else if (user.Find([](const std::string& t) { return t.find("Tools") != std::string::npos; }, &tools)) {
        user.Move(tools.x + 20, tools.y + 20);
        user.Key(XK_Escape, tools);
      }
    };
    auto step = [&](bool ok, const char* what) {
      if (!ok) ADD_FAILURE() << "session step failed: " << what;
      return ok;
    };

    // 1. The start-up warning, answered with O.K.
    if (!step(user.Wait_Window([](const std::string& t) { return t == "Confirm"; }, &confirm), "the warning shows"))
      return end_program();
    Sleep_Ms(400);
    EXPECT_TRUE(user.Shot("session_1_warning.png"));
    {
      const std::vector<uint32_t> dialog = user.Grab(confirm);
      size_t red = 0;
      for (uint32_t p : dialog) red += p == 0xC83232;  // the WARNING box
      EXPECT_GT(red, 100u);
    }
    const POINT ok = Middle(Button_OK, confirm);
    user.Click(ok.x, ok.y);
    if (!step(user.Gone(confirm.id), "the warning goes on O.K.")) return end_program();

    // 2. The tools window and the image window with the files' images.
    if (!step(user.Wait_Window([](const std::string& t) { return t.find("Tools") != std::string::npos; }, &tools),
              "the tools window shows"))
      return end_program();
    if (!step(user.Wait_Window(Is_Image_Window, &image), "the image window shows")) return end_program();
    // Side by side, as a user would place them.
    user.Move_Window(tools, 10, 10);
    user.Move_Window(image, 10 + tools.width + 20, 10);
    user.Wait_Window([](const std::string& t) { return t.find("Tools") != std::string::npos; }, &tools);
    user.Wait_Window(Is_Image_Window, &image);
    Sleep_Ms(600);
    EXPECT_TRUE(user.Shot("session_2_loaded.png"));
    const std::vector<uint32_t> loaded = user.Grab(image);
    EXPECT_GT(Grey_Levels(loaded), 8u) << "an image is shown";

    // 3. Play the frames, then stop.
    const POINT play = Middle(Button_Play, tools);
    user.Click(play.x, play.y);
    std::set<std::vector<uint32_t>> seen;
    for (int i = 0; i < 8; ++i) {
      seen.insert(user.Grab(image));
      Sleep_Ms(150);
    }
    EXPECT_TRUE(user.Shot("session_3_playing.png"));
    EXPECT_GE(seen.size(), 3u) << "the frames change while playing";
    const POINT stop = Middle(Button_Stop, tools);
    user.Click(stop.x, stop.y);
    Sleep_Ms(300);
    const std::vector<uint32_t> stopped = user.Grab(image);
    Sleep_Ms(400);
    EXPECT_EQ(user.Grab(image), stopped) << "the frames stand still once stopped";

    // 4. The first image of the list (the CT slice, sorted before the dose
    // frames) from the left end of the frame slider.
    const std::string dose_title = user.Title(image.id);
    const POINT frame = Middle(Valuator_Frame, tools);
    user.Click(tools.x + Valuator_Frame.x + 4, frame.y);
    const auto titled = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < titled && user.Title(image.id) == dose_title) Sleep_Ms(50);
    Sleep_Ms(400);
    EXPECT_NE(user.Title(image.id), dose_title) << "the CT slice names its own patient";
    const std::vector<uint32_t> ct = user.Grab(image);
    EXPECT_GT(Grey_Levels(ct), 10u);

    // 5. Zoom with the wheel over the scale, out and then in: the picture
    // shrinks and grows again, so that each image pixel covers fewer, then
    // more window pixels, and more, then fewer neighbours along a row differ.
    // (The CT slice comes in at the dose frames' zoom, the scale's largest,
    // and its press laid the window out for it, pan valuators included.)
    auto changes = [&](const std::vector<uint32_t>& pixels) {
      size_t n = 0;
      for (size_t i = 1; i < pixels.size(); ++i) n += (i % image.width) != 0 && pixels[i] != pixels[i - 1];
      return n;
    };
    const POINT scale = Middle(Valuator_Scale, tools);
    user.Move(scale.x, scale.y);
    user.Wheel(-6);
    Sleep_Ms(600);
    const std::vector<uint32_t> shrunk = user.Grab(image);
    EXPECT_GT(changes(shrunk), changes(ct)) << "the picture shrinks with the scale";
    user.Wheel(3);
    Sleep_Ms(600);
    EXPECT_TRUE(user.Shot("session_4_zoomed.png"));
    const std::vector<uint32_t> zoomed = user.Grab(image);
    EXPECT_LT(changes(zoomed), changes(shrunk)) << "the picture grows with the scale";

    // 6. Pan by dragging in the image window: the picture follows the
    // pointer up and to the left.
    const int cx = image.x + image.width / 2, cy = image.y + image.height / 2;
    user.Move(cx, cy);
    user.Button(1, true);
    for (int k = 1; k <= 6; ++k) user.Move(cx - 10 * k, cy - 8 * k);
    user.Button(1, false);
    Sleep_Ms(500);
    EXPECT_TRUE(user.Shot("session_5_panned.png"));
    EXPECT_NE(user.Grab(image), zoomed) << "the drag pans the picture";

    // 7. Drop a third file on the image window. With five or more images in
    // the list the loaders take no further file: the list keeps its 16
    // images and shows its last one again.
    user.Move(cx, cy);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(mr.c_str());
    drop.drop.windowID = 0;
    step(SDL_PushEvent(&drop) == 1, "the drop is delivered");
    const auto shown = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < shown && user.Title(image.id) != dose_title) Sleep_Ms(100);
    Sleep_Ms(400);
    EXPECT_TRUE(user.Shot("session_6_dropped.png"));
    EXPECT_EQ(user.Title(image.id), dose_title);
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
