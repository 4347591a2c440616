// The vendor image readers on their inputs (files and memory streams), and
// whole DICOM files per coding, written with the vendor's private creator and
// the coded pixel element, through the pipeline's whole road.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/rice.h"
#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vendor_codec_fixtures.h"
#include "util/md5.h"

namespace {

using namespace fixtures;

// Hashes the samples' bytes as they lie in memory, two per sample, so it matches the hash of a
// decoded 16-bit buffer only when that buffer holds the same values in host byte order.
std::string Md5_Of(const std::vector<uint16_t>& samples) {
  return Md5_Hex(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2);
}

// Copies the bytes into a string, zero bytes included, for the fixtures that take file contents as
// a string.
std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The position of the first element (group, element) of an explicit
// little-endian data set in `bytes`.
int32_t Element_Pos(const std::vector<uint8_t>& bytes, uint16_t group, uint16_t element) {
  // The tag in little-endian byte order: group 0x07A1 with element 0x100A gives the bytes A1 07 0A
  // 10.
  const uint8_t tag[4] = {uint8_t(group), uint8_t(group >> 8), uint8_t(element), uint8_t(element >> 8)};
  // The search starts at 132, past the 128-byte preamble and the "DICM" marker of a Part 10 file.
  // It is a plain byte search, not a parse, so the first place the four bytes occur is returned.
  for (size_t i = 132; i + 4 <= bytes.size(); ++i)
    if (memcmp(&bytes[i], tag, 4) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Message_Capture gathers the logged messages that Count and Log inspect, and the Temp_Dir member
// gives each test its own folder for the files it writes.
class Vendor_Readers : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Loads a file through the pipeline; its one line.
  std::string Probe(const std::string& path, bool ok = true) {
    std::vector<std::string> lines;
    // Probe_File's result is checked against ok, and the path is printed when they differ.
    EXPECT_EQ(Probe_File(path.c_str(), 0, &lines), ok) << path;
    // A load that prints no line and a load that prints several both come back as an empty string.
    return lines.size() == 1 ? lines[0] : std::string();
  }
};

// The same encoded bytes are read twice, once from the file on disk and once from a memory stream,
// and both reads must give the same samples and flags.
TEST_F(Vendor_Readers, IsacReadsTheWholeCompanionFromFileOrStream) {
  const std::vector<int16_t> img = {5, 5, 5, -3, 1000, 1000, 4000, -9000, 7, 7, 8, 9};
  const std::string enc = Isac_Encode(img);
  const std::string path = dir_.Add("image.IMG", enc);
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "file");
    // A Reader_Record built from contents alone reads from memory, and one built from a path and a
    // size reads that file.
    auto rec = stream ? std::make_unique<Reader_Record>(enc)
                      : std::make_unique<Reader_Record>(path, static_cast<int64_t>(enc.size()));
    (*rec)->x = 4;
    (*rec)->y = 3;
    (*rec)->g2.pix_store = 16;
    // The return is the count of samples decoded: 4 x 3 = 12.
    EXPECT_EQ(ISAC_Read_Image(nullptr, rec->get()), 12);
    ASSERT_NE((*rec)->data, nullptr);
    // Read as signed 16-bit samples, the buffer must equal img, negative values included.
    EXPECT_EQ(std::vector<int16_t>(reinterpret_cast<int16_t*>((*rec)->data), reinterpret_cast<int16_t*>((*rec)->data) + 12),
              img);
    EXPECT_TRUE((*rec)->flags & IMA_BYTE_ORDER_KNOWN);
  }
  // Data that end early still load: the samples not decoded are 0.
  Reader_Record rec(dir_.Add("short.IMG", std::string("\x0A\xE0\x09", 3)), 3);
  rec->x = rec->y = 4;
  rec->g2.pix_store = 16;
  rec->z = 2;  // the pipeline reads two images: the buffer holds them, zero past the decoded one
  // Decoding stops after 10 samples. The message below names that point as x:2, y:2, and in a row
  // 4 wide that is 2 * 4 + 2 = 10.
  EXPECT_EQ(ISAC_Read_Image(nullptr, rec.get()), 10);
  ASSERT_NE(rec->data, nullptr);
  EXPECT_EQ(reinterpret_cast<int16_t*>(rec->data)[9], 10);
  // Index 31 is the last sample of two 4 x 4 images (32 samples), well past what was decoded.
  EXPECT_EQ(reinterpret_cast<int16_t*>(rec->data)[31], 0);
  EXPECT_EQ(Count("Reach end of data while uncompressing ISAC (x:2, y:2)"), 1);
  // No file: the open failure, and no pixels.
  Reader_Record missing(dir_ / "none.IMG", 0);
  missing->x = missing->y = 2;
  missing->g2.pix_store = 16;
  // The result is 0 samples with no buffer allocated, and one open failure is logged.
  EXPECT_EQ(ISAC_Read_Image(nullptr, missing.get()), 0);
  EXPECT_EQ(missing->data, nullptr);
  EXPECT_EQ(Count("Unable to open file"), 1);
}

TEST_F(Vendor_Readers, SienetReadsWhatTheFileHoldsAfterTheOffset) {
  const std::vector<uint16_t> img = {0x123, 0x125, 0x123, 0x0FFF, 0, 7};
  const std::string enc = Sienet_Encode(img);  // 8 bytes, shorter than 3 x 2 x 2
  // Ten filler bytes come before the coded data, so the reader must start from ima_offset and not
  // from the file's start.
  const std::string bytes = std::string(10, 'x') + enc;
  Reader_Record rec(dir_.Add("sienet.dcm", bytes), static_cast<int64_t>(bytes.size()));
  rec->format = FORMAT_SIENET;
  rec->x = 3;
  rec->y = 2;
  rec->g2.pix_store = 16;
  rec->g2.pix_size = 16;
  rec->ima_offset = 9;  // the data start one byte after it
  // ISAC_Read_Image returned a sample count, but this reader returns 1 on success and 0 on
  // failure.
  ASSERT_EQ(SIENET_Read_Image(nullptr, rec.get()), 1);
  ASSERT_NE(rec->data, nullptr);
  const auto* s = reinterpret_cast<const uint16_t*>(rec->data);
  EXPECT_EQ(std::vector<uint16_t>(s, s + 6), img);
  // A coded length shorter than the raw size must not be taken for an early end of file.
  EXPECT_EQ(Count("End of File"), 0);

  // An offset 5 bytes past the end of the file.
  rec->ima_offset = static_cast<int32_t>(bytes.size()) + 5;  // past the end
  // The first buffer is released with free and the pointer cleared, so the null check below sees
  // only what the second read leaves.
  free(rec->data);
  rec->data = nullptr;
  EXPECT_EQ(SIENET_Read_Image(nullptr, rec.get()), 0);
  EXPECT_EQ(rec->data, nullptr);
}

TEST_F(Vendor_Readers, RiceDataSetsLoadThroughThePipeline) {
  const int w = 64, h = 48;
  const std::vector<uint16_t> img = Vendor_Test_Image(w, h, 4096, 2);
  const std::string enc = Rice_Encode(img, w, h);
  // The same coded stream is written into the data set with pieces set to 1 and to 2, and both
  // must load alike.
  for (int pieces : {1, 2}) {
    SCOPED_TRACE(pieces);
    const std::string path = dir_.Add("rice" + std::to_string(pieces) + ".dcm",
                                      Str(Elscint_Dicom(w, h, enc, "LOSSLESS_RICE", pieces)));
    const std::string line = Probe(path);
    EXPECT_NE(line.find("format=63 x=64 y=48 z=1"), std::string::npos) << line;
    // The decoded pixels must hash like the source samples, so the decode loses nothing.
    EXPECT_NE(line.find("pixel_md5=" + Md5_Of(img)), std::string::npos) << line;
  }
}

TEST_F(Vendor_Readers, RiceGatheringFailures) {
  const std::vector<uint16_t> img = Vendor_Test_Image(8, 8, 4096);
  const std::string enc = Rice_Encode(img, 8, 8);
  // The compressed element followed by an element of another group.
  Trace_Mode = 1;
  // The code name is empty: the data set is written without "LOSSLESS_RICE".
  const std::string path = dir_.Add("rice.dcm", Str(Elscint_Dicom(8, 8, enc, "")));
  // The load fails and prints no line.
  EXPECT_EQ(Probe(path, false), "");
  EXPECT_EQ(Count("Expecting group 0x07a1 got 0x7fe0"), 1);

  // A record without width: refused before any decoding.
  const std::vector<uint8_t> bytes = Elscint_Dicom(8, 8, enc, "LOSSLESS_RICE");
  Reader_Record rec(dir_.Add("rice2.dcm", Str(bytes)), static_cast<int64_t>(bytes.size()));
  // The record is filled by hand, with ima_offset at the coded element (07A1,100A) found by the
  // byte search.
  rec->format = FORMAT_ELSCINT_RICE;
  rec->NEMA_transfert = 8;
  rec->ima_offset = Element_Pos(bytes, 0x07A1, 0x100A);
  // Only the height is set, so x stays 0.
  rec->y = 8;
  // The log is cleared so the count below sees only this call's messages.
  Log().clear();
  EXPECT_EQ(RICE_Read_Image(nullptr, rec.get()), 0);
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:8"), 1);
  // With its width, from a memory stream.
  const std::string stream = Str(bytes);
  Reader_Record mem(stream);
  mem->format = FORMAT_ELSCINT_RICE;
  mem->NEMA_transfert = 8;
  // The offset found in the file copy holds for the memory copy, since the bytes are the same.
  mem->ima_offset = rec->ima_offset;
  mem->x = mem->y = 8;
  mem->g2.pix_store = 16;
  ASSERT_EQ(RICE_Read_Image(nullptr, mem.get()), 1);
  // 128 bytes is 8 x 8 samples of 2 bytes.
  EXPECT_EQ(Md5_Hex(mem->data, 128), Md5_Of(img));
}

TEST_F(Vendor_Readers, PmsctRle1DataSetsLoadThroughThePipeline) {
  const std::vector<uint16_t> img = Vendor_Test_Image(40, 30, 4096, 9);
  const std::string path = dir_.Add("rle1.dcm", Str(Elscint_Dicom(40, 30, Pmsct_Rle1_Encode(img), "PMSCT_RLE1")));
  const std::string line = Probe(path);
  EXPECT_NE(line.find("format=73 x=40 y=30"), std::string::npos) << line;
  EXPECT_NE(line.find("pixel_md5=" + Md5_Of(img)), std::string::npos) << line;

  // Without Rows and Columns a short stream is a 256 x 256 image.
  const std::vector<uint16_t> big = Vendor_Test_Image(256, 256, 4096, 4);
  // The reader supplies the 256 x 256 size, because the data set is written with 0 for both.
  const std::string bare = dir_.Add("bare.dcm", Str(Elscint_Dicom(0, 0, Pmsct_Rle1_Encode(big), "PMSCT_RLE1")));
  const std::string bare_line = Probe(bare);
  EXPECT_NE(bare_line.find("format=73 x=256 y=256"), std::string::npos) << bare_line;
  EXPECT_NE(bare_line.find("pixel_md5=" + Md5_Of(big)), std::string::npos) << bare_line;
}

// Callback for Probe_File: context is the vector passed beside it, and the image's first 3 * x * y
// bytes are copied into it, one byte per colour sample. The int argument is not used.
void Check_Rgb(void* context, const Image_Header* ima, int) {
  auto* seen = static_cast<std::vector<uint8_t>*>(context);
  seen->assign(ima->data, ima->data + 3 * ima->x * ima->y);
}

TEST_F(Vendor_Readers, PmsctRgb1DataSetsAreTurnedIntoRgb) {
  // (Y, Cb, Cr): mid grey, a red, a value that clamps above 255.
  const std::vector<uint8_t> ycc = {128, 128, 128, 76, 85, 255, 250, 128, 255};
  const std::string path = dir_.Add("rgb1.dcm", Str(Elscint_Dicom(3, 1, Pmsct_Rgb1_Encode(ycc), "PMSCT_RGB1", 1, 3)));
  std::vector<uint8_t> seen;
  std::vector<std::string> lines;
  // Given the callback and &seen, Probe_File leaves the pipeline's final RGB bytes in seen.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, Check_Rgb, &seen));
  EXPECT_NE(lines[0].find("format=73 x=3 y=1"), std::string::npos) << lines[0];
  // The grey pixel stays 128, 128, 128, while the other two show the conversion and the clamp at
  // 255.
  EXPECT_EQ(seen, (std::vector<uint8_t>{128, 128, 128, 254, 0, 0, 255, 159, 250}));

  // Planar configuration 1: the bytes stay as decoded.
  const std::vector<uint8_t> bytes = Elscint_Dicom(3, 1, Pmsct_Rgb1_Encode(ycc), "PMSCT_RGB1", 1, 3);
  Reader_Record rec(dir_.Add("planar.dcm", Str(bytes)), static_cast<int64_t>(bytes.size()));
  rec->NEMA_transfert = 8;
  rec->ima_offset = Element_Pos(bytes, 0x07A1, 0x100A);
  rec->x = 3;
  rec->y = 1;
  // 8 bits stored, 3 samples per pixel and planar configuration 1 are set on the record, because
  // the reader is called directly rather than through the pipeline.
  rec->g2.pix_store = 8;
  rec->g2.pix_plane = 3;
  rec->g2.pix_config = 1;
  ASSERT_EQ(PMSCT_RLE1_Read_Image(nullptr, rec.get()), 1);
  EXPECT_EQ(std::vector<uint8_t>(rec->data, rec->data + 9), ycc);
}

TEST_F(Vendor_Readers, PmsctWithoutCodeNameHasNoPixels) {
  // The coded element is written but the code name is empty.
  const std::vector<uint8_t> bytes = Elscint_Dicom(2, 2, Pmsct_Rle1_Encode({1, 2, 3, 4}), "");
  Reader_Record rec(dir_.Add("nocode.dcm", Str(bytes)), static_cast<int64_t>(bytes.size()));
  rec->NEMA_transfert = 8;
  rec->ima_offset = Element_Pos(bytes, 0x07A1, 0x100A);
  rec->x = rec->y = 2;
  rec->g2.pix_store = 16;
  // The call refuses with 0 and allocates no buffer.
  EXPECT_EQ(PMSCT_RLE1_Read_Image(nullptr, rec.get()), 0);
  EXPECT_EQ(rec->data, nullptr);

  // With its code name but no width: refused before anything is gathered.
  const std::vector<uint8_t> coded = Elscint_Dicom(2, 2, Pmsct_Rle1_Encode({1, 2, 3, 4}), "PMSCT_RLE1");
  Reader_Record flat(dir_.Add("flat.dcm", Str(coded)), static_cast<int64_t>(coded.size()));
  flat->NEMA_transfert = 8;
  flat->ima_offset = Element_Pos(coded, 0x07A1, 0x100A);
  // Only the height is set, so x stays 0.
  flat->y = 2;
  flat->g2.pix_store = 16;
  // Cleared so the count sees only this call.
  Log().clear();
  EXPECT_EQ(PMSCT_RLE1_Read_Image(nullptr, flat.get()), 0);
  EXPECT_EQ(flat->data, nullptr);
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:2"), 1);
}

TEST_F(Vendor_Readers, TwoPartIsacFilesLoadThroughThePipeline) {
  // The header part: a small data set naming a 4 x 3 image of 16 bits.
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0060, "CS", "CT");
  w.Text(0x0010, 0x0010, "PN", "DOE^JOHN");
  w.Text(0x0010, 0x4000, "LT", std::string(400, '.'));
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  // Rows 3 and Columns 4, then 16 bits allocated and stored. Pixel Representation (0028,0103) is
  // set to 1, which marks signed samples.
  w.US(0x0028, 0x0010, 3);
  w.US(0x0028, 0x0011, 4);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  w.US(0x0028, 0x0103, 1);
  const std::vector<int16_t> img = {100, 100, 100, 100, 101, 99, 0, 0, 0, 0, 0, 7};
  // The probe is given only the .INF header part.
  const std::string path = dir_.Add("scan.INF", Str(w.bytes));
  // The pixels are only in scan.IMG, beside the header under the same stem and coded as ISAC, so
  // the load succeeds only by reading that companion.
  dir_.Add("scan.IMG", Isac_Encode(img));
  const std::string line = Probe(path);
  EXPECT_NE(line.find("format=26 x=4 y=3"), std::string::npos) << line;
  // 24 bytes: 12 samples of 2 bytes.
  EXPECT_NE(line.find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(img.data()), 24)), std::string::npos)
      << line;
}

}  // namespace
