#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>

#include "convert/core/image_size.h"
#include "convert/core/stream_input.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"

TEST(Stream_Position, TenPositionsTakenInTurn) {
  for (int i = 0; i < 10; ++i) Stream_Position_Ring[i] = 100 + i;
  int first = Stream_Position_Take();
  for (int i = 1; i < 10; ++i) EXPECT_EQ(Stream_Position_Take(), (first + i) % 10);
  Stream_Position_Ring[first] = 55;
  EXPECT_EQ(Stream_Position_Take(), first);
  EXPECT_EQ(Stream_Position_Ring[first], 0);
}

TEST(Stream_Position, ReadsStopAtTheStreamsEnd) {
  const char bytes[] = "0123456789";
  Conv_Input in = Conv_Input_Open(INPUT_STREAM, bytes, 10);
  char buf[8] = {};
  EXPECT_EQ(Conv_Input_Read(in, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  ASSERT_EQ(Conv_Input_Seek(in, 7), 0);
  EXPECT_EQ(Conv_Input_Read(in, buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(Conv_Input_Read(in, buf, 8), 0);
  Conv_Input_Close(in);
}

class Get_File : public Message_Capture {
 protected:
  Temp_Dir dir_;
};

TEST_F(Get_File, WholeEmptyAndMissingFiles) {
  Temp_Dir::Write(dir_ / "text", "abc");
  int64_t size = -1;
  char* buf = Conv_Get_File(nullptr, (dir_ / "text").c_str(), &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 3);
  EXPECT_STREQ(buf, "abc");
  Conv_Free_File(buf);

  Temp_Dir::Write(dir_ / "empty", "");
  buf = Conv_Get_File(nullptr, (dir_ / "empty").c_str(), &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buf[0], 0);
  Conv_Free_File(buf);

  EXPECT_EQ(Conv_Get_File(nullptr, (dir_ / "missing").c_str(), nullptr), nullptr);
  Conv_Free_File(nullptr);
  EXPECT_TRUE(Log().empty());
}

// A view reads what is asked for, at the file's own offsets. A file cut short
// after the view was opened gives a failed fill and zeros, not a fault.
TEST_F(Get_File, ViewReadsOnDemandAndSurvivesACutFile) {
  std::string content(100000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  const std::string path = dir_ / "view";
  Temp_Dir::Write(dir_ / "view", content);

  Conv_File_View view;
  ASSERT_TRUE(Conv_Open_File_View(nullptr, path.c_str(), &view));
  ASSERT_EQ(view.size, 100000);
  ASSERT_TRUE(Conv_File_View_Fill(&view, 99990, 100));  // clipped at the end
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes) + 99990, 10), content.substr(99990, 10));
  ASSERT_TRUE(Conv_File_View_Fill(&view, 10, 5));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes) + 10, 5), content.substr(10, 5));

  // Cut to 50000 bytes under the open view.
  ASSERT_EQ(truncate(path.c_str(), 50000), 0);
  EXPECT_FALSE(Conv_File_View_Fill(&view, 49000, 3000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes) + 49000, 1000), content.substr(49000, 1000));
  EXPECT_EQ(view.bytes[50000], 0);
  EXPECT_EQ(view.bytes[51999], 0);
  Conv_Release_File_View(&view);
  EXPECT_EQ(view.bytes, nullptr);
  EXPECT_TRUE(Log().empty());
}

// The kept descriptor is one open file for repeated asks (its position
// survives), is opened anew for a file replaced at the same path, and is let
// go when the thread asks for another file.
// The kept file's cursor serves bytes read before only while the file is the
// same: a file rewritten in place (other size or time) or a new header read
// reads them again.
TEST_F(Get_File, KeptCursorForgetsTheBytesOfAChangedFile) {
  const std::string a = dir_ / "a";
  Temp_Dir::Write(a, std::string(20000, 'a'));
  NEMA_File_Cursor* c = Conv_Kept_Cursor(a.c_str());
  ASSERT_NE(c, nullptr);
  char buf[8] = {};
  ASSERT_EQ(NEMA_File_Read_At(c, 100, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "aaaaaaaa");

  struct stat first;
  ASSERT_EQ(stat(a.c_str(), &first), 0);
  const int fd = open(a.c_str(), O_WRONLY);  // the same file, written in place
  ASSERT_GE(fd, 0);
  auto set_time = [&](struct timespec when) {
    const struct timespec times[2] = {first.st_atim, when};
    ASSERT_EQ(futimens(fd, times), 0);
  };
  ASSERT_EQ(pwrite(fd, "bbbbbbbbb", 9, 100), 9);
  set_time(first.st_mtim);  // same size, same time: taken for the same file
  ASSERT_EQ(Conv_Kept_Cursor(a.c_str()), c);
  ASSERT_EQ(NEMA_File_Read_At(c, 100, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "aaaaaaaa");
  Conv_Kept_File_Forget();
  ASSERT_EQ(NEMA_File_Read_At(Conv_Kept_Cursor(a.c_str()), 100, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "bbbbbbbb");

  ASSERT_EQ(pwrite(fd, "cccccccc", 8, 100), 8);
  set_time({first.st_mtim.tv_sec + 5, 0});  // same size, another time
  ASSERT_EQ(NEMA_File_Read_At(Conv_Kept_Cursor(a.c_str()), 100, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "cccccccc");

  ASSERT_EQ(pwrite(fd, "dddddddd", 8, 100), 8);
  ASSERT_EQ(pwrite(fd, "z", 1, 20000), 1);  // one byte longer
  set_time({first.st_mtim.tv_sec + 5, 0});
  close(fd);
  c = Conv_Kept_Cursor(a.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->size, 20001);
  ASSERT_EQ(NEMA_File_Read_At(c, 100, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "dddddddd");
  EXPECT_TRUE(Log().empty());
}

// The records of one file's load (their budget) take the file as their
// first record found it; the records of the next load look at it again,
// as does anyone outside a load.
TEST_F(Get_File, KeptFileIsCheckedOncePerLoad) {
  const std::string a = dir_ / "a";
  Temp_Dir::Write(a, std::string(20000, 'a'));
  File_Budget* first_load = File_Budget_New(20000);
  File_Budget* next_load = File_Budget_New(20000);
  NEMA_File_Cursor* c = nullptr;
  {
    const File_Budget_Scope scope(first_load);
    c = Conv_Kept_Cursor(a.c_str());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(truncate(a.c_str(), 30000), 0);  // the same file, grown in place
    ASSERT_NE(Conv_Kept_Cursor(a.c_str()), nullptr);
    EXPECT_EQ(c->size, 20000);
  }
  EXPECT_EQ(Conv_Kept_Cursor(a.c_str())->size, 30000) << "outside a load";
  ASSERT_EQ(truncate(a.c_str(), 25000), 0);
  {
    const File_Budget_Scope scope(next_load);
    EXPECT_EQ(Conv_Kept_Cursor(a.c_str())->size, 25000) << "the next load";
  }
  File_Budget_Release(first_load);
  File_Budget_Release(next_load);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Get_File, KeptFileIsOneOpenUntilTheFileIsReplaced) {
  const std::string a = dir_ / "a", b = dir_ / "b";
  Temp_Dir::Write(dir_ / "a", "first");
  const int fd = Conv_Kept_File(a.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
  ASSERT_EQ(Conv_Kept_File(a.c_str()), fd);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3) << "opened again";

  Temp_Dir::Write(dir_ / "b", "second");
  ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
  // The records of one header read find the file they were read from; the
  // next header read looks at the path again.
  ASSERT_EQ(Conv_Kept_File(a.c_str()), fd);
  Conv_Kept_File_Forget();
  const int again = Conv_Kept_File(a.c_str());
  ASSERT_GE(again, 0);
  char buf[8] = {};
  ASSERT_EQ(pread(again, buf, 6, 0), 6);
  EXPECT_EQ(std::string(buf, 6), "second");

  auto open_on = [](const std::string& path) {
    int n = 0;
    for (int k = 0; k < 1024; ++k) {
      char link[4096];
      const ssize_t len = readlink(("/proc/self/fd/" + std::to_string(k)).c_str(), link, sizeof link);
      if (len > 0 && std::string(link, static_cast<size_t>(len)).rfind(path, 0) == 0) ++n;
    }
    return n;
  };
  EXPECT_EQ(open_on(a), 1);
  Temp_Dir::Write(dir_ / "c", "third");
  ASSERT_GE(Conv_Kept_File((dir_ / "c").c_str()), 0);
  EXPECT_EQ(open_on(a), 0);

  errno = 0;
  EXPECT_EQ(Conv_Kept_File((dir_ / "missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(Log().empty());
}

// A view handed on at its release becomes the thread's kept file: the same
// descriptor, with the bytes the view read from the given position as the
// cursor's first block, and never bytes the view did not read (its address
// range still holds an earlier view's bytes there).
TEST_F(Get_File, ViewHandsItsDescriptorAndReadBytesToTheKeptFile) {
  const std::string earlier = dir_ / "earlier", path = dir_ / "handed";
  Temp_Dir::Write(earlier, std::string(70000, 'E'));
  std::string content(70000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  Temp_Dir::Write(path, content);

  Conv_File_View view;
  ASSERT_TRUE(Conv_Open_File_View(nullptr, earlier.c_str(), &view));
  ASSERT_TRUE(Conv_File_View_Fill(&view, 0, 70000));
  Conv_Release_File_View(&view);

  ASSERT_TRUE(Conv_Open_File_View(nullptr, path.c_str(), &view));
  ASSERT_TRUE(Conv_File_View_Fill(&view, 0, 100));  // the first 32 KiB come in
  const int fd = view.fd;
  ASSERT_GE(fd, 0);
  Conv_Release_File_View_Keeping(&view, path.c_str(), 30000);
  EXPECT_EQ(view.bytes, nullptr);
  EXPECT_EQ(view.fd, -1);

  NEMA_File_Cursor* c = Conv_Kept_Cursor(path.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->fd, fd);
  EXPECT_EQ(c->size, 70000);
  EXPECT_EQ(c->small.start, 30000);
  EXPECT_EQ(c->small.length, 32768 - 30000);  // the read blocks only
  char buf[16] = {};
  for (int64_t at : {30000, 32760, 40000, 69990}) {
    const int64_t n = at == 69990 ? 10 : 16;
    ASSERT_EQ(NEMA_File_Read_At(c, at, buf, 16), n) << at;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), content.substr(static_cast<size_t>(at), static_cast<size_t>(n)))
        << at;
  }

  // The kept file is checked as before: a file replaced at the path is opened
  // anew by the next header read's records and none of the handed bytes are
  // served.
  std::string other(content.rbegin(), content.rend());
  Temp_Dir::Write(dir_ / "next", other);
  ASSERT_EQ(rename((dir_ / "next").c_str(), path.c_str()), 0);
  Conv_Kept_File_Forget();
  c = Conv_Kept_Cursor(path.c_str());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(NEMA_File_Read_At(c, 30000, buf, 16), 16);
  EXPECT_EQ(std::string(buf, 16), other.substr(30000, 16));
  EXPECT_TRUE(Log().empty());
}
