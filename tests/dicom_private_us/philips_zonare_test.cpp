// Philips US imaging volumes (200D) and Zonare polar bounds (0059).
#include <gtest/gtest.h>

#include "us_sets.h"

namespace {

// Calls Philips parsers directly with a single element, passing and updating the fixture's list_
// instead of running a whole header read.
class Philips_US : public US_Read {
 protected:
  // Hands one element to a parser with the test's own list.
  Image_Header_List Parse(DICOM_Parse_Fct parser, uint16_t element, uint16_t vr, const std::string& value,
                          int32_t offset = 0) {
    // The tag's offset stands for the file position of its value. The parsers derive image offsets
    // from it; the multi-volume test shows 1000 becoming 1036.
    DICOM_Attribute* tag = Make_Tag(0x200D, element, vr, value);
    tag->offset = offset;
    DICOM_Sequence_Root root;
    // Each call gets a freshly reset sequence root, so no nesting context carries from one call to
    // the next.
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    Image_Header_List out = parser(nullptr, &root, tag, list_);
    DICOM_Attribute_Free(nullptr, tag);
    // A parser may return a grown list holding an added volume record. Only a non-null result
    // replaces list_.
    if (out) list_ = out;
    return out;
  }
  // Releases the current list, then builds a two-slot array holding one new header. The second
  // slot stays null from calloc and ends the list.
  void One_Record() {
    Drop();
    list_ = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list_[0] = Vald_Image_New_Header(nullptr);
  }
  // The int32 value's raw bytes in host order, used as an SL value.
  static std::string Int(int32_t v) { return std::string((const char*)&v, 4); }
};

// DD 017's "3D" in element 1005 announces a volume. DD 040, reserved at 0x0011 and so read from
// block 0x11xx, gives its size as 64 x 32 x 10 in a second record. The first record keeps the
// pixel module's own image.
TEST_F(Philips_US, AnnouncedVolumeIsASecondRecord) {
  US_Set w;
  w.Text(0x200D, 0x0010, "LO", "Philips US Imaging DD 017");
  w.Text(0x200D, 0x0011, "LO", "Philips US Imaging DD 040");
  w.Text(0x200D, 0x1005, "LO", "3D");
  w.Text(0x200D, 0x1101, "LO", "64\\32\\10");
  w.Pixel_Module();
  ASSERT_TRUE(Read(w));
  ASSERT_EQ(Size(), 2);
  const Image_Header* v = list_[1];
  EXPECT_EQ(v->x, 64);
  EXPECT_EQ(v->y, 32);
  EXPECT_EQ(v->z, 10);
  EXPECT_EQ(v->modality, MODALITY_US);
  EXPECT_EQ(v->g2.compression, 255);
  EXPECT_EQ(v->g1.series_num, list_[0]->g1.series_num + 1);
  EXPECT_EQ(list_[0]->x, 2);  // the file's own image stays
  EXPECT_EQ(Count_Raw("\t 3D dataset in Private Philips tags (k=2)"), 2);
}

// Sequences of DD 033 and DD 045 hand their items' elements to the parsers
// of the creators named inside them.
TEST_F(Philips_US, NestedSequencesReachTheVolume) {
  US_Set w;
  w.Text(0x200D, 0x0010, "LO", "Philips US Imaging DD 017");
  w.Text(0x200D, 0x0011, "LO", "Philips US Imaging DD 033");
  w.Text(0x200D, 0x0012, "LO", "Philips US Imaging DD 045");
  w.Text(0x200D, 0x1005, "LO", "3D");
  size_t data = 0;
  // Inside the item the creators are reserved again: block 0x11 becomes DD 033, whose element 0x0E
  // holds the data, and block 0x12 becomes DD 036, whose element 0x01 gives 5 x 6 x 7.
  w.Seq(0x200D, 0x1116, 1, [&](int) {
    w.Text(0x200D, 0x0011, "LO", "Philips US Imaging DD 033");
    w.Text(0x200D, 0x0012, "LO", "Philips US Imaging DD 036");
    // The file position where the value starts, past the element's header. The volume's offset is
    // expected 36 bytes into that value.
    data = w.Size() + kLongHeader;
    w.OB(0x200D, 0x110E, std::string(40, 'v'));
    w.Text(0x200D, 0x1201, "LO", "5\\6\\7");
  });
  w.Seq(0x200D, 0x12F1, 1, [&](int) {
    w.Text(0x200D, 0x0010, "LO", "Philips US Imaging DD 036");
    w.Text(0x200D, 0x1002, "LO", "1\\1\\1");
  });
  w.Pixel_Module();
  ASSERT_TRUE(Read(w));
  ASSERT_EQ(Size(), 2);
  const Image_Header* v = list_[1];
  EXPECT_EQ(v->ima_offset, (int32_t)data + 36);
  EXPECT_EQ(v->x, 5);
  EXPECT_EQ(v->y, 6);
  EXPECT_EQ(v->z, 7);
  EXPECT_EQ(v->t, 2);
  EXPECT_EQ(v->g1.nb_series, 2);
}

TEST_F(Philips_US, WrongValueCountChangesNothing) {
  US_Set w;
  w.Text(0x200D, 0x0010, "LO", "Philips US Imaging DD 040");
  // Only two of the three sizes are given, so no volume record is added and the warning names the
  // count.
  w.Text(0x200D, 0x1001, "LO", "64\\32");
  w.Pixel_Module();
  ASSERT_TRUE(Read(w));
  EXPECT_EQ(Size(), 1);
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 (200D,1001) Expecting 3 elements but got:2"), 1);
}

// Data at 1000, 3 frames 500000 bytes apart, a 100 x 100 x 20 volume.
TEST_F(Philips_US, MultiVolumeOffsetsPerFrameAndSlice) {
  One_Record();
  // The trailing space in the value still matches the multi-volume type, and a second record is
  // added.
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_017, 0x1005, VR_LO, "3D_Multi_Volume "));
  ASSERT_EQ(List_Size(list_), 2);
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_033, 0x100E, VR_OB, std::string(16, 'v'), 1000));
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_033, 0x1010, VR_SL, Int(3)));
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_033, 0x1011, VR_SL, Int(500000)));
  // A 100 x 100 slice is 10000 bytes apart. The vector runs slice within frame, so index 20 is
  // frame 1, slice 0 at 1036 + 500000. Index 59 is frame 2, slice 19.
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_036, 0x1001, VR_LO, "100\\100\\20 "));
  // The second of the three values lands in org.y.
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_036, 0x1004, VR_LO, "1.5\\-2\\3 "));
  const Image_Header* v = list_[1];
  EXPECT_EQ(v->ima_offset, 1036);
  EXPECT_EQ(v->z, 20);
  ASSERT_EQ(v->t, 3);
  ASSERT_TRUE(v->ima_offset_vect);
  EXPECT_EQ(v->ima_offset_vect[0], 1036);
  EXPECT_EQ(v->ima_offset_vect[1], 11036);
  EXPECT_EQ(v->ima_offset_vect[2], 21036);
  EXPECT_EQ(v->ima_offset_vect[20], 501036);
  EXPECT_EQ(v->ima_offset_vect[59], 1000 + 36 + 2 * 500000 + 19 * 10000);
  EXPECT_FLOAT_EQ(v->g1.org.y, -2.0f);
  EXPECT_EQ(v->flags & 0x30u, 0x30u);

  // The next file keeps the flag and the position.
  One_Record();
  // The fresh record still gets t = 3 and per-slice offsets from the earlier volume's state. With
  // 10 x 10 slices, index 1 is 1036 + 100 = 1136.
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_036, 0x1001, VR_LO, "10\\10\\2 "));
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_036, 0x1004, VR_LO, "0\\0\\0 "));
  EXPECT_EQ(list_[0]->t, 3);
  EXPECT_EQ(list_[0]->ima_offset_vect[1], 1136);
}

TEST_F(Philips_US, WithoutAVolumeRecord) {
  One_Record();
  // Without an announced volume, DD 033's element leaves the list alone. DD 036's sizes then fill
  // the file's own record.
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_033, 0x100B, VR_OB, "xx"));
  ASSERT_TRUE(Parse(Private_Parse_Philips_US_Imaging_DD_036, 0x1001, VR_LO, "7\\8\\9 "));
  ASSERT_EQ(List_Size(list_), 1);
  EXPECT_EQ(list_[0]->ima_offset, 0);  // DD 033 left the list alone
  EXPECT_EQ(list_[0]->x, 7);
  EXPECT_EQ(list_[0]->z, 9);
}

TEST_F(Philips_US, ValueIsDumpedWhateverTheTraceLevel) {
  for (int trace : {0, 1}) {
    // The dump file is removed before each read, so both trace levels must write it anew.
    std::filesystem::remove(scratch_ / "DD_045.dat");
    US_Set w;
    w.Text(0x200D, 0x0010, "LO", "Philips US Imaging DD 045");
    w.OB(0x200D, 0x10F3, std::string(3000, 'q'));  // left in the file by the header read
    w.Pixel_Module();
    Trace_Mode = (int8_t)trace;
    ASSERT_TRUE(Read(w));
    Trace_Mode = 0;
    EXPECT_TRUE(Scratch_Has("DD_045.dat")) << trace;
  }
  EXPECT_EQ(Temp_Dir::Read(scratch_ / "DD_045.dat"), std::string(3000, 'q'));
}

// A scanner's file whose Philips US creators are other numbers than these
// parsers': its one record with its two frames stays as it is.
TEST_F(Philips_US, CorpusFileOfOtherCreators) {
  const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/philips_cx50_us_rle_2frame.dcm";
  // The test is skipped rather than failed when the corpus file is absent.
  if (!std::ifstream(path).good()) GTEST_SKIP() << "corpus file missing: " << path;
  list_ = NEMA_Read_Header(nullptr, Record_List(path, 25));
  ASSERT_TRUE(list_);
  EXPECT_EQ(Size(), 1);
  EXPECT_EQ(list_[0]->x, 800);
  EXPECT_EQ(list_[0]->y, 600);
  EXPECT_EQ(list_[0]->z * list_[0]->t, 2);
  EXPECT_EQ(Count("3D dataset in Private Philips tags"), 0);
}

class Zonare_US : public US_Read {
 protected:
  // Always writes the x sample count (51), the y count and a z of 4. The optional elements 0x1010
  // to 0x1032 are added only when clear is set.
  static void Bounds(US_Set& w, bool clear, int y) {
    w.Text(0x0059, 0x0010, "LO", "ZONARE_US_01");
    if (clear) {
      w.SL(0x0059, 0x1010, {0});
      w.SL(0x0059, 0x1020, {-30000});
      w.SL(0x0059, 0x1022, {30000});
      w.SL(0x0059, 0x1030, {1000000});
      w.SL(0x0059, 0x1032, {6000000});
    }
    w.SL(0x0059, 0x1040, {51});
    w.SL(0x0059, 0x1042, {y});
    w.SL(0x0059, 0x1044, {4});
  }
};

TEST_F(Zonare_US, BoundsGiveTheCurvedGeometry) {
  struct Row {
    bool clear;
    int y;
    float spacing_y;
  } rows[] = {{true, 121, 0.5f}, {false, 121, 0.5f}, {true, 1, UNDEFINED_VALUE}};  // one row: the spacing stays unset
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.clear) + " y " + std::to_string(r.y));
    US_Set w;
    Bounds(w, r.clear, r.y);
    w.Pixel_Module();
    ASSERT_TRUE(Read(w));
    const Image_Header* ima = list_[0];
    EXPECT_EQ(ima->g1.orient_mode, 0x6548);
    EXPECT_EQ(ima->z, 4);
    EXPECT_FLOAT_EQ(ima->g1.org.y, 60.0f);
    EXPECT_FLOAT_EQ(ima->g1.spacing.y, r.spacing_y);
    EXPECT_FLOAT_EQ(ima->g1.org.x, 10.0f);
    // 51 samples give 50 steps, and 50 over 50 gives a spacing of 1.
    EXPECT_FLOAT_EQ(ima->g1.spacing.x, 1.0f);  // 50 over 50 steps
  }
  EXPECT_EQ(Count("One sample along y"), 1);
}

}  // namespace
