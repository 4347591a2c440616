// Siemens private elements: the CSA parameter lists (real files and small
// lists), 3D ultrasound volumes, NM frames, raw headers, image numbers and
// spectroscopy data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/private_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/temp_dir.h"
#include "private_helpers.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;

std::string Corpus(const char* folder, const char* name) {
  return std::string(BRANTHOLME_CORPUS_DIR) + "/" + folder + "/" + name;
}

// ---- CSA lists written here -------------------------------------------------

using fixtures::Csa_List;

class Csa_Test : public One_Element_Parse<> {
 protected:
  // Reads a list as the value of (0029,1010); the result of the read.
  int Read_List(const std::string& list) {
    DICOM_Attribute* tag = Make_Tag(0x0029, 0x1010, VR_OB, list);
    const int r = Read_CSA_Header(ima_, tag, (int32_t)list.size(), tag->data);
    DICOM_Attribute_Free(nullptr, tag);
    return r;
  }
  Scratch_Folder scratch_;
};

TEST_F(Csa_Test, TagsFillTheSpectroscopyFields) {
  ima_->g4.spectro.tr = 99;
  ASSERT_EQ(Read_List(Csa_List({{"DataPointColumns", {"2048"}},
                                {"DataRepresentation", {"COMPLEX"}},
                                {"SignalDomainColumns", {"TIME"}},
                                {"RealDwellTime", {"2800"}},
                                {"ResonantNucleus", {"31P "}},
                                {"VoiPosition", {"1.5", "-2", "30"}, 3},
                                {"VoiReadoutFoV", {"20"}},
                                {"RepetitionTime", {}},
                                {"SequenceName", {}}})),
            1);
  const Image_Spectro& sp = ima_->g4.spectro;
  EXPECT_EQ(sp.data_point_columns, 2048);
  EXPECT_EQ(sp.readout_os, 2);
  EXPECT_EQ(sp.data_type, 16);
  EXPECT_FLOAT_EQ(sp.dwell_time, 0.0028f);
  ASSERT_NE(sp.nucleus, nullptr);
  EXPECT_STREQ(sp.nucleus, "31P");
  EXPECT_FLOAT_EQ(sp.voi_position[1], -2.0f);
  EXPECT_FLOAT_EQ(sp.voi_fov[1], 20.0f);
  // A tag without items zeroes a number and leaves a text alone.
  EXPECT_EQ(sp.tr, 0.0f);
  EXPECT_EQ(sp.pulse_seq, nullptr);
  EXPECT_EQ(scratch_.Files(), 1);  // dumped with tracing off

  // A later representation is replaced by the signal domain.
  ASSERT_EQ(Read_List(Csa_List({{"SignalDomainColumns", {"FREQUENCY"}}, {"DataRepresentation", {"REAL"}}})), 1);
  EXPECT_EQ(ima_->g4.spectro.data_type, 1);
  ASSERT_EQ(Read_List(Csa_List({{"DataRepresentation", {"REAL"}}, {"SignalDomainColumns", {"FREQUENCY"}}})), 1);
  EXPECT_EQ(ima_->g4.spectro.data_type, 32);
}

TEST_F(Csa_Test, OnlyTheFirst32ItemsAreKept) {
  std::vector<std::string> uids;
  for (int k = 0; k < 40; ++k) uids.push_back(k % 2 ? "1.2." + std::to_string(k) : "class");
  ASSERT_EQ(Read_List(Csa_List({{"ReferencedImageSequence", uids, 0}})), 1);
  const Image_Spectro& sp = ima_->g4.spectro;
  // Pairs of slots: 16 of the 20 pairs fit.
  ASSERT_EQ(sp.nb_associated_UID, 16);
  EXPECT_STREQ(sp.associated_UID[0], "1.2.1");
  EXPECT_STREQ(sp.associated_UID[15], "1.2.31");
  const std::string dump = scratch_.Read("CSA_0010.txt");
  EXPECT_NE(dump.find("ReferencedImageSequence"), std::string::npos);
  EXPECT_NE(dump.find("1.2.31"), std::string::npos);
  EXPECT_EQ(dump.find("1.2.33"), std::string::npos);
}

TEST_F(Csa_Test, ListsWithoutMagicOrCutShortAreBounded) {
  Trace_Mode = 1;
  std::string list = Csa_List({{"ImagingFrequency", {"123.2"}}});
  list[3] = '9';
  EXPECT_EQ(Read_List(list), 0);
  EXPECT_EQ(scratch_.Files(), 0);
  Trace_Mode = 0;

  // Cut inside an item's value, inside an item header and inside a tag
  // header: what lies in the value is read, nothing past it.
  const std::string whole =
      Csa_List({{"MagneticFieldStrength", {"3.0"}}, {"EchoTime", {"35.5", "7"}}, {"InversionTime", {"900"}}});
  for (size_t cut : {whole.size() - 3, (size_t)16 + 84 + 20 + 84 + 8, (size_t)16 + 84 + 20 + 40}) {
    SCOPED_TRACE(cut);
    ima_->g4.spectro.field_strength = 0;
    EXPECT_EQ(Read_List(whole.substr(0, cut)), 1);
    EXPECT_FLOAT_EQ(ima_->g4.spectro.field_strength, 3.0f);
  }
  // An item whose length runs past the value is cut to what remains.
  std::string long_item = Csa_List({{"EchoTime", {"35.5"}}});
  long_item[16 + 84] = 100;
  ima_->g4.spectro.te = 0;
  EXPECT_EQ(Read_List(long_item), 1);
  EXPECT_FLOAT_EQ(ima_->g4.spectro.te, 35.5f);
}

// ---- Real files -------------------------------------------------------------

class Siemens_Files : public Private_Read {
 protected:
  Scratch_Folder scratch_;
};

TEST_F(Siemens_Files, MosaicAndDiffusionFilesReadTheirLists) {
  // "RealDwellTime" of each file's image list, in microseconds; the
  // sequence name, TR, TE and averages are tags without items there.
  struct File {
    const char* folder;
    const char* name;
    float dwell;
  } files[] = {{"dicom", "siemens_mosaic.dcm", 0.0028f},
               {"dicom", "siemens_dwi_0.dcm", 0.0028f},
               {"dicom-vendor", "siemens_trio_mr_csa.dcm", 0.0037f},
               {"dicom-vendor", "siemens_prisma_mosaic_csa.dcm", 0.0025f}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = Corpus(f.folder, f.name);
    if (!fs::exists(path)) GTEST_SKIP() << "corpus not present";
    Drop();
    Image_Header_List given = Record_List(path, 25);
    list_ = NEMA_Read_Header(nullptr, given);
    ASSERT_NE(list_, nullptr);
    const Image_Spectro& sp = list_[0]->g4.spectro;
    EXPECT_FLOAT_EQ(sp.dwell_time, f.dwell);
    EXPECT_EQ(sp.pulse_seq, nullptr);
    EXPECT_EQ(sp.tr, 0.0f);
    EXPECT_EQ(sp.nb_averages, 0.0f);
  }
  // Both lists are dumped under their element's low byte, whatever the
  // trace level (it is 0 here).
  Drop();
  const std::string path = Corpus("dicom", "siemens_mosaic.dcm");
  list_ = NEMA_Read_Header(nullptr, Record_List(path, 25));
  ASSERT_NE(list_, nullptr);
  EXPECT_NE(scratch_.Read("CSA_0010.txt").find("  *********** RealDwellTime = 0.0028 \n"), std::string::npos);
  EXPECT_NE(scratch_.Read("CSA_0020.txt").find(" *********** ReadoutOS = "), std::string::npos);
}

TEST_F(Siemens_Files, SpectroscopyFileGivesItsParametersAndSpectrum) {
  const std::string path = Corpus("dicom-vendor", "siemens_skyra_svs_csa_nonimage.IMA");
  if (!fs::exists(path)) GTEST_SKIP() << "corpus not present";
  list_ = NEMA_Read_Header(nullptr, Record_List(path, 25));
  ASSERT_NE(list_, nullptr);
  const Image_Header* ima = list_[0];
  const Image_Spectro& sp = ima->g4.spectro;
  EXPECT_EQ(ima->format, 0x1103);
  ASSERT_NE(sp.nucleus, nullptr);
  EXPECT_STREQ(sp.nucleus, "1H");
  ASSERT_NE(sp.pulse_seq, nullptr);
  EXPECT_STREQ(sp.pulse_seq, "*svs_se");
  EXPECT_NEAR(sp.frequency, 123.234655, 1e-4);
  EXPECT_FLOAT_EQ(sp.field_strength, 3.0f);
  EXPECT_FLOAT_EQ(sp.dwell_time, 0.8334f);
  EXPECT_EQ(sp.data_point_columns, 1024);
  EXPECT_EQ(sp.readout_os, 1);
  EXPECT_EQ(sp.data_type, 16);
  EXPECT_FLOAT_EQ(sp.tr, 2000.0f);
  EXPECT_FLOAT_EQ(sp.te, 30.0f);
  EXPECT_FLOAT_EQ(sp.nb_averages, 64.0f);
  EXPECT_NEAR(sp.voi_position[2], -4.958838, 1e-5);
  EXPECT_FLOAT_EQ(sp.voi_thickness, 20.0f);
  ASSERT_EQ(sp.nb_associated_UID, 3);
  EXPECT_STREQ(sp.associated_UID[1], "1.3.12.2.1107.5.2.19.45306.30000016042912105435600003291");
  // The spectrum of (7FE1,1010): 8192 bytes of complex samples.
  ASSERT_EQ(sp.nb_spectro_data, 1);
  EXPECT_EQ(sp.data[0].n, 1024);
  EXPECT_EQ(sp.data[0].type, 256);
  EXPECT_STREQ(sp.data[0].title_i, "Phase");
  EXPECT_EQ(sp.data[0].x[1023], 1023.0f);
}

// ---- Elements handed to the parsers ------------------------------------------

class Siemens_Parse : public One_Element_Parse<> {
 protected:
  uint16_t Parse(Group_Parser parser, uint16_t g, uint16_t e, uint16_t vr, const std::string& value,
                 int32_t offset = 0) {
    DICOM_Attribute* tag = Make_Tag(g, e, vr, value);
    tag->offset = offset;
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    EXPECT_EQ(parser(nullptr, &root, tag, list_), list_);
    const uint16_t flags = tag->flags;
    DICOM_Attribute_Free(nullptr, tag);
    return flags;
  }
};

TEST_F(Siemens_Parse, UltrasoundVolumeGeometry) {
  ima_->x = 101;
  ima_->z = 40;
  Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1007, VR_DS, "58.5");
  EXPECT_FLOAT_EQ(ima_->g1.spacing.z, 1.5f);
  Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1023, VR_DS, "50");
  EXPECT_FLOAT_EQ(ima_->g1.spacing.x, 0.5f);
  Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1024, VR_DS, "30");
  EXPECT_FLOAT_EQ(ima_->g1.org.y, 60.0f);
  // Two interleaved volumes.
  EXPECT_TRUE(Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1034, VR_DS, "1") & TAG_USED);
  EXPECT_EQ(ima_->t, 2);
  EXPECT_EQ(ima_->z, 20);
  EXPECT_FLOAT_EQ(ima_->g1.spacing.z, 3.0f);
  // The radius is taken without marking the element.
  EXPECT_FALSE(Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1008, VR_DS, "12") & TAG_USED);
  EXPECT_FLOAT_EQ(ima_->g1.us_radius, -12.0f);

  Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1004, VR_LO, "prescanconverted");
  EXPECT_EQ(ima_->g1.orient_mode, 0x6548);
  EXPECT_EQ(ima_->flags & 3u, 3u);
  EXPECT_EQ(Count("Voxel Data is in Cartesian system."), 0);
  Parse(Private_Parse_SIEMENS_MED_SMS_USG, 0x0039, 0x1004, VR_LO, "Cartesian");
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Voxel Data is in Cartesian system."), 1);
  EXPECT_EQ(Count_Raw("\xF1\t\t Please contact Brantholme"), 1);
}

TEST_F(Siemens_Parse, StaticNmFramesGrowTheSlicesWithTheirOffsets) {
  ASSERT_TRUE(NEMA_Take_Text(nullptr, "test", &ima_->g4.nm.image_type_3, "STATIC", "type"));
  const int32_t offsets[3] = {1000, 3000, 5000};
  for (int32_t at : offsets) Parse(Private_Parse_SIEMENS_MED, 0x7FE3, 0x103F, VR_OW, std::string(8, '\0'), at);
  ASSERT_EQ(ima_->z, 3);
  EXPECT_EQ(ima_->t, 1);
  ASSERT_NE(ima_->ima_offset_vect, nullptr);
  const Image_NM& nm = ima_->g4.nm;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ima_->ima_offset_vect[k], offsets[k]);
    EXPECT_EQ(nm.detector_vector[k], k + 1);
    EXPECT_EQ(nm.energy_window_vector[k], 1);
  }
  EXPECT_EQ(nm.nb_detectors, 3);
  EXPECT_EQ(ima_->g2.compression, 0);

  // Frame times are appended, one per element.
  for (int32_t v : {40, 60}) Parse(Private_Parse_SIEMENS_MED, 0x7FE3, 0x101E, VR_SL, std::string((char*)&v, 4));
  ASSERT_EQ(ima_->g1.nb_temporal_pos, 2);
  EXPECT_EQ(ima_->g1.frame_time_vector[1], 60.0f);
}

TEST_F(Siemens_Parse, RawHeadersAreDecodedOnlyWhole) {
  ASSERT_TRUE(NEMA_Take_Text(nullptr, "test", &ima_->g4.station, "MAGNETOM", "station"));
  ima_->ima_offset = 77;
  EXPECT_FALSE(Parse(Private_Parse_SIEMENS_MED, 0x7003, 0x1010, VR_OB, std::string(1000, '\1')) & TAG_USED);
  EXPECT_EQ(ima_->ima_offset, 77);
  EXPECT_EQ(Count("Raw header of 1000 bytes, 5632 needed: not decoded"), 1);
  // A header that begins 08 00 holds no raw header; it is marked all the same.
  std::string none(5632, '\0');
  none[0] = 8;
  EXPECT_TRUE(Parse(Private_Parse_SIEMENS_MED, 0x7003, 0x1010, VR_OB, none) & TAG_USED);
  EXPECT_EQ(ima_->ima_offset, 77);
  EXPECT_TRUE(Parse(Private_Parse_SIEMENS_MED, 0x7003, 0x1010, VR_OB, std::string(5632, '\1')) & TAG_USED);
  EXPECT_EQ(ima_->ima_offset, 8192);
}

TEST_F(Siemens_Parse, ImageStudyAndSeriesNumbersOfTheCmBlock) {
  // `before` is the record's image number before the value; a larger image
  // number pushes it to the acquisition number, a smaller one changes nothing.
  struct Case {
    const char* value;
    uint32_t before, image, acquisition, study, series;
  } cases[] = {
      {"IMAGE 12\\SER 3-4", 0, 12, 0, 3, 4},
      {"IMAGE 8", 5, 8, 5, 0, 0},
      {"IMAGE 3", 5, 5, 0, 0, 0},
      {"SCAN 7\\SER 3", 5, 5, 0, 7, 0},
      {"STU/IMA 2/9", 0, 9, 0, 0, 0},
      {"STU/IMA 2/9", 4, 4, 0, 0, 0},
      {"IMAGE", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ima_->g1.acquisition_num = ima_->g1.study_num = ima_->g1.series_num = 0;
    ima_->g1.image_num = c.before;
    Parse(Private_Parse_SIEMENS_CM_VA0, 0x0051, 0x1010, 0, c.value);
    EXPECT_EQ(ima_->g1.image_num, c.image);
    EXPECT_EQ(ima_->g1.acquisition_num, c.acquisition);
    EXPECT_EQ(ima_->g1.study_num, c.study);
    EXPECT_EQ(ima_->g1.series_num, c.series);
  }
}

TEST_F(Siemens_Parse, SpectroscopyDataBecomeComplexPoints) {
  std::string bytes(16384, '\0');
  const float re = 2.5f, im = -1.0f;
  memcpy(&bytes[8 * 5], &re, 4);
  memcpy(&bytes[8 * 5 + 4], &im, 4);
  Parse(Private_Parse_SIEMENS_CSA_N_IMA, 0x7FE1, 0x1010, VR_OB, bytes);
  const Image_Spectro& sp = ima_->g4.spectro;
  ASSERT_EQ(sp.nb_spectro_data, 1);
  EXPECT_EQ(sp.data[0].n, 2048);
  EXPECT_EQ(sp.data[0].y[5], re);
  EXPECT_EQ(sp.data[0].i[5], im);
  EXPECT_STREQ(sp.data[0].title_y, "Amplitude");
  EXPECT_EQ(ima_->format, 0x1103);
  Parse(Private_Parse_SIEMENS_CSA_N_IMA, 0x0029, 0x1009, VR_LO, "svs_se ");
  EXPECT_STREQ(sp.name, "svs_se");
}

}  // namespace

// A creator that goes on past "SIEMENS MED" reaches the MED parser: its
// (0031,1020) names the NM image kind.
TEST_F(Private_Read, CreatorBeginningSiemensMedReachesItsParser) {
  for (const char* creator : {"SIEMENS MED NM", "SIEMENS MED"}) {
    SCOPED_TRACE(creator);
    Dicom_Writer w = Part10();
    w.Text(0x0008, 0x0060, "CS", "NM");
    w.Text(0x0031, 0x0010, "LO", creator);
    w.Text(0x0031, 0x1020, "LO", "Transmission");
    Small_Image(w);
    Image_Header* ima = Read(w);
    ASSERT_NE(ima, nullptr);
    ASSERT_NE(ima->g4.nm.image_type_4, nullptr);
    EXPECT_STREQ(ima->g4.nm.image_type_4, "TRANSMISSION");
  }
}

// Pixel data ahead of a spectrum: the record had its frame table when the
// spectrum turned it into a spectroscopy record, which carries none; the
// table must go with the change, not be lost.
TEST_F(Private_Read, SpectrumAfterPixelDataReleasesTheFrameTable) {
  Dicom_Writer w = Part10();
  w.Text(0x0008, 0x0060, "CS", "MR");
  Small_Image(w);
  w.Text(0x7FE1, 0x0010, "LO", "SIEMENS CSA NON-IMAGE");
  w.Bytes(0x7FE1, 0x1010, "OB", std::vector<uint8_t>(16384, 0));
  Image_Header* ima = Read(w);
  ASSERT_NE(ima, nullptr);
  EXPECT_EQ(ima->format, 0x1103);
  EXPECT_EQ(ima->g4.spectro.nb_spectro_data, 1);
  EXPECT_EQ(ima->g2.storage, nullptr);
}
