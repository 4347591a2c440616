// The parameter handlers: what each kind of key does to the records and to
// the size of the list, and the values that must leave the list alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/readers/bruker/bruker_params.h"
#include "fixtures/capture.h"
#include "util/date_time.h"
#include "util/person_name.h"
#include "util/text_markup.h"

namespace {

// A list of one fresh record, freed with the guard.
class Params_Test : public Message_Capture {
 protected:
  Params_Test() {
    // Two slots, the second left null to end the list; z and t start at 1.
    list_ = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list_[0] = Vald_Image_New_Header(nullptr);
    list_[0]->z = list_[0]->t = 1;
  }
  // The handlers get the list's address and the list grows under them, so the destructor frees
  // whatever list_ holds at the end.
  ~Params_Test() override { Vald_Image_Header_Free_List(nullptr, list_); }

  int Records() const {
    int n = 0;
    while (list_[n]) ++n;
    return n;
  }
  // Hands one parameter to the five handlers in the reader's order.
  void Param(const char* name, const char* value, int count = 1) {
    // A key that two handlers take is applied twice, in this order.
    Bruker_Parse_Subject(&list_, count, name, value);
    Bruker_Parse_Imnd(&list_, count, name, value);
    Bruker_Parse_Acqp(&list_, count, name, value);
    Bruker_Parse_Reco(&list_, count, name, value);
    Bruker_Parse_D3proc(&list_, count, name, value);
  }
  Image_Header* at(int i) const { return list_[i]; }

  Image_Header_List list_;
};

TEST_F(Params_Test, ReconstructionSizeAndImageCountShareThePlanes) {
  // The count says how many values the key has: 2 sets x and y only, 3 sets z as well.
  Param("reco_size", "128 128", 2);
  EXPECT_EQ(at(0)->x, 128);
  EXPECT_EQ(at(0)->y, 128);
  EXPECT_EQ(at(0)->z, 1);
  Param("reco_size", "128 128 64", 3);
  EXPECT_EQ(at(0)->z, 64);
  // The one record already holds the 64 planes.
  Param("im_siz", "64");
  // 64 images match the record's 64 planes, so no record is added.
  EXPECT_EQ(Records(), 1);
  EXPECT_EQ(at(0)->g1.nb_images_acq, 64);
}

TEST_F(Params_Test, ImageCountGrowsTheListButNeverLosesTheFirstRecord) {
  Param("im_six", "32");
  Param("im_siz", "20");
  ASSERT_EQ(Records(), 20);
  // The added records copy the first one, with its x of 32.
  EXPECT_EQ(at(19)->x, 32);
  for (const char* bad : {"0", "-3", "9000"}) {
    Param("im_siz", "3");
    // Image counts of 0, a negative number or 9000 are refused, and the three records stay.
    Param("im_siz", bad);
    EXPECT_EQ(Records(), 3) << bad;
  }
}

TEST_F(Params_Test, MatchedValuesNeedExactlyOneRecordPerValue) {
  Param("im_siz", "20");
  Param("acq_repetition_time", "100 200 300", 3);
  // Three values cannot match twenty records, so none is set.
  EXPECT_EQ(at(0)->g4.mr.tr, 0);
  Param("im_siz", "3");
  Param("acq_repetition_time", "100 200 300", 3);
  EXPECT_EQ(at(0)->g4.mr.tr, 100);
  EXPECT_EQ(at(2)->g4.mr.tr, 300);
}

TEST_F(Params_Test, GrownValuesGrowTheListAndRepeatCyclically) {
  // With one record, two values grow the list to two.
  Param("imnd_echo_time", "10 20", 2);
  ASSERT_EQ(Records(), 2);
  EXPECT_EQ(at(1)->g4.mr.te, 20);
  Param("im_siz", "4");
  Param("imnd_echo_time", "10 20", 2);
  const float want[4] = {10, 20, 10, 20};
  // The four records take the two values in turn.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i)->g4.mr.te, want[i]) << i;
  // Both handlers take the inversion time: the first grows, the second matches.
  Param("acq_inversion_time", "100 200 300", 3);
  ASSERT_EQ(Records(), 4);
  // The fourth record wraps round to the first value: 3 mod 3 = 0 gives 100.
  EXPECT_EQ(at(3)->g4.mr.ti, 100);
}

TEST_F(Params_Test, DeclaredCountsOutsideTheArrayChangeNothing) {
  for (int count : {0, -2, 1001}) {
    // A count of 0, a negative count or 1001 falls outside the value array and changes nothing.
    Param("imnd_echo_time", "10 20", count);
    Param("imnd_slicepack_vector", "0 0 1", count);
    Param("imnd_read_vector", "1 0 0", count);
    EXPECT_EQ(Records(), 1) << count;
    EXPECT_EQ(at(0)->g4.mr.te, 0) << count;
  }
  // A plane count beyond what a data set may hold leaves the list.
  at(0)->z = 0;
  // With 60000 planes no records are added, though x is still taken.
  Param("imnd_matrix", "64 64 60000", 3);
  EXPECT_EQ(Records(), 1);
  EXPECT_EQ(at(0)->x, 64);
  Param("imnd_matrix", "64 64 3", 3);
  EXPECT_EQ(Records(), 3);
}

TEST_F(Params_Test, ScalarRules) {
  // 0h2m8s is 2 x 60 + 8 = 128 s. nc_proc n gives a scale of 2^n: 3 gives 8, 31 gives 2^31 and 40
  // gives 2^40.
  struct Case {
    const char* name;
    const char* value;
    float (*get)(const Image_Header*);
    float want;
  } cases[] = {
      {"imnd_total_time", "0h2m8s", [](const Image_Header* i) { return i->g4.scan_time; }, 128},
      {"imnd_total_time", "1h0m0s", [](const Image_Header* i) { return i->g4.scan_time; }, 3600},
      {"nc_proc", "3", [](const Image_Header* i) { return i->g2.pix_scale; }, 8},
      {"nc_proc", "0", [](const Image_Header* i) { return i->g2.pix_scale; }, 1},
      {"nc_proc", "31", [](const Image_Header* i) { return i->g2.pix_scale; }, 2147483648.0f},
      {"nc_proc", "40", [](const Image_Header* i) { return i->g2.pix_scale; }, 1099511627776.0f},
      {"subject_position", "SUBJ_POS_Supine", [](const Image_Header* i) { return float(i->g3.patient_position); }, 1},
      {"subject_entry", "SUBJ_ENTRY_HeadFirst", [](const Image_Header* i) { return float(i->g3.patient_entry); }, 0x10},
      {"imnd_bf1", "300.3", [](const Image_Header* i) { return i->g4.mr.frequency; }, 300.3f},
  };
  // All cases run in order on the same record, so the check for nc_proc 1000 below sees the 2^40
  // left by the last nc_proc case.
  for (const Case& c : cases) {
    Param(c.name, c.value);
    EXPECT_FLOAT_EQ(c.get(at(0)), c.want) << c.name << "=" << c.value;
  }
  // A power of two no float holds leaves the scale.
  Param("nc_proc", "1000");
  EXPECT_FLOAT_EQ(at(0)->g2.pix_scale, 1099511627776.0f);
}

TEST_F(Params_Test, SampleTypes) {
  struct Case {
    const char* value;
    int bits, sign;
  } cases[] = {{"ip_short", 16, 1}, {"3", 16, 1}, {"ip_int", 32, 1}, {"5", 32, 1}, {"ip_char", 8, 0}, {"2", 8, 0}};
  // Names and numbers give the same types: ip_short and 3 are signed 16-bit, ip_int and 5 signed
  // 32-bit, ip_char and 2 unsigned 8-bit.
  for (const Case& c : cases) {
    at(0)->g2.pix_swap = 1;
    Param("dattype", c.value);
    EXPECT_EQ(at(0)->g2.pix_store, c.bits) << c.value;
    EXPECT_EQ(at(0)->g2.pix_size, c.bits) << c.value;
    EXPECT_EQ(at(0)->g2.pix_sign, c.sign) << c.value;
  }
  EXPECT_EQ(at(0)->g2.pix_swap, 1);  // only the byte words say the order
  Param("dattype", "ip_byte");
  EXPECT_EQ(at(0)->g2.pix_swap, 0);
  Param("dattype", "7");
  // An unknown code falls back to 8 bits and warns once.
  EXPECT_EQ(at(0)->g2.pix_store, 8);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Unrecognized value for DATTYPE (=" MK_BLUE "7" MK_BLACK ") !"), 1);
}

TEST_F(Params_Test, StartLineSetsByteOrderFieldAndSlabSpacing) {
  const char* sta = "1.5 2 4 0 0 0 0 0 0 0 0 0 0 0 0 1";
  Param("dattype", "ip_short");
  // The first two values, 1.5 and 2, become dimensions of 15 and 20, ten times larger; the last
  // value 1 with 16-bit data sets swapping.
  Param("pr_sta", sta);
  EXPECT_EQ(at(0)->g2.pix_swap, 1);
  EXPECT_FLOAT_EQ(at(0)->g1.dim.x, 15);
  EXPECT_FLOAT_EQ(at(0)->g1.dim.y, 20);
  // No image count yet: no spacing rather than an infinite one.
  EXPECT_EQ(at(0)->g1.spacing.z, UNDEFINED_VALUE);
  Param("im_siz", "2");
  Param("dattype", "ip_byte");
  at(0)->g2.pix_swap = at(1)->g2.pix_swap = 1;
  Param("pr_sta", sta);
  // With byte data the swap is cleared, whatever the last value says.
  EXPECT_EQ(at(1)->g2.pix_swap, 0);
  // With two images the spacing is 20: the third value 4, scaled by ten like the dimensions, is
  // 40, shared over the two images.
  EXPECT_FLOAT_EQ(at(1)->g1.spacing.z, 20);
}

TEST_F(Params_Test, SliceOrientation) {
  struct Case {
    const char* value;
    int scan, axis;
  } cases[] = {{"Transverse_Posterior_Anterior", 1, 3}, {"Coronal_Left_Right", 2, 1}, {"Sagital_Head_Foot", 2, 5},
               {"Coronal_Foot_Head", 4, 6},             {"Arbitrary_x_y", 8, 6},       {"Transverse", 8, 6},
               {"Oblique_Head", 8, 6}};
  // A name the reader does not know as a whole, such as a bare Transverse or Oblique_Head, gives
  // the same 8 and 6 as Arbitrary_x_y.
  for (const Case& c : cases) {
    Param("imnd_slice_orient", c.value);
    EXPECT_EQ(at(0)->scan_type, c.scan) << c.value;
    EXPECT_EQ(at(0)->g1.axis_y_dir, c.axis) << c.value;
  }
}

TEST_F(Params_Test, SliceOffsetsAndVectors) {
  Param("im_siz", "3");
  Param("imnd_slice_offset", "-2 0 2", 3);
  EXPECT_FLOAT_EQ(at(0)->g1.org.z, -2);
  EXPECT_FLOAT_EQ(at(1)->g1.org.z, 0);
  EXPECT_FLOAT_EQ(at(2)->g1.org.z, 2);
  // Only the z of the origin is set.
  EXPECT_EQ(at(2)->g1.org.x, 0);
  // The normal first, then the read vector rotated by no angle.
  Param("imnd_slice_angle_eq", "0");
  Param("imnd_slicepack_vector", "0 0 1", 3);
  Param("imnd_read_vector", "1 0 0", 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(at(i)->g1.orient_n.z, 1);
    // The read vector 1 0 0 comes out negated as orient_h, and orient_v points along -y.
    EXPECT_NEAR(at(i)->g1.orient_h.x, -1, 1e-6);
    EXPECT_NEAR(at(i)->g1.orient_v.y, -1, 1e-6);
    EXPECT_NEAR(at(i)->g1.orient_v.x, 0, 1e-6);
  }
  // A quarter turn about the normal takes the read direction onto y.
  Param("imnd_slice_angle_eq", "90");
  Param("imnd_read_vector", "1 0 0", 3);
  EXPECT_NEAR(std::fabs(at(0)->g1.orient_h.y), 1, 1e-5);
  EXPECT_NEAR(at(0)->g1.orient_h.x, 0, 1e-5);
}

TEST_F(Params_Test, SubjectTexts) {
  Param("subject_id", "<Mouse (C57)>");
  // The angle brackets are stripped.
  EXPECT_STREQ(at(0)->g3.patient_ID, "Mouse (C57)");
  Param("subject_id", "<Other>");
  EXPECT_STREQ(at(0)->g3.patient_ID, "Mouse (C57)");  // only into an empty field
  Param("subject_dbirth", "<01/02/199>");
  int y = 0, m = 0, d = 0;
  // A three-digit year is not taken as a date.
  EXPECT_EQ(Vald_Date_Get(&at(0)->g3.birth_date, &y, &m, &d), 0);
  Param("subject_sex", "<F>");
  EXPECT_EQ(at(0)->g3.patient_sex, 'F');
  Param("subject_name_string", "<Banana  Split>");
  ASSERT_NE(at(0)->g3.patient_name.family, nullptr);
  // The double space is collapsed to one.
  EXPECT_STREQ(at(0)->g3.patient_name.family, "Banana Split");
}

TEST_F(Params_Test, FloatsStopAtTheTextAndTheArray) {
  const float* v = Bruker_Parse_Floats(4, "1.5 -2 x3");
  EXPECT_FLOAT_EQ(v[0], 1.5f);
  EXPECT_FLOAT_EQ(v[1], -2);
  // Parsing stops at "x3", and the slots after it are 0.
  EXPECT_FLOAT_EQ(v[2], 0);
  EXPECT_FLOAT_EQ(v[3], 0);
  std::string many;
  for (int i = 0; i < 1200; ++i) many += "7 ";
  v = Bruker_Parse_Floats(1200, many.c_str());
  // Only kBrukerMaxNumbers values are kept, and the last kept slot still holds 7.
  EXPECT_FLOAT_EQ(v[kBrukerMaxNumbers - 1], 7);
}

}  // namespace
