/*
 * Tests the file helpers against a real temporary folder: existence checks, recursive folder
 * creation, copy, positioned and sequential reads, move, delete, listings and path completion, and
 * also the library's version, random and free helpers. The fixture routes every error report
 * through Error_Callback into the shared messages vector, so tests can assert on each line
 * emitted. TearDown removes the callback and resets Trace_Mode so later tests start clean.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "util/files.h"
#include "util/library.h"
#include "util/message.h"

namespace {

// Filled by Record and cleared in SetUp, so each test sees only its own reports.
std::vector<std::string> messages;

int32_t Record(HWND, uint32_t, const char* text) {
  messages.push_back(text);
  return 1;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.clear();
    Error_Callback = Record;
  }
  void TearDown() override {
    Error_Callback = nullptr;
    Trace_Mode = 0;
  }
  // Returns only the permission and special bits, or 0 when stat fails, so a missing path compares
  // as mode 0.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  Temp_Dir tmp;
};

TEST_F(FilesTest, ExistenceTests) {
  Temp_Dir::Write(tmp / "a.dcm", "x");
  mkdir((tmp / "sub").c_str(), 0755);
  EXPECT_EQ(File_Exists((tmp / "a.dcm").c_str()), 1);
  // A folder is not a file to File_Exists.
  EXPECT_EQ(File_Exists((tmp / "sub").c_str()), 0);
  EXPECT_EQ(File_Exists((tmp / "missing").c_str()), 0);
  EXPECT_EQ(File_Exists(nullptr), 0);

  EXPECT_EQ(Directory_Exists((tmp / "sub").c_str()), 1);
  // A trailing slash or backslash is accepted when testing for a folder.
  EXPECT_EQ(Directory_Exists((tmp / "sub/").c_str()), 1);
  EXPECT_EQ(Directory_Exists((tmp / "sub\\").c_str()), 1);
  EXPECT_EQ(Directory_Exists("/"), 1);
  EXPECT_EQ(Directory_Exists((tmp / "a.dcm").c_str()), 0);
  EXPECT_EQ(Directory_Exists((tmp / "missing/").c_str()), 0);
  EXPECT_EQ(Directory_Exists(""), 0);

  // File_Exists_Parts joins folder, name and extension; with a null extension it looks for a plain
  // "a", which does not exist.
  EXPECT_EQ(File_Exists_Parts((tmp / "").c_str(), "a", ".dcm"), 1);
  EXPECT_EQ(File_Exists_Parts((tmp / "").c_str(), "a", nullptr), 0);
  Trace_Mode = 1;
  // The folder, its separator and this name add up to exactly 2048 characters, and that is already
  // refused. With Trace_Mode on, the refusal emits a second line giving the source location.
  const std::string long_name(2048 - tmp.path().size() - 1, 'n');
  EXPECT_EQ(File_Exists_Parts((tmp / "").c_str(), long_name.c_str(), nullptr), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Path too long (2048 char > max=2048)");
  EXPECT_EQ(messages[1].rfind("File:utility_directory, Line:", 0), 0u);
}

TEST_F(FilesTest, DirectoryMakeCreatesEveryLevelUsable) {
  // Directory_Make must give each new level usable modes whatever the umask is. The old mask is
  // restored at once so the rest of the test and later tests are unaffected.
  const mode_t old_mask = umask(0277);  // would leave new folders without write and search bits
  const std::string deep = tmp / "one/two/three";
  EXPECT_EQ(Directory_Make(deep.c_str()), 1);
  umask(old_mask);
  for (const char* level : {"one", "one/two", "one/two/three"}) {
    EXPECT_EQ(Mode(tmp / level) & S_IRWXU, mode_t{S_IRWXU}) << level;
  }
  // Writing and reading a file in the deepest level proves the write and search bits work in
  // practice.
  Temp_Dir::Write(deep + "/f", "ok");
  EXPECT_EQ(Temp_Dir::Read(deep + "/f"), "ok");

  // Backslashes separate too; an existing folder keeps its mode.
  chmod((tmp / "one").c_str(), 0750);
  EXPECT_EQ(Directory_Make((tmp / "one\\four\\").c_str()), 1);
  EXPECT_EQ(Directory_Exists((tmp / "one/four").c_str()), 1);
  EXPECT_EQ(Mode(tmp / "one"), mode_t{0750});

  Temp_Dir::Write(tmp / "file", "x");
  // A regular file in the middle of the path makes creation fail with 0.
  EXPECT_EQ(Directory_Make((tmp / "file/below").c_str()), 0);
}

TEST_F(FilesTest, CopyWholeFilesAndRefuseFailures) {
  // One source is exactly 64 KiB and the other a few bytes longer, so both an even size and a
  // remainder get copied.
  const std::string block(65536, 'b');
  mkdir((tmp / "src").c_str(), 0755);
  Temp_Dir::Write(tmp / "src/exact.raw", block);
  Temp_Dir::Write(tmp / "src/more.raw", block + "tail");

  // Into a new folder, keeping the source's name.
  EXPECT_EQ(File_Copy((tmp / "src/exact.raw").c_str(), (tmp / "out/deeper/").c_str()), 1);
  EXPECT_EQ(Temp_Dir::Read(tmp / "out/deeper/exact.raw"), block);
  // A target name without extension takes the source's.
  EXPECT_EQ(File_Copy((tmp / "src/more.raw").c_str(), (tmp / "out/renamed").c_str()), 1);
  EXPECT_EQ(Temp_Dir::Read(tmp / "out/renamed.raw"), block + "tail");
  EXPECT_TRUE(messages.empty());

  // Onto itself (into its own folder): refused, the source intact.
  EXPECT_EQ(File_Copy((tmp / "src/more.raw").c_str(), (tmp / "src/").c_str()), 0);
  EXPECT_EQ(Temp_Dir::Read(tmp / "src/more.raw"), block + "tail");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "\xF1\x04" "ERROR:\x02\t Unable to copy \x01" + (tmp / "src/more.raw") + "\x02 onto itself!");

  // A source that opens but cannot be read (a folder) fails.
  messages.clear();
  // A folder opens but its read fails. Two lines are reported: the failing operation, then the
  // system text for EISDIR.
  EXPECT_EQ(File_Copy((tmp / "src").c_str(), (tmp / "out/folder.copy").c_str()), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "\xF1\x04" "ERROR:\x02\t Error reading \x01" + (tmp / "src") + "\x02");
  EXPECT_EQ(messages[1], std::string("\xF1\x02\t\t ") + std::strerror(EISDIR));

  messages.clear();
  EXPECT_EQ(File_Copy((tmp / "src/missing.raw").c_str(), (tmp / "out/").c_str()), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "\xF1\x04" "ERROR:\x02\t Unable to open \x01" + (tmp / "src/missing.raw") + "\x02");
  EXPECT_EQ(messages[1], std::string("\xF1\x02\t\t ") + std::strerror(ENOENT));
}

// Positioned reads give the file's bytes, fewer at its end, and leave the
// descriptor where it was; reads at the position go on from each other; a
// descriptor that cannot be read gives -1.
TEST_F(FilesTest, ReadAtGivesTheBytesThereAndStopsAtTheEnd) {
  std::string bytes(200000, '\0');
  // The byte pattern depends on the position and on the position shifted right by 9, so a read
  // from a wrong offset shows up as a mismatch.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  Temp_Dir::Write(tmp / "data.raw", bytes);
  const int fd = open((tmp / "data.raw").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    int64_t at, size, got;
  } cases[] = {{0, 200000, 200000}, {70001, 100000, 100000}, {199990, 100, 10}, {200000, 8, 0}, {5, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at << "+" << k.size);
    std::string got(static_cast<size_t>(k.size), '?');
    ASSERT_EQ(File_Read_At(fd, k.at, got.data(), k.size), k.got);
    EXPECT_EQ(got.substr(0, static_cast<size_t>(k.got)), bytes.substr(static_cast<size_t>(k.at), static_cast<size_t>(k.got)));
  }
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);

  // Reads at the descriptor's position go on from each other.
  std::string first(120000, '?'), rest(120000, '?');
  // A single sequential call returns all 120000 bytes; the next returns the remaining 80000, and
  // once the end is reached the result is 0.
  ASSERT_EQ(File_Read(fd, first.data(), 120000), 120000);
  ASSERT_EQ(File_Read(fd, rest.data(), 120000), 80000);
  EXPECT_EQ(first + rest.substr(0, 80000), bytes);
  EXPECT_EQ(File_Read(fd, rest.data(), 10), 0);
  close(fd);

  const int folder = open(tmp.path().c_str(), O_RDONLY);
  ASSERT_GE(folder, 0);
  char one;
  // errno is cleared first so the EISDIR check proves the failed read set it.
  errno = 0;
  EXPECT_EQ(File_Read_At(folder, 0, &one, 1), -1);
  EXPECT_EQ(errno, EISDIR);
  close(folder);
}

TEST_F(FilesTest, MoveAndDelete) {
  Temp_Dir::Write(tmp / "a.txt", "data");
  // The source is made read-only; after the move the file carries owner read and write bits.
  chmod((tmp / "a.txt").c_str(), 0400);
  EXPECT_EQ(File_Move((tmp / "a.txt").c_str(), (tmp / "moved/").c_str()), 1);
  EXPECT_EQ(Temp_Dir::Read(tmp / "moved/a.txt"), "data");
  EXPECT_EQ(Mode(tmp / "moved/a.txt") & 0600, mode_t{0600});
  EXPECT_EQ(File_Exists((tmp / "a.txt").c_str()), 0);

  // A failed move reports at least three lines; the second names the target, completed with the
  // source's file name.
  EXPECT_EQ(File_Move((tmp / "nothing.txt").c_str(), (tmp / "moved/").c_str()), 0);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "\xF1\x04" "ERROR:\x02\t Unable to move \x01" + (tmp / "nothing.txt") + "\x02");
  EXPECT_EQ(messages[1], "\xF1\x02\t\t to \x01" + (tmp / "moved/nothing.txt"));

  messages.clear();
  EXPECT_EQ(File_Delete((tmp / "moved/a.txt").c_str()), 1);
  EXPECT_EQ(File_Exists((tmp / "moved/a.txt").c_str()), 0);
  // Deleting a file that is already gone fails with 0 and reports ENOENT.
  EXPECT_EQ(File_Delete((tmp / "moved/a.txt").c_str()), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "\xF1\x04" "ERROR:\x02\t Unable to unlink \x01" + (tmp / "moved/a.txt") + "\x02!");
  EXPECT_EQ(messages[1], std::string("\xF1\x02\t\t ") + std::strerror(ENOENT));
}

TEST_F(FilesTest, Listings) {
  mkdir((tmp / "b_dir").c_str(), 0755);
  mkdir((tmp / "a_dir").c_str(), 0755);
  mkdir((tmp / ".hidden_dir").c_str(), 0755);
  Temp_Dir::Write(tmp / "z.dcm", "12345");
  Temp_Dir::Write(tmp / "y.dcm", "1");
  Temp_Dir::Write(tmp / ".h.dcm", "");
  Temp_Dir::Write(tmp / "x.txt", "");

  Dir_List_Entry* files = Directory_List_Files(tmp.path().c_str(), "*.dcm");
  ASSERT_NE(files, nullptr);
  std::vector<std::string> names;
  // Each list ends with an entry whose valid is 0, and that terminator also has null Name and
  // File. Names come out sorted with dot-names included; a dot-name has attributes 1, File holds
  // the full path and Size the byte count.
  for (Dir_List_Entry* e = files; e->valid; ++e) names.push_back(e->Name);
  EXPECT_EQ(names, (std::vector<std::string>{".h.dcm", "y.dcm", "z.dcm"}));
  EXPECT_EQ(files[0].attributes, 1);
  EXPECT_EQ(files[2].attributes, 0);
  EXPECT_EQ(std::string(files[2].File), tmp / "z.dcm");
  EXPECT_EQ(files[2].Size, 5);
  EXPECT_GT(files[2].Time, 116444736000000000ULL);  // after 1970 in 100-ns units since 1601
  EXPECT_EQ(files[3].Name, nullptr);
  EXPECT_EQ(files[3].File, nullptr);
  Directory_List_Free(files);

  // No match still yields an array holding only the terminator; only a missing folder gives null.
  Dir_List_Entry* none = Directory_List_Files(tmp.path().c_str(), "*.none");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0].valid, 0);
  Directory_List_Free(none);

  // "*.*" matches the four files but none of the folders, and a trailing separator on the folder
  // is accepted.
  Dir_List_Entry* all = Directory_List_Files((tmp / "").c_str(), "*.*");
  int count = 0;
  for (Dir_List_Entry* e = all; e->valid; ++e) ++count;
  EXPECT_EQ(count, 4);
  Directory_List_Free(all);

  Dir_List_Entry* dirs = Directory_List_Dirs(tmp.path().c_str());
  ASSERT_NE(dirs, nullptr);
  names.clear();
  for (Dir_List_Entry* e = dirs; e->valid; ++e) names.push_back(e->Name);
  // The folder listing includes "." and "..".
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden_dir", "a_dir", "b_dir"}));
  Directory_List_Free(dirs);

  EXPECT_EQ(Directory_List_Dirs((tmp / "missing").c_str()), nullptr);
  EXPECT_EQ(Directory_List_Files((tmp / "missing").c_str(), "*"), nullptr);
  // Freeing a null list is accepted.
  Directory_List_Free(nullptr);
  EXPECT_TRUE(messages.empty());

  EXPECT_EQ(Directory_Has_Subdir(tmp.path().c_str()), 1);
  // A folder whose only subfolder has a dot-name counts as having none.
  EXPECT_EQ(Directory_Has_Subdir((tmp / "a_dir").c_str()), 0);
  mkdir((tmp / "a_dir/.only_hidden").c_str(), 0755);
  EXPECT_EQ(Directory_Has_Subdir((tmp / "a_dir").c_str()), 0);
}

TEST_F(FilesTest, PathMakeAbsolute) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  mkdir((tmp / "Top").c_str(), 0755);
  mkdir((tmp / "Top/Mid").c_str(), 0755);
  mkdir((tmp / "Top/Mid/Low").c_str(), 0755);
  // The working directory is moved to a known depth so relative forms resolve predictably; it is
  // restored at the end.
  ASSERT_EQ(chdir((tmp / "Top/Mid/Low").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  // top is the absolute path of "Top", two levels above the working directory.
  const std::string top = here.substr(0, here.size() - std::strlen("/Mid/Low"));

  // Every result ends with a separator. Forms starting with "." or "..", with either kind of
  // slash, and the empty text resolve against the working directory; ".." alone gives Mid.
  // "Data/Mixed" has no leading dot, so it stays relative and only gains the separator.
  const std::pair<const char*, std::string> cases[] = {
      {"", here + "/"},
      {".", here + "/"},
      {"./Name", here + "/Name/"},
      {".\\Name", here + "/Name/"},
      {"../../Name", top + "/Name/"},
      {"..\\..\\Name", top + "/Name/"},
      {"..", here.substr(0, here.size() - 4) + "/"},
      {".Hidden", here + "/.Hidden/"},
      {"Data/Mixed", "Data/Mixed/"},
      {"/Abs/Path/", "/Abs/Path/"},
  };
  for (const auto& [given, expected] : cases) {
    char path[4096];
    std::strcpy(path, given);
    EXPECT_EQ(Path_Make_Absolute(path, sizeof path), 1) << given;
    EXPECT_EQ(std::string(path), expected) << given;
  }
  char tiny[4] = ".";
  // A four-byte buffer cannot hold the working directory, so the call fails with 0 and leaves the
  // text unchanged.
  EXPECT_EQ(Path_Make_Absolute(tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, ".");
  ASSERT_EQ(chdir(saved), 0);
}

TEST(UtilLibrary, VersionRandomAndFree) {
  // Only the exact "21.7" or a null argument is accepted; "21.70" and "21" give null.
  EXPECT_STREQ(Util_Library_Version("21.7"), "Brantholme_Util (Static) 21.7 (rev-c)");
  EXPECT_STREQ(Util_Library_Version(nullptr), "Brantholme_Util (Static) 21.7 (rev-c)");
  EXPECT_EQ(Util_Library_Version("21.70"), nullptr);
  EXPECT_EQ(Util_Library_Version("21"), nullptr);
  Util_Library_Cleanup();

  // Seeding with 1 repeats the opening values 0 and 4310, and every value stays within 0 to 32767.
  EXPECT_EQ(Random_Next(), 0);
  EXPECT_EQ(Random_Next(), 4310);
  Random_Seed(1);
  EXPECT_EQ(Random_Next(), 0);
  EXPECT_EQ(Random_Next(), 4310);
  for (int i = 0; i < 1000; ++i) {
    const int v = Random_Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }

  char* owned = static_cast<char*>(std::malloc(4));
  // Util_Free_Ptr frees the block and nulls the pointer, so the second call sees null and is
  // tolerated.
  Util_Free_Ptr(&owned);
  EXPECT_EQ(owned, nullptr);
  Util_Free_Ptr(&owned);

  EXPECT_EQ(System_Is_NT(), 1);
}

}  // namespace
