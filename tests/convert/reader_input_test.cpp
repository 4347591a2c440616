// The reader input gives the same bytes, numbers, lines and failures over a
// file and over a memory stream; it checks every length before it reads or
// allocates, reports the first failure once and then stays failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"

namespace {

// Message_Capture supplies Log, Count and Count_Raw, through which each test counts the messages
// reported.
class Reader_Input_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  std::string bytes_;
  std::string file_;

  // Keeps the bytes for the stream run and writes the same bytes to input.bin for the file run, so
  // both inputs agree.
  void Make(const std::string& bytes) {
    bytes_ = bytes;
    file_ = dir_ / "input.bin";
    Temp_Dir::Write(file_, bytes);
  }
  // Runs `check` over the file and over a stream of the same bytes.
  template <class F>
  void Both(F check) {
    // Each pass uses a fresh Reader_Input and a cleared log, so message counts and failed state
    // from the file run never reach the stream run.
    for (bool file : {true, false}) {
      SCOPED_TRACE(file ? "file" : "stream");
      Log().clear();
      Reader_Input in(nullptr, "reader_test");
      ASSERT_TRUE(file ? in.Open_File(file_.c_str(), 1) : in.Open_Stream(bytes_.data(), (int64_t)bytes_.size(), 1));
      // The stream pass gets an empty name, so messages that quote the name end in ().
      check(in, file ? file_ : std::string());
    }
  }
};

TEST_F(Reader_Input_Test, NumbersTextsAndTheStickyEndOfInput) {
  Make(std::string("\x01\x02\x03\x04" "ABC\0xyz" "\x3F\x80\x00\x00", 15));
  Both([&](Reader_Input& in, const std::string& name) {
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    // A first argument of 0 reads little-endian, so bytes 01 02 give 0x0201. With 1 below, the
    // same bytes read big-endian as 0x01020304.
    EXPECT_TRUE(in.Read_U16(0, &u16, 1));
    EXPECT_EQ(u16, 0x0201);
    // Goes back to the start so the four bytes are read again in the other order.
    EXPECT_TRUE(in.Seek(0, 1));
    EXPECT_TRUE(in.Read_U32(1, &u32, 1));
    EXPECT_EQ(u32, 0x01020304u);
    std::string text;
    // Seven bytes are consumed, ABC, a zero byte and xyz, but the text ends at the zero byte.
    EXPECT_TRUE(in.Read_Text(7, &text, 1));
    EXPECT_EQ(text, "ABC");
    float f = 0;
    EXPECT_TRUE(in.Read_F32(1, &f, 1));
    // 3F 80 00 00 read big-endian is 1.0f.
    EXPECT_EQ(f, 1.0f);
    // 4 + 7 + 4 = 15 bytes consumed, the whole input.
    EXPECT_EQ(in.Remaining(), 0);
    // One byte too many: reported once, with the bytes there were.
    uint8_t b = 0;
    EXPECT_FALSE(in.Read_U8(&b, 1));
    EXPECT_TRUE(in.Failed());
    // The message reports 0 bytes left against the 1 asked for.
    EXPECT_EQ(Count_Raw("End of File while reading: (0 /vs/ 1) (" + name + ")"), 1);
    // Failed stays failed, silently.
    const size_t messages = Log().size();
    // After a failure, seeks and byte reads fail, with Get_Byte giving -1, without adding
    // messages.
    EXPECT_FALSE(in.Seek(0, 1));
    EXPECT_EQ(in.Get_Byte(1), -1);
    EXPECT_EQ(Log().size(), messages);
  });
}

TEST_F(Reader_Input_Test, LengthsAreCheckedBeforeAnythingIsAllocated) {
  Make(std::string(100, 'a'));
  Both([&](Reader_Input& in, const std::string&) {
    EXPECT_TRUE(in.Seek(100, 1));  // the end itself is a position
    EXPECT_TRUE(in.Seek(40, 1));
    // A length no input of this size can hold fails at once.
    EXPECT_EQ(in.Read_New(int64_t(1) << 40, "buffer", 7), nullptr);
    // 60 = 100 - 40 bytes are left after the seek, against 2^40 asked for. The name comes from
    // in.Name(), because the name passed to the check is empty for the stream.
    EXPECT_EQ(Count_Raw("End of File while reading: (60 /vs/ 1099511627776) (" + in.Name() + ")"), 1);
  });
  Both([&](Reader_Input& in, const std::string&) {
    EXPECT_FALSE(in.Seek(101, 1));
    EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 while seeking pos 101"), 1);
  });
  Both([&](Reader_Input& in, const std::string&) {
    // The trailing 2 asks for room past the 60 bytes read. The test expects 0 at index 61, which
    // lies past the data.
    uint8_t* bytes = in.Read_New(60, "buffer", 7, 2);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[59], 'a');
    EXPECT_EQ(bytes[61], 0);
    free(bytes);
    // A fresh reader has read 60 of 100 bytes, so 40 remain and a skip of 41 fails.
    EXPECT_EQ(in.Remaining(), 40);
    EXPECT_FALSE(in.Skip(41, 1));
  });
}

TEST_F(Reader_Input_Test, LargeAndSmallReadsMixed) {
  std::string bytes(300000, '\0');
  // The i / 977 term keeps the pattern from repeating every 256 bytes, so a read from a wrong
  // offset shows in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + i / 977) & 0xFF);
  Make(bytes);
  Both([&](Reader_Input& in, const std::string&) {
    std::vector<uint8_t> got(bytes.size());
    // 10 bulk bytes, 10 single bytes, then 200000 bulk bytes end at 200020, mixing read sizes
    // across one position.
    ASSERT_TRUE(in.Read(got.data(), 10, 1));
    for (int i = 10; i < 20; ++i) got[i] = static_cast<uint8_t>(in.Get_Byte(1));
    ASSERT_TRUE(in.Read(got.data() + 20, 200000, 1));
    ASSERT_TRUE(in.Seek(150000, 1));  // back into what was read
    uint8_t again[5];
    ASSERT_TRUE(in.Read(again, 5, 1));
    EXPECT_EQ(0, memcmp(again, bytes.data() + 150000, 5));
    ASSERT_TRUE(in.Seek(200020, 1));
    // Read_Some returns what was there: 300000 - 200020 = 99980 of the 500000 asked for.
    EXPECT_EQ(in.Read_Some(got.data() + 200020, 500000, 1), 99980);
    EXPECT_EQ(0, memcmp(got.data(), bytes.data(), bytes.size()));
  });
}

TEST_F(Reader_Input_Test, HeaderLines) {
  Make(std::string("one\r\ntwo\tthree\x01\x80\n\nlast\x0C" "next\n") + std::string(600, 'x') + "\nend");
  Both([&](Reader_Input& in, const std::string&) {
    std::string line;
    // The CR before the LF is dropped from the line.
    EXPECT_EQ(in.Read_Header_Line(&line, 512, true, 1), Reader_Input::LINE_FEED);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(in.Read_Header_Line(&line, 512, true, 1), Reader_Input::LINE_FEED);
    // The tab passes; 0x01 and 0x80 stay in the line, but each is reported.
    EXPECT_EQ(line, "two\tthree\x01\x80");
    EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 bad. charact. 0x1 in header"), 1);
    // 0x80 is reported sign-extended, as 0xffffff80.
    EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 bad. charact. 0xffffff80 in header"), 1);
    EXPECT_EQ(in.Read_Header_Line(&line, 512, true, 1), Reader_Input::LINE_FEED);
    EXPECT_EQ(line, "");
    // A form feed ends a line with its own result.
    EXPECT_EQ(in.Read_Header_Line(&line, 512, true, 1), Reader_Input::LINE_FORM_FEED);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(in.Read_Header_Line(&line, 512, false, 1), Reader_Input::LINE_FEED);
    EXPECT_EQ(line, "next");
    // The 600-character line fails, keeping 511 characters, one under the limit of 512.
    EXPECT_EQ(in.Read_Header_Line(&line, 512, false, 1), Reader_Input::LINE_FAILED);
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 line too long in header"), 1);
    EXPECT_EQ(Count_Raw("[max= 512 char] -> \"" + std::string(511, 'x') + "\""), 1);
  });
  // A line of exactly the limit passes; the end of the input ends the last.
  Make(std::string(511, 'y') + "\nz");
  Both([&](Reader_Input& in, const std::string&) {
    std::string line;
    // 511 characters fit under the limit of 512.
    EXPECT_EQ(in.Read_Header_Line(&line, 512, false, 1), Reader_Input::LINE_FEED);
    EXPECT_EQ(in.Read_Header_Line(&line, 512, false, 1), Reader_Input::LINE_INPUT_END);
    EXPECT_EQ(line, "z");
    // At the end, further reads give an empty line and LINE_INPUT_END again, not a failure.
    EXPECT_EQ(in.Read_Header_Line(&line, 512, false, 1), Reader_Input::LINE_INPUT_END);
    EXPECT_EQ(line, "");
  });
}

TEST_F(Reader_Input_Test, OpenFailureAndCompanions) {
  Reader_Input in(nullptr, "reader_test");
  const std::string missing = dir_ / "missing.bin";
  // Opening a missing file fails and reports both the error and the file name.
  EXPECT_FALSE(in.Open_File(missing.c_str(), 3));
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 Unable to open file"), 1);
  EXPECT_EQ(Count_Raw("file: (" + missing + ")"), 1);

  Make("header");
  Temp_Dir::Write(dir_ / "input.img", "pixels");
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->input_type = INPUT_FILE;
  ima->path = strdup((dir_.path() + "/").c_str());
  ima->name = strdup("input");
  // The companion is the path, the name and the extension, returned only if that file exists;
  // input.hdr was never written, so the .hdr lookup is empty.
  EXPECT_EQ(Reader_Companion_Of_Base(ima, ".img"), dir_ / "input.img");
  EXPECT_EQ(Reader_Companion_Of_Base(ima, ".hdr"), "");
  // Reader_Companion joins the given name to the record's folder, giving the input.bin written
  // beside it.
  EXPECT_EQ(Reader_Companion(ima, "input.bin"), file_);
  ima->input_type = INPUT_STREAM;  // a stream has no folder: no companion
  EXPECT_EQ(Reader_Companion(ima, "input.bin"), "");
  Vald_Image_Free_Header(nullptr, ima);
}

}  // namespace
