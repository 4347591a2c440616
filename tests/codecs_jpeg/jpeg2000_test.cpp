// The JPEG-2000 frame glue over a real code stream: whole, it decodes to the
// record's size; cut short, it gives no frame ("Cannot load image"), never a
// partial picture; a stream of another kind is refused as unknown; wrapped in
// a JP2 file, the frame dispatch hands the whole file to the glue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/codecs/jpeg2000_codec.h"
#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/dicom/nema_reader.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/peer_fixtures.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"

namespace {

class Jpeg2000_Glue : public Message_Capture {};

// The code stream of the corpus's small JPEG-2000 CT (128 x 128, 16 bits);
// empty without the corpus.
std::vector<uint8_t> Corpus_Stream() {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small_j2k.dcm", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const uint8_t sign[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto at = std::search(file.begin(), file.end(), sign, sign + 4);
  return std::vector<uint8_t>(at, file.end());
}

TEST_F(Jpeg2000_Glue, WholeCutAndForeignStreams) {
  std::vector<uint8_t> stream = Corpus_Stream();
  if (stream.empty()) GTEST_SKIP() << "no corpus";

  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = ima->y = 128;
  ima->g2.pix_size = ima->g2.pix_store = 16;
  uint8_t* out = NEMA_Decompress_JasPer(nullptr, ima, stream.data(), (int32_t)stream.size());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ima->x, 128);
  EXPECT_EQ(ima->y, 128);
  free(out);

  Log().clear();
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, stream.data(), (int32_t)stream.size() / 2), nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\t\tCannot load image"), 1);

  Log().clear();
  std::vector<uint8_t> foreign = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, foreign.data(), (int32_t)foreign.size()), nullptr);
  // A whole JPEG picture passes the marker analysis and is refused as unknown.
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/jpeg_hopper_rgb.jpg", std::ios::binary);
  std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), {});
  Log().clear();
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, jpeg.data(), (int32_t)jpeg.size()), nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\t\tUnknown image format"), 1);
  Vald_Image_Free_Header(nullptr, ima);
}

// A JP2 box: its length, its type, its contents.
void Box(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& contents) {
  const uint32_t n = (uint32_t)contents.size() + 8;
  for (int k = 3; k >= 0; --k) out.push_back((uint8_t)(n >> (8 * k)));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), contents.begin(), contents.end());
}

// The code stream wrapped in a JP2 file of one grey 16-bit component:
// signature, file type, header (image header and colour) and code-stream box.
std::vector<uint8_t> Jp2_File(const std::vector<uint8_t>& stream, uint32_t size) {
  std::vector<uint8_t> file, header;
  Box(file, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  Box(file, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  const uint8_t s1 = (uint8_t)(size >> 8), s0 = (uint8_t)size;
  Box(header, "ihdr", {0, 0, s1, s0, 0, 0, s1, s0, 0, 1, 0x8F, 7, 0, 0});
  Box(header, "colr", {1, 0, 0, 0, 0, 0, 17});
  Box(file, "jp2h", header);
  Box(file, "jp2c", stream);
  return file;
}

// A JP2 frame whose palette makes colour of the grey record the code stream
// describes (its palette and mapping in the header box, or the mapping
// behind it) is refused by its shape: the frame the callers take holds one
// sample a pixel, and the decoder's three were written past its end.
TEST_F(Jpeg2000_Glue, PaletteOfAGreyRecordIsRefused) {
  fixtures::Jpeg2000Spec spec;
  spec.width = 37;
  spec.height = 23;
  for (int i = 0; i < 37 * 23; ++i) spec.samples.push_back(i * 7 % 256);
  const std::vector<uint8_t> stream = fixtures::WriteJpeg2000(spec);
  std::vector<uint8_t> pclr = {1, 0, 3, 7, 7, 7}, cmap, pclr_box, cmap_box;
  for (int i = 0; i < 256; ++i) pclr.insert(pclr.end(), {(uint8_t)i, (uint8_t)(i * 3), (uint8_t)(255 - i)});
  for (uint8_t k = 0; k < 3; ++k) cmap.insert(cmap.end(), {0, 0, 1, k});
  Box(pclr_box, "pclr", pclr);
  Box(cmap_box, "cmap", cmap);
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind);
    std::vector<uint8_t> file, header;
    Box(file, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    Box(file, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    Box(header, "ihdr", {0, 0, 0, 23, 0, 0, 0, 37, 0, 1, 7, 7, 0, 0});
    header.insert(header.end(), pclr_box.begin(), pclr_box.end());
    if (!behind) header.insert(header.end(), cmap_box.begin(), cmap_box.end());
    Box(file, "jp2h", header);
    if (behind) file.insert(file.end(), cmap_box.begin(), cmap_box.end());
    Box(file, "jp2c", stream);
    Log().clear();
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->x = 37;
    ima->y = 23;
    ima->g2.pix_size = ima->g2.pix_store = 8;
    ima->g2.pix_high_bit = 7;
    ima->g2.pix_plane = 1;
    ima->g2.compression = 26;
    auto* copy = static_cast<uint8_t*>(malloc(file.size()));
    memcpy(copy, file.data(), file.size());
    uint8_t* out = NEMA_Decompress_JPG(nullptr, ima, copy, (int32_t)file.size());
    EXPECT_EQ(out, nullptr);
    free(out);
    EXPECT_EQ(Count("JPEG-2000 image of 3 components of 37x23 is not the record's 1 of 37x23"), 1);
    Vald_Image_Free_Header(nullptr, ima);
  }
}

// A JP2-wrapped frame through the frame dispatch, as a DICOM record's pixel
// data reaches it: the whole buffer is the frame, and the pixels are those
// of the bare stream (the published digest of the lossless CT).
TEST_F(Jpeg2000_Glue, Jp2WrappedFrameDecodesThroughTheFrameDispatch) {
  const std::vector<uint8_t> stream = Corpus_Stream();
  if (stream.empty()) GTEST_SKIP() << "no corpus";
  const std::vector<uint8_t> file = Jp2_File(stream, 128);
  for (int entries : {0, 1}) {
    SCOPED_TRACE(entries);
    Log().clear();
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->x = ima->y = 128;
    ima->g2.pix_size = ima->g2.pix_store = 16;
    ima->g2.pix_high_bit = 15;
    ima->g2.pix_sign = 1;
    ima->g2.pix_plane = 1;
    ima->g2.compression = 26;
    if (entries) {
      auto* table = NEMA_Storage_New(nullptr, 1);
      table->count = 1;
      table->image_size[0] = (int32_t)file.size();
      ima->g2.storage = table;
    }
    auto* copy = static_cast<uint8_t*>(malloc(file.size()));
    memcpy(copy, file.data(), file.size());
    uint8_t* out = NEMA_Decompress_JPG(nullptr, ima, copy, (int32_t)file.size());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Md5_Hex(out, 128 * 128 * 2), "45df16134454b381f79cc64eecdb072c");
    EXPECT_EQ(Count("Unexpected JP2 header in image!  Skipping 85 bytes"), 1);
    free(out);
    NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima->g2.storage));
    ima->g2.storage = nullptr;
    Vald_Image_Free_Header(nullptr, ima);
  }
}

// A component subsampled in the stream's header (found by fuzzing: one row
// in three) is decoded on its own grid, which the record takes: the frame is
// 128 x 43 and the buffer holds all of it (the sanitizer build fails the
// read if it does not).
TEST_F(Jpeg2000_Glue, SubsampledComponentGivesTheFrameItsGrid) {
  std::vector<uint8_t> stream = Corpus_Stream();
  if (stream.empty()) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(stream[44], 1);  // the first component's vertical sampling
  stream[44] = 3;

  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->g2.pix_size = ima->g2.pix_store = 16;
  uint8_t* out = NEMA_Decompress_JasPer(nullptr, ima, stream.data(), (int32_t)stream.size());
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(ima->x, 128);
  ASSERT_EQ(ima->y, 43);
  const std::vector<uint8_t> frame(out, out + 128 * 43 * 2);
  EXPECT_FALSE(std::all_of(frame.begin() + 128 * 42 * 2, frame.end(), [](uint8_t v) { return v == 0; }));
  free(out);
  Vald_Image_Free_Header(nullptr, ima);
}

// A header that gives fewer rows and columns than the code stream holds: the
// single frame is laid out at the stream's size, never written past a buffer
// sized by the header.
TEST_F(Jpeg2000_Glue, StreamLargerThanItsHeaderSays) {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small_j2k.dcm", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (file.empty()) GTEST_SKIP() << "no corpus";
  // Rows and Columns, US 128, become 64.
  for (const uint8_t element : {0x10, 0x11}) {
    const uint8_t tag[10] = {0x28, 0x00, element, 0x00, 'U', 'S', 0x02, 0x00, 0x80, 0x00};
    const auto at = std::search(file.begin(), file.end(), tag, tag + 10);
    ASSERT_NE(at, file.end());
    at[8] = 0x40;
  }
  Temp_Dir dir;
  const std::string path = dir.Add("small_header.dcm", std::string(file.begin(), file.end()));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" x=128 y=128 "), std::string::npos) << lines[0];
}

// A frame wrapped in a JP2 file (the item holds the signature box and the
// boxes around the code stream) is decoded whole: the scanner's file reads to
// the pixels a peer decodes from it.
TEST_F(Jpeg2000_Glue, AJp2WrappedFrameDecodesToThePeersPixels) {
  const std::string dir = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/";
  std::ifstream in(dir + "decoded/philips_brilliance_ct_marotech_jp2.dcm.raw", std::ios::binary);
  const std::vector<uint8_t> peer((std::istreambuf_iterator<char>(in)), {});
  if (peer.empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File((dir + "philips_brilliance_ct_marotech_jp2.dcm").c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" x=512 y=716 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" pixel_md5=" + Md5_Hex(peer.data(), peer.size()) + " "), std::string::npos) << lines[0];
}

// A data set of one JPEG-2000 frame (`stream`, else the code stream `spec`
// describes): `samples` samples of `bits` bits (in 16 bits above 8) a pixel.
std::vector<uint8_t> One_Frame_Data_Set(const fixtures::Jpeg2000Spec& spec, uint16_t samples, const char* photometric,
                                        std::vector<uint8_t> stream = {}) {
  if (stream.empty()) stream = fixtures::WriteJpeg2000(spec);
  if (stream.size() & 1) stream.push_back(0);
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.4.90");
  w.US(0x0028, 0x0002, samples);
  w.Text(0x0028, 0x0004, "CS", photometric);
  if (samples > 1) w.US(0x0028, 0x0006, 0);
  w.US(0x0028, 0x0010, (uint16_t)spec.height);
  w.US(0x0028, 0x0011, (uint16_t)spec.width);
  w.US(0x0028, 0x0100, spec.bits > 8 ? 16 : 8);
  w.US(0x0028, 0x0101, (uint16_t)spec.bits);
  w.US(0x0028, 0x0102, (uint16_t)(spec.bits - 1));
  w.US(0x0028, 0x0103, 0);
  w.Undefined(0x7FE0, 0x0010, "OB");
  w.Item(0);
  w.Item((uint32_t)stream.size());
  w.bytes.insert(w.bytes.end(), stream.begin(), stream.end());
  w.Sequence_End();
  return w.bytes;
}

// Frames whose samples the record holds otherwise than the decoder gives
// them: colour of 12 bits comes out as two bytes a sample (its low bytes
// alone, three to a pixel, were read as the record's 16-bit samples), and of
// grey and alpha the grey is kept (the two were interleaved in a grey record).
TEST_F(Jpeg2000_Glue, FramesKeepTheSamplesTheRecordHolds) {
  struct Case {
    const char* name;
    int components, bits;
    uint16_t samples;
    const char* photometric;
  } cases[] = {{"rgb12.dcm", 3, 12, 3, "RGB"}, {"grey_alpha.dcm", 2, 8, 1, "MONOCHROME2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Jpeg2000Spec spec;
    spec.width = 24;
    spec.height = 20;
    spec.components = c.components;
    spec.bits = c.bits;
    std::vector<int32_t> expected;
    for (int i = 0; i < spec.width * spec.height * c.components; ++i) {
      spec.samples.push_back((int32_t)((uint32_t)i * 2654435761u >> 9) % (1 << c.bits));
      if (i % c.components < c.samples) expected.push_back(spec.samples.back());
    }
    Temp_Dir dir;
    const std::vector<uint8_t> file = One_Frame_Data_Set(spec, c.samples, c.photometric);
    const std::string path = dir.Add(c.name, std::string(file.begin(), file.end()));
    std::vector<int32_t> samples;
    Probe_Visit visit = [](void* context, const Image_Header* ima, int) {
      auto* out = static_cast<std::vector<int32_t>*>(context);
      const int bytes = ima->g2.pix_store / 8;
      const int64_t n = (int64_t)ima->x * ima->y * std::max<int>(ima->g2.pix_plane, 1);
      for (int64_t i = 0; i < n; ++i) out->push_back(bytes == 2 ? ima->data[2 * i] | ima->data[2 * i + 1] << 8 : ima->data[i]);
    };
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &samples));
    ASSERT_EQ(samples.size(), expected.size()) << lines[0];
    size_t wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i) wrong += samples[i] != expected[i];
    EXPECT_EQ(wrong, 0u) << "of " << samples.size();
  }
}

// The RGB pixels of a DICOM file's one 8-bit colour frame, as the pipeline
// leaves them; none when it does not load.
std::vector<uint8_t> Rgb_Frame(const std::string& path) {
  std::vector<uint8_t> rgb;
  Probe_Visit visit = [](void* context, const Image_Header* ima, int) {
    if (ima->g2.pix_type == PIX_RGB8) static_cast<std::vector<uint8_t>*>(context)->assign(ima->data, ima->data + (size_t)ima->x * ima->y * 3);
  };
  std::vector<std::string> lines;
  Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &rgb);
  return rgb;
}

// Colour frames that hold YCbCr (a JP2 file whose colour space is sYCC, a code
// stream whose chroma is subsampled) are turned into RGB as OpenJPEG's tool
// does it: a pixel of neutral chroma is its Y in all three channels. The sYCC
// step took the samples as signed bytes and scaled them by 1 / 1.772; the
// subsampled frame was left YCbCr and named RGB.
TEST_F(Jpeg2000_Glue, YccFramesBecomeTheRgbOfOpenJpegsTool) {
  const int width = 24, height = 20;
  auto random = [](int i) { return (int32_t)((uint32_t)i * 2654435761u >> 9) % 256; };
  // Neutral chroma on rows of which bit 1 is clear (in both layouts).
  auto neutral = [](int row) { return (row & 2) == 0; };
  fixtures::Jpeg2000Spec sycc;
  sycc.width = width;
  sycc.height = height;
  sycc.components = 3;
  sycc.jp2 = true;
  for (int i = 0; i < width * height * 3; ++i) sycc.samples.push_back(i % 3 && neutral(i / 3 / width) ? 128 : random(i));
  std::vector<uint8_t> jp2 = fixtures::WriteJpeg2000(sycc);
  const uint8_t srgb[] = {'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 16};
  const auto colr = std::search(jp2.begin(), jp2.end(), srgb, srgb + sizeof srgb);
  ASSERT_NE(colr, jp2.end());
  colr[sizeof srgb - 1] = 18;
  fixtures::Jpeg2000Spec halves = sycc;
  halves.jp2 = false;
  halves.dx = halves.dy = {1, 2, 2};
  halves.planes.assign(3, {});
  for (int i = 0; i < width * height; ++i) halves.planes[0].push_back(random(i));
  for (int c = 1; c < 3; ++c)
    for (int i = 0; i < width / 2 * height / 2; ++i)
      halves.planes[c].push_back(neutral(2 * (i / (width / 2))) ? 128 : random(i * 3 + c));
  const std::vector<uint8_t> subsampled = fixtures::WriteJpeg2000(halves);
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    const char* photometric;
  } cases[] = {{"sycc.jp2", jp2, "RGB"}, {"halves.j2k", subsampled, "YBR_FULL_422"}};
  Temp_Dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = One_Frame_Data_Set(sycc, 3, c.photometric, c.stream);
    const std::vector<uint8_t> rgb = Rgb_Frame(dir.Add(std::string(c.name) + ".dcm", std::string(file.begin(), file.end())));
    ASSERT_EQ(rgb.size(), (size_t)width * height * 3);
    int grey = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width && neutral(y); ++x) {
        const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
        const uint8_t luma = (uint8_t)(c.stream == jp2 ? sycc.samples[((size_t)y * width + x) * 3] : halves.planes[0][(size_t)y * width + x]);
        grey += p[0] == luma && p[1] == luma && p[2] == luma;
      }
    EXPECT_EQ(grey, width * height / 2);
    // OpenJPEG's tool, when installed, on every pixel.
    const std::string in = dir.Add(c.name, std::string(c.stream.begin(), c.stream.end()));
    Pnm peer;
    if (!Peer_Run({"opj_decompress", "-i", in, "-o", dir / "peer.ppm", "-upsample"}) || !Pnm_Read(dir / "peer.ppm", &peer))
      continue;
    ASSERT_EQ(peer.samples.size(), rgb.size());
    size_t wrong = 0;
    for (size_t i = 0; i < rgb.size(); ++i) wrong += rgb[i] != peer.samples[i];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(Jpeg2000_Rows, RowsAreTheSamplesUnderEachPixel) {
  // Components on the first one's grid, subsampled across and down, shorter
  // than its rows, and with no samples: every row, as sample by sample.
  struct Layout {
    uint32_t dx, dy, w, h;
  } layouts[] = {{1, 1, 13, 7}, {2, 1, 7, 7}, {3, 2, 5, 4}, {1, 1, 9, 3}, {2, 2, 1, 1}};
  opj_image_cmptparm_t parameters[5] = {};
  for (int c = 0; c < 5; ++c) {
    parameters[c].dx = layouts[c].dx;
    parameters[c].dy = layouts[c].dy;
    parameters[c].w = layouts[c].w;
    parameters[c].h = layouts[c].h;
    parameters[c].prec = 12;
  }
  opj_image_t* image = opj_image_create(5, parameters, OPJ_CLRSPC_GRAY);
  ASSERT_NE(image, nullptr);
  for (int c = 0; c < 5; ++c)
    for (uint32_t i = 0; i < layouts[c].w * layouts[c].h; ++i) image->comps[c].data[i] = static_cast<OPJ_INT32>(c * 1000 + i);
  opj_image_data_free(image->comps[4].data);
  image->comps[4].data = nullptr;
  const uint32_t w = 15;  // wider than the first component's rows too
  for (int c = 0; c < 5; ++c)
    for (uint32_t y = 0; y < 9; ++y) {
      std::vector<int32_t> row(w, -1);
      JPEG2000_Row(image, c, y, w, row.data());
      for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(row[x], JPEG2000_Sample_At(image, c, x, y)) << c << " " << x << " " << y;
    }
  opj_image_destroy(image);
}

}  // namespace
