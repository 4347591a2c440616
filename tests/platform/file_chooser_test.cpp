/*
 * Exercises the built-in file chooser behind GetOpenFileNameA on a headless display. SetUp makes a
 * temporary folder holding a few files and a subfolder, points PATH at that subfolder and starts
 * file_ at the folder's path. Each test passes Run a list of steps, and an idle hook feeds them
 * one at a time, each with a fresh Builtin_Chooser_View of the chooser's folder, entries, field,
 * layout rectangles and scroll state. A step acts through synthetic clicks and keys, and the next
 * step sees the result. The tests then check the OPENFILENAMEA buffers, the message boxes shown
 * and where the chooser opens.
 */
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
#include "platform/win_msgbox.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"
#include "viewer_open_record.h"

namespace {

using platform::Key;

// The built-in chooser on a (headless) display, driven as a user would.
class BuiltinChooser : public ::testing::Test {
 protected:
  // The folder holds two DICOM-named files that differ in case, one text file and a subfolder with
  // one file, which is what the listing and filter checks expect.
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
    // Clears the chooser's memory of earlier choices, so each test starts from the same place;
    // OpensInTheFolderOfTheLastFileOpened depends on this.
    platform::Clear_File_Chooser();
    platform::Set_File_Chooser_Display(true);

    // The chooser starts from the path in the file buffer, so its field opens as this folder plus
    // "/".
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
    // The hook returns true only when a step ran. It gives up once every step has been used or no
    // chooser state is available, and each step gets a view taken just before it runs.
    platform::Headless_Set_Idle([&] {
      platform::Builtin_Chooser_View view;
      if (next >= steps.size() || !platform::Builtin_Chooser_State(&view)) return false;
      steps[next++](view);
      return true;
    });
    BOOL result = GetOpenFileNameA(&ofn_);
    // The hook captures next and steps by reference, so it must be removed before Run returns.
    platform::Headless_Set_Idle(nullptr);
    // If the dialog closes early, for example after Escape in a step that is not the last, the
    // test fails here.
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
    // The index is relative to the first visible row, so a scrolled list is handled.
    int row = static_cast<int>(it - v.entries.begin()) - v.first_row;
    // Aims at the row's vertical centre, 2 pixels below the list top, which fits the 4 pixels
    // taken off the list height when rows are counted. For example, with 16-pixel rows the fourth
    // visible row (row 3) is hit at top + 2 + 48 + 8.
    Click_At(v.window, v.list.left + 20, v.list.top + 2 + row * v.row_height + v.row_height / 2);
  }
  static void Click_Rect(const platform::Builtin_Chooser_View& v, const RECT& r) {
    Click_At(v.window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  std::string folder_, saved_path_;
  Viewer_Open_Record record_;
  // These references bind after record_ is built because record_ is declared above them, and they
  // let tests use the record's dialog struct and buffers directly.
  OPENFILENAMEA& ofn_ = record_.ofn;
  std::string& file_ = record_.file;
  std::string& title_ = record_.title;
};

TEST_F(BuiltinChooser, ListsFilterFoldersAndChoosesSeveralFiles) {
  std::string shot = folder_ + "/listing.png";
  BOOL chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.folder, folder_);
        // The parent entry comes first, then folders, then files.
        EXPECT_EQ(v.entries, (std::vector<std::string>{"../", "series1/", "A.DCM", "b.dcm", "notes.txt"}));
        EXPECT_TRUE(platform::Capture_Window_Png(v.window, shot.c_str()));
        // The filter advances by one, and the next step shows notes.txt gone.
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
        // Holding Ctrl while clicking adds b.dcm to the selection without dropping A.DCM.
        platform::Headless_Key(Key::LeftCtrl, true);
        Click_Row(v, "b.dcm");
        platform::Headless_Key(Key::LeftCtrl, false);
      },
      [&](const platform::Builtin_Chooser_View& v) { Click_Rect(v, v.open); },
  });
  ASSERT_TRUE(chosen);
  // This is the multi-select form: the folder, then each name after a null, then a closing double
  // null. Passing length 15 also takes in the literal's own terminating null.
  std::string want = folder_ + std::string("\0A.DCM\0b.dcm\0\0", 15);
  EXPECT_EQ(file_.substr(0, want.size()), want);
  // With several files chosen, the title buffer is left empty.
  EXPECT_EQ(title_[0], '\0');
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST_F(BuiltinChooser, TypedPathIsChosenAndEscapeCancels) {
  BOOL chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        // The field starts as the file buffer's folder with a trailing slash, and typing adds to
        // its end.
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
  // A zero extended error tells a cancel apart from a failure.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// A name of lower-case letters, '.' and '/', typed on the keyboard.
void Type(const std::string& text) {
  for (char c : text) {
    // Letters map by offset from Key::A, so 'b' becomes Key::A + 1. Any other character would map
    // to a key outside the letters.
    Key k = c == '.' ? Key::Period : c == '/' ? Key::Slash : static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    platform::Headless_Tap(k);
  }
}

// A typed name that does not exist, with the viewer's "file must exist" and
// "path must exist": a box over the chooser names it as typed and says what
// is missing (the file, or the folder it is in); the chooser stays open with
// the name in its field, and the corrected name is chosen. Without those
// flags no box is shown.
TEST_F(BuiltinChooser, AMissingTypedNameIsSaidAndTheChooserStaysForACorrection) {
  struct Case {
    const char* typed;     // after the folder's path and '/'
    DWORD flags;           // of the two flags, those given
    const char* said;      // the box's second line; null: no box
  } cases[] = {
      {"nothere.dcm", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, "File not found."},
      {"nofolder/b.dcm", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, "Path does not exist."},
      {"nofolder/", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, "Path does not exist."},
      {"nofolder/b.dcm", OFN_FILEMUSTEXIST, "File not found."},
      {"nothere.dcm", OFN_PATHMUSTEXIST, nullptr},
      {"nothere.dcm", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with flags " + std::to_string(c.flags));
    platform::ClearShownMessageBoxes();
    // Only the two flags under test change, and the record's other flags stay as they are.
    ofn_.Flags = (ofn_.Flags & ~(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST)) | c.flags;
    // Each case starts from the folder again, so the field opens as folder plus "/".
    std::strcpy(file_.data(), folder_.c_str());
    const std::string typed = folder_ + "/" + c.typed;
    BOOL chosen = Run({
        [&](const platform::Builtin_Chooser_View&) {
          Type(c.typed);
          platform::Headless_Tap(Key::Enter);
        },
        [&](const platform::Builtin_Chooser_View& v) {
          // Still open, on the same folder, with the name as typed.
          EXPECT_EQ(v.folder, folder_);
          EXPECT_EQ(v.field, typed);
          const auto& boxes = platform::ShownMessageBoxes();
          if (c.said) {
            ASSERT_EQ(boxes.size(), 1u);
            // The box has three lines: the path as typed, what is missing, and advice matching
            // that message.
            EXPECT_EQ(boxes[0].text, typed + "\n" + c.said + "\n" +
                                         (std::string(c.said) == "File not found." ? "Check the file name and try again."
                                                                                   : "Check the path and try again."));
            EXPECT_EQ(boxes[0].caption, "Open");
            EXPECT_EQ(boxes[0].owner, v.window);
          } else {
            EXPECT_TRUE(boxes.empty());
          }
          // The correction: the name typed over.
          for (size_t i = std::string(c.typed).size(); i > 0; --i) platform::Headless_Tap(Key::Backspace);
          Type("b.dcm");
          platform::Headless_Tap(Key::Enter);
        },
    });
    ASSERT_TRUE(chosen);
    // In every case, whether or not a box was shown, the corrected name is what gets chosen.
    EXPECT_EQ(std::string(file_.c_str()), folder_ + "/b.dcm");
  }
  platform::ClearShownMessageBoxes();
}

TEST_F(BuiltinChooser, EnterOpensTheSelectedFolderAndCtrlASelectsThePathToRetype) {
  BOOL chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        Click_Row(v, "series1/");
        // Enter with a folder selected opens it instead of closing the dialog.
        platform::Headless_Tap(Key::Enter);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.folder, folder_ + "/series1");
        EXPECT_EQ(v.field, folder_ + "/series1/");
        platform::Headless_Key(Key::LeftCtrl, true);
        platform::Headless_Tap(Key::A);
        platform::Headless_Key(Key::LeftCtrl, false);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_TRUE(v.field_selected);
        EXPECT_EQ(v.field, folder_ + "/series1/");
        // Typing replaces the selected path.
        for (Key k : {Key::Period, Key::Period, Key::Slash, Key::B, Key::Period, Key::D, Key::C, Key::M})
          platform::Headless_Tap(k);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_FALSE(v.field_selected);
        // Typing over the selection replaces the whole field, so it holds only the relative text.
        EXPECT_EQ(v.field, "../b.dcm");
        Click_Row(v, "x.dcm");  // a selection retypes the field
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.field, folder_ + "/series1/x.dcm");
        platform::Headless_Key(Key::LeftCtrl, true);
        platform::Headless_Tap(Key::A);
        platform::Headless_Key(Key::LeftCtrl, false);
        platform::Headless_Tap(Key::Backspace);
        for (Key k : {Key::Period, Key::Period, Key::Slash, Key::B, Key::Period, Key::D, Key::C, Key::M})
          platform::Headless_Tap(k);
        platform::Headless_Tap(Key::Enter);  // what was typed wins over the selected file
      },
  });
  ASSERT_TRUE(chosen);
  // The relative name is joined to the current folder as typed, without resolving the "..".
  EXPECT_EQ(std::string(file_.c_str()), folder_ + "/series1/../b.dcm");
}

TEST_F(BuiltinChooser, TheListScrollsWithItsScrollBar) {
  // The 40 extra files bring the list to 45 entries, far more than fit on screen, so a scroll bar
  // is needed.
  for (int i = 0; i < 40; ++i) std::ofstream(folder_ + "/many" + std::to_string(100 + i) + ".dcm") << "x";
  int rows = 0, last = 0;
  BOOL chosen = Run({
      [&](const platform::Builtin_Chooser_View& v) {
        rows = (v.list.bottom - v.list.top - 4) / v.row_height;
        // last is the first_row when the list is scrolled to its end. For example, if 15 rows
        // show, last is 45 - 15 = 30.
        last = static_cast<int>(v.entries.size()) - rows;
        ASSERT_GT(last, 10);
        EXPECT_EQ(v.first_row, 0);
        EXPECT_LT(v.thumb.bottom - v.thumb.top, (v.scroll_down.top - v.scroll_up.bottom) / 2);
        Click_Rect(v, v.scroll_down);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.first_row, 1);
        // The click lands in the track between the thumb and the down arrow, which pages the list
        // by one screen of rows.
        Click_At(v.window, (v.thumb.left + v.thumb.right) / 2, (v.thumb.bottom + v.scroll_down.top) / 2);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.first_row, 1 + rows);  // a page on
        // The thumb dragged to the end of the track shows the last rows.
        POINT p{(v.thumb.left + v.thumb.right) / 2, (v.thumb.top + v.thumb.bottom) / 2};
        ClientToScreen(v.window, &p);
        platform::Headless_Pointer_Move(p.x, p.y);
        // The press and the move happen in separate steps, so the chooser handles the press and
        // starts the drag before the pointer moves.
        platform::Headless_Button(1, true);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        POINT p{(v.thumb.left + v.thumb.right) / 2, v.scroll_down.bottom + 300};  // held past the end
        ClientToScreen(v.window, &p);
        platform::Headless_Pointer_Move(p.x, p.y);
        platform::Headless_Button(1, false);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.first_row, last);
        // At the end of its range the thumb sits flush against the down arrow.
        EXPECT_EQ(v.thumb.bottom, v.scroll_down.top);
        Click_Rect(v, v.scroll_up);
      },
      [&](const platform::Builtin_Chooser_View& v) {
        EXPECT_EQ(v.first_row, last - 1);
        platform::Headless_Tap(Key::Escape);
      },
  });
  EXPECT_FALSE(chosen);
}

// Where the chooser opens: the folder of the file last opened, else the
// folder of the file buffer's path, else the working folder.
TEST_F(BuiltinChooser, OpensInTheFolderOfTheLastFileOpened) {
  std::vector<std::string> opened_in;
  auto look = [&](const platform::Builtin_Chooser_View& v) {
    opened_in.push_back(v.folder);
    platform::Headless_Tap(Key::Escape);
  };
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // An empty buffer with no remembered file makes the chooser fall back to the working folder.
  file_[0] = '\0';
  Run({look});
  // The recent-document entry counts as the last file opened, so the next opening uses its folder
  // rather than the buffer's.
  SHAddToRecentDocs(SHARD_PATHA, (folder_ + "/series1/x.dcm").c_str());
  std::strcpy(file_.data(), (folder_ + "/b.dcm").c_str());
  Run({look});
  // With the remembered file cleared, the buffer's path, which still names b.dcm, decides the
  // folder.
  platform::Clear_File_Chooser();
  Run({look});
  // weakly_canonical normalises the working folder the way the chooser reports it.
  EXPECT_EQ(opened_in, (std::vector<std::string>{std::filesystem::weakly_canonical(here).string(),
                                                 folder_ + "/series1", folder_}));
}

}  // namespace
