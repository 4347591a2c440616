// Every Siemens raw reader on the caller's memory stream: a whole header
// reads, and a stream one byte shorter than the header fails like a short
// file without reading past the caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/siemens_fixtures.h"

namespace {

using namespace fixtures;

class Siemens_Stream_Test : public Message_Capture {};

TEST_F(Siemens_Stream_Test, WholeAndShortHeadersFromAStream) {
  const struct {
    const char* what;
    int (*read)(HWND, Image_Header*);
    std::string header;
  } rows[] = {
      {"SOMATOM PLUS", Siemens_SomatomPlus_Read_Header, WriteSomatomPlus(Somatom_Plus_Header{}).bytes()},
      {"NUMARIS 2", Siemens_NUMARIS_2_Read_Header, WriteNumaris2(Numaris_2_Header{}).bytes()},
      {"NUMARIS 1", Siemens_NUMARIS_1_Read_Header, WriteNumaris1(Numaris_1_Header{}).bytes()},
      {"VISION", Siemens_Vision_Read_Header, WriteVision(Vision_Header{}).bytes()},
      {"SOMATOM PLUS 4", Siemens_SomatomPlus4_Read_Header, WriteSomatomPlus4(Somatom_Plus_4_Header{}).bytes()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int n = static_cast<int>(row.header.size());
    {
      Log().clear();
      const std::string stream = row.header;
      Reader_Record r(stream);
      EXPECT_EQ(row.read(nullptr, r.get()), 1);
      EXPECT_EQ(Count("End of File"), 0);
    }
    {
      Log().clear();
      // Its own allocation of exactly n - 1 bytes, so that a read past it shows.
      const std::string stream(row.header.data(), static_cast<size_t>(n - 1));
      Reader_Record r(stream);
      EXPECT_EQ(row.read(nullptr, r.get()), 0);
      EXPECT_EQ(Count("End of File while reading: (" + std::to_string(n - 1) + " /vs/ " + std::to_string(n) + ")"), 1);
    }
  }
}

}  // namespace
