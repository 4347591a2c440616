// Tar archives: the first header block's checksum in the trace, the record
// the pipeline then refuses for want of dimensions, and short inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/readers.h"
#include "convert/readers/open/tar.h"
#include "fixtures/capture.h"
#include "fixtures/layout_writer.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

// A ustar header block as GNU tar writes it ("ustar", two blanks, a NUL),
// its checksum field as given.
std::string Header_Block(const std::string& name, const std::string& checksum) {
  Layout_Writer w(512);
  // Fields at the ustar offsets: name at 0 padded to 100, mode at 100, size at 124, the 8-byte
  // checksum at 148, type flag at 156.
  w.Text(0, name, 100).Text(100, "0000644").Text(124, "00000000005").Text(148, checksum, 8);
  // GNU magic at 257: "ustar", two blanks and a NUL, eight bytes in all.
  w.Text(156, "0").Text(257, std::string("ustar  \0", 8));
  return w.bytes();
}

class Tar_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
};

TEST_F(Tar_Test, ChecksumsCountTheFieldAsBlanks) {
  // With tracing on, TAR_Checksum logs the stored field against the computed sum.
  Trace_Mode = 1;
  const std::string zero(512, '\0');
  TAR_Checksum(nullptr, reinterpret_cast<const uint8_t*>(zero.data()));
  // An all-zero block sums to its checksum field counted as eight blanks: 8 × 32 = 256, octal
  // 000400.
  EXPECT_EQ(Count_Raw("chksum =          /vs/ 000400, 000400"), 1);

  // Blocks that differ only in their checksum field sum alike.
  const std::string a = Header_Block("a.txt", "0000000");
  const std::string b = Header_Block("a.txt", "7777777");
  const uint32_t sum = TAR_Block_Sum(reinterpret_cast<const uint8_t*>(a.data()));
  EXPECT_EQ(sum, TAR_Block_Sum(reinterpret_cast<const uint8_t*>(b.data())));
  // The eight checksum bytes at 148 to 155 count as blanks; every other byte is added as it
  // stands.
  uint32_t by_hand = 8 * ' ';
  for (size_t i = 0; i < 512; ++i)
    if (i < 148 || i >= 156) by_hand += static_cast<uint8_t>(a[i]);
  EXPECT_EQ(sum, by_hand);
}

TEST_F(Tar_Test, AnArchiveOfTheTarProgramCarriesItsOwnChecksum) {
  // The test needs a tar program on the host and is skipped without one.
  if (system("tar --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tar program";
  const std::string member = dir_.Add("member.txt", "hello\n");
  const std::string archive = dir_ / "archive.tar";
  const std::string command =
      "tar --format=gnu -C '" + dir_.path() + "' -cf '" + archive + "' member.txt > /dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string bytes = Temp_Dir::Read(archive);
  ASSERT_GE(bytes.size(), 512u);
  ASSERT_EQ(bytes.compare(257, 8, std::string("ustar  \0", 8)), 0);
  // The stored checksum is octal text, parsed with base 8.
  const uint32_t stored = static_cast<uint32_t>(strtoul(bytes.substr(148, 8).c_str(), nullptr, 8));
  EXPECT_EQ(TAR_Block_Sum(reinterpret_cast<const uint8_t*>(bytes.data())), stored);

  // Through the pipeline: recognised, read, then refused for its dimensions.
  Trace_Mode = 1;
  // Format 0 leaves recognition to the pipeline; the tar record has no dimensions, so it is
  // refused.
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, archive.c_str(), 0), nullptr);
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);
  char traced[64];
  // The traced pair prints the sum as six octal digits both times, stored and computed.
  snprintf(traced, sizeof traced, "/vs/ %06o, %06o", stored, stored);
  EXPECT_EQ(Count(traced), 1);
}

TEST_F(Tar_Test, TheRecordAndItsRefusal) {
  const std::string bytes = Header_Block("x", "0000000") + std::string(512, '\0');
  Reader_Record r(dir_.Add("x.tar", bytes), static_cast<int64_t>(bytes.size()));
  // A two-entry list whose second entry stays null, holding only the record under test.
  Image_Header** list = static_cast<Image_Header**>(calloc(2, sizeof(Image_Header*)));
  list[0] = r.get();
  // The reader hands back the list it was given.
  EXPECT_EQ(TAR_Read_Header(nullptr, list), list);
  EXPECT_EQ(r->flags & SLICE_ORG_BOT, SLICE_ORG_BOT);
  EXPECT_EQ(r->g2.pix_swap, 1);
  EXPECT_EQ(r->x, 0);
  free(list);
}

TEST_F(Tar_Test, InputsShorterThanABlockFail) {
  const std::string bytes = Header_Block("x", "0000000").substr(0, 511);
  // The format is forced to tar, yet the 511 bytes fail on the first block read, before any
  // resolution check.
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, dir_.Add("short.tar", bytes).c_str(), FORMAT_TAR), nullptr);
  EXPECT_EQ(Count("End of File while reading: (511 /vs/ 512)"), 1);
  EXPECT_EQ(Count("Invalid image resolution"), 0);
}

}  // namespace
