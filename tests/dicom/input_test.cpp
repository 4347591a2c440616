#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/capture.h"
#include "dicom/dicom_attribute.h"
#include "dicom/nema_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Header {
  int result = -1;
  uint16_t group = 0, element = 0, vr = 0;
  int32_t length = 12345;
  int64_t position = -1;
};

// The same bytes, read from a memory block and from a file.
class Element_Input : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    char templ[] = "/tmp/dicom_input_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    Message_Capture::TearDown();
  }

  int Open_File(const Bytes& bytes) {
    std::string path = dir_ + "/input.dcm";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    lseek(fd, 0, SEEK_SET);
    path_ = path;
    return fd;
  }

  // From a file through the descriptor, or through a file cursor.
  Header Read(const Bytes& bytes, uint8_t mode, bool from_file, int64_t input_size, bool cursor = false) {
    Header h;
    if (from_file) {
      int fd = Open_File(bytes);
      NEMA_File_Cursor c;
      NEMA_File_Cursor_Reset(&c, fd, (int64_t)bytes.size());
      h.result = NEMA_Get_Data_Element(nullptr, NEMA_INPUT_FILE, cursor ? NEMA_Cursor_Handle(&c) : NEMA_File_Handle(fd),
                                       path_.c_str(), mode, &h.group, &h.element, &h.vr, &h.length, input_size);
      h.position = cursor ? c.pos : lseek(fd, 0, SEEK_CUR);
      if (cursor) {
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the descriptor stays where it was";
      }
      close(fd);
    } else {
      int32_t offset = 0;
      h.result = NEMA_Get_Data_Element(nullptr, NEMA_INPUT_MEMORY, NEMA_Memory_Handle(&offset, (int64_t)bytes.size()),
                                       bytes.data(), mode, &h.group, &h.element, &h.vr, &h.length, input_size);
      h.position = offset;
    }
    return h;
  }

  std::string dir_, path_;
};

}  // namespace

TEST_F(Element_Input, HeadersFromMemoryAndFileAgree) {
  const Bytes ten(10, 'x');
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0xFF, 0xD9, 0x00, 0x00};
  struct Case {
    const char* name;
    Bytes bytes;
    uint8_t mode;
    int result;
    uint16_t group, element, vr;
    int32_t length;
    int64_t position;
    const char* message;
  };
  const Case cases[] = {
      {"implicit little-endian", Bytes{0x08, 0x00, 0x20, 0x00, 0x0A, 0x00, 0x00, 0x00} + ten, 0, 1, 0x0008, 0x0020, 0,
       10, 8, nullptr},
      {"implicit big-endian", Bytes{0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x0A} + ten, NEMA_BIG_ENDIAN, 1, 0x0008,
       0x0020, 0, 10, 8, nullptr},
      {"explicit mode but no VR letters", Bytes{0x08, 0x00, 0x20, 0x00, 0x0A, 0x00, 0x00, 0x00} + ten, 0x08, 1, 0x0008,
       0x0020, 0, 10, 8, nullptr},
      {"explicit short length", Bytes{0x08, 0x00, 0x20, 0x00, 'D', 'A', 0x08, 0x00} + Text("20240101"), 0x08, 1, 0x0008,
       0x0020, VR_DA, 8, 8, nullptr},
      {"meta group is little-endian explicit", Bytes{0x02, 0x00, 0x10, 0x00, 'U', 'I', 0x04, 0x00} + Text(std::string("1.2\0", 4)), 0x09,
       1, 0x0002, 0x0010, VR_UI, 4, 8, nullptr},
      {"OB of undefined length", Bytes{0x09, 0x00, 0x10, 0x10, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF} + ten, 0x08, 1,
       0x0009, 0x1010, VR_OB, -1, 12, nullptr},
      {"SQ has a 4-byte length", Bytes{0x08, 0x00, 0x40, 0x11, 'S', 'Q', 0, 0, 0x0A, 0, 0, 0} + ten, 0x08, 1, 0x0008,
       0x1140, VR_SQ, 10, 12, nullptr},
      {"OX has reserved bytes", Bytes{0xE0, 0x7F, 0x10, 0x00, 'O', 'X', 0, 0, 0x0A, 0, 0, 0} + ten, 0x08, 1, 0x7FE0,
       0x0010, VR_OX, 10, 12, nullptr},
      {"UC has reserved bytes", Bytes{0x08, 0x00, 0x19, 0x01, 'U', 'C', 0, 0, 0x0A, 0, 0, 0} + ten, 0x08, 1, 0x0008,
       0x0119, VR_UC, 10, 12, nullptr},
      {"FD has a 2-byte length", Bytes{0x18, 0x00, 0x88, 0x00, 'F', 'D', 0x08, 0x00} + ten, 0x08, 1, 0x0018, 0x0088,
       VR_FD, 8, 8, nullptr},
      {"(0040,0275) with reserved bytes", Bytes{0x40, 0x00, 0x75, 0x02, 'S', 'Q', 0x10, 0x00} + ten + ten, 0x08, 1,
       0xFFFF, 0xFFFF, VR_OB, 16, 8, "Fix Siemens bug: tag (0040,0275) is skipped"},
      {"3F3F becomes an item", Bytes{0x3F, 0x3F, 0x10, 0x00, 0x0A, 0, 0, 0} + ten, 0x08, 1, 0xFFFE, 0xE000, 0, 10, 8,
       "Fix Philips bug: tag (3F3F,003F) replaced by (FFFE,E000)"},
      {"undefined-length JPEG pixel data", Bytes{0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF} + jpeg,
       0x08, 1, 0x7FE0, 0x0010, VR_OB, 10, 12, "Fix Siemens bug: lenght changed from -1 to 10 in tag (7fe0,0010)"},
      {"odd length", Bytes{0x10, 0x00, 0x10, 0x00, 'P', 'N', 0x03, 0x00} + ten, 0x08, 1, 0x0010, 0x0010, VR_PN, 3, 8,
       "tag lenght is odd in tag (0010,0010)"},
      {"length equal to the input", Bytes{0x08, 0x00, 0x20, 0x00, 0x12, 0x00, 0x00, 0x00} + ten, 0, 0, 0x0008, 0x0020,
       0, 18, 8, nullptr},
      // A length that only runs past the bytes left is read: the caller cuts it.
      {"length beyond the bytes left", Bytes{0x08, 0x00, 0x20, 0x00, 0x0C, 0x00, 0x00, 0x00} + ten, 0, 1, 0x0008,
       0x0020, 0, 12, 8, nullptr},
      {"no VR letters, length beyond the bytes left", Bytes{0x08, 0x00, 0x20, 0x00, 0x0C, 0x00, 0x00, 0x00} + ten, 0x08,
       1, 0x0008, 0x0020, 0, 12, 8, nullptr},
      {"item read in the wrong byte order", Bytes{0xFF, 0xFE, 0xE0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0xFEFF,
       0x00E0, 0, -1, 8, nullptr},
  };
  for (const Case& c : cases) {
    for (int from : {0, 1, 2}) {
      const bool from_file = from > 0;
      SCOPED_TRACE(std::string(c.name) + (from == 0 ? " (memory)" : from == 1 ? " (file)" : " (file cursor)"));
      Log().clear();
      Header h = Read(c.bytes, c.mode, from_file, (int64_t)c.bytes.size(), from == 2);
      EXPECT_EQ(h.result, c.result);
      EXPECT_EQ(h.group, c.group);
      EXPECT_EQ(h.element, c.element);
      if (c.result == 1) {
        EXPECT_EQ(h.vr, c.vr);
        EXPECT_EQ(h.length, c.length);
        EXPECT_EQ(h.position, c.position);
      }
      if (c.message) {
        EXPECT_EQ(Count(c.message), 1);
      }
    }
  }
}

TEST_F(Element_Input, UnknownInputSizeAndTrailingDelimiter) {
  // A file of unknown size refuses no length; a memory block still knows its own.
  Bytes header = {0x08, 0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(Read(header, 0, true, 0).result, 1);
  EXPECT_EQ(Read(header, 0, false, 0).result, 0);
  // A stated input size beyond the block does not let a length pass the block's end.
  EXPECT_EQ(Read(header, 0, false, 1 << 20).result, 0);

  // A sequence delimiter at the very end, without its length bytes.
  Bytes delimiter = {0xFE, 0xFF, 0xDD, 0xE0};
  for (bool from_file : {false, true}) {
    Header h = Read(delimiter, 0x08, from_file, 0);
    EXPECT_EQ(h.result, 1);
    EXPECT_EQ(h.element, 0xE0DD);
    EXPECT_EQ(h.length, 0) << "the length is not left as the caller had it";
  }

  // Undefined-length JPEG pixel data with nothing to bound the scan.
  Bytes jpeg = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xD9};
  EXPECT_EQ(Read(jpeg, 0x08, true, 0).result, 0);
}

TEST_F(Element_Input, NumbersStringsAndSkips) {
  Bytes bytes = {0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 'A', 'B', 0x78, 0x56};
  int32_t offset = 0;
  NEMA_Handle h = NEMA_Memory_Handle(&offset, (int64_t)bytes.size());
  int16_t s = 0;
  // A declared size of 12 keeps the first two bytes and skips the rest.
  ASSERT_EQ(NEMA_Read_Short(nullptr, NEMA_INPUT_MEMORY, h, bytes.data(), 0, 12, &s), 1);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(offset, 12);
  char* text = NEMA_Read_String(nullptr, NEMA_INPUT_MEMORY, h, bytes.data(), NEMA_SWAP_PAIRS, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "BA");
  free(text);
  EXPECT_EQ(NEMA_Skip(nullptr, NEMA_INPUT_MEMORY, h, bytes.data(), -1), 1);
  EXPECT_EQ(offset, 14);
  uint16_t u = 0;
  EXPECT_EQ(NEMA_Read_Short(nullptr, NEMA_INPUT_MEMORY, h, bytes.data(), NEMA_BIG_ENDIAN, 2, &u), 1);
  EXPECT_EQ(u, 0x7856);
  // Past the block's end: refused and reported.
  int32_t value = 0;
  EXPECT_EQ(NEMA_Read_Int(nullptr, NEMA_INPUT_MEMORY, h, bytes.data(), 0, 4, &value), 0);
  EXPECT_EQ(Count("End of File while reading: (0 /vs/ 4)"), 1);
  EXPECT_EQ(NEMA_Read_Buffer(nullptr, NEMA_INPUT_MEMORY, h, bytes.data(), 0, 100), nullptr);

  // The same reads from a file.
  int fd = Open_File(bytes);
  NEMA_Handle f = NEMA_File_Handle(fd);
  ASSERT_EQ(NEMA_Read_Short(nullptr, NEMA_INPUT_FILE, f, path_.c_str(), 0, 12, &s), 1);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 12);
  uint8_t* buf = NEMA_Read_Buffer(nullptr, NEMA_INPUT_FILE, f, path_.c_str(), NEMA_SWAP_PAIRS, 4);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string((char*)buf, 4), "BAVx");  // pairs exchanged
  free(buf);
  EXPECT_EQ(NEMA_Read_Buffer(nullptr, NEMA_INPUT_FILE, f, path_.c_str(), 0, 1), nullptr);
  EXPECT_EQ(Count("End of File while reading: (0 /vs/ 1)"), 1);
  // A length no input of this size holds is refused before it is allocated.
  ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
  EXPECT_EQ(NEMA_Read_Buffer(nullptr, NEMA_INPUT_FILE, f, path_.c_str(), 0, INT32_MAX - 1), nullptr);
  EXPECT_EQ(NEMA_Read_String(nullptr, NEMA_INPUT_FILE, f, path_.c_str(), 0, INT32_MAX - 1), nullptr);
  EXPECT_EQ(Count("End of File while reading: (14 /vs/ 2147483646)"), 2);
  EXPECT_EQ(Count("memory error"), 0);
  close(fd);
}

// A file cursor gives the file's bytes for reads of every size and place:
// short reads and runs of frames from blocks read once (bytes written to the
// file after a block was read do not show in it), long reads straight from
// the file, reads at the end cut short; the descriptor never moves.
TEST_F(Element_Input, FileCursorReadsTheFileInBlocks) {
  Bytes bytes(6 * 1024 * 1024 + 333);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 7 + (i >> 13));
  const int fd = Open_File(bytes);
  NEMA_File_Cursor c;
  NEMA_File_Cursor_Reset(&c, fd, (int64_t)bytes.size());
  auto read_at = [&](int64_t at, int64_t size) {
    Bytes got((size_t)std::max<int64_t>(size, 0));
    const int64_t n = NEMA_File_Read_At(&c, at, got.data(), size);
    got.resize((size_t)std::max<int64_t>(n, 0));
    return got;
  };
  auto file_at = [&](int64_t at, int64_t size) {
    const int64_t end = std::min<int64_t>(at + size, (int64_t)bytes.size());
    return at >= end ? Bytes() : Bytes(bytes.begin() + at, bytes.begin() + end);
  };
  struct Case {
    int64_t at, size;
  } cases[] = {
      {132, 12},           // an element header: the short-read block
      {144, 4},            // inside it
      {8192, 8192},        // a small frame: a run of frames is read with it
      {16384, 8192},       // the next frames
      {24576, 40000},
      {8192 + 4 * 1024 * 1024 - 100, 200},  // across the run block's end
      {1000, 3 * 1024 * 1024},           // a large frame: read as it is
      {(int64_t)bytes.size() - 10, 100},  // cut at the end
      {(int64_t)bytes.size() + 5, 10},    // past the end
      {0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at << "+" << k.size);
    EXPECT_EQ(read_at(k.at, k.size), file_at(k.at, k.size));
  }
  EXPECT_EQ(NEMA_File_Read_At(&c, -1, bytes.data(), 4), -1);

  // Frames met in a row come from the run read with the first of them.
  NEMA_File_Cursor_Reset(&c, fd, (int64_t)bytes.size());
  ASSERT_EQ(read_at(65536, 8192), file_at(65536, 8192));
  const Bytes changed(8192, 0xEE);
  ASSERT_EQ(pwrite(fd, changed.data(), changed.size(), 65536 + 8192), 8192);
  EXPECT_EQ(read_at(65536 + 8192, 8192), file_at(65536 + 8192, 8192)) << "from the run already read";
  NEMA_File_Cursor_Reset(&c, fd, (int64_t)bytes.size());
  EXPECT_EQ(read_at(65536 + 8192, 8192), changed) << "read again after a reset";
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);

  // Through a handle: seeks, skips, buffers and the bytes left are the cursor's.
  NEMA_Handle h = NEMA_Cursor_Handle(&c);
  ASSERT_EQ(NEMA_Skip(nullptr, NEMA_INPUT_FILE, h, path_.c_str(), 100), 1);
  EXPECT_EQ(c.pos, 100);
  uint8_t* buf = NEMA_Read_Buffer(nullptr, NEMA_INPUT_FILE, h, path_.c_str(), 0, 16);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(Bytes(buf, buf + 16), file_at(100, 16));
  free(buf);
  EXPECT_EQ(c.pos, 116);
  ASSERT_TRUE(NEMA_File_Seek(h, (int64_t)bytes.size() - 2));
  EXPECT_EQ(NEMA_Read_Buffer(nullptr, NEMA_INPUT_FILE, h, path_.c_str(), 0, 4), nullptr);
  EXPECT_EQ(Count("End of File while reading: (2 /vs/ 4)"), 1);
  EXPECT_FALSE(NEMA_File_Seek(h, -1));
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  close(fd);
}

TEST_F(Element_Input, FailedLengthReadNamesTheVR) {
  Trace_Mode = 5;
  // "SQ", its reserved bytes, then only two of the four length bytes.
  Bytes cut = {0x08, 0x00, 0x40, 0x11, 'S', 'Q', 0, 0, 0x0A, 0x00};
  for (bool from_file : {false, true}) {
    Log().clear();
    EXPECT_EQ(Read(cut, 0x08, from_file, 0).result, 0);
    EXPECT_EQ(Count("NEMA_Get_Data_Element() --> failed to read size (VR:SQ)"), 1);
  }
}
