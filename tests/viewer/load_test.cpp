// Loading files: the road of one file, the limits of five images before a
// further file and of 8000 images, and the loaders of drops and of the
// open-file dialog's selections.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <map>
#include <string>
#include <vector>

#include "fixtures/mvl_fixtures.h"
#include "platform/win_shell.h"
#include "viewer/image_list.h"
#include "viewer/load.h"
#include "viewer_fixture.h"

namespace {

// Every message, with its kind.
struct Seen {
  uint32_t kind;
  std::string text;
};
std::vector<Seen>& Load_Seen_Messages() {
  static std::vector<Seen> seen;
  return seen;
}
int32_t Load_Record(HWND, uint32_t kind, const char* text) {
  Load_Seen_Messages().push_back({kind & 0xFF, text});
  return 1;
}

using viewer_test::Write_Frames;

class Load : public viewer_test::Tools_Window_Test {
 protected:
  int last = -1;
  void SetUp() override {
    Tools_Window_Test::SetUp();
    Load_Seen_Messages().clear();
    Error_Callback = Load_Record;
  }
  void TearDown() override {
    for (int i = 0; i < IMAGE_LIST_SLOTS; ++i) {
      Vald_Image_Free_Header(nullptr, Image_List[i]);
      Image_List[i] = nullptr;
    }
    Tools_Window_Test::TearDown();
  }
  static int Count(const std::string& text) {
    int n = 0;
    for (const Seen& m : Load_Seen_Messages()) n += m.text == text;
    return n;
  }
  static int Used_Slots() {
    int n = 0;
    for (Image_Header* ima : Image_List) n += ima != nullptr;
    return n;
  }
};

TEST_F(Load, AMissingFileIsReportedAndAddsNothing) {
  const std::string missing = temp / "absent.dcm";
  EXPECT_EQ(Image_Read_File(missing.c_str(), 0), 0);
  EXPECT_EQ(Count("\xF1\x04" "ERROR:\x02 Unable to open file !"), 1);
  EXPECT_EQ(Count("\xF1\x02\t\t file: \x01" + missing + " "), 1);
  EXPECT_EQ(Used_Slots(), 0);
}

TEST_F(Load, NotAnImageIsReportedAndTheNextNameIsRead) {
  const std::string text = temp.Add("notes.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><Panorama>" + std::string(600, ' ') +
                                                     "</Panorama>");
  const std::string image = Write_Frames(temp, "one.dcm", 1);
  std::vector<char*> names = {const_cast<char*>(text.c_str()), const_cast<char*>(image.c_str()), nullptr};
  last = Image_Read_List(tools, nullptr, -1, Image_List, names.data());
  EXPECT_EQ(Count("Not an image"), 1);
  EXPECT_EQ(last, 0);
  ASSERT_NE(Image_List[0], nullptr);
  EXPECT_EQ(Image_List[0]->x, 2);
}

TEST_F(Load, FourImagesThenAHundredImageFileThenTheFiveFileLimit) {
  const std::string one = Write_Frames(temp, "one.dcm", 1);
  const std::string hundred = Write_Frames(temp, "hundred.dcm", 100);
  std::vector<char*> names = {const_cast<char*>(one.c_str()),     const_cast<char*>(one.c_str()),
                              const_cast<char*>(one.c_str()),     const_cast<char*>(one.c_str()),
                              const_cast<char*>(hundred.c_str()), const_cast<char*>(one.c_str()),
                              nullptr};
  last = Image_Read_List(tools, nullptr, -1, Image_List, names.data());
  EXPECT_EQ(last, 103);
  EXPECT_EQ(Used_Slots(), 104);
  EXPECT_EQ(Count("This file has 100 images"), 1);
  EXPECT_EQ(Count("\x02reading file[4]:\x01 " + hundred), 1);
  EXPECT_EQ(Count("\xF1\x04" "ERROR:\x01 The program will not open more than 5 files at a time !"), 1);
}

TEST_F(Load, FramesOfOneFileShareTheSmallestMinimumAndLargestMaximum) {
  const std::string twenty = Write_Frames(temp, "twenty.dcm", 20, 16);
  ASSERT_EQ(Image_Read_File(twenty.c_str(), 0), 20);
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(Image_List[i], nullptr) << i;
    EXPECT_EQ(Image_List[i]->g2.series_min, 1) << i;  // frame 1's smallest sample
    EXPECT_EQ(Image_List[i]->g2.series_max, 200) << i;
  }
  EXPECT_EQ(Image_List[20], nullptr);
}

TEST_F(Load, UnrecognisedFilesGetTheLineEndWarningOnlyWithoutABareLineFeed) {
  struct Row {
    std::string bytes;
    bool warned;
  };
  const Row rows[] = {
      {"x", true},
      {std::string(70000, 'a') + "\n\r" + std::string(10, 'b') + "\n", true},  // the last byte does not count
      {std::string(65535, 'a') + "\n" + "b" + std::string(700, 'c'), false},    // across a block boundary
      {"line\n\rline\n\rmore", true},
      {"line\r\nmore", false},
  };
  for (const Row& r : rows) {
    Load_Seen_Messages().clear();
    const std::string path = temp.Add("unknown.bin", r.bytes);
    EXPECT_EQ(Image_Read_File(path.c_str(), 0), -1);
    EXPECT_EQ(Count("\xF1\x05WARNING:\x02 CR/LF data corruption error!"), r.warned ? 1 : 0) << r.bytes.size();
  }
  EXPECT_EQ(Used_Slots(), 0);
}

TEST_F(Load, DroppedFilesLoadByTheirFullNamesAndTheDropIsReleased) {
  const std::string folder = temp / std::string(200, 'd');
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string long_name = Write_Frames(temp, std::string(200, 'd') + "/" + std::string(120, 'n') + ".dcm", 2);
  const std::string other = Write_Frames(temp, "b.dcm", 1);
  HWND target = CreateWindowExA(WS_EX_ACCEPTFILES, "ViewerTest", "drop", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(platform::Drop_Files(target, POINT{5, 5}, {long_name, other}));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, target, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
  last = Image_Read_Drop(tools, nullptr, -1, reinterpret_cast<HDROP>(msg.wParam), Image_List);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(Count("this file has 2 images"), 1);
  EXPECT_EQ(Count("\x02reading file[0]:\x01 " + long_name), 1);
  EXPECT_EQ(platform::Open_Drop_Count(), 0u);
  DestroyWindow(target);
}

TEST_F(Load, SelectionsOfOneOrSeveralFiles) {
  const std::string a = Write_Frames(temp, "a.dcm", 1);
  Write_Frames(temp, "b.dcm", 1);
  last = Image_Read_Selection(tools, nullptr, -1, a.c_str(), "a.dcm", 0, Image_List);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(Count("\x02reading file[0]:\x01 " + a), 1);

  std::string several = temp.path();
  several += '\0';
  several += "a.dcm";
  several += '\0';
  several += "b.dcm";
  several += '\0';
  several += '\0';
  last = Image_Read_Selection(tools, nullptr, last, several.data(), "", 0, Image_List);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(Count("\x02reading file[2]:\x01 " + temp.path() + "/b.dcm"), 1);
}

TEST_F(Load, RecordsOfARefusedFileAreReleasedAndTheListStaysAsItWas) {
  // A file of 8000 images after four: read, then refused by the list's limit.
  const std::string one = Write_Frames(temp, "one.dcm", 1);
  const std::string many = Write_Frames(temp, "many.dcm", 8000);
  std::vector<char*> names = {const_cast<char*>(one.c_str()), const_cast<char*>(one.c_str()),
                              const_cast<char*>(one.c_str()), const_cast<char*>(one.c_str()),
                              const_cast<char*>(many.c_str()), nullptr};
  last = Image_Read_List(tools, nullptr, -1, Image_List, names.data());
  EXPECT_EQ(last, 3);
  EXPECT_EQ(Count("Maximum of 8000 images at a time!"), 1);
  EXPECT_EQ(Used_Slots(), 4);

  // Slots that cannot take the whole file: nothing is placed, and the file's
  // own text says why.
  const std::string twenty = Write_Frames(temp, "twenty.dcm", 20);
  Load_Seen_Messages().clear();
  EXPECT_EQ(Image_Read_File(twenty.c_str(), IMAGE_LIST_SLOTS - 10), 0);
  EXPECT_EQ(Used_Slots(), 4);
  EXPECT_EQ(Count("\xF1\x04" "ERROR:\x02\t too many images! (Maximum of 8000 images at a time)\xF0"), 1);
}

// A file of three volumes (an ultrasound cine of 16 slices each): when the
// second volume no longer fits, the slots the first one took are released;
// when the third volume's pixels cannot be read, the file is refused with
// "Unable to read image data !" and the two volumes placed before it are
// released too.
TEST_F(Load, AFileRefusedPartWayReleasesWhatItPlaced) {
  std::string voxels(4096, '\0');
  for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<char>(i % 251);
  std::map<std::string, int64_t> offsets;
  const std::string bytes = fixtures::WriteCompoundFile(
      {{"nVolumeWidth", fixtures::Mvl_I32(16)}, {"nVolumeHeight", fixtures::Mvl_I32(16)},
       {"nVolumeDepth", fixtures::Mvl_I32(16)}, {"VolumeCine0000", voxels}, {"VolumeCine0001", voxels},
       {"VolumeCine0002", voxels}},
      {}, &offsets);
  const std::string cine = temp.Add("cine.mvl", bytes);
  ASSERT_EQ(Image_Read_File(cine.c_str(), 0), 48);
  for (int i = 0; i < IMAGE_LIST_SLOTS; ++i) {
    Vald_Image_Free_Header(nullptr, Image_List[i]);
    Image_List[i] = nullptr;
  }

  Load_Seen_Messages().clear();
  EXPECT_EQ(Image_Read_File(cine.c_str(), IMAGE_LIST_SLOTS - 20), 0);
  EXPECT_EQ(Used_Slots(), 0);
  EXPECT_EQ(Count("\xF1\x04" "ERROR:\x02\t too many images! (Maximum of 8000 images at a time)\xF0"), 1);

  // The third volume's voxels end where the file is cut.
  const int64_t third = offsets["VolumeCine0002"];
  ASSERT_GT(third, offsets["VolumeCine0001"]);
  const std::string cut = temp.Add("cut.mvl", bytes.substr(0, static_cast<size_t>(third + 100)));
  Load_Seen_Messages().clear();
  EXPECT_EQ(Image_Read_File(cut.c_str(), 0), 0);
  EXPECT_EQ(Used_Slots(), 0);
  EXPECT_EQ(Count("\xF1\x04" "ERROR:\x02 Unable to read image data !"), 1);
  EXPECT_EQ(Count("\xF1\x02\t\t file: \x01" + cut + " "), 1);
}

// A split that cannot make its records (no address space left for a record
// of each of 4000 frames): the file is refused with the split's text and no
// slot keeps a record.
TEST_F(Load, AFailedSplitIsReportedAndPlacesNothing) {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#else
  constexpr int kFrames = 4000;
  Dicom_Writer w = viewer_test::Grey_Image_Writer();
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", std::to_string(kFrames));
  w.US(0x0028, 0x0010, 1);
  w.US(0x0028, 0x0011, 1);
  w.US(0x0028, 0x0100, 8);
  w.US(0x0028, 0x0101, 8);
  w.US(0x0028, 0x0102, 7);
  w.US(0x0028, 0x0103, 0);
  w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(kFrames, 7));
  const std::string path = temp.Add("frames.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  w.bytes = {};
  // In the child: room for the file's record and about a thousand copies of
  // it (3 KiB and more each), not for one a frame; then the load.
  auto limited_load = [&] {
    long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
      if (fscanf(f, "%ld", &pages) != 1) pages = 0;
      fclose(f);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{4} << 20);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = room;
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    // The messages go into a buffer made before: nothing is allocated for them.
    static char said_texts[16384];
    static size_t used = 0;
    Error_Callback = [](HWND, uint32_t, const char* text) -> int32_t {
      const size_t n = std::min(std::strlen(text) + 1, sizeof said_texts - used);
      std::memcpy(said_texts + used, text, n);
      used += n;
      return 1;
    };
    const int n = Image_Read_File(path.c_str(), 0);
    const std::string_view split = "\xF1\x04" "ERROR:\x02\t Spliting Image in 4000! (ret=0)\xF0";
    bool said = false;
    for (size_t at = 0; at < used; at += std::strlen(said_texts + at) + 1) said |= split == said_texts + at;
    _exit(n == 0 && said && Used_Slots() == 0 ? 0 : 1 + (n != 0) * 2 + (said ? 0 : 4));
  };
  // A child of its own, whose heap holds no room freed by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(limited_load(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
