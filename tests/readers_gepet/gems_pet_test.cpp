// PET station export files: the '|' token rules, the dictionary, the group
// keys that fill the first record, frames and images placed by slice number
// with their blobs, and the files whose counts, ids or slices do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/ge_pet/gems_pet.h"
#include "dicom/dicom_attribute.h"
#include "fixtures/capture.h"
#include "fixtures/gems_pet_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

// A group line as the parsers get it: keys and values as mutable texts.
struct Pairs {
  // Owned copies of the texts; keys and values point into these strings, because the parsers take
  // mutable char arrays.
  std::vector<std::string> key_text, value_text;
  std::vector<char*> keys, values;
  // The pointers are taken after the move, into this object's own strings, so a copy of a Pairs
  // would still point into the original's texts.
  Pairs(std::vector<std::string> k, std::vector<std::string> v) : key_text(std::move(k)), value_text(std::move(v)) {
    for (std::string& s : key_text) keys.push_back(s.data());
    for (std::string& s : value_text) values.push_back(s.data());
  }
  // The number of values, passed to the parsers as the pair count; each use here gives keys and
  // values of equal length, with the group name first.
  int count() const { return static_cast<int>(values.size()); }
};

std::string UID(const Image_Header* ima, uint16_t element) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  const DICOM_Attribute* a = DICOM_Attribute_Get(nullptr, &root, ima->attribute_list, 0x0020, element, 0);
  if (!a || !a->data) return "<none>";
  return std::string(reinterpret_cast<const char*>(a->data), strnlen(reinterpret_cast<const char*>(a->data),
                                                                     static_cast<size_t>(a->length)));
}

// Dates and times as the pipeline leaves them (parsed from their texts).
std::string Date_Of(const Date_Record& d) {
  // Formats the parsed date without zero padding, e.g. 2019/3/4, or returns - when the record
  // holds no valid date.
  int y = 0, m = 0, day = 0;
  if (!Vald_Date_Get(&d, &y, &m, &day)) return "-";
  return std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(day);
}
// Works like Date_Of but for times; the seconds are truncated to a whole number, so 30.9 would
// show as 30.
std::string Time_Of(const Time_Record& t) {
  int h = 0, m = 0;
  float sec = 0;
  if (!Vald_Time_Get(&t, &h, &m, &sec)) return "-";
  return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(static_cast<int>(sec));
}

// Keeps the list from the last Read in list_ and frees it in TearDown, before the base fixture's
// own TearDown runs.
class Gems_Pet_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  Image_Header_List list_ = nullptr;

  void TearDown() override {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    Message_Capture::TearDown();
  }
  // Reads a file through the pipeline's header read; the number of records
  // (0 when the read failed).
  int Read(const std::string& bytes) {
    // Writes the bytes as export.pet and reads them with the PET format code given; the count runs
    // up to the list's null entry.
    const std::string path = dir_.Add("export.pet", bytes);
    list_ = Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_GE_GEMS_PET);
    int n = 0;
    while (list_ && list_[n]) ++n;
    return n;
  }
  // One frame "F1" of `slices` slots and an image with its blob at each of
  // the given slices.
  static Gems_Pet_Writer One_Frame(int slices, const std::vector<int>& at) {
    Gems_Pet_Writer w;
    Gems_Pet_Define_Frames(&w);
    w.Group(Gems_Pet_Frame_Line("F1", slices, 12.5f));
    for (int s : at) {
      w.Group(Gems_Pet_Image_Line("F1", s, 4, 100 + s));
      w.Blob(100 + s, Gems_Pet_Pixels({static_cast<int16_t>(s), -2, 3, 300}), s % 2 == 0);
    }
    return w;
  }
};

// Each bar ends a token, so a trailing bar adds none (a|b| gives two tokens), while a leading or
// doubled bar gives an empty token; spaces and a trailing carriage return stay in the token, and
// an empty line gives no token.
TEST(Gems_Pet_Tokens, LinesCutAtEveryBar) {
  struct Row {
    std::string line;
    std::vector<std::string> tokens;
  } rows[] = {
      {"a||b", {"a", "", "b"}},          {"a|b|", {"a", "b"}},   {"|a", {"", "a"}},
      {"a|b\r", {"a", "b\r"}},            {"one", {"one"}},       {"", {}},
      {" x | y ", {" x ", " y "}},        {"||", {"", ""}},
  };
  for (Row& r : rows) {
    std::string line = r.line;
    std::vector<char*> tokens;
    const int n = GE_GEMS_PET_Split_Tokens(line.data(), &tokens);
    ASSERT_EQ(n, static_cast<int>(r.tokens.size())) << r.line;
    for (int i = 0; i < n; ++i) EXPECT_EQ(tokens[static_cast<size_t>(i)], r.tokens[static_cast<size_t>(i)]) << r.line;
  }
}

TEST_F(Gems_Pet_Test, OneFrameOfThreeSlicesThroughTheWholeRoad) {
  const Gems_Pet_Writer w = One_Frame(3, {2, 1, 3});
  const std::string path = dir_.Add("three.pet", w.Bytes());
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  // One probe line per image, so three lines for the three slices, each a single row of 4 pixels.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) {
    EXPECT_NE(l.find("format=135 x=4 y=1 z=1 t=1"), std::string::npos) << l;
    EXPECT_NE(l.find("modality=PT"), std::string::npos) << l;
  }
  // Slice order, and each record's pixels from its own blob (big-endian,
  // signed): the first sample is the slice number.
  EXPECT_NE(lines[0].find("min=-2 max=300"), std::string::npos) << lines[0];
  // Every slice slot is filled and each blob follows its own image, so no warning is logged.
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
}

TEST_F(Gems_Pet_Test, RecordsCarryFrameAndSlotFields) {
  const Gems_Pet_Writer w = One_Frame(3, {2, 1, 3});
  ASSERT_EQ(Read(w.Bytes()), 3);
  const std::vector<int64_t> blobs = w.Blob_Offsets();  // written for slices 2, 1, 3
  // Record i holds slice i + 1, so record 0 takes the second blob written and record 1 takes the
  // first.
  const int64_t offset_of_slice[] = {blobs[1], blobs[0], blobs[2]};
  for (int i = 0; i < 3; ++i) {
    const Image_Header* r = list_[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r->g1.acquisition_num, 1u);
    // image_num is the slot number, one to three, not the order in which the lines came.
    EXPECT_EQ(r->g1.image_num, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(r->g4.nm.nb_slices, 3);
    EXPECT_EQ(r->g4.nm.frame_slice_count, 3);
    EXPECT_EQ(r->g1.nb_acquisitions, 1);
    EXPECT_EQ(r->g1.nb_images_acq, 3);
    ASSERT_NE(r->g4.nm.image_type_3, nullptr);
    EXPECT_STREQ(r->g4.nm.image_type_3, "WHOLE BODY");
    EXPECT_EQ(r->ima_offset, offset_of_slice[i]);
    EXPECT_EQ(r->g2.pix_store, 16);
    EXPECT_EQ(r->g2.pix_sign, 1);
    EXPECT_EQ(r->g2.pix_swap, 1);
    // Slice 1 sits at -10 and slice 3 at -30.
    EXPECT_EQ(r->g1.org.z, -10.0f * static_cast<float>(i + 1));
    EXPECT_EQ(r->g2.pix_scale, 0.5f);
    EXPECT_EQ(r->g2.smallest_value, -3);
    EXPECT_EQ(r->g2.largest_value, 700);
    EXPECT_EQ(r->g4.table_height, 12.5f);
    EXPECT_EQ(Time_Of(r->g1.acquisition_time), "10:20:30");
    EXPECT_EQ(Date_Of(r->g1.acquisition_date), "2019/3/4");
    EXPECT_EQ(Date_Of(r->g1.image_date), "2019/3/4");
    // The seconds of each image time equal that image's slice number.
    EXPECT_EQ(Time_Of(r->g1.image_time), "10:21:" + std::to_string(i + 1));
    EXPECT_NE(r->flags & SLICE_ORG_BOT, 0u);
  }
}

// Frame B comes second, so its record's series and acquisition numbers are one above frame A's,
// and nb_acquisitions counts both frames.
TEST_F(Gems_Pet_Test, SecondFrameRaisesTheSeriesAndTheImagesetIdGivesUIDs) {
  Gems_Pet_Writer w;
  w.Define({"imageset", "image_set_id"});
  Gems_Pet_Define_Frames(&w);
  w.Group({"imageset", "1.2.840.99.17"});
  for (const char* f : {"A", "B"}) {
    w.Group(Gems_Pet_Frame_Line(f, 1, 0));
    w.Group(Gems_Pet_Image_Line(f, 1, 2, 7));
    w.Blob(7, Gems_Pet_Pixels({1, 2}));
  }
  ASSERT_EQ(Read(w.Bytes()), 2);
  EXPECT_EQ(list_[0]->g1.series_num, 17u);
  EXPECT_EQ(list_[1]->g1.series_num, 18u);
  EXPECT_EQ(list_[0]->g1.acquisition_num, 1u);
  EXPECT_EQ(list_[1]->g1.acquisition_num, 2u);
  EXPECT_EQ(list_[1]->g1.nb_acquisitions, 2);
  for (int i = 0; i < 2; ++i) {
    // Both records carry the image set id as the text of both UIDs, 0x000E and 0x0052 in group
    // 0x0020.
    EXPECT_EQ(UID(list_[i], 0x000E), "1.2.840.99.17");
    EXPECT_EQ(UID(list_[i], 0x0052), "1.2.840.99.17");
  }
}

TEST_F(Gems_Pet_Test, MemoryStreamReadsLikeAFile) {
  const Gems_Pet_Writer w = One_Frame(2, {1, 2});
  const std::string bytes = w.Bytes();
  // A list of one header and a null end; the header reads from memory through INPUT_STREAM, the
  // input pointer and file_size.
  auto* list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  list[0]->input_type = INPUT_STREAM;
  list[0]->input = const_cast<char*>(bytes.data());
  list[0]->file_size = static_cast<int32_t>(bytes.size());
  // The reader returns the list it fills: here one record per slice, two in all, followed by a
  // null.
  list_ = GE_GEMS_PET_Read_Header(nullptr, list);
  ASSERT_NE(list_, nullptr);
  ASSERT_NE(list_[1], nullptr);
  EXPECT_EQ(list_[2], nullptr);
  EXPECT_EQ(list_[1]->ima_offset, w.Blob_Offsets()[1]);
  EXPECT_EQ(list_[1]->modality, MODALITY_PT);
  // input points into bytes, which this test owns, so it is cleared before TearDown frees the
  // list.
  for (int i = 0; i < 2; ++i) list_[i]->input = nullptr;  // the caller's buffer
}

TEST_F(Gems_Pet_Test, HeaderGroupsFillTheFirstRecord) {
  Gems_Pet_Writer w;
  Gems_Pet_Define_Frames(&w);
  w.Define({"patient", "patient_name", "patient_identifier", "sex", "birthdate"});
  w.Define({"exam", "exam_id", "hospital_name", "patient_ht", "patient_wt", "exam_datetime", "operator"});
  w.Define({"scan", "scan_fov", "landmark_name", "tracer_activity", "post_inj_activity", "half_life"});
  w.Define({"imageset", "image_set_id", "ir_recon_fov", "patient_row_cos_l", "patient_row_cos_p",
            "patient_row_cos_s", "patient_col_cos_l", "patient_col_cos_p"});
  // The second exam line has empty fields and a different hospital; the checks below show that the
  // first line's values are kept.
  w.Line("patient|DOE^JANE|PID-9|1|1950-06-07\n"
         "exam|1.2.3.4|First Hospital|175|70.5|2019-03-04 08:09:10|SMITH^J\n"
         "exam||Second Hospital||||\n"
         "scan|55|whole body-pet|3.5|7.25|6586.2\n"
         "imageset|417|50|1|0|0|0|1\n");
  w.Group(Gems_Pet_Frame_Line("F", 1, 0));
  w.Group(Gems_Pet_Image_Line("F", 1, 2, 1));
  w.Blob(1, Gems_Pet_Pixels({1, 2}));
  const std::string bytes = w.Bytes();
  ASSERT_EQ(Read(bytes), 1);
  const Image_Header* r = list_[0];
  // The sex code 1 reads as F.
  EXPECT_EQ(r->g3.patient_sex, 'F');
  EXPECT_STREQ(r->g3.patient_ID, "PID-9");
  EXPECT_GT(r->g3.patient_name.nb_part, 0);
  EXPECT_EQ(UID(r, 0x000D), "1.2.3.4");
  EXPECT_STREQ(r->g3.hospital_name, "First Hospital");
  // A height of 175 becomes 1.75, and the exam date-time text splits into the study date 2019/3/4
  // and the time 8:9:10.
  EXPECT_FLOAT_EQ(r->g3.patient_height, 1.75f);
  EXPECT_FLOAT_EQ(r->g3.patient_weight, 70.5f);
  EXPECT_EQ(Date_Of(r->g1.study_date), "2019/3/4");
  EXPECT_EQ(Time_Of(r->g1.study_time), "8:9:10");
  EXPECT_EQ(Date_Of(r->g3.birth_date), "1950/6/7");
  // A scan_fov of 55 gives 550, just as an ir_recon_fov of 50 gives 500 below.
  EXPECT_EQ(r->g4.scan_diameter, 550.0f);
  // The landmark comes out upper-cased, with the dash turned into an underscore.
  EXPECT_STREQ(r->g4.anatomical_location, "WHOLE BODY_PET");
  EXPECT_EQ(r->g4.nm.specific_activity, 7.25f);  // the later of the two activity keys
  EXPECT_FLOAT_EQ(r->g4.nm.half_life, 6586.2f);
  EXPECT_EQ(r->g1.series_num, 17u);  // "417": the first character is skipped
  EXPECT_EQ(r->g4.recon_diameter, 500.0f);
  // The given cosines fill the directions even though the set is incomplete; only the
  // known-orientation flags stay clear.
  EXPECT_EQ(r->g1.orient_h.x, 1.0f);
  EXPECT_EQ(r->g1.orient_v.y, 1.0f);
  EXPECT_EQ(r->flags & (IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2), 0u);  // five of six directions
}

// Sex codes: 1 and F give F, 0 and M give M, and any other value, empty included, leaves 0; the
// parser returns 1 for every row.
TEST_F(Gems_Pet_Test, SexCodesAndLandmarkCut) {
  struct Row {
    std::string value;
    char sex;
  } rows[] = {{"1", 'F'}, {"0", 'M'}, {"M", 'M'}, {"F", 'F'}, {"2", 0}, {"U", 0}, {"", 0}};
  for (const Row& row : rows) {
    Reader_Record r;
    Pairs p({"patient", "sex"}, {"patient", row.value});
    EXPECT_EQ(GE_GEMS_PET_Group_Patient(r.get(), p.count(), p.keys.data(), p.values.data()), 1);
    EXPECT_EQ(r->g3.patient_sex, row.sex) << row.value;
  }
  Reader_Record r;
  Pairs p({"scan", "landmark_name", "landmark_name"}, {"scan", "abcdefghijklmnopqrst", "other"});
  GE_GEMS_PET_Group_Scan(r.get(), p.count(), p.keys.data(), p.values.data());
  EXPECT_STREQ(r->g4.anatomical_location, "ABCDEFGHIJKLMNOP");  // cut to 16, the second kept out
  Pairs all({"imageset", "patient_row_cos_l", "patient_row_cos_p", "patient_row_cos_s", "patient_col_cos_l",
             "patient_col_cos_p", "patient_col_cos_s", "image_set_id"},
            {"imageset", "1", "0", "0", "0", "1", "0", "9"});
  // Giving all six cosines sets both low flag bits, unlike the five given in the test above.
  GE_GEMS_PET_Group_Imageset(r.get(), all.count(), all.keys.data(), all.values.data());
  EXPECT_EQ(r->flags & 3u, 3u);
  EXPECT_EQ(r->g1.series_num, 0u);  // a one-character id leaves nothing after its first character
}

// One_Frame already defines the frame group, so this second definition makes the whole read fail
// with one dictionary error.
TEST_F(Gems_Pet_Test, DictionaryNamingAGroupTwiceFails) {
  Gems_Pet_Writer w = One_Frame(1, {1});
  w.Define({"frame", "frame_id"});
  EXPECT_EQ(Read(w.Bytes()), 0);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 reading dictionary"), 1);
}

// A blob attaches only when it directly follows its image line and carries that image's number;
// any other blob leaves that image's ima_offset at 0.
TEST_F(Gems_Pet_Test, BlobsAttachOnlyRightAfterTheirImage) {
  Gems_Pet_Writer w;
  Gems_Pet_Define_Frames(&w);
  w.Define({"roi", "name"});
  w.Group(Gems_Pet_Frame_Line("F", 3, 0));
  w.Group(Gems_Pet_Image_Line("F", 1, 2, 1));
  w.Group({"roi", "lesion"});  // another group before the blob: not attached
  w.Blob(1, Gems_Pet_Pixels({5, 5}));
  w.Group(Gems_Pet_Image_Line("F", 2, 2, 2));
  w.Blob(9, Gems_Pet_Pixels({6, 6}));  // another blob number: not attached
  w.Group(Gems_Pet_Image_Line("F", 3, 2, 3));
  w.Blob(3, "", false);  // a byte count of 0: one byte skipped
  w.Group({"unknown_group", "x"});
  ASSERT_EQ(Read(w.Bytes()), 3);
  EXPECT_EQ(list_[0]->ima_offset, 0);
  EXPECT_EQ(list_[1]->ima_offset, 0);
  // Even a zero-byte blob sets the third image's offset, because it follows its image and carries
  // the right number.
  EXPECT_EQ(list_[2]->ima_offset, w.Blob_Offsets()[2]);
  EXPECT_EQ(Count("Unnown group"), 0);  // undefined groups are dropped silently
}

TEST_F(Gems_Pet_Test, ZeroByteBlobSkipsExactlyOneByte) {
  // After "binary" and no bytes, one byte is skipped: the 'X', so that the
  // frame line that follows defines frame G (none or two skipped would
  // leave a line of an undefined group and the image without its frame).
  Gems_Pet_Writer w;
  Gems_Pet_Define_Frames(&w);
  // A blob header with a byte count of 0, then the X that gets skipped, then frame G's line.
  w.Line("blob0\n0\nbinary\nXframe|G|1|0|\n");
  w.Group(Gems_Pet_Image_Line("G", 1, 2, 4));
  w.Blob(4, Gems_Pet_Pixels({1, 1}));
  ASSERT_EQ(Read(w.Bytes()), 1);
  EXPECT_EQ(list_[0]->ima_offset, w.Blob_Offsets()[0]);
  EXPECT_EQ(Count("Unable to locate"), 0);
}

// calib is defined in the dictionary but has no parser, so one error names it and the read goes
// on.
TEST_F(Gems_Pet_Test, UnknownDefinedGroupsAndMismatchedSlotsAreReportedAndRead) {
  Gems_Pet_Writer w;
  Gems_Pet_Define_Frames(&w);
  w.Define({"calib", "factor"});
  w.Group({"calib", "1.5"});
  w.Group(Gems_Pet_Frame_Line("F", 2, 0));
  w.Group(Gems_Pet_Image_Line("F", 1, 4, 1));
  // Images of width 4 and 2 in one frame log one mismatch warning, and each record keeps its own
  // width.
  w.Group(Gems_Pet_Image_Line("F", 2, 2, 2));
  ASSERT_EQ(Read(w.Bytes()), 2);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Unnown group! (=calib)"), 1);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 Mismatch images in frame 1!"), 1);
  EXPECT_EQ(list_[0]->x, 4);
  EXPECT_EQ(list_[1]->x, 2);
}

// The first image comes before frame F is defined, so it is not placed; one error is logged, and
// only the second image, slice 2, makes a record.
TEST_F(Gems_Pet_Test, ImageBeforeItsFrameIsNotPlaced) {
  Gems_Pet_Writer w;
  Gems_Pet_Define_Frames(&w);
  w.Group(Gems_Pet_Image_Line("F", 1, 2, 1));
  w.Blob(1, Gems_Pet_Pixels({5, 5}));
  w.Group(Gems_Pet_Frame_Line("F", 2, 0));
  w.Group(Gems_Pet_Image_Line("F", 2, 2, 2));
  w.Blob(2, Gems_Pet_Pixels({6, 6}));
  ASSERT_EQ(Read(w.Bytes()), 1);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Unable to locate frame/image relationship!"), 1);
  EXPECT_EQ(list_[0]->g1.image_num, 2u);
  EXPECT_EQ(list_[0]->ima_offset, w.Blob_Offsets()[1]);
}

TEST_F(Gems_Pet_Test, SlicesAboveTheCountGrowTheFrameAndBadSlicesAreRefused) {
  // A frame of two slots gets images at slices 1 and 5; slice 5 grows the frame to five slots and
  // logs one warning.
  Gems_Pet_Writer w = One_Frame(2, {1, 5});
  // Slices 0 and -3 are refused, each with its own out-of-range message, and add no record.
  w.Group(Gems_Pet_Image_Line("F1", 0, 4, 50));
  w.Group(Gems_Pet_Image_Line("F1", -3, 4, 51));
  // Slots 2 to 4 stay empty and give no record, so only slices 1 and 5 come out.
  ASSERT_EQ(Read(w.Bytes()), 2);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 To many images in frame 1!"), 1);
  EXPECT_EQ(list_[1]->g1.image_num, 5u);
  EXPECT_EQ(list_[1]->g4.nm.frame_slice_count, 5);
  EXPECT_EQ(list_[1]->ima_offset, w.Blob_Offsets()[1]);
  EXPECT_EQ(Count("slice number 0 out of range"), 1);
  EXPECT_EQ(Count("slice number -3 out of range"), 1);
}

TEST_F(Gems_Pet_Test, DuplicateSlicesAndMissingTimesMakeNoEmptyRecords) {
  Gems_Pet_Writer w = One_Frame(3, {1, 2});
  w.Group(Gems_Pet_Image_Line("F1", 2, 4, 60));  // replaces slice 2
  w.Blob(60, Gems_Pet_Pixels({9, 9, 9, 9}));
  std::vector<std::string> no_time = Gems_Pet_Image_Line("F1", 3, 4, 61);
  no_time.resize(7);  // the line ends before image_time: an empty slot
  w.Group(no_time);
  w.Blob(61, Gems_Pet_Pixels({1, 1, 1, 1}));
  // The second try at slice 3 passes -1 as the last fixture argument and also leaves the slot
  // empty, so two records remain and nb_images_acq is 2.
  w.Group(Gems_Pet_Image_Line("F1", 3, 4, 62, "-1"));
  ASSERT_EQ(Read(w.Bytes()), 2);
  EXPECT_EQ(list_[1]->g1.image_num, 2u);
  // Blob 60 is the third blob written, after those of slices 1 and 2, and it takes over slice 2's
  // place.
  EXPECT_EQ(list_[1]->ima_offset, w.Blob_Offsets()[2]);
  EXPECT_EQ(list_[0]->g1.nb_images_acq, 2);
  for (int i = 0; i < 2; ++i) EXPECT_NE(list_[i]->x, 0);
}

// Each file is read with a fresh log; every read gives 0 records, and the named message appears
// once.
TEST_F(Gems_Pet_Test, FilesThatCannotBeReadFail) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::vector<Row> rows;
  {
    Gems_Pet_Writer w = One_Frame(1, {1});
    // Define_Frames' groups plus 19 more make 21 definitions, one over the limit of 20.
    for (int i = 0; i < 19; ++i) w.Define({"extra" + std::to_string(i), "k"});
    rows.push_back({"21 definitions", w.Bytes(), "more than 20 groups in dictionary"});
  }
  {
    Gems_Pet_Writer w;
    Gems_Pet_Define_Frames(&w);
    // Twenty-one frames, one over the limit of 20.
    for (int i = 0; i < 21; ++i) w.Group(Gems_Pet_Frame_Line("F" + std::to_string(i), 1, 0));
    rows.push_back({"21 frames", w.Bytes(), "more than 20 frames"});
  }
  {
    Gems_Pet_Writer w = One_Frame(1, {1});
    // The byte count text is -8, a negative count.
    w.Blob(2, "abc", false, "-8");
    rows.push_back({"negative byte count", w.Bytes(), "blob of -8 bytes"});
  }
  {
    Gems_Pet_Writer w = One_Frame(1, {1});
    // The blob claims 1000 bytes, but only five follow.
    w.Line("blob9\n1000\nbinary\nshort");
    rows.push_back({"blob past the end", w.Bytes(), "blob of 1000 bytes"});
  }
  {
    Gems_Pet_Writer w;
    Gems_Pet_Define_Frames(&w);
    w.Group(Gems_Pet_Frame_Line("F", 1, 0));
    rows.push_back({"no image", w.Bytes(), "no image in file"});
  }
  // A file of two lines, with no dictionary and no image, ends with the no-image message.
  rows.push_back({"short preamble", "GEMS PET\nonly two lines\n", "no image in file"});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Log().clear();
    EXPECT_EQ(Read(r.bytes), 0);
    EXPECT_EQ(Count(r.message), 1);
  }
}

// A 300-character frame id: the frame and the image both keep 255 characters of it, so they still
// link and the blob attaches.
TEST_F(Gems_Pet_Test, LongIdsAreCutAndStillLinkTheirImages) {
  const std::string id(300, 'q');
  Gems_Pet_Writer w;
  Gems_Pet_Define_Frames(&w);
  w.Group(Gems_Pet_Frame_Line(id, 1, 0));
  w.Group(Gems_Pet_Image_Line(id, 1, 2, 1));
  w.Blob(1, Gems_Pet_Pixels({1, 2}));
  ASSERT_EQ(Read(w.Bytes()), 1);
  EXPECT_EQ(list_[0]->ima_offset, w.Blob_Offsets()[0]);
  GE_GEMS_PET_Image im;
  Pairs p({"image", "frame_id"}, {"image", id});
  GE_GEMS_PET_Group_Image(&im, p.count(), p.keys.data(), p.values.data());
  EXPECT_EQ(strlen(im.frame_id), 255u);
}

}  // namespace
