// The code-table record of the SPI formats through the pipeline's record copy
// and free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/readers/siemens/spi.h"
#include "fixtures/capture.h"
#include "readers_spi/spi_record.h"

namespace {

class Spi_Storage_Test : public Message_Capture {};

// A record with the defaults, or a blank one for the pipeline's copy to fill.
struct Record_Guard {
  explicit Record_Guard(int format, bool blank = false)
      : ima(blank ? static_cast<Image_Header*>(calloc(1, sizeof(Image_Header))) : Vald_Image_New_Header(nullptr)) {
    ima->format = static_cast<uint16_t>(format);
    ima->x = ima->y = 4;
  }
  ~Record_Guard() { Vald_Image_Free_Header(nullptr, ima); }
  Image_Header* ima;
};

TEST_F(Spi_Storage_Test, CopyOwnsAnEqualTableOfItsOwn) {
  const std::vector<uint16_t> values = {5, 2, 1, static_cast<uint16_t>(-3), 4, 7};
  for (const int format : {FORMAT_SPI_COMPRESSED, FORMAT_SPI_LEMPEL_ZIV}) {
    SCOPED_TRACE(format);
    Record_Guard source(format), copy(0, true), direct(format);
    Spi_Set_Table(source.ima, values, 2);
    ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy.ima, source.ima), 1);
    ASSERT_EQ(SPI_Copy_Header(nullptr, direct.ima, source.ima), 1);
    const auto* from = static_cast<const Storage_SPI*>(source.ima->g2.storage);
    for (const Record_Guard* r : {&copy, &direct}) {
      const auto* to = static_cast<const Storage_SPI*>(r->ima->g2.storage);
      ASSERT_NE(to, nullptr);
      EXPECT_NE(to, from);
      EXPECT_NE(to->Huffman, from->Huffman);
      EXPECT_EQ(std::vector<uint16_t>(to->Huffman_param, to->Huffman_param + 3), (std::vector<uint16_t>{1, 2, 3}));
      EXPECT_EQ(to->nb_Huffman, 2);
      EXPECT_EQ(std::vector<uint16_t>(to->Huffman, to->Huffman + 6), values);
    }
    // Each record releases its own table with itself (the sanitizer build
    // sees a double or missing release).
  }
}

TEST_F(Spi_Storage_Test, RecordWithoutTableCopiesWithoutOne) {
  Record_Guard source(FORMAT_SPI_LEMPEL_ZIV), copy(0, true), direct(FORMAT_SPI_LEMPEL_ZIV);
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy.ima, source.ima), 1);
  EXPECT_EQ(copy.ima->g2.storage, nullptr);
  EXPECT_EQ(SPI_Copy_Compression(nullptr, source.ima), nullptr);
  EXPECT_EQ(SPI_Copy_Header(nullptr, direct.ima, source.ima), 1);
  EXPECT_EQ(direct.ima->g2.storage, nullptr);

  SPI_Free_Header(nullptr, source.ima);  // nothing to release
  Spi_Set_Table(source.ima, {1, 1, 0}, 1);
  SPI_Free_Header(nullptr, source.ima);
  EXPECT_EQ(source.ima->g2.storage, nullptr);
}

}  // namespace
