// Decoding of encapsulated pixel data through scripted decoders: fragments
// that each begin a JPEG stream are decoded one by one into their frame's
// place, other data as one whole. A scripted decoder fills its output with
// the byte that follows the stream's start marker, and may change the
// record's sizes, as a decoder that reads them from the stream does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"

namespace {
int Shrink_To_X = 0;       // when not 0, the frame decoder narrows the record to this width
uint16_t Decoded_Bits = 0;  // when not 0, the whole-data decoders set bits allocated and stored

// The whole-data decoders: every image of the record as it stands after the
// call, filled with the stream's third byte.
uint8_t* Whole(Image_Header* ima, uint8_t* buffer, int32_t size) {
  const uint8_t mark = size >= 3 ? buffer[2] : 0;
  free(buffer);
  if (Decoded_Bits) ima->g2.pix_store = ima->g2.pix_size = Decoded_Bits;
  const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * ima->g2.pix_plane * (ima->g2.pix_store / 8);
  auto* out = static_cast<uint8_t*>(malloc(n ? n : 1));
  memset(out, mark, n);
  return out;
}

uint8_t* Scripted_Whole(HWND, Image_Header* ima, uint8_t* buffer, int32_t size) { return Whole(ima, buffer, size); }

uint8_t* Scripted_Frame(HWND, Image_Header* ima, uint8_t* buffer, int32_t size) {
  if (size < 3) return nullptr;
  if (Shrink_To_X) ima->x = (uint16_t)Shrink_To_X;
  const size_t n = (size_t)ima->x * ima->y * ima->g2.pix_plane * (ima->g2.pix_store / 8);
  auto* out = static_cast<uint8_t*>(malloc(n));
  memset(out, buffer[2], n);
  return out;
}

class Frames : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    swap_.decoders().rle = Scripted_Whole;
    swap_.decoders().jpg = Scripted_Whole;
    swap_.decoders().pvrg = Scripted_Frame;
  }
  NEMA_Decoders_Swap swap_;
  void TearDown() override {
    Shrink_To_X = 0;
    Decoded_Bits = 0;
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
    return Read(w);
  }
  // One fragment holding a stream that starts with `start` and `mark`.
  Image_Header* Read_One_Fragment(const char* syntax, bool with_bits, uint8_t start, uint8_t mark) {
    Dicom_Writer w;
    w.Preamble();
    w.Meta(syntax);
    w.US(0x0028, 0x0002, 1);
    w.US(0x0028, 0x0010, 4);
    w.US(0x0028, 0x0011, 4);
    if (with_bits) {
      w.US(0x0028, 0x0100, 8);
      w.US(0x0028, 0x0101, 8);
    }
    w.Undefined(0x7FE0, 0x0010, "OB");
    w.Item(0);
    std::vector<uint8_t> stream(20, 0);
    stream[0] = start;
    stream[2] = mark;
    w.Item((uint32_t)stream.size());
    w.bytes.insert(w.bytes.end(), stream.begin(), stream.end());
    w.Sequence_End();
    return Read(w);
  }
  Image_Header* Read(const Dicom_Writer& w) {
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

TEST_F(Frames, ASkippedFirstEntryLeavesItsFrameEmptyInPlace) {
  Image_Header* ima = Read_Three_Frames();
  ASSERT_NE(ima, nullptr);
  auto* table = static_cast<Storage_NEMA*>(ima->g2.storage);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 3);
  table->file_offset[0] = -1;  // an invalid offset: the entry is passed over
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  ASSERT_NE(ima->data, nullptr);
  EXPECT_EQ(Count("Invalid image offset"), 1);
  // Frames 1 and 2 keep their places; frame 0 stays zero.
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(ima->data[i], 0) << i;
    ASSERT_EQ(ima->data[32 + i], 20) << i;
    ASSERT_EQ(ima->data[64 + i], 30) << i;
  }
}

TEST_F(Frames, ASmallerDecodedFrameIsCopiedOnlyAsFarAsItGoes) {
  Image_Header* ima = Read_Three_Frames();
  ASSERT_NE(ima, nullptr);
  Shrink_To_X = 2;
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  ASSERT_NE(ima->data, nullptr);
  EXPECT_EQ(ima->x, 2);
  // Frame 0 holds its 8 decoded bytes; nothing is read past a decoded frame.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ima->data[i], 10);
}

TEST_F(Frames, AWholeDataDecoderThatWidensTheRecordKeepsAllItsBytes) {
  Image_Header* ima = Read_One_Fragment("1.2.840.10008.1.2.5", true, 0x00, 0x55);
  ASSERT_NE(ima, nullptr);
  Decoded_Bits = 16;
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  ASSERT_NE(ima->data, nullptr);
  EXPECT_EQ(ima->g2.pix_store, 16);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(ima->data[i], 0x55) << i;
  EXPECT_EQ(Count("Image appears to be compressed!"), 0);
}

TEST_F(Frames, CompressedDataWithoutBitCountsTakeThemFromTheDecoder) {
  Image_Header* ima = Read_One_Fragment("1.2.840.10008.1.2.4.50", false, 0xFF, 0x42);
  ASSERT_NE(ima, nullptr);
  Decoded_Bits = 8;
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  ASSERT_NE(ima->data, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(ima->data[i], 0x42) << i;
  EXPECT_EQ(Count("Invalid image resolution"), 0);
}

}  // namespace
