// ATL I stills: the first JPEG stream behind the 512-byte header is the
// picture, found by walking its markers; short files and bad streams fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/jpeg_codec.h"
#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

std::string Grey_Jpeg(int width, int height, int seed) {
  Bytes s(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 3 + seed);
  const Bytes jpeg = WriteJpeg(width, height, 1, s);
  return std::string(jpeg.begin(), jpeg.end());
}

std::string Atl(const std::string& rest) { return "ATLI" + std::string(508, '\x20') + rest; }

// A stream with an application segment that holds a whole small JPEG (a
// thumbnail) right behind its start marker.
std::string With_Thumbnail(const std::string& jpeg, const std::string& thumbnail) {
  std::string segment("\xFF\xE1", 2);
  const size_t n = thumbnail.size() + 2;
  segment += static_cast<char>(n >> 8);
  segment += static_cast<char>(n & 0xFF);
  return jpeg.substr(0, 2) + segment + thumbnail + jpeg.substr(2);
}

const char kInvalid[] = "    \xF1\x04" "ERROR:\x02 invalid JPEG stream!";

class Atl_Reader : public Message_Capture {
 protected:
  Temp_Dir dir_;

  ~Atl_Reader() override { Release(); }

  // The header step over a file, on a list of one record as the pipeline
  // hands it; the list, or none when it failed (the reader released it).
  Image_Header_List Read(const std::string& bytes) {
    Release();
    path_ = dir_.Add("still.atl", bytes);
    auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = Vald_Image_New_Header(nullptr);
    list[0]->input_type = INPUT_FILE;
    list[0]->input = strdup(path_.c_str());
    list[0]->file_size = static_cast<int32_t>(bytes.size());
    list_ = ATL_Image_Read_Header(nullptr, list);
    rec_ = list_ ? list_[0] : nullptr;
    return list_;
  }
  void Release() {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    rec_ = nullptr;
  }
  Image_Header_List list_ = nullptr;
  Image_Header* rec_ = nullptr;
  std::string path_;
};

TEST_F(Atl_Reader, OneStreamIsDescribedAndDecoded) {
  const std::string jpeg = Grey_Jpeg(16, 16, 1);
  const std::string file = Atl(jpeg);
  ASSERT_NE(Read(file), nullptr);
  EXPECT_EQ(rec_->ima_offset, 512);
  EXPECT_EQ(rec_->file_size, static_cast<int32_t>(file.size()));
  EXPECT_EQ(rec_->modality, MODALITY_US);
  EXPECT_EQ(rec_->g4.lossy_flag, 1);
  EXPECT_EQ(rec_->g2.compression, 0x82);
  EXPECT_EQ(rec_->x, 16);
  EXPECT_EQ(rec_->y, 16);
  ASSERT_EQ(ATL_Image_Read_Image(nullptr, rec_), 1);
  int32_t w = 0, h = 0, c = 0, b = 0;
  uint8_t* expected =
      JpegDecodeMemory(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<int32_t>(jpeg.size()), &w, &h, &c, &b, 0);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec_->data), 256), std::string(reinterpret_cast<char*>(expected), 256));
  free(expected);
}

TEST_F(Atl_Reader, OnlyTheFirstStreamIsTaken) {
  const std::string first = Grey_Jpeg(8, 8, 1);
  const std::string thumb = Grey_Jpeg(8, 8, 9);
  struct Case {
    const char* what;
    std::string stream;
    std::string behind;
    bool decodes;  // the codec wants the end marker
  };
  // A second stream behind; the first without its end marker; a thumbnail
  // inside the first stream's segments.
  for (const Case& c : {Case{"cine", first, Grey_Jpeg(16, 8, 5), true},
                        Case{"no end marker", first.substr(0, first.size() - 2), Grey_Jpeg(16, 8, 5), false},
                        Case{"thumbnail", With_Thumbnail(first, thumb), "", true}}) {
    ASSERT_NE(Read(Atl(c.stream + c.behind)), nullptr) << c.what;
    EXPECT_EQ(rec_->file_size, static_cast<int32_t>(512 + c.stream.size())) << c.what;
    EXPECT_EQ(rec_->x, 8) << c.what;
    EXPECT_EQ(ATL_Image_Read_Image(nullptr, rec_), c.decodes ? 1 : 0) << c.what;
    free(rec_->data);
    rec_->data = nullptr;
  }
}

TEST_F(Atl_Reader, StreamsThatDoNotStartWithTheMarkerAndShortFilesFail) {
  for (const std::string& file : {Atl(std::string("\x00\xD8", 2) + Grey_Jpeg(8, 8, 1)), Atl(std::string("\xFF\xD9", 2)),
                                  std::string("ATLI") + std::string(76, '\0'), Atl(""), Atl("\xFF")}) {
    Log().clear();
    EXPECT_EQ(Read(file), nullptr) << file.size();
    EXPECT_EQ(Count_Raw(kInvalid), 1) << file.size();
  }
}

TEST_F(Atl_Reader, BadMarkersAreUnrecognized) {
  EXPECT_EQ(Read(Atl(std::string("\xFF\xD8\xFF\xC0\x00\x03\x08\xFF\xD9", 9))), nullptr);
  EXPECT_EQ(Count("unrecognized JPEG image"), 1);
}

TEST_F(Atl_Reader, TheWholeRoad) {
  const std::string path = dir_.Add("probe.atl", Atl(Grey_Jpeg(8, 4, 2) + Grey_Jpeg(8, 4, 7)));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=7 x=8 y=4 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=US"), std::string::npos) << lines[0];
}

}  // namespace
