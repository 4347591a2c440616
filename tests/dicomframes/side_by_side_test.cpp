// The frames of an encapsulated record decoded side by side: a load on all
// the cores gives the pixels and the messages, in their order, of a load on
// one core, damaged frames and all; and the pool they run on shares the
// cores among the frames and keeps each frame's messages, fields and claims
// until its caller takes them in order.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codecs_jpeg/lossless_writer.h"
#include "convert/codecs/jpeg2000_codec.h"
#include "convert/codecs/nema_frames.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "convert/core/image_size.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/picture_fixtures.h"
#include "util/program.h"

namespace {

struct Side_File {
  const char* syntax;
  int rows, columns, samples, bits;
  const char* photometric;
  std::vector<std::vector<uint8_t>> frames;
};

std::vector<uint8_t> Write_Side_File(const Side_File& f) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta(f.syntax);
  w.US(0x0028, 0x0002, (uint16_t)f.samples);
  w.Text(0x0028, 0x0004, "CS", f.photometric);
  if (f.samples > 1) w.US(0x0028, 0x0006, 0);
  w.Text(0x0028, 0x0008, "IS", std::to_string(f.frames.size()));
  w.US(0x0028, 0x0010, (uint16_t)f.rows);
  w.US(0x0028, 0x0011, (uint16_t)f.columns);
  w.US(0x0028, 0x0100, (uint16_t)(f.bits > 8 ? 16 : 8));
  w.US(0x0028, 0x0101, (uint16_t)f.bits);
  w.US(0x0028, 0x0102, (uint16_t)(f.bits - 1));
  w.US(0x0028, 0x0103, 0);
  w.Undefined(0x7FE0, 0x0010, "OB");
  w.Item(0);
  for (std::vector<uint8_t> frame : f.frames) {
    if (frame.size() % 2) frame.push_back(0);
    w.Item((uint32_t)frame.size());
    w.bytes.insert(w.bytes.end(), frame.begin(), frame.end());
  }
  w.Sequence_End();
  return w.bytes;
}

// Samples of frame k: a slope across, another down, k's own offset.
std::vector<uint8_t> Side_Samples(int w, int h, int k, int components = 1) {
  std::vector<uint8_t> out((size_t)w * h * components);
  for (size_t i = 0; i < out.size(); ++i) out[i] = (uint8_t)((i % (size_t)(w * components)) / 2 + (i / (size_t)(w * components)) + 9 * k);
  return out;
}

std::vector<uint8_t> Side_Damaged_Jpeg(std::vector<uint8_t> stream, bool cut) {
  if (cut) {
    stream.resize(stream.size() * 2 / 5);
  } else {
    for (size_t i = stream.size() * 3 / 5; i < stream.size() * 3 / 5 + 24 && i + 2 < stream.size(); ++i)
      stream[i] = (uint8_t)(0x35 * i);
  }
  return stream;
}

Side_File Side_Jpeg_File(int components) {
  Side_File f{"1.2.840.10008.1.2.4.50", 48, 64, components, 8, components == 3 ? "YBR_FULL_422" : "MONOCHROME2", {}};
  for (int k = 0; k < 12; ++k) {
    std::vector<uint8_t> stream = fixtures::WriteJpeg(64, 48, components, Side_Samples(64, 48, k, components), 90);
    if (k == 4 || k == 7) stream = Side_Damaged_Jpeg(stream, k == 4);
    f.frames.push_back(stream);
  }
  return f;
}

// Lossless JPEG frames of 12 bits, each of another predictor, some with
// restart intervals; frame 4 cut, frame 7 damaged.
Side_File Side_Lossless_File() {
  Side_File f{"1.2.840.10008.1.2.4.57", 48, 64, 1, 12, "MONOCHROME2", {}};
  for (int k = 0; k < 12; ++k) {
    lltest::Lossless_Options o;
    o.width = 64;
    o.height = 48;
    o.precision = 12;
    o.predictor = 1 + k % 7;
    o.restart = k % 3 == 2 ? 8 * o.width : 0;
    lltest::Lossless_Writer w;
    std::vector<uint8_t> stream = w.Encode(o, lltest::Test_Samples(o, (unsigned)k + 3));
    if (k == 4 || k == 7) stream = Side_Damaged_Jpeg(stream, k == 4);
    f.frames.push_back(stream);
  }
  return f;
}

// JPEG-2000 frames, as many as the cores and three; the middle one cut when
// `damaged`.
Side_File Side_Jpeg2000_File(bool damaged) {
  Side_File f{"1.2.840.10008.1.2.4.90", 32, 40, 1, 12, "MONOCHROME2", {}};
  const int n = Program_Cores() + 3;
  for (int k = 0; k < n; ++k) {
    fixtures::Jpeg2000Spec spec;
    spec.width = 40;
    spec.height = 32;
    spec.bits = 12;
    for (int i = 0; i < 40 * 32; ++i) spec.samples.push_back((i * 7 + k * 301) % 4096);
    std::vector<uint8_t> stream = fixtures::WriteJpeg2000(spec);
    if (damaged && k == n / 2) stream.resize(stream.size() / 2);
    f.frames.push_back(stream);
  }
  return f;
}

Side_File Side_Rle_File() {
  Side_File f{"1.2.840.10008.1.2.5", 256, 256, 1, 16, "MONOCHROME2", {}};
  for (int k = 0; k < 16; ++k) {
    std::vector<uint8_t> pixels((size_t)256 * 256 * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i / 512 + k * 3 + (i & 1 ? 0 : i % 7));
    std::vector<uint8_t> frame = Rle_Frame_Of(pixels, 2);
    if (k == 9) frame[0] = 3;  // a segment count that is not the pixel's bytes
    f.frames.push_back(frame);
  }
  return f;
}

struct Side_Load {
  int status = 0;
  int64_t pooled = 0;  // frames decoded on a pool of threads
  std::vector<uint8_t> pixels;
  std::string fields;
  std::vector<std::string> log;
};

class Frames_Side_By_Side : public Message_Capture {
 protected:
  void TearDown() override {
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    Message_Capture::TearDown();
  }
  // The whole load of the file, its traces too, on the first core of this
  // thread or on all of them.
  Side_Load Load(const std::vector<uint8_t>& bytes, bool one_core) {
    if (path_.empty()) path_ = Dicom_Write_Temp(bytes, "side_by_side.dcm");
    cpu_set_t all, one;
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &one);
        break;
      }
    if (one_core) {
      EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    Log().clear();
    Trace_Mode = 9;
    Side_Load r;
    const int64_t pooled = NEMA_Frame_Pool_Decodes();
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path_.c_str(), 0);
    if (list && list[0]) {
      Image_Header* ima = list[0];
      r.status = Vald_Image_Get_Image(nullptr, ima);
      if (ima->data)
        r.pixels.assign(ima->data, ima->data + (size_t)ima->x * ima->y * ima->z * ima->t *
                                                   Image_Pixel_Bytes(ima->g2.pix_type));
      r.fields = std::to_string(ima->x) + "x" + std::to_string(ima->y) + "x" + std::to_string(ima->z) + " type " +
                 std::to_string(ima->g2.pix_type) + " " + (ima->g2.pix_photometric ? ima->g2.pix_photometric : "-");
    }
    if (list) Vald_Image_Header_Free_List(nullptr, list);
    r.pooled = NEMA_Frame_Pool_Decodes() - pooled;
    Trace_Mode = 0;
    for (const Captured_Message& m : Log()) r.log.push_back(std::to_string(m.kind) + " " + m.text);
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return r;
  }
  std::string path_;
};

TEST_F(Frames_Side_By_Side, AllCoresGiveWhatOneCoreGivesWithDamagedFramesBetween) {
  if (Program_Cores() < 2) GTEST_SKIP() << "one core: nothing runs side by side";
  struct Row {
    const char* name;
    Side_File file;
    const char* damage;  // a message the damaged frame gives (WARNING: any warning; none: no damage)
    int64_t pooled;      // frames that must have been decoded on the pool
  };
  const int64_t cores = Program_Cores();
  const Row rows[] = {
      {"grey baseline JPEG", Side_Jpeg_File(1), "Failed to uncompress JPEG stream", 11},
      {"YBR baseline JPEG", Side_Jpeg_File(3), "WARNING", 11},
      {"grey lossless JPEG", Side_Lossless_File(), "End of data while reading JPEG stream", 11},
      // Frames after the first are decoded side by side up to the cut one.
      {"JPEG-2000", Side_Jpeg2000_File(true), "JPEG decompression failed", (cores + 3) / 2},
      {"JPEG-2000, every frame whole", Side_Jpeg2000_File(false), nullptr, cores + 2},
      {"RLE", Side_Rle_File(), "number of segment (3) != image depth (2)", 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    path_.clear();
    const std::vector<uint8_t> bytes = Write_Side_File(row.file);
    // A first load gives what the program says once (a modality's module
    // table it reads at its first record).
    Load(bytes, false);
    const Side_Load serial = Load(bytes, true);
    const Side_Load parallel = Load(bytes, false);
    Dicom_Remove_Temp(path_);
    // Each frame says something: the logs show any frame out of its place.
    ASSERT_GT(serial.log.size(), 2 * row.file.frames.size());
    if (row.damage) {
      const std::string damage =
          strcmp(row.damage, "WARNING") == 0 ? std::to_string(KIND_WARNING) + " " : row.damage;
      EXPECT_TRUE(std::any_of(serial.log.begin(), serial.log.end(),
                              [&](const std::string& m) { return m.find(damage) != std::string::npos; }));
    } else {
      EXPECT_EQ(serial.status, 1);
      EXPECT_EQ(serial.pixels.size(), row.file.frames.size() * row.file.rows * row.file.columns * 2);
    }
    // One core decodes the frames one after the other; all of them side by side.
    EXPECT_EQ(serial.pooled, 0);
    EXPECT_GE(parallel.pooled, row.pooled);
    EXPECT_EQ(parallel.status, serial.status);
    EXPECT_EQ(parallel.fields, serial.fields);
    EXPECT_TRUE(parallel.pixels == serial.pixels);
    ASSERT_EQ(parallel.log.size(), serial.log.size());
    for (size_t i = 0; i < serial.log.size(); ++i) ASSERT_EQ(parallel.log[i], serial.log[i]) << "message " << i;
  }
}

class Frame_Pool : public Message_Capture {};

TEST_F(Frame_Pool, FramesRunSideBySideAndTheirMessagesAreGivenWhenTakenInOrder) {
  if (Program_Cores() < 2) GTEST_SKIP() << "one core";
  NEMA_Frame_Pool pool(8, nullptr);
  std::atomic<int> inside{0}, most{0}, begun{0};
  pool.Run(4, [&](int64_t i, NEMA_Frame_Pool::Frame& f, Image_Header* record) {
    EXPECT_EQ(record, nullptr);
    const int now = ++inside;
    ++begun;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
    Error_Fct(nullptr, KIND_REPORT, "frame %d begins", (int)i);
    // The first frame stays until another has begun, however long a busy
    // machine keeps the other threads waiting (a pool that ran the frames
    // one after the other would keep it the whole minute).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (i == 0 && begun.load() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The later frames end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - i)));
    Error_Fct(nullptr, KIND_REPORT, "frame %d ends", (int)i);
    f.decoded = true;
    --inside;
  });
  EXPECT_GE(most.load(), 2);
  EXPECT_TRUE(Log().empty());  // nothing given before the frames are taken
  for (int64_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(pool.Takes(i, nullptr));
    pool.Take(i, nullptr);
  }
  ASSERT_EQ(Log().size(), 16u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Log()[2 * i].text, "frame " + std::to_string(i) + " begins");
    EXPECT_EQ(Log()[2 * i + 1].text, "frame " + std::to_string(i) + " ends");
  }
}

TEST_F(Frame_Pool, EachFrameDecodesOnItsShareOfTheCores) {
  const int cores = Program_Cores();
  const int most = opj_has_thread_support() ? cores : 1;
  // Two frames on all the cores: half of them each (JPEG-2000 decodes use
  // OpenJPEG's threads); as many frames as cores and more: one each.
  const struct {
    int64_t frames;
    int expected;
  } cases[] = {{2, std::max(1, most / 2)}, {cores, 1}, {3 * (int64_t)cores, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    NEMA_Frame_Pool pool(c.frames, nullptr);
    std::vector<int> threads((size_t)c.frames, -1);
    pool.Run(cores, [&](int64_t i, NEMA_Frame_Pool::Frame&, Image_Header*) { threads[(size_t)i] = JPEG2000_Threads(); });
    for (int t : threads) EXPECT_EQ(t, c.expected);
  }
  EXPECT_EQ(JPEG2000_Threads(), most);  // the calling thread's own limit is back
}

TEST_F(Frame_Pool, AFrameIsTakenOnlyForTheRecordItStartedFromAndGivesItsFields) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = 4;
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = strdup("YBR_FULL");
  NEMA_Frame_Pool pool(2, ima);
  pool.Run(2, [&](int64_t i, NEMA_Frame_Pool::Frame&, Image_Header* record) {
    free(record->g2.pix_photometric);
    record->g2.pix_photometric = strdup("RGB");
    record->x = (uint16_t)(10 + i);
  });
  // Frame 0 started from the record as it is; frame 1 from the record
  // before frame 0 widened it, so it is not taken after frame 0.
  ASSERT_TRUE(pool.Takes(0, ima));
  pool.Take(0, ima);
  EXPECT_EQ(ima->x, 10);
  EXPECT_STREQ(ima->g2.pix_photometric, "RGB");
  EXPECT_FALSE(pool.Takes(1, ima));
  Vald_Image_Free_Header(nullptr, ima);
}

TEST_F(Frame_Pool, ClaimsComeOutOfEachFramesShareOfThePrepaidImage) {
  File_Budget* budget = File_Budget_New(1 << 20);
  {
    const File_Budget_Scope scope(budget, 4000);
    NEMA_Frame_Pool pool(4, nullptr);  // a share of 1000 bytes each
    pool.Run(4, [&](int64_t i, NEMA_Frame_Pool::Frame& f, Image_Header*) {
      Image_Claim claim;
      claim.x = i == 1 ? 40 : 20;  // frame 1 claims more than its share
      claim.y = 40;
      f.decoded = Image_Claim_Allowed(nullptr, claim, 1 << 16, Image_Data::CODED);
    });
    EXPECT_TRUE(pool[0].decoded);
    EXPECT_FALSE(pool[1].decoded);
    EXPECT_TRUE(pool.Takes(0, nullptr));
    EXPECT_FALSE(pool.Takes(1, nullptr));  // decoded again on this thread
    pool.Take(0, nullptr);
    EXPECT_EQ(File_Budget_Prepaid(), 3200);
    pool.Take(2, nullptr);
    EXPECT_EQ(File_Budget_Prepaid(), 2400);
  }
  EXPECT_EQ(File_Budget_Spent(budget), 0);  // nothing taken beyond the prepaid image
  EXPECT_TRUE(Log().empty());                // a refused share says nothing
  File_Budget_Release(budget);
}

}  // namespace
