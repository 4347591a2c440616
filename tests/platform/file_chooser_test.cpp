#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_chooser.h"
#include "platform/headless.h"
#include "platform/win_commdlg.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "viewer_open_record.h"

namespace {

using platform::Key;

// The built-in chooser on a (headless) display, driven as a user would.
class BuiltinChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantholme-builtin-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    for (const char* name : {"b.dcm", "A.DCM", "notes.txt", "series1/x.dcm"}) {
      std::filesystem::create_directories(std::filesystem::path(folder_ + "/" + name).parent_path());
      std::ofstream(folder_ + "/" + name) << "x";
    }
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (folder_ + "/series1").c_str(), 1);  // no desktop chooser there
    platform::Clear_File_Chooser();
    platform::Set_File_Chooser_Display(true);

    std::strcpy(file_.data(), folder_.c_str());
  }
  void TearDown() override {
    platform::Headless_Set_Idle(nullptr);
    platform::Set_File_Chooser_Display(false);
    setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }

  // Runs the dialog with `steps` given one by one while it waits for input.
  BOOL Run(std::vector<std::function<void(const platform::Builtin_Chooser_View&)>> steps) {
    size_t next = 0;
    platform::Headless_Set_Idle([&] {
      platform::Builtin_Chooser_View view;
      if (next >= steps.size() || !platform::Builtin_Chooser_State(&view)) return false;
      steps[next++](view);
      return true;
    });
    BOOL result = GetOpenFileNameA(&ofn_);
    platform::Headless_Set_Idle(nullptr);
    EXPECT_EQ(next, steps.size()) << "the chooser closed before every step ran";
    return result;
  }

  static void Click_At(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    platform::Headless_Pointer_Move(p.x, p.y);
    platform::Headless_Button(1, true);
    platform::Headless_Button(1, false);
  }
  static void Click_Row(const platform::Builtin_Chooser_View& v, const std::string& entry) {
    auto it = std::find(v.entries.begin(), v.entries.end(), entry);
    ASSERT_NE(it, v.entries.end()) << entry;
    int row = static_cast<int>(it - v.entries.begin()) - v.first_row;
    Click_At(v.window, v.list.left + 20, v.list.top + 2 + row * v.row_height + v.row_height / 2);
  }
  static void Click_Rect(const platform::Builtin_Chooser_View& v, const RECT& r) {
    Click_At(v.window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  std::string folder_, saved_path_;
  Viewer_Open_Record record_;
  OPENFILENAMEA& ofn_ = record_.ofn;
  std::string& file_ = record_.file;
  std::string& title_ = record_.title;
};

TEST_F(BuiltinChooser, ListsFilterFoldersAndChoosesSeveralFiles) {
  std::string shot = folder_ + "/listing.png";
  BOOL chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.folder, folder_);
        EXPECT_EQ(v.entries, (std::vector<std::string>{"../", "series1/", "A.DCM", "b.dcm", "notes.txt"}));
        EXPECT_TRUE(platform::Capture_Window_Png(v.window, shot.c_str()));
        Click_Rect(v, v.filter);  // next filter: DICOM files
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.entries, (std::vector<std::string>{"../", "series1/", "A.DCM", "b.dcm"}));
        Click_Row(v, "series1/");
        Click_Row(v, "series1/");  // a double click enters the folder
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.folder, folder_ + "/series1");
        EXPECT_EQ(v.entries, (std::vector<std::string>{"../", "x.dcm"}));
        Click_Row(v, "../");
        Click_Row(v, "../");
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.folder, folder_);
        Click_Row(v, "A.DCM");
        platform::Headless_Key(Key::LeftCtrl, true);
        Click_Row(v, "b.dcm");
        platform::Headless_Key(Key::LeftCtrl, false);
      },
      [&](const platform::Builtin_Chooser_View& v) { Click_Rect(v, v.open); },
  });
  ASSERT_TRUE(chosen);
  std::string want = folder_ + std::string("\0A.DCM\0b.dcm\0\0", 15);
  EXPECT_EQ(file_.substr(0, want.size()), want);
  EXPECT_EQ(title_[0], '\0');
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST_F(BuiltinChooser, TypedPathIsChosenAndEscapeCancels) {
  BOOL chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.field, folder_ + "/");
        for (Key k : {Key::N, Key::O, Key::T, Key::E, Key::S, Key::Period, Key::T, Key::X, Key::T})
          platform::Headless_Tap(k);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.field, folder_ + "/notes.txt");
        platform::Headless_Tap(Key::Enter);
      },
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(std::string(file_.c_str()), folder_ + "/notes.txt");
  EXPECT_STREQ(title_.c_str(), "notes.txt");

  // The last choice is where the chooser opens next; Escape cancels it.
  chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.folder, folder_);
        platform::Headless_Tap(Key::Escape);
      },
  });
  EXPECT_FALSE(chosen);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace
