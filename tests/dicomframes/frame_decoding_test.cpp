// Frame-by-frame decoding of encapsulated pixel data: fragments that each
// begin a JPEG stream are decoded one by one into their frame's place. The
// frame decoder here is scripted: it fills a frame with the byte that follows
// the stream's start marker, and may report a smaller frame than the record
// said, as a decoder that reads the real size from the stream does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/capture.h"
#include "fixtures/dicom_fixtures.h"

namespace {
int Shrink_To_X = 0;  // when not 0, the decoder narrows the record to this width
}

uint8_t* NEMA_Decompress_PVRG(HWND, Image_Header* ima, uint8_t* buffer, int32_t size) {
  if (size < 3) return nullptr;
  if (Shrink_To_X) ima->x = (uint16_t)Shrink_To_X;
  const size_t n = (size_t)ima->x * ima->y * ima->g2.pix_plane * (ima->g2.pix_store / 8);
  auto* out = static_cast<uint8_t*>(malloc(n));
  memset(out, buffer[2], n);
  return out;
}

namespace {

class Frames : public Message_Capture {
 protected:
  void TearDown() override {
    Shrink_To_X = 0;
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    Message_Capture::TearDown();
  }
  // An 8 x 4 image of 8-bit samples in three baseline-JPEG frames, each
  // fragment marked by the value its frame decodes to.
  Image_Header* Read_Three_Frames() {
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.4.50");
    w.US(0x0028, 0x0002, 1);
    w.Text(0x0028, 0x0008, "IS", "3");
    w.US(0x0028, 0x0010, 4);
    w.US(0x0028, 0x0011, 8);
    w.US(0x0028, 0x0100, 8);
    w.US(0x0028, 0x0101, 8);
    w.Undefined(0x7FE0, 0x0010, "OB");
    w.Item(0);
    for (uint8_t mark : {10, 20, 30}) {
      // Long enough not to pass for an offset table.
      std::vector<uint8_t> stream(20, 0);
      stream[0] = 0xFF;
      stream[1] = 0xD8;
      stream[2] = mark;
      w.Item((uint32_t)stream.size());
      w.bytes.insert(w.bytes.end(), stream.begin(), stream.end());
    }
    w.Sequence_End();
    path_ = Dicom_Write_Temp(w.bytes);
    list_ = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->format = 25;
    ima->input_type = INPUT_FILE;
    ima->input = strdup(path_.c_str());
    ima->file_size = (int32_t)w.bytes.size();
    list_[0] = ima;
    list_ = NEMA_Read_Header(nullptr, list_);
    return list_ ? list_[0] : nullptr;
  }
  Image_Header_List list_ = nullptr;
  std::string path_;
};

TEST_F(Frames, EachFragmentIsDecodedIntoItsFrame) {
  Image_Header* ima = Read_Three_Frames();
  ASSERT_NE(ima, nullptr);
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  ASSERT_NE(ima->data, nullptr);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Count(("Decode frame " + std::to_string(k) + " with PVRG").c_str()), 1);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(ima->data[k * 32 + i], 10 * (k + 1));
  }
  EXPECT_EQ(Count("Image appears to be compressed!"), 0);
}

TEST_F(Frames, ASmallerDecodedFrameIsCopiedOnlyAsFarAsItGoes) {
  Image_Header* ima = Read_Three_Frames();
  ASSERT_NE(ima, nullptr);
  Shrink_To_X = 2;
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  ASSERT_NE(ima->data, nullptr);
  EXPECT_EQ(ima->x, 2);
  // Frame 0 holds its 8 decoded bytes and zeros after them.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ima->data[i], 10);
  EXPECT_EQ(ima->data[8], 0);
}

}  // namespace
