#include <gtest/gtest.h>

#include <string>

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
