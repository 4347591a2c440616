#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/win_commdlg.h"
#include "platform/win_memory.h"
#include "platform/win_msgbox.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"
#include "viewer_open_record.h"

namespace {

TEST(GlobalMemory, ZeroedBlocksLockCountsAndFree) {
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 1024);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 1024u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::count(bytes, bytes + 1024, 0), 1024);
  EXPECT_EQ(GlobalLock(block), bytes);  // locks nest
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));  // back to 0
  EXPECT_FALSE(GlobalUnlock(block));  // not locked any more
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block);  // no longer a block
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, 0), nullptr);
}

// Drops: what a window procedure does with WM_DROPFILES, recorded.
struct DropSeen {
  HWND window;
  UINT count;
  std::vector<std::string> names;
  POINT point;
};
std::vector<DropSeen> drops_seen;

LRESULT Drop_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_DROPFILES) return DefWindowProcA(window, message, wparam, lparam);
  HDROP drop = reinterpret_cast<HDROP>(wparam);
  DropSeen seen{window, DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), {}, {}};
  for (UINT i = 0; i < seen.count; ++i) {
    char name[260];
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    EXPECT_EQ(DragQueryFileA(drop, i, name, sizeof name), std::min<UINT>(length, sizeof name - 1));
    seen.names.push_back(name);
  }
  DragQueryPoint(drop, &seen.point);
  drops_seen.push_back(seen);
  DragFinish(drop);
  return 0;
}

void Pump_Shell() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

class Drops : public ::testing::Test {
 protected:
  void SetUp() override {
    drops_seen.clear();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Drop_Proc;
    wc.lpszClassName = "DropTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    accepting_ = CreateWindowExA(WS_EX_ACCEPTFILES, "DropTest", "accepts", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 300, 200, nullptr, nullptr, nullptr, nullptr);
    plain_ = CreateWindowExA(0, "DropTest", "plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    child_ = CreateWindowExA(0, "DropTest", "child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, accepting_, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(accepting_ && plain_ && child_);
    Pump_Shell();
  }
  void TearDown() override {
    DestroyWindow(accepting_);
    DestroyWindow(plain_);
    UnregisterClassA("DropTest", nullptr);
  }
  HWND accepting_ = nullptr, plain_ = nullptr, child_ = nullptr;
};

TEST_F(Drops, CountThenNamesThenFinish) {
  std::string long_name = "/data/" + std::string(300, 'x') + ".dcm";
  ASSERT_TRUE(platform::Drop_Files(accepting_, POINT{70, 80}, {"/data/one.dcm", "/data/two words.ima", long_name}));
  Pump_Shell();
  ASSERT_EQ(drops_seen.size(), 1u);
  EXPECT_EQ(drops_seen[0].window, accepting_);
  EXPECT_EQ(drops_seen[0].count, 3u);
  ASSERT_EQ(drops_seen[0].names.size(), 3u);
  EXPECT_EQ(drops_seen[0].names[0], "/data/one.dcm");
  EXPECT_EQ(drops_seen[0].names[1], "/data/two words.ima");
  EXPECT_EQ(drops_seen[0].names[2], long_name.substr(0, 259));  // cut to the 260-byte buffer, NUL-ended
  EXPECT_EQ(drops_seen[0].point.x, 70);
  EXPECT_EQ(drops_seen[0].point.y, 80);
  EXPECT_EQ(platform::Open_Drop_Count(), 0u);
  // A released handle answers nothing.
  EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(0x1234), 0xFFFFFFFF, nullptr, 0), 0u);
}

TEST_F(Drops, OnlyAcceptingWindowsGetThem) {
  // A window without WS_EX_ACCEPTFILES gets none.
  EXPECT_FALSE(platform::Drop_Files(plain_, POINT{5, 5}, {"/a"}));
  // A child without the style passes the drop to its accepting parent, at the
  // parent's coordinates; a point on screen finds the child first.
  POINT screen{15, 15};
  ClientToScreen(child_, &screen);
  EXPECT_TRUE(platform::Drop_Files_At(screen, {"/b"}));
  POINT on_plain{20, 20};
  ClientToScreen(plain_, &on_plain);
  EXPECT_FALSE(platform::Drop_Files_At(on_plain, {"/c"}));
  // A disabled window (one under a modal dialog) takes no drop.
  EnableWindow(accepting_, FALSE);
  EXPECT_FALSE(platform::Drop_Files(accepting_, POINT{1, 1}, {"/d"}));
  EnableWindow(accepting_, TRUE);
  Pump_Shell();
  ASSERT_EQ(drops_seen.size(), 1u);
  EXPECT_EQ(drops_seen[0].window, accepting_);
  EXPECT_EQ(drops_seen[0].names, std::vector<std::string>{"/b"});
  EXPECT_EQ(drops_seen[0].point.x, 25);
  EXPECT_EQ(drops_seen[0].point.y, 25);
  EXPECT_EQ(platform::Open_Drop_Count(), 0u);
}

// The open-file dialog as the viewer fills it.
class OpenFileDialog : public ::testing::Test {
 protected:
  void SetUp() override { platform::Clear_File_Chooser(); }
  void TearDown() override { platform::Clear_File_Chooser(); }

  Viewer_Open_Record record_;
  OPENFILENAMEA& ofn_ = record_.ofn;
  std::string& file_ = record_.file;
  std::string& title_ = record_.title;
};

TEST_F(OpenFileDialog, RecordHasTheSizeCallersGive) { EXPECT_EQ(sizeof(OPENFILENAMEA), 152u); }

TEST_F(OpenFileDialog, OneChoiceGivesPathAndTitle) {
  std::strcpy(file_.data(), "/old/choice.dcm");
  platform::Queue_File_Chooser_Answer({"/images/ct/slice 1.dcm"});
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file_.c_str(), "/images/ct/slice 1.dcm");
  EXPECT_STREQ(title_.c_str(), "slice 1.dcm");
  EXPECT_EQ(ofn_.nFileOffset, 11);
  EXPECT_EQ(ofn_.nFileExtension, 19);
  // The request carried the filters, the selected one and the last choice.
  ASSERT_EQ(platform::File_Chooser_Requests().size(), 1u);
  const auto& request = platform::File_Chooser_Requests()[0];
  ASSERT_EQ(request.filters.size(), 3u);
  EXPECT_EQ(request.filters[1].first, "DICOM Files (*.dcm)");
  EXPECT_EQ(request.filters[1].second, "*.dcm");
  EXPECT_EQ(request.filter_index, 1);
  EXPECT_EQ(request.initial, "/old/choice.dcm");
  EXPECT_TRUE(request.multiple);
}

TEST_F(OpenFileDialog, SeveralChoicesGiveFolderThenNames) {
  std::strcpy(title_.data(), "stale");
  platform::Queue_File_Chooser_Answer({"/images/mr/a.dcm", "/images/mr/b.dcm", "/images/mr/c"});
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  std::string want("/images/mr\0a.dcm\0b.dcm\0c\0\0", 26);
  EXPECT_EQ(file_.substr(0, want.size()), want);
  EXPECT_EQ(title_[0], '\0');
  EXPECT_EQ(ofn_.nFileOffset, 11);
  // Without multiple selection only the first counts.
  ofn_.Flags &= ~OFN_ALLOWMULTISELECT;
  platform::Queue_File_Chooser_Answer({"/x/a", "/x/b"});
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  EXPECT_STREQ(file_.c_str(), "/x/a");
}

TEST_F(OpenFileDialog, CancelAndFailures) {
  platform::Queue_File_Chooser_Answer({});
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // No script and no display: as cancelled.
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A choice that does not fit: the size needed in the first two bytes.
  ofn_.nMaxFile = 8;
  platform::Queue_File_Chooser_Answer({"/a/long/path.dcm"});
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  uint16_t needed;
  std::memcpy(&needed, file_.data(), 2);
  EXPECT_EQ(needed, 17);
  ofn_.nMaxFile = 51459;
  ofn_.lStructSize = 88;
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(OpenFileDialog, InstalledChooserAnswersWhenNothingIsScripted) {
  platform::Set_File_Chooser([](const platform::File_Chooser_Request& r) {
    return std::vector<std::string>{"/picked/by/chooser" + std::to_string(r.filters.size())};
  });
  EXPECT_TRUE(GetOpenFileNameA(&ofn_));
  platform::Set_File_Chooser(nullptr);
  EXPECT_STREQ(file_.c_str(), "/picked/by/chooser3");
}

// A stand-in for the desktop chooser: records its arguments one per line and
// answers with two paths (or cancels when asked to).
class DesktopChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantholme-chooser-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A stand-in chooser that answers two paths after `seconds`.
  std::string Fake(const std::string& name, int exit_code, const char* seconds = "0") {
    std::string path = folder_ + "/" + name;
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << (std::string(seconds) == "0" ? "" : "sleep " + std::string(seconds) + "\n")
           << "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << folder_ << "/args'\n"
           << "printf '/data/a b.dcm\\n/data/c.dcm\\n'\n"
           << "exit " << exit_code << "\n";
    script.close();
    chmod(path.c_str(), 0700);
    return path;
  }
  std::vector<std::string> Recorded_Arguments() {
    std::ifstream in(folder_ + "/args");
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> out;
    std::string text = all.str();
    size_t start = 0, end;
    while ((end = text.find("\n--\n", start)) != std::string::npos) {
      out.push_back(text.substr(start, end - start));
      start = end + 4;
    }
    return out;
  }

  std::string folder_;
};

TEST_F(DesktopChooser, RunsWithAnArgumentVectorAndReadsThePaths) {
  platform::File_Chooser_Request request;
  request.filters = {{"All Files (*.*)", "*.*"}, {"DICOM Files (*.dcm)", "*.dcm"}};
  request.filter_index = 2;
  request.multiple = true;
  request.title = "$(touch " + folder_ + "/pwned)";  // would run only through a shell
  std::string zenity = Fake("zenity", 0);
  std::vector<std::string> paths = platform::Run_Desktop_Chooser(zenity, request);
  EXPECT_EQ(paths, (std::vector<std::string>{"/data/a b.dcm", "/data/c.dcm"}));
  std::vector<std::string> args = platform::Desktop_Chooser_Arguments(zenity, request);
  args.erase(args.begin());
  EXPECT_EQ(Recorded_Arguments(), args);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/pwned"));
  // The selected filter comes first; "*.*" means every file.
  EXPECT_NE(std::find(args.begin(), args.end(), "--multiple"), args.end());
  auto first_filter = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--file-filter=", 0) == 0; });
  ASSERT_NE(first_filter, args.end());
  EXPECT_EQ(*first_filter, "--file-filter=DICOM Files (*.dcm) | *.dcm");
  EXPECT_EQ(*(first_filter + 1), "--file-filter=All Files (*.*) | *");

  // A single selection keeps the first path; a cancelled chooser gives none.
  request.multiple = false;
  EXPECT_EQ(platform::Run_Desktop_Chooser(zenity, request), std::vector<std::string>{"/data/a b.dcm"});
  EXPECT_TRUE(platform::Run_Desktop_Chooser(Fake("cancels", 1), request).empty());
  EXPECT_TRUE(platform::Run_Desktop_Chooser(folder_ + "/missing", request).empty());
  // A chooser that takes its time (a user, a busy machine) is waited for.
  EXPECT_EQ(platform::Run_Desktop_Chooser(Fake("slow", 0, "0.6"), request), std::vector<std::string>{"/data/a b.dcm"});
}

// A name the desktop's chooser gives that does not exist, when the file must
// exist: a box names it, and the chooser runs again from that name; the name
// then chosen is the answer. A chooser that gives the same missing name again
// ends the dialog as a cancel rather than asking without end.
TEST_F(DesktopChooser, AMissingNameItGivesIsSaidAndTheChooserRunsAgainFromIt) {
  const std::string typo = folder_ + "/typo.dcm", real = folder_ + "/real.dcm";
  std::ofstream(real) << "x";
  // Each run appends its --filename= argument to "starts"; the answers are
  // the lines of "answers", one a run.
  const std::string zenity = folder_ + "/zenity";
  {
    std::ofstream script(zenity);
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do case \"$a\" in --filename=*) echo \"$a\" >> '" << folder_ << "/starts';; esac; done\n"
           << "n=$(wc -l < '" << folder_ << "/starts')\n"
           << "sed -n \"${n}p\" '" << folder_ << "/answers'\n";
  }
  chmod(zenity.c_str(), 0700);
  struct Case {
    std::vector<std::string> answers;
    std::vector<std::string> want;
    size_t boxes;
  } cases[] = {
      {{typo, real}, {real}, 1},
      {{typo, typo, real}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answers.size()) + " answers");
    std::filesystem::remove(folder_ + "/starts");
    {
      std::ofstream answers(folder_ + "/answers");
      for (const std::string& a : c.answers) answers << a << "\n";
    }
    platform::ClearShownMessageBoxes();
    platform::File_Chooser_Request request;
    request.initial = folder_;
    request.file_must_exist = request.path_must_exist = true;
    EXPECT_EQ(platform::Run_Desktop_Chooser(zenity, request), c.want);
    const auto& boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.text, typo + "\nFile not found.\nCheck the file name and try again.");
      EXPECT_EQ(box.caption, "Open");
    }
    std::ifstream in(folder_ + "/starts");
    std::vector<std::string> starts;
    for (std::string line; std::getline(in, line);) starts.push_back(line);
    EXPECT_EQ(starts, (std::vector<std::string>{"--filename=" + folder_ + "/", "--filename=" + typo}))
        << "the chooser runs again from the missing name";
  }
  platform::ClearShownMessageBoxes();
}

TEST_F(DesktopChooser, FoundOnPathAndKdialogArguments) {
  std::string kdialog = Fake("kdialog", 0);
  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", ("/nonexistent:" + folder_).c_str(), 1);
  EXPECT_EQ(platform::Find_Desktop_Chooser(), kdialog);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(platform::Find_Desktop_Chooser(), "");
  setenv("PATH", saved.c_str(), 1);

  platform::File_Chooser_Request request;
  request.filters = {{"All Files (*.*)", "*.*"}, {"DICOM Files (*.dcm)", "*.dcm"}};
  request.initial = folder_;
  request.multiple = true;
  std::vector<std::string> args = platform::Desktop_Chooser_Arguments(kdialog, request);
  EXPECT_EQ(args, (std::vector<std::string>{kdialog, "--title", "Open", "--getopenfilename", folder_ + "/",
                                             "*|All Files (*.*)\n*.dcm|DICOM Files (*.dcm)", "--multiple",
                                             "--separate-output"}));
}

}  // namespace
