// MVL files of the Samsung kind (compound files): voxel streams and cine
// volumes, the acquisition values, angle sweeps, files laid out against the
// walk's old assumptions (many large streams, a mini stream out of file
// order), damaged tables, and the entry-name and file-name rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/usvolume/mvl_samsung.h"
#include "fixtures/capture.h"
#include "fixtures/layout_writer.h"
#include "fixtures/mvl_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using fixtures::Cfb_Layout;
using fixtures::Cfb_Stream;
using fixtures::Mvl_F64;
using fixtures::Mvl_I32;
using fixtures::WriteCompoundFile;

constexpr double kSamsungDegrees = 57.2957763671875;

// A voxel stream of 16 x 16 x 16 bytes (a large stream), byte i = i % 256
// plus `shift`.
std::string Voxels(int shift = 0) {
  std::string v(4096, '\0');
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>((i + static_cast<size_t>(shift)) % 256);
  return v;
}

std::vector<Cfb_Stream> Sizes(int x, int y, int z) {
  return {{"nVolumeWidth", Mvl_I32(x)}, {"nVolumeHeight", Mvl_I32(y)}, {"nVolumeDepth", Mvl_I32(z)}};
}

std::vector<Cfb_Stream> Join(std::vector<Cfb_Stream> a, const std::vector<Cfb_Stream>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The list the pipeline hands over: one record with the defaults and the input.
class Header_List {
 public:
  Header_List(const std::string& path, int64_t size) : list_(static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)))) {
    list_[0] = Vald_Image_New_Header(nullptr);
    list_[0]->input_type = INPUT_FILE;
    list_[0]->input = strdup(path.c_str());
    list_[0]->file_size = static_cast<int32_t>(size);
  }
  ~Header_List() {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
  }
  // Runs the reader; the list it gives back is kept (none after a failure).
  bool Read() {
    list_ = MVL_Samsung_Read_Header(nullptr, list_);
    return list_ != nullptr;
  }
  size_t Count() const {
    size_t n = 0;
    while (list_ && list_[n]) ++n;
    return n;
  }
  Image_Header* operator[](size_t i) const { return list_[i]; }

 private:
  Image_Header_List list_;
};

class Mvl_Samsung_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  std::unique_ptr<Header_List> Read(const std::string& name, const std::string& bytes) {
    auto list = std::make_unique<Header_List>(dir_.Add(name, bytes), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(list->Read());
    return list;
  }
};

TEST_F(Mvl_Samsung_Test, OneDataStreamIsOneRecord) {
  std::map<std::string, int64_t> offsets;
  const std::string bytes = WriteCompoundFile(
      Join(Sizes(16, 16, 16), {{"dVoxelSize", Mvl_F64(0.0005)}, {"Data", Voxels()}}), {}, &offsets);
  auto list = Read("scan.mvl", bytes);
  ASSERT_EQ(list->Count(), 1u);
  const Image_Header* ima = (*list)[0];
  EXPECT_EQ(ima->g1.series_num, 1u);
  EXPECT_EQ(ima->ima_offset, offsets["Data"]);
  EXPECT_EQ(ima->x, 16);
  EXPECT_EQ(ima->z, 16);
  EXPECT_FLOAT_EQ(ima->g1.spacing.y, 0.5f);
  EXPECT_EQ(ima->modality, MODALITY_US);
  EXPECT_EQ(ima->flags & 3u, 3u);
  // Centred about its middle voxel.
  EXPECT_FLOAT_EQ(ima->g1.org.x, -8 * 0.5f);
  EXPECT_FLOAT_EQ(ima->g1.org.z, -8 * 0.5f);
  ASSERT_EQ(ima->g4.us.nb_us_region, 1);
  EXPECT_EQ(ima->g4.us.region[0].x1, 15);
  EXPECT_FLOAT_EQ(ima->g4.us.region[0].ref_value_x, -0.4f + 0.025f);

  // The whole road: recognised, sixteen slices, slice 1 the stream's bytes 256..511.
  const std::string path = dir_.Add("road.mvl", bytes);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_NE(lines[0].find("format=117 x=16 y=16 z=1"), std::string::npos) << lines[0];
  const std::string slice = Voxels().substr(256, 256);
  EXPECT_NE(lines[1].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(slice.data()), slice.size())),
            std::string::npos);
}

TEST_F(Mvl_Samsung_Test, CineVolumesAreRecordsOfTheirOwn) {
  std::map<std::string, int64_t> offsets;
  const std::string bytes = WriteCompoundFile(Join(Sizes(16, 16, 16), {{"dVoxelSize", Mvl_F64(0.001)},
                                                                       {"VolumeCine0000", Voxels(0)},
                                                                       {"VolumeCine0001", Voxels(1)},
                                                                       {"VolumeCine0", Voxels(5)},
                                                                       {"VolumeCine0002", Voxels(2)}}),
                                              {}, &offsets);
  auto list = Read("cine7.mvl", bytes);
  ASSERT_EQ(list->Count(), 3u);
  const char* names[] = {"VolumeCine0000", "VolumeCine0001", "VolumeCine0002"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*list)[i]->g1.acquisition_num, i + 1);
    EXPECT_EQ((*list)[i]->ima_offset, offsets[names[i]]);
    EXPECT_EQ((*list)[i]->x, 16);
    EXPECT_FLOAT_EQ((*list)[i]->g1.spacing.x, 1.0f);
    EXPECT_EQ((*list)[i]->g1.series_num, 7u);  // from the file name
  }
  EXPECT_NE(offsets["VolumeCine0000"], offsets["VolumeCine0001"]);
}

TEST_F(Mvl_Samsung_Test, AcquisitionValues) {
  struct Row {
    const char* what;
    std::vector<Cfb_Stream> streams;
    void (*check)(const Image_Header*);
  };
  const Row rows[] = {
      {"the larger depth stays",
       {{"nVolumeDepth", Mvl_I32(60)}, {"nVolumeDepth", Mvl_I32(40)}, {"nVolumeWidth", Mvl_I32(5)}},
       [](const Image_Header* i) {
         EXPECT_EQ(i->z, 60);
         EXPECT_EQ(i->x, 5);
       }},
      {"the first voxel size stays",
       {{"dVoxelSize", Mvl_F64(0.0005)}, {"dVoxelSize", Mvl_F64(0.002)}},
       [](const Image_Header* i) {
         EXPECT_FLOAT_EQ(i->g1.spacing.x, 0.5f);
         EXPECT_FLOAT_EQ(i->g1.spacing.y, 0.5f);
         EXPECT_FLOAT_EQ(i->g1.spacing.z, 0.5f);
       }},
      {"a swept depth keeps its origin",
       Join(Sizes(10, 8, 101), {{"dVoxelSize", Mvl_F64(0.0005)}, {"dMotorSwingAngle", Mvl_F64(1.0)}}),
       [](const Image_Header* i) {
         EXPECT_EQ(i->g1.orient_mode, 0x6548);
         EXPECT_NEAR(i->g1.org.z, 90 - 0.5 * kSamsungDegrees, 1e-4);
         EXPECT_NEAR(i->g1.org.z, 61.35, 0.01);
         EXPECT_NEAR(i->g1.spacing.z, 0.573, 1e-3);
         EXPECT_EQ(i->g1.org.x, 0.0f);
       }},
      {"a fan and an offset after the sweep",
       Join(Sizes(10, 9, 5), {{"dVoxelSize", Mvl_F64(0.0005)},
                              {"dMotorSwingAngle", Mvl_F64(0.5)},
                              {"dProbeViewAngle", Mvl_F64(0.8)},
                              {"dZOffset", Mvl_F64(30)},
                              {"dImagescanOffset", Mvl_F64(7)}}),
       [](const Image_Header* i) {
         EXPECT_NEAR(i->g1.org.y, 0.4 * kSamsungDegrees + 90, 1e-4);
         EXPECT_NEAR(i->g1.spacing.y, -0.8 * kSamsungDegrees / 8, 1e-4);
         EXPECT_FLOAT_EQ(i->g1.org.x, 3.0f);  // dZOffset; the image-scan offset then finds x set
         EXPECT_FLOAT_EQ(i->g1.us_radius, -3.0f);
       }},
      {"a fan before the sweep does nothing",
       Join(Sizes(10, 9, 5), {{"dProbeViewAngle", Mvl_F64(0.8)}, {"dMotorSwingAngle", Mvl_F64(0.5)}}),
       [](const Image_Header* i) { EXPECT_EQ(i->g1.org.y, 0.0f); }},
      {"a sweep over one slice sets no spacing",
       Join(Sizes(4, 4, 1), {{"dVoxelSize", Mvl_F64(0.0005)}, {"dMotorSwingAngle", Mvl_F64(1.0)}}),
       [](const Image_Header* i) {
         EXPECT_EQ(i->g1.orient_mode, 0x6548);
         EXPECT_FLOAT_EQ(i->g1.spacing.z, 0.5f);
       }},
      {"sizes beyond 16 bits are not taken", {{"nVolumeWidth", Mvl_I32(70000)}, {"nVolumeHeight", Mvl_I32(-4)}},
       [](const Image_Header* i) {
         EXPECT_EQ(i->x, 0);
         EXPECT_EQ(i->y, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto list = Read("values.mvl", WriteCompoundFile(row.streams));
    ASSERT_EQ(list->Count(), 1u);
    row.check((*list)[0]);
  }
}

TEST_F(Mvl_Samsung_Test, LayoutsTheTablesDescribe) {
  // Twelve large streams in front of the mini stream, the mini stream's
  // sectors in reverse file order, or both: the values are read through the
  // allocation tables and come out the same.
  std::vector<Cfb_Stream> streams;
  for (int i = 0; i < 12; ++i) streams.push_back({"Extra" + std::to_string(i), Voxels(i)});
  streams = Join(streams, Join(Sizes(16, 16, 16), {{"dVoxelSize", Mvl_F64(0.00025)}, {"Data", Voxels()}}));
  // Enough small values to fill several mini-stream sectors.
  for (int i = 0; i < 20; ++i) streams.push_back({"Note" + std::to_string(i), std::string(70, 'n')});
  streams.push_back({"nVolumeDepth", Mvl_I32(33)});
  for (const Cfb_Layout& layout : {Cfb_Layout{false, true, 0}, Cfb_Layout{true, false, 0}, Cfb_Layout{true, true, 0}}) {
    SCOPED_TRACE(std::to_string(layout.reverse_mini_stream) + std::to_string(layout.large_first));
    Log().clear();
    std::map<std::string, int64_t> offsets;
    auto list = Read("layout.mvl", WriteCompoundFile(streams, layout, &offsets));
    ASSERT_EQ(list->Count(), 1u);
    EXPECT_EQ((*list)[0]->x, 16);
    EXPECT_EQ((*list)[0]->z, 33);
    EXPECT_FLOAT_EQ((*list)[0]->g1.spacing.x, 0.25f);
    EXPECT_EQ((*list)[0]->ima_offset, offsets["Data"]);
    EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
  }
}

TEST_F(Mvl_Samsung_Test, DamagedTablesWarnForEveryFile) {
  // The width's stream starts at a mini sector within the file's count of
  // sectors that the mini stream does not hold: a warning for this file and
  // again for the next one; the other values are still applied.
  const std::vector<Cfb_Stream> streams = Join(Sizes(16, 16, 16), {{"Data", Voxels()}});
  std::string bytes = WriteCompoundFile(streams);
  const size_t width_entry = 1024 + 128 * 1;  // the root is entry 0
  bytes.replace(width_entry + 116, 4, Mvl_I32(static_cast<int32_t>(bytes.size() / 512)));
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE(file);
    Log().clear();
    auto list = Read("damaged.mvl", bytes);
    EXPECT_EQ((*list)[0]->x, 0);
    EXPECT_EQ((*list)[0]->y, 16);
    EXPECT_EQ(Count_Raw(MK_WARNING "Problem reading MVL file"), 1);
  }

  // A directory chain that comes back to itself ends with the warning.
  std::string loop = WriteCompoundFile(streams);
  loop.replace(512 + 4 * 1, 4, Mvl_I32(1));  // allocation entry of sector 1 (the directory)
  Log().clear();
  auto list = Read("loop.mvl", loop);
  EXPECT_EQ((*list)[0]->x, 16);  // the first directory sector still holds the sizes
  EXPECT_EQ(Count("Problem reading MVL file"), 1);

  // A directory chain that goes on past the end of the file: the labels of
  // its first sector (the root and the three sizes) are applied.
  std::string cut = WriteCompoundFile(streams);
  cut.replace(512 + 4 * 1, 4, Mvl_I32(100));
  Log().clear();
  auto past = Read("past.mvl", cut);
  EXPECT_EQ((*past)[0]->x, 16);
  EXPECT_EQ((*past)[0]->ima_offset, 0);  // the "Data" entry was in the second sector
  EXPECT_EQ(Count("Jump past EoF in MVL file!"), 1);
}

// The directory's check skips an entry whose size or start is negative or
// too large for the file ("Invalid block?"); the other entries still count.
TEST_F(Mvl_Samsung_Test, EntriesOutsideTheFileAreInvalidBlocks) {
  const std::string good = WriteCompoundFile(Join(Sizes(16, 16, 16), {{"Data", Voxels()}}));
  const size_t sectors = good.size() / 512;
  struct Row {
    const char* what;
    size_t at;  // 116 start, 120 size
    int32_t value;
  };
  const Row rows[] = {
      {"a start past the file's sectors", 116, static_cast<int32_t>(sectors + 1)},
      {"a negative start", 116, -5},
      {"a size past the file", 120, static_cast<int32_t>(good.size() + 1)},
      {"a negative size", 120, -4},
  };
  Trace_Mode = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = good;
    bytes.replace(1024 + 128 * 1 + row.at, 4, Mvl_I32(row.value));  // the width's entry (the root is entry 0)
    Log().clear();
    auto list = Read("invalid.mvl", bytes);
    EXPECT_EQ(Count("************* Invalid block? **************"), 1);
    EXPECT_EQ((*list)[0]->x, 0);  // the width's label is not taken
    EXPECT_EQ((*list)[0]->y, 16);
  }
  // A start of exactly the file's sector count is still inside.
  std::string edge = good;
  edge.replace(1024 + 128 * 1 + 116, 4, Mvl_I32(static_cast<int32_t>(sectors)));
  Log().clear();
  Read("edge.mvl", edge);
  EXPECT_EQ(Count("Invalid block?"), 0);
}

// A value that cannot be read (here: the file was cut after its directory
// was read) is reported and leaves its label without effect; the list is
// still made, and labels that need no value still apply.
TEST_F(Mvl_Samsung_Test, AValueThatCannotBeReadLeavesItsLabelWithoutEffect) {
  // Twenty large streams in front of the mini stream put the values beyond
  // what the reader has read ahead when the walk gets to them.
  std::vector<Cfb_Stream> streams;
  for (int i = 0; i < 20; ++i) streams.push_back({"Extra" + std::to_string(i), Voxels(i)});
  streams = Join(streams, Join(Sizes(16, 16, 16), {{"Data", Voxels()}}));
  std::map<std::string, int64_t> offsets;
  const std::string bytes = WriteCompoundFile(streams, Cfb_Layout{false, true, 0}, &offsets);
  static std::string path;
  path = dir_.Add("cut.mvl", bytes);
  static int64_t cut_at = 0;
  cut_at = offsets["Data"] + 4096;  // the end of the last large stream, where the mini stream begins
  ASSERT_GT(cut_at, 66 * 1024);
  // The walk's dump line before the labels are applied cuts the file.
  Error_Callback = [](HWND owner, uint32_t kind, const char* text) -> int32_t {
    if (std::string(text).starts_with("-> Analyzed")) {
      EXPECT_EQ(truncate(path.c_str(), cut_at), 0);
    }
    return Sink(owner, kind, text);
  };
  const uint32_t saved = Dump_Kind;
  Dump_Kind = KIND_REPORT;
  Header_List list(path, static_cast<int64_t>(bytes.size()));
  const bool read = list.Read();
  Dump_Kind = saved;
  ASSERT_TRUE(read);
  EXPECT_EQ(list[0]->x, 0);
  EXPECT_EQ(list[0]->z, 1);
  EXPECT_EQ(list[0]->g1.series_num, 1u);  // "Data" needs no value
  EXPECT_EQ(list[0]->ima_offset, offsets["Data"]);
  EXPECT_EQ(Count("End of File while reading"), 1);
}

TEST_F(Mvl_Samsung_Test, SmallFilesGiveNoSizes) {
  // 1024 bytes: nothing to walk; the pipeline refuses the record.
  const std::string path = dir_.Add("tiny.mvl", WriteCompoundFile({}).substr(0, 1024));
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), 117, &lines));
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);
}

TEST_F(Mvl_Samsung_Test, TheSameFileTwiceGivesTheSameRecords) {
  const std::string path = dir_.Add(
      "twice.mvl",
      WriteCompoundFile(Join(Sizes(16, 16, 16), {{"dVoxelSize", Mvl_F64(0.0005)},
                                                 {"VolumeCine0000", Voxels(0)},
                                                 {"VolumeCine0001", Voxels(9)}})));
  std::vector<std::string> first, second;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &first, nullptr, true));
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &second, nullptr, true));
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0].find("acquisition_num=1"), std::string::npos) << first[0];
  EXPECT_NE(first[16].find("acquisition_num=2"), std::string::npos) << first[16];
}

TEST_F(Mvl_Samsung_Test, EntryNamesAndFileNames) {
  auto entry = [](const std::string& name, uint8_t high = 0) {
    Layout_Writer e(128);
    for (size_t i = 0; i < name.size(); ++i) e.U8(2 * i, static_cast<uint8_t>(name[i])).U8(2 * i + 1, high);
    return e.bytes();
  };
  const struct {
    std::string bytes;
    const char* name;
  } names[] = {
      {entry("Root Entry"), "Root Entry"}, {entry("nVolumeDepth"), "nVolumeDepth"}, {entry("1abc"), ""},
      {entry("a-b"), ""},                  {entry("Data", 1), ""},                   {entry(std::string(32, 'x')), nullptr},
  };
  for (const auto& n : names) {
    const std::string got = MVL_Samsung_Entry_Name(reinterpret_cast<const uint8_t*>(n.bytes.data()));
    EXPECT_EQ(got, n.name ? n.name : std::string(32, 'x'));
  }
  const struct {
    const char* path;
    uint32_t number;
  } files[] = {{"/d/scan0012b.mvl", 12}, {"/d/volume.mvl", 0}, {"/d/x12y34z.mvl", 34}, {"/d/9/abc.mvl", 0},
               {"/d/v99999999999.mvl", 0xFFFFFFFFu}};
  for (const auto& f : files) EXPECT_EQ(MVL_Samsung_Name_Number(f.path), f.number) << f.path;
}

TEST_F(Mvl_Samsung_Test, DumpsOfTheLabels) {
  const uint32_t saved = Dump_Kind;
  Dump_Kind = KIND_REPORT;
  std::map<std::string, int64_t> offsets;
  const std::string bytes = WriteCompoundFile(
      Join(Sizes(16, 16, 16), {{"dVoxelSize", Mvl_F64(0.0005)}, {"dBig", Mvl_F64(1e12)}, {"cFlag", std::string(1, '\x07')},
                               {"sName", std::string(40, 'q')}, {"Empty", ""}, {"Data", Voxels()}}),
      {}, &offsets);
  auto list = Read("dump.mvl", bytes);
  Dump_Kind = saved;
  char offset[32];
  snprintf(offset, sizeof offset, "Image offset = %08x", static_cast<unsigned>(offsets["Data"]));
  EXPECT_EQ(Count(offset), 1);
  EXPECT_EQ(Count("nVolumeDepth                    : 16"), 1);
  EXPECT_EQ(Count("dVoxelSize                      : 0.000500"), 1);
  EXPECT_EQ(Count("(invalid)"), 1);
  EXPECT_EQ(Count("cFlag                           : 07"), 1);
  EXPECT_EQ(Count("sName                           : 71 ... 71"), 1);
  // The empty stream's start (0xFFFFFFFE, no sector) makes it an invalid block.
  EXPECT_EQ(Count("-> Analyzed: 9 labels, 1 data blks"), 1);
}

}  // namespace
