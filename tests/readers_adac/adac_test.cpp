// ADAC nuclear-medicine files: the block chain and its offset, the pixel size
// test, the entries and their records, gated acquisitions, the energy window
// and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/adac_fixtures.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// The reader's list, released with the guard; `->` reaches its one record.
struct List_Guard {
  // The deleter hands the whole null-terminated array to the library's list free, which releases
  // the records with it. unique_ptr never calls it for a null list, and a null list is what a
  // refused read returns.
  struct Release {
    void operator()(Image_Header** l) const { Vald_Image_Header_Free_List(nullptr, l); }
  };
  std::unique_ptr<Image_Header*[], Release> list;
  // Takes ownership of whatever the reader returned, including nullptr when it refused the file.
  explicit List_Guard(Image_Header_List l) : list(l) {}
  // Valid only once the list is known to be non-null; the tests check `list` before they use `->`.
  Image_Header* operator->() const { return list[0]; }
};

// Message_Capture supplies Log(), Count and Count_Raw, through which the tests see the reader's
// messages.
class Adac_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The reader's list for a file written to the folder.
  Image_Header_List Read(const std::string& bytes, const std::string& name = "scan.adac") {
    const std::string path = dir_.Add(name, bytes);
    // Two slots, so the second stays null and ends the list as the library's list functions
    // expect.
    Image_Header_List list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    // The record is filled the way a file input arrives: the path in both input and file_data, the
    // byte count, and the ADAC format code.
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->input_type = INPUT_FILE;
    ima->input = strdup(path.c_str());
    ima->file_data = strdup(path.c_str());
    ima->file_size = static_cast<int32_t>(bytes.size());
    ima->format = FORMAT_ADAC;
    list[0] = ima;
    // The tests judge this result: a list when the file is read, nullptr when it is refused.
    return ADAC_Read_Header(nullptr, list);
  }
  // A first block of 4 x 2 x z images with the given further entries.
  static Adac_Block First(int z, std::vector<Adac_Entry> more) {
    Adac_Block b;
    // Entries 39, 40 and 41 carry the x, y and z sizes, so every file here holds 4 x 2 images; the
    // dump test shows entry 39 labelled as the x resolution.
    b.items = {AdacShort(39, 4), AdacShort(40, 2), AdacShort(41, static_cast<int16_t>(z))};
    // The extra entries follow the three size entries in the order given.
    b.items.insert(b.items.end(), more.begin(), more.end());
    return b;
  }
};

TEST_F(Adac_Test, ImagesThroughTheWholeRoad) {
  // 4 x 2 x 3 gives 24 samples, numbered from 1.
  const std::string bytes = WriteAdac({First(3, {AdacInt(86, 1), AdacText(13, "NM")})}, AdacPixels16(24, 1));
  const std::string path = dir_.Add("nm.adac", bytes);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  // One line per plane: each of the block's three planes comes out as an image of its own with
  // z=1.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("format=137 x=4 y=2 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=NM"), std::string::npos) << lines[0];
  // Big-endian samples 1..24: each image holds its eight in host order.
  for (int image = 0; image < 3; ++image) {
    uint16_t expected[8];
    // Image 1, for example, expects samples 9 to 16.
    for (int k = 0; k < 8; ++k) expected[k] = static_cast<uint16_t>(8 * image + k + 1);
    // The hash is taken over host-order bytes, so a line matches only if the reader swapped the
    // big-endian samples.
    const std::string md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(expected), sizeof expected);
    const std::string& line = lines[static_cast<size_t>(image)];
    EXPECT_NE(line.find("pixel_md5=" + md5), std::string::npos) << line;
  }
}

TEST_F(Adac_Test, MoreHeadersDecideTheListAndTheOffset) {
  struct Row {
    std::vector<Adac_Entry> entry_86;
    int further;  // further blocks of 65 entries in the file
    bool list;
    int offset;
  };
  // Entry 86 missing or 0 refuses the file. A value of 1 gives one 2048-byte header. A value of 3,
  // with three further blocks, puts the pixels at 2048 + 3 x 1664 = 7040.
  const Row rows[] = {
      {{}, 0, false, 0},
      {{AdacInt(86, 0)}, 0, false, 0},
      {{AdacInt(86, 1)}, 0, true, 2048},
      {{AdacShort(86, 3)}, 3, true, 2048 + 3 * 1664},
  };
  for (const Row& r : rows) {
    Log().clear();
    std::vector<Adac_Block> blocks{First(1, r.entry_86)};
    // Each further block declares 65 entries, one of them a float under 45.
    for (int i = 0; i < r.further; ++i) blocks.push_back(Adac_Block{65, {AdacFloat(45, 10.0f)}});
    // Each block adds one 4 x 2 image of eight samples.
    List_Guard l{Read(WriteAdac(blocks, AdacPixels16(8 * (1 + r.further))))};
    ASSERT_EQ(l.list != nullptr, r.list) << r.further;
    // Even the refusals in this table leave no message.
    EXPECT_TRUE(Log().empty()) << r.further;
    if (r.list) {
      EXPECT_EQ(l->ima_offset, r.offset);
    }
  }
}

TEST_F(Adac_Test, PixelSizeFollowsTheBytesBehindTheHeader) {
  // 4 x 2 x 3 = 24 pixels behind a first block of 128 bytes.
  struct Row {
    int pixel_bytes;
    int size;
  };
  // 24 and 47 bytes are fewer than two per pixel and give 8-bit samples; 48 and 100 bytes give
  // 16-bit ones.
  for (const Row& r : {Row{24, 8}, Row{47, 8}, Row{48, 16}, Row{100, 16}}) {
    Adac_Block b = First(3, {AdacInt(86, 1)});
    // Ten entries make the first block 128 bytes long, so the pixels start right after it.
    b.entries = 10;
    List_Guard l{Read(WriteAdac({b}, std::string(static_cast<size_t>(r.pixel_bytes), '\x01')))};
    ASSERT_NE(l.list.get(), nullptr);
    EXPECT_EQ(l->ima_offset, 128);
    EXPECT_EQ(l->g2.pix_size, r.size) << r.pixel_bytes;
    // Only the 16-bit samples are swapped.
    EXPECT_EQ(l->g2.pix_swap, r.size == 16 ? 1 : 0) << r.pixel_bytes;
  }
}

TEST_F(Adac_Test, EntriesFillTheRecord) {
  Adac_Entry far_away = AdacText(14, "St. Nowhere");
  far_away.address = 0xFFF0;  // outside the block: passed over
  const std::string bytes = WriteAdac(
      {First(2, {AdacInt(86, 1), AdacText(1, "DOE JOHN"), AdacText(2, "P-17"), AdacText(3, "F"), AdacShort(4, 61),
                 AdacShort(6, 72), AdacText(7, "19990102"), AdacText(10, "BONE"), AdacText(13, "NMX"),
                 AdacText(18, "WB ANT"), AdacText(23, "Tc99m"), AdacText(83, "0a"), AdacText(36, "SUPINE"),
                 AdacShort(57, 90), AdacShort(58, 180), AdacShort(46, 20), AdacText(110, "H"),
                 AdacFloat(45, 1234.9f), AdacShort(200, 5), AdacText(70, "Butterworth"), far_away})},
      AdacPixels16(16));
  List_Guard l{Read(bytes)};
  ASSERT_NE(l.list.get(), nullptr);
  const Image_Header* i = l.list.get()[0];
  EXPECT_EQ(i->modality, MODALITY_OT);  // "NMX" is not "NM"
  EXPECT_GT(i->g3.patient_name.nb_part, 0);
  EXPECT_STREQ(i->g3.patient_ID, "P-17");
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_EQ(i->g3.age_years, 61);
  EXPECT_EQ(i->g3.patient_weight, 72.0f);
  EXPECT_STREQ(i->g1.series_date.date_template, "yyyymmdd");
  EXPECT_STREQ(i->g1.study_ID, "BONE");
  EXPECT_STREQ(i->g1.series_comment, "BONE");
  EXPECT_STREQ(i->g4.scan_protocol, "WB ANT");
  EXPECT_EQ(i->g3.hospital_name, nullptr);
  // The series text "0a" gives 11 here; the orientation test gets 37 from "12".
  EXPECT_EQ(i->g1.series_num, 11u);
  EXPECT_STREQ(i->g4.manufacturer, "ADAC");
  EXPECT_STREQ(i->g4.detector_motion, "STEP AND SHOOT");
  EXPECT_EQ(i->g1.size.x, 6.4f);
  // Supine: the start angle of 90 becomes 0; head first.
  EXPECT_EQ(i->g3.patient_position, 1);
  EXPECT_STREQ(i->g4.nm.patient_orientation_modif.original_name, "supine");
  EXPECT_STREQ(i->g4.nm.patient_gantry_relationship.original_name, "head-first");
  EXPECT_FLOAT_EQ(i->g1.orient_h.x, 0.0f);
  EXPECT_FLOAT_EQ(i->g1.orient_h.y, 1.0f);
  EXPECT_EQ(i->g1.orient_v.z, 1.0f);
  // With entry 110 "H" the record is head first, with orient_v.z 1 and rotation direction 1.
  // Without that entry, the orientation test sees -1 and 2.
  EXPECT_EQ(i->g4.rotation_direction, 1);
  ASSERT_NE(i->g4.nm.start_angle, nullptr);
  EXPECT_EQ(i->g4.nm.start_angle[0], 0.0f);
  EXPECT_EQ(i->g4.nm.angular_step[0], 90.0f);
  // Entry 46, set to 20, gives the frame duration.
  EXPECT_EQ(i->g4.nm.frame_duration[0], 20);
  EXPECT_EQ(i->g4.scan_time, 20.0f);
  // The float 1234.9 from entry 45 is cut to 1234, not rounded.
  EXPECT_EQ(i->g4.nm.counts_accumulated, 1234);
  // A convolution kernel without R-R entries: reconstructed slices.
  EXPECT_STREQ(i->g4.nm.image_type_3, "RECON TOMO");
  EXPECT_STREQ(i->g4.nm.image_type_4, "EMISSION");
  ASSERT_NE(i->g4.nm.slice_vector, nullptr);
  // The second image is slice 2 of the two planes.
  EXPECT_EQ(i->g4.nm.slice_vector[1], 2);
  EXPECT_EQ(i->g4.nm.nb_slices, 2);
  // The radionuclide names the energy window, centred on 140 keV.
  ASSERT_NE(i->g4.nm.energy_window_name, nullptr);
  EXPECT_STREQ(i->g4.nm.energy_window_name[0], "Tc99m");
  // Both limits lie 14 keV either side of the centre: 140 - 14 = 126 and 140 + 14 = 154.
  EXPECT_EQ(i->g4.nm.energy_window_lower_limit[0], 126.0f);
  EXPECT_EQ(i->g4.nm.energy_window_upper_limit[0], 154.0f);
}

TEST_F(Adac_Test, OrientationAndSeriesNumbers) {
  struct Row {
    const char* position;
    const char* series;
    float hx, hy;
    uint32_t series_num;
  };
  const Row rows[] = {{"SUPINE", "0a", 0.0f, 1.0f, 11}, {"PRONE", "12", -1.0f, 0.0f, 37}};
  for (const Row& r : rows) {
    List_Guard l{Read(WriteAdac(
        {First(1, {AdacInt(86, 1), AdacText(36, r.position), AdacShort(57, 90), AdacText(83, r.series)})},
        AdacPixels16(8)))};
    ASSERT_NE(l.list.get(), nullptr);
    EXPECT_NEAR(l->g1.orient_h.x, r.hx, 1e-6) << r.position;
    EXPECT_NEAR(l->g1.orient_h.y, r.hy, 1e-6) << r.position;
    EXPECT_EQ(l->g1.orient_v.z, -1.0f);  // no head-first entry
    EXPECT_EQ(l->g4.rotation_direction, 2);
    EXPECT_EQ(l->g1.series_num, r.series_num) << r.series;
  }
}

TEST_F(Adac_Test, EachFileStartsFromTheDefaultEnergyWindow) {
  List_Guard a{Read(WriteAdac({First(1, {AdacInt(86, 1), AdacText(23, "Tl201"), AdacShort(28, 70)})},
                              AdacPixels16(8)))};
  ASSERT_NE(a.list.get(), nullptr);
  // Entry 28, set to 70, moves the Tl201 window to 70 - 14 = 56 up to 70 + 14 = 84.
  EXPECT_EQ(a->g4.nm.energy_window_lower_limit[0], 56.0f);
  EXPECT_EQ(a->g4.nm.energy_window_upper_limit[0], 84.0f);
  // A second file name keeps the two files apart in the folder.
  List_Guard b{Read(WriteAdac({First(1, {AdacInt(86, 1), AdacText(23, "Tc99m")})}, AdacPixels16(8)), "b.adac")};
  ASSERT_NE(b.list.get(), nullptr);
  // The second file has no entry 28, and its window is centred on 140 again, not on the 70 left by
  // the first read.
  EXPECT_EQ(b->g4.nm.energy_window_lower_limit[0], 126.0f);
  EXPECT_EQ(b->g4.nm.energy_window_upper_limit[0], 154.0f);
}

TEST_F(Adac_Test, GatedAcquisitionTakesViewsFromTheFurtherBlocks) {
  std::vector<Adac_Block> blocks{
      First(1, {AdacShort(86, 8), AdacShort(112, 800), AdacShort(52, 3), AdacShort(46, 50), AdacText(17, "SP")})};
  // Each further block claims 32 views and 100 counts.
  for (int i = 0; i < 8; ++i) blocks.push_back(Adac_Block{65, {AdacShort(41, 32), AdacFloat(45, 100.0f)}});
  // 32 views x 8 slots = 256 images of 8 samples each.
  List_Guard l{Read(WriteAdac(blocks, AdacPixels16(4 * 2 * 256)))};
  ASSERT_NE(l.list.get(), nullptr);
  const Image_NM& nm = l->g4.nm;
  EXPECT_EQ(l->z, 32);
  EXPECT_EQ(l->t, 8);
  // Eight further blocks of 1664 bytes follow the 2048-byte first block, which puts the pixels at
  // 15360.
  EXPECT_EQ(l->ima_offset, 2048 + 8 * 1664);
  EXPECT_EQ(l->modality, Modality_Letters('S', 'C'));
  EXPECT_STREQ(nm.image_type_3, "GATED TOMO");
  EXPECT_EQ(nm.nb_time_slots, 8);
  EXPECT_EQ(l->g1.nb_images_acq, 256);
  EXPECT_EQ(nm.counts_accumulated, 800);  // the further blocks' sum beats the first's none
  ASSERT_NE(nm.angular_view_vector, nullptr);
  ASSERT_NE(nm.time_slot_vector, nullptr);
  // Views outermost: image 8 is view 1, slot 8; image 9 view 2, slot 1; the last view 32, slot 8.
  EXPECT_EQ(nm.angular_view_vector[7], 1);
  EXPECT_EQ(nm.time_slot_vector[7], 8);
  EXPECT_EQ(nm.angular_view_vector[8], 2);
  EXPECT_EQ(nm.time_slot_vector[8], 1);
  EXPECT_EQ(nm.angular_view_vector[255], 32);
  EXPECT_EQ(nm.time_slot_vector[255], 8);
  ASSERT_NE(nm.low_RR_value, nullptr);
  // The R-R low value and the interval acquired come from entries 112 and 52.
  EXPECT_EQ(nm.low_RR_value[0], 800);
  EXPECT_EQ(nm.interval_acquired[0], 3);
  EXPECT_EQ(nm.time_slot_time[7], 150.0f);
  // The split copies carry their vectors: the pipeline's copy reads 256 elements.
  auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a zeroed target, as the copy wants
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, l.list.get()[0]), 1);
  // Reading element 255 of the copy's vector checks that the copy holds all 256 views.
  EXPECT_EQ(copy->g4.nm.angular_view_vector[255], 32);
  Vald_Image_Free_Header(nullptr, copy);
}

TEST_F(Adac_Test, RefusalsAndTheirMessages) {
  Adac_Entry bad_type = AdacShort(39, 4);
  bad_type.type = 7;  // applied with the number 0: no columns
  std::string bad_magic = WriteAdac({First(1, {AdacInt(86, 1)})}, AdacPixels16(8));
  // Changing byte 5 alters the file's leading text, which the reader refuses and quotes.
  bad_magic[5] = '2';
  std::string bad_count = bad_magic;
  // Byte 5 is put back and byte 7 set to 11, so the text reads again but the header type is
  // unknown; 11 is shown as 0x0B.
  bad_count[5] = '1';
  bad_count[7] = 11;
  const std::string whole = WriteAdac({First(1, {AdacInt(86, 1)})}, AdacPixels16(8));
  // A gated file whose further blocks claim 30000 views: 60000 images, not in the file.
  const std::string many = WriteAdac(
      {First(1, {AdacShort(86, 2), AdacShort(112, 800)}), {65, {AdacShort(41, 30000)}}, {65, {AdacShort(41, 30000)}}},
      AdacPixels16(8));
  struct Row {
    std::string bytes;
    std::string raw;  // the one message, display codes included; "" none
  };
  // Each row is read on its own. A row with a message expects that message exactly once; an empty
  // message means nothing is counted.
  const Row rows[] = {
      {WriteAdac({First(1, {AdacInt(86, 1), AdacText(18, "AutoQUANT Result")})}, AdacPixels16(8)),
       MK_ERROR_BARE " Not an image file (AutoQUANT Result)"},
      {bad_magic, MK_ERROR_BARE " Reading header (str=adac02)"},
      {bad_count, MK_ERROR_BARE " Unkown header type (0x0B)"},
      {WriteAdac({Adac_Block{88, {bad_type, AdacShort(40, 2), AdacInt(86, 1)}}}, AdacPixels16(8)), ""},
      {many, MK_ERROR_BARE " 60000 images of 4x2 do not fit the file (16 bytes behind the header)"},
      {whole.substr(0, 1000), ""},
  };
  for (const Row& r : rows) {
    // Clearing the log for each row keeps every count to that row's read.
    Log().clear();
    List_Guard l{Read(r.bytes)};
    EXPECT_EQ(l.list.get(), nullptr) << r.raw;
    if (!r.raw.empty()) {
      EXPECT_EQ(Count_Raw(r.raw), 1) << r.raw;
    }
    // The fourth row, an 88-entry block whose x entry has type 7, is refused without any message.
    if (&r == &rows[3]) {
      EXPECT_TRUE(Log().empty());
    }
  }
  // The short file: the read failure names the counts.
  EXPECT_EQ(Count("End of File while reading: (990 /vs/ 2038)"), 1);
}

TEST_F(Adac_Test, DumpShowsEachEntryWithItsLabelAndType) {
  // In report mode the reader prints the entries it reads.
  Dump_Kind = KIND_REPORT;
  Adac_Entry odd = AdacShort(40, 2);
  odd.type = 7;  // applied, not dumped
  List_Guard l{Read(WriteAdac({Adac_Block{88, {AdacShort(39, 4), odd, AdacText(2, "P-17"), AdacShort(200, 5),
                                              AdacFloat(45, 12.5f), AdacInt(86, 1)}}},
                              AdacPixels16(8)))};
  EXPECT_EQ(l.list.get(), nullptr);  // the odd entry left no rows
  EXPECT_EQ(Count_Raw(MK_BOLD "------ ------ ADAC header[0] ------ ------"), 1);
  // The label is right-aligned in 20 columns, the entry number is printed as four hex digits (39
  // is 0027), and the type is padded to eight characters.
  EXPECT_EQ(Count_Raw(MK_BLUE "        x resolution" MK_BLACK " 0027 " MK_GREEN "(short) " MK_BLACK " = 4"), 1);
  EXPECT_EQ(Count_Raw(MK_BLUE "          patient ID" MK_BLACK " 0002 " MK_GREEN "(string)" MK_BLACK " = \"P-17\""), 1);
  // Entry 200 has no label and shows a question mark.
  EXPECT_EQ(Count_Raw(MK_BLUE "                   ?" MK_BLACK " 00C8 " MK_GREEN "(short) " MK_BLACK " = 5"), 1);
  // Floats print with four decimals.
  EXPECT_EQ(Count_Raw(MK_BLUE "  counts accumulated" MK_BLACK " 002D " MK_GREEN "(float) " MK_BLACK " = 12.5000"), 1);
  EXPECT_EQ(Count("y resolution"), 0);
}

}  // namespace
