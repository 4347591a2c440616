#include <gtest/gtest.h>

#include <sys/stat.h>

#include "temp_dir.h"
#include "util/files.h"

namespace {

TEST(FileExists, FilesFoldersAndMissingPaths) {
  Temp_Dir tmp;
  Temp_Dir::Write(tmp / "a.dcm", "x");
  mkdir((tmp / "sub").c_str(), 0755);
  EXPECT_EQ(File_Exists((tmp / "a.dcm").c_str()), 1);
  EXPECT_EQ(File_Exists((tmp / "sub").c_str()), 0);
  EXPECT_EQ(File_Exists((tmp / "missing").c_str()), 0);
  EXPECT_EQ(File_Exists(nullptr), 0);

  EXPECT_EQ(Directory_Exists((tmp / "sub").c_str()), 1);
  EXPECT_EQ(Directory_Exists((tmp / "sub/").c_str()), 1);
  EXPECT_EQ(Directory_Exists((tmp / "sub\\").c_str()), 1);
  EXPECT_EQ(Directory_Exists("/"), 1);
  EXPECT_EQ(Directory_Exists((tmp / "a.dcm").c_str()), 0);
  EXPECT_EQ(Directory_Exists((tmp / "missing/").c_str()), 0);
  EXPECT_EQ(Directory_Exists(""), 0);
}

}  // namespace
