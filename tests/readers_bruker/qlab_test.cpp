// AVS field headers: the entries that describe the samples, the line rules
// (case, separators, comments, blanks around "="), where the samples start,
// and the headers that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

// Fixture that writes a header to a temporary file and runs the header reader on a record that
// points at that file.
class Qlab_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Reads a header from a file; the reader's result.
  int Read(const std::string& bytes, Reader_Record** out) {
    const std::string path = dir_.Add("field.fld", bytes);
    *out = new Reader_Record(path, static_cast<int64_t>(bytes.size()));
    // The result is the plane count: dim3 when it is given, 1 without it, 0 for a header that
    // fails.
    return Philips_QLAB_Read_Header(nullptr, (*out)->get());
  }
};

// The header ends with a form feed; the test expects four of its entries to be reported as
// unknown.
const std::string kExample =
    "# AVS field file\nndim=3\ndim1=128\ndim2=96\ndim3=40\nnspace=3\nveclen=1\ndata=byte\nfield=uniform\n\f";

TEST_F(Qlab_Test, ExampleHeaderDescribesBytesBehindTheFormFeed) {
  Reader_Record* r = nullptr;
  // Ten sample bytes follow the form feed; the result is dim3, 40.
  ASSERT_EQ(Read(kExample + std::string(10, '\x01'), &r), 40);
  std::unique_ptr<Reader_Record> guard(r);
  EXPECT_EQ((*r)->x, 128);
  EXPECT_EQ((*r)->y, 96);
  EXPECT_EQ((*r)->z, 40);
  EXPECT_EQ((*r)->t, 1);
  EXPECT_EQ((*r)->g2.pix_store, 8);
  EXPECT_EQ((*r)->g2.pix_sign, 0);
  EXPECT_EQ((*r)->g2.pix_high_bit, 7);
  // The samples start right after the form feed, so the offset is the header's full length
  // including it.
  EXPECT_EQ((*r)->ima_offset, static_cast<int32_t>(kExample.size()));
  EXPECT_EQ((*r)->modality, MODALITY_US);
  EXPECT_EQ((*r)->flags & 0x7u, 0x7u);
  EXPECT_FLOAT_EQ((*r)->g1.orient_v.y, -1);
  EXPECT_EQ(Count("unknown key word"), 4);
  // The exact text includes the doubled space that the reader prints before the header's name.
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " unknown key word (" MK_BLUE "nspace" MK_BLACK ") in  QLAB header"), 1);
}

TEST_F(Qlab_Test, LineRules) {
  // A spacing that no scale entry sets keeps this value, which is what the cases without a scale
  // entry expect.
  constexpr float kUnset = UNDEFINED_VALUE;
  struct Case {
    const char* header;
    int x, y, bits;
    float scale1, scale4;
  } cases[] = {
      {"DIM1=64\ndim2=8\nDATA=SHORT\n\f", 64, 8, 16, kUnset, kUnset},
      {"dim1=64, dim2=64, data=short; scale1=0.5\n\f", 64, 64, 16, 0.5f, kUnset},
      {"dim1=4 dim2=4 data=float scale4=0.04 # dim1=9\n\f", 4, 4, 32, kUnset, 0.04f},
      // A token without "=" ends the line's entries.
      {"dim1=4 dim2=4 data=byte stop dim1=7\n\f", 4, 4, 8, kUnset, kUnset},
      {"dim1=4\r\ndim2=4\r\ndata=byte\r\n\f", 4, 4, 8, kUnset, kUnset},
      // No form feed: the header ends with the file.
      {"dim1=2\ndim2=3\ndata=byte", 2, 3, 8, kUnset, kUnset},
  };
  for (const Case& c : cases) {
    Reader_Record* r = nullptr;
    EXPECT_EQ(Read(c.header, &r), 1) << c.header;
    std::unique_ptr<Reader_Record> guard(r);
    EXPECT_EQ((*r)->x, c.x) << c.header;
    EXPECT_EQ((*r)->y, c.y) << c.header;
    EXPECT_EQ((*r)->g2.pix_size, c.bits) << c.header;
    EXPECT_FLOAT_EQ((*r)->g1.spacing.x, c.scale1) << c.header;
    EXPECT_FLOAT_EQ((*r)->g1.spacing.t, c.scale4) << c.header;
    // In every case the samples start right after the header's last byte.
    EXPECT_EQ((*r)->ima_offset, static_cast<int32_t>(strlen(c.header))) << c.header;
  }
  Reader_Record* r = nullptr;
  // The header is 24 characters plus a line feed and one form feed, 26 bytes.
  ASSERT_EQ(Read("dim1=4 dim2=4 data=float\n\f\f", &r), 1);
  std::unique_ptr<Reader_Record> guard(r);
  // The test expects data=float to give pix_config 1.
  EXPECT_EQ((*r)->g2.pix_config, 1);
  EXPECT_EQ((*r)->ima_offset, 26);  // the second form feed is a sample byte
}

TEST_F(Qlab_Test, HeadersThatFail) {
  // Blanks around "=" make dim1 unreadable; double and xdr_float are not accepted types. All three
  // give the same error.
  const char* missing[] = {"dim1 = 64\ndim2=4\ndata=byte\n\f", "dim1=4\ndim2=4\ndata=double\n\f",
                           "dim1=4\ndim2=4\ndata=xdr_float\n\f"};
  for (const char* h : missing) {
    Reader_Record* r = nullptr;
    EXPECT_EQ(Read(h, &r), 0) << h;
    delete r;
  }
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " missing X, Y or TYPE in QLAB header"), 3);
  Reader_Record* r = nullptr;
  // dim3=0 fails without that error, so the count stays at 3.
  EXPECT_EQ(Read("dim1=4\ndim2=4\ndim3=0\ndata=byte\n\f", &r), 0);
  delete r;
  EXPECT_EQ(Count("missing X, Y or TYPE"), 3);
  // A line of more than 300 characters fails with its own message.
  EXPECT_EQ(Read("dim1=4 " + std::string(300, 'x') + "\n\f", &r), 0);
  delete r;
  EXPECT_EQ(Count("line too long in header"), 1);
}

TEST_F(Qlab_Test, MemoryStreamAndTheWholeRoad) {
  // Two 16 by 16 planes of bytes: plane 0 is all 1s, and plane 1 is all 9s except byte 300, 44
  // bytes into it, which is 200.
  std::string samples(2 * 16 * 16, '\x01');
  std::fill(samples.begin() + 256, samples.end(), '\x09');
  samples[300] = '\xC8';
  const std::string bytes = "# AVS field file\ndim1=16\ndim2=16\ndim3=2\ndata=byte\n\f" + samples;
  // Built from the bytes, the record is read from memory rather than a file.
  Reader_Record stream(bytes);
  EXPECT_EQ(Philips_QLAB_Read_Header(nullptr, stream.get()), 2);
  // The offset is the number of header bytes ahead of the samples.
  EXPECT_EQ(stream->ima_offset, static_cast<int32_t>(bytes.size() - samples.size()));
  const std::string path = dir_.Add("road.fld", bytes);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=133 x=16 y=16 z=1 t=1"), std::string::npos) << lines[0];
  // Each plane's samples come from behind the form feed, in order.
  for (int k = 0; k < 2; ++k) {
    // Plane k starts 256*k bytes into the samples.
    const auto* plane = reinterpret_cast<const uint8_t*>(samples.data()) + 256 * k;
    EXPECT_NE(lines[k].find("pixel_md5=" + Md5_Hex(plane, 256)), std::string::npos) << lines[k];
  }
}

}  // namespace
