// The reader table over every format code: rows agree with each other where
// one reader serves several codes, every code whose header the DICOM reader
// reads frees and copies its frame table (the compressed SPI codes their code
// table, tested with their reader), empty slots report the missing
// reader by name, and swapped rows come back.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "convert/core/reader_table.h"
#include "fixtures/capture.h"
#include "seam_fakes.h"
#include "fixtures/temp_dir.h"

namespace {

std::vector<int> All_Codes() {
  int n = 0;
  const uint16_t* codes = Reader_Table_Codes(&n);
  return std::vector<int>(codes, codes + n);
}

bool Is_Compressed_SPI(int code) { return code == FORMAT_SPI_COMPRESSED || code == FORMAT_SPI_LEMPEL_ZIV; }

TEST(Reader_Table, RowsOfOneReaderAgree) {
  // Codes served by one header reader free and copy their storage alike, and
  // a row names each function it holds.
  std::map<std::string, std::set<std::string>> storage_of_header;
  for (int code : All_Codes()) {
    const Reader_Row& r = Reader_Row_Of(code);
    SCOPED_TRACE(code);
    EXPECT_EQ(r.code, code);
    EXPECT_STREQ(Image_Format_Name(code), r.display_name ? r.display_name : "?");
    // The compressed SPI codes carry the Huffman code table, not the DICOM
    // reader's frame table.
    if (r.header_kind != HEADER_NONE && !Is_Compressed_SPI(code)) {
      ASSERT_NE(r.header_name, nullptr);
      storage_of_header[r.header_name].insert(r.storage_name ? r.storage_name : "");
    }
    if (r.record_header || r.list_header) {
      EXPECT_NE(r.header_name, nullptr);
    }
    if (r.image) {
      EXPECT_NE(r.image_name, nullptr);
    }
    if (r.preproc) {
      EXPECT_NE(r.preproc_name, nullptr);
    }
    if (r.storage_free || r.storage_copy) {
      EXPECT_NE(r.storage_name, nullptr);
    }
    if (r.preproc_name) {
      EXPECT_EQ(r.compressed, COMPRESSED_READ);
    }
    if (r.refused_family) {
      EXPECT_EQ(r.compressed, COMPRESSED_REFUSED);
    }
  }
  for (const auto& [header, storages] : storage_of_header) EXPECT_EQ(storages.size(), 1u) << header;
}

TEST(Reader_Table, DicomReadCodesFreeAndCopyTheirFrameTable) {
  int dicom_codes = 0;
  for (int code : All_Codes()) {
    const Reader_Row& r = Reader_Row_Of(code);
    if (r.list_header != NEMA_Read_Header || Is_Compressed_SPI(code)) continue;
    ++dicom_codes;
    SCOPED_TRACE(code);
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->format = static_cast<uint16_t>(code);
    Storage_NEMA* table = Fake_Storage_New(3);
    table->file_offset[2] = 77;
    ima->g2.storage = table;
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a blank target
    ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy, ima));
    auto* copied = static_cast<Storage_NEMA*>(copy->g2.storage);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, table);
    EXPECT_EQ(copied->count, 3);
    EXPECT_EQ(copied->file_offset[2], 77);
    // Both released with their records (the sanitizer build sees a leak).
    Vald_Image_Free_Header(nullptr, copy);
    Vald_Image_Free_Header(nullptr, ima);
  }
  EXPECT_EQ(dicom_codes, 10);
}

TEST(Reader_Table, CodesOutsideTheTableAreEmpty) {
  for (int code : {0, 3, 8, 300, 511, 4000, -5}) {
    const Reader_Row& r = Reader_Row_Of(code);
    EXPECT_EQ(r.header_kind, HEADER_NONE) << code;
    EXPECT_EQ(r.image, nullptr) << code;
  }
  EXPECT_STREQ(Image_Format_Name(0x1000 | FORMAT_SIEMENS_RDA), "?");
  EXPECT_STREQ(Image_Format_Name(FORMAT_PNG), "PNG");
}

class Reader_Table_Reports : public Message_Capture {
 protected:
  Temp_Dir dir_;
};

// Every header reader, forced onto short and foreign inputs from a file and
// from memory, either fails having released the list it was handed or gives
// a list of described records; the sanitizer build catches what a failing
// reader leaks or frees twice.
TEST_F(Reader_Table_Reports, EveryHeaderReaderFailsCleanlyOnForeignInput) {
  std::vector<std::string> inputs = {std::string(1, '\0'), std::string(64, '\0'), std::string(600, '\xFF')};
  std::string pattern(3000, '\0');
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 37 + (i >> 7));
  inputs.push_back(pattern);
  int readers = 0;
  for (int code : All_Codes()) {
    if (Reader_Row_Of(code).header_kind == HEADER_NONE) continue;
    ++readers;
    for (size_t k = 0; k < inputs.size(); ++k) {
      const std::string path = dir_.Add("input" + std::to_string(k) + ".img", inputs[k]);
      for (int32_t stream : {0, static_cast<int32_t>(inputs[k].size())}) {
        Image_Header_List list =
            Vald_Image_Header_Read(nullptr, stream, stream ? inputs[k].data() : path.c_str(), code);
        if (!list) continue;
        ASSERT_NE(list[0], nullptr) << code << " input " << k;
        for (int i = 0; list[i]; ++i) {
          if (list[i]->format & FORMAT_NO_PIXEL_DATA) continue;
          EXPECT_GT(static_cast<int64_t>(list[i]->x) * list[i]->y * list[i]->z * list[i]->t, 0) << code;
        }
        // Records over a memory stream point into the caller's buffer.
        Vald_Image_Header_Free_List(nullptr, list);
      }
    }
  }
  EXPECT_GT(readers, 50);
}

TEST_F(Reader_Table_Reports, EmptySlotsReportTheMissingReaderByName) {
  const std::string file = dir_ / "input.bin";
  Temp_Dir::Write(file, std::string(600, 'x'));
  // One slot emptied here, so that the walk meets at least one however many
  // readers have landed.
  Reader_Row_Swap emptied(FORMAT_PNG);
  emptied.row().record_header = nullptr;
  emptied.row().list_header = nullptr;
  int reported = 0;
  for (int code : All_Codes()) {
    const Reader_Row& r = Reader_Row_Of(code);
    if (r.header_kind == HEADER_NONE || r.record_header || r.list_header) continue;
    SCOPED_TRACE(code);
    Log().clear();
    EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, file.c_str(), code), nullptr);
    EXPECT_EQ(Count_Raw(std::string("    \xF1\x04" "ERROR:\xF0\x02 ") + r.header_name + " is not built yet"), 1);
    ++reported;
  }
  EXPECT_GE(reported, 1);

  // An image slot likewise, and a preparation slot before it.
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = ima->y = 2;
  ima->g2.compression = 1;
  {
    Reader_Row_Swap swap(FORMAT_ISAC);  // prepared by the pipeline, read by a decoder not built
    swap.row().image = nullptr;
    ima->format = FORMAT_ISAC;
    Log().clear();
    EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima), 0);
    EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\xF0\x02 ISAC_Read_Image is not built yet"), 1);
  }
  {
    Reader_Row_Swap swap(FORMAT_ELSCINT);  // a preparation named but not built
    swap.row().preproc = nullptr;
    ima->format = FORMAT_ELSCINT;
    Log().clear();
    EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima), 0);
    EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\xF0\x02 Elscint_PreProc is not built yet"), 1);
  }
  ima->format = FORMAT_GE_SIGNA_3;  // compressed records of this format are refused by name
  Log().clear();
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima), 0);
  EXPECT_EQ(Count("No compression supported for SIGNA_3 images!"), 1);
  Vald_Image_Free_Header(nullptr, ima);
}

int Scripted_Header(HWND, Image_Header* ima) {
  ima->x = ima->y = 3;
  ima->g2.pix_store = 8;
  return 1;
}

TEST_F(Reader_Table_Reports, SwappedRowsReadAndComeBack) {
  const std::string file = dir_ / "input.bin";
  Temp_Dir::Write(file, std::string(600, 'x'));
  const Record_Header_Reader before = Reader_Row_Of(FORMAT_NRRD).record_header;
  {
    Reader_Row_Swap swap(FORMAT_NRRD);
    swap.row().record_header = Scripted_Header;
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, file.c_str(), FORMAT_NRRD);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0]->x, 3);
    Vald_Image_Header_Free_List(nullptr, list);
    {
      Reader_Row_Swap inner(FORMAT_NRRD);
      inner.row().header_kind = HEADER_NONE;
      EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, file.c_str(), FORMAT_NRRD), nullptr);
      EXPECT_EQ(Count("Unsupported image type !"), 1);
    }
    EXPECT_EQ(Reader_Row_Of(FORMAT_NRRD).record_header, Scripted_Header);
  }
  EXPECT_EQ(Reader_Row_Of(FORMAT_NRRD).record_header, before);
  EXPECT_STREQ(Reader_Row_Of(FORMAT_NRRD).header_name, "NRRD_Read_Header");
}

}  // namespace
