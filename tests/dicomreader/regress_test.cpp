// Inputs that once lost memory on an ordinary open: the byte-swapped SIENET
// copy made by the header read, and the DICOM frame table of a PAPYRUS file.
// The sanitizer build's leak check fails the program if either comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "fixtures/temp_dir.h"
#include "reader_helpers.h"

namespace {

class Regress : public Message_Capture {
 protected:
  Temp_Dir dir_;
};

TEST_F(Regress, SwappedSienetCopyGoesWithItsRecords) {
  // "ISNETE" at an even offset between 96 and 254 makes any input the
  // byte-swapped SIENET kind; its swapped copy is made whether or not a data
  // set is found in it.
  std::string bytes(512, '\0');
  bytes.replace(96, 6, "ISNETE");
  const std::string path = dir_.Add("image.bin", bytes);
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, path.c_str()), 46);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (list) Vald_Image_Header_Free_List(nullptr, list);
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), 0, &lines));
}

TEST_F(Regress, PapyrusFrameTableIsFreedAndCopied) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0020, 0x4000, "LT", std::string(300, 'c'));  // recognition wants 512 bytes at least
  w.US(0x0028, 0x0002, 1);
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 3));
  std::string bytes(w.bytes.begin(), w.bytes.end());
  bytes.replace(0, 7, "PAPYRUS");
  const std::string path = dir_.Add("image.pap", bytes);
  ASSERT_EQ(Vald_Image_Format_Get(nullptr, 0, path.c_str()), 101);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0]->g2.storage, nullptr);
  auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a blank target
  ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy, list[0]));
  EXPECT_NE(copy->g2.storage, nullptr);
  EXPECT_NE(copy->g2.storage, list[0]->g2.storage);
  Vald_Image_Free_Header(nullptr, copy);
  Vald_Image_Header_Free_List(nullptr, list);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=101 x=2 y=2"), std::string::npos) << lines[0];
}

TEST_F(Regress, CorpusRegressionFilesOpenOrAreRefused) {
  const std::string folder = std::string(BRANTHOLME_CORPUS_DIR) + "/regress/";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {
      {"sienet_swapped_512.bin", false},
      {"papyrus_frame_table_512.bin", false},
      {"papyrus_mr_small.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    EXPECT_EQ(Probe_File((folder + c.name).c_str(), 0, &lines), c.loads);
  }
}

}  // namespace
