// The IGB reader: header texts in, record fields and the pixel data offset
// out, over a file and over a memory stream of the same bytes; the line
// budget, the slice table, labelled comments and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/text_header_fixtures.h"
#include "util/md5.h"

namespace {

using IGB_Reader = Text_Header_Test<IGB_Read_Header>;

// Copies each float's four bytes in host order and appends them in sequence, so {-1.5, 0, 2.25}
// gives a 12-byte run, the size of a three-slice position table.
std::string Float_Bytes(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) {
    char b[4];
    memcpy(b, &v, 4);  // little-endian machine order, as the files hold them
    bytes.append(b, 4);
  }
  return bytes;
}

// The form feed closes the header, so the pixels start right after it: the offset equals the 28
// header bytes, form feed included. The result equals z, 10 slices.
TEST_F(IGB_Reader, ShortSlicesBehindAFormFeed) {
  const std::string header = "x:256 y:256 z:10 type:short\f";
  // Both runs the check twice, once over a file and once over a memory stream of the same bytes;
  // the bool, unused here, says which of the two is being checked.
  Both(header + std::string(256 * 256 * 10 * 2, '\0'), [&](int result, Image_Header* ima, bool) {
    EXPECT_EQ(result, 10);
    EXPECT_EQ(ima->ima_offset, static_cast<int32_t>(header.size()));
    EXPECT_EQ(ima->g2.pix_store, 16);
    EXPECT_EQ(ima->g2.pix_sign, 1);
    EXPECT_EQ(ima->g2.pix_high_bit, 15);
    // No header key names the modality, the slice order or the vertical orientation; the reader
    // sets these three itself for this header.
    EXPECT_EQ(ima->modality, MODALITY_MR);
    EXPECT_EQ(ima->flags & SLICE_ORG_BOT, SLICE_ORG_BOT);
    EXPECT_FLOAT_EQ(ima->g1.orient_v.y, -1.0f);
  });
}

// One row of the HeaderFields table: a trace label, the header bytes, the check run for each input
// kind, and a file name that only matters where the series number is taken from the name.
struct IGB_Case {
  const char* what;
  std::string header;
  std::function<void(int result, Image_Header* ima, bool file)> check;
  const char* name = "head.igb";
};

TEST_F(IGB_Reader, HeaderFields) {
  const std::vector<IGB_Case> cases = {
      {"the whole line is lower-cased", "X:4 Y:4 Type:SHORT T:2\f",
       [](int result, Image_Header* ima, bool) {
         EXPECT_EQ(result, 1);  // the header reader gives z
         // Keys and the type value are in capitals in the text but still match, so T:2 sets t. z
         // is absent, which leaves the result at 1.
         EXPECT_EQ(ima->t, 2);
         EXPECT_EQ(ima->x, 4);
         EXPECT_EQ(ima->g2.pix_size, 16);
       }},
      {"the series number ends the file name; a labelled comment overrides it",
       "x:4 y:4 type:byte\n# Series number   18\f",
       [](int, Image_Header* ima, bool) { EXPECT_EQ(ima->g1.series_num, 18u); }, "knee_0042.igb"},
      {"the series number of the file name", "x:4 y:4 type:float\f",
       [](int, Image_Header* ima, bool file) {
         // From knee_0042.igb the final digit run 0042 gives 42. The next case, t1_s07b.igb, shows
         // that the letter after the last digit is skipped, which gives 7.
         EXPECT_EQ(ima->g1.series_num, file ? 42u : 0u);  // a stream has no name
         EXPECT_EQ(ima->g2.pix_config, 1);
       },
       "knee_0042.igb"},
      {"characters behind the name's last digit are passed over", "x:4 y:4 type:byte\f",
       [](int, Image_Header* ima, bool file) { EXPECT_EQ(ima->g1.series_num, file ? 7u : 0u); }, "t1_s07b.igb"},
      {"sup:2 ends the header after ten lines",
       [] {
         std::string h = "x:4 y:4 type:char sup:2\n";
         for (int i = 2; i <= 10; ++i) h += "# line " + std::to_string(i) + "\n";
         return h + "z:7\nmore text";
       }(),
       [](int result, Image_Header* ima, bool) {
         EXPECT_EQ(result, 1);
         EXPECT_EQ(ima->z, 1);
         const std::string header_end = "# line 10\n";
         EXPECT_EQ(ima->ima_offset, 24 + 8 * 9 + static_cast<int>(header_end.size()));
       }},
      {"labelled comments and general ones",
       Text_Lines({"x:4 y:4 type:long  * Hospital        Saint Luke  ", "# Patient ID      P-77",
                   "# serie descript  Head scan", "# PATIENT SEX     1", "* anatomical ref  Brain",
                   "# first general", "# PATIENT NAME    Smith^Ann", "tilt:12.5 uid:ff chksum:10 axis:1a fill:-1"}),
       [](int, Image_Header* ima, bool) {
         // Both # and * open a comment, even after keys on the same line. Labels match whatever
         // their case, and the trailing blanks of a value are trimmed.
         EXPECT_STREQ(ima->g3.hospital_name, "Saint Luke");
         EXPECT_STREQ(ima->g3.patient_ID, "P-77");
         EXPECT_STREQ(ima->g1.series_comment, "Head scan");
         EXPECT_EQ(ima->g3.patient_sex, 'M');
         EXPECT_STREQ(ima->g4.anatomical_reference, "Brain");
         EXPECT_EQ(ima->g3.comments[0], nullptr);  // passed over by the series description
         EXPECT_STREQ(ima->g3.comments[1], "first general");
         EXPECT_STREQ(ima->g3.patient_name.family, "Smith");
         EXPECT_EQ(ima->modality, MODALITY_CT);
         EXPECT_FLOAT_EQ(ima->g4.gantry_tilt, 12.5f);
         // uid, chksum and axis are read as hexadecimal: ff is 255, 10 is 16 and 1a is 26. fill
         // stays a signed decimal.
         EXPECT_EQ(ima->image_id, 0xff);
         EXPECT_EQ(ima->checksum, 0x10);
         EXPECT_EQ(ima->g1.orient_mode, 0x1a);
         EXPECT_EQ(ima->g2.pix_fill, -1);
       }},
      {"rgba pixels", "x:4 y:4 type:rgba inc_x:0.5 org_z:3 dir_h_x:-1\f",
       [](int, Image_Header* ima, bool) {
         EXPECT_EQ(ima->g2.pix_plane, 4);
         EXPECT_EQ(ima->g2.pix_swap, 1);
         // The inc_, org_ and dir_h_ keys carry the axis letter as a suffix and land in spacing,
         // origin and horizontal orientation.
         EXPECT_FLOAT_EQ(ima->g1.spacing.x, 0.5f);
         EXPECT_FLOAT_EQ(ima->g1.org.z, 3.0f);
         EXPECT_FLOAT_EQ(ima->g1.orient_h.x, -1.0f);
       }},
      {"an unknown key is reported, ignored keys are not", "x:4 y:4 foo:1 type:byte system:vax unites_x:mm\f",
       [](int result, Image_Header*, bool) {
         EXPECT_EQ(result, 1);
         EXPECT_EQ(Count_Raw("    \xF1\x05" "WARNING:\x02 unknown key word (\x01" "foo\x02) in  GLI header"), 1);
         // Only foo is warned about. system and unites_x are known keys that the reader skips
         // without a message.
         EXPECT_EQ(Count("unknown key word"), 1);
       }},
  };
  for (const IGB_Case& c : cases) {
    // The trace tags any failure with the case label; each case then runs over a file and a stream
    // under its own file name.
    SCOPED_TRACE(c.what);
    Both(c.header, c.check, c.name);
  }
}

TEST_F(IGB_Reader, SliceTable) {
  // Each frame's slices take the positions of the table.
  const std::string header = "x:2 y:2 z:3 t:2 type:byte org_x:5 vect_z:1\f";
  Both(header + Float_Bytes({-1.5f, 0.0f, 2.25f}) + std::string(2 * 2 * 3 * 2, 'p'), [&](int result, Image_Header* ima,
                                                                                         bool) {
    EXPECT_EQ(result, 3);
    // vect_z:1 puts z floats, 3 × 4 = 12 bytes, between the form feed and the pixels, so the data
    // offset moves past them.
    EXPECT_EQ(ima->ima_offset, static_cast<int32_t>(header.size()) + 12);
    ASSERT_NE(ima->g1.org_vect, nullptr);
    const float positions[] = {-1.5f, 0.0f, 2.25f};
    // org_vect holds z × t = 6 entries while the table holds only 3: entry i takes position i mod
    // 3, and org_x fills x in every entry.
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(ima->g1.org_vect[i].x, 5.0f);
      EXPECT_FLOAT_EQ(ima->g1.org_vect[i].z, positions[i % 3]);
    }
  });
  // A table cut short is the end of the input.
  Both("x:2 y:2 z:3 type:byte vect_z:1\f" + Float_Bytes({1.0f}), [](int result, Image_Header*, bool) {
    EXPECT_EQ(result, 0);
    // The message counts the bytes read against the bytes wanted: one float of 4 against z × 4 =
    // 12.
    EXPECT_EQ(Count("End of File while reading: (4 /vs/ 12)"), 1);
  });
}

TEST_F(IGB_Reader, RefusedHeaders) {
  const struct {
    std::string header, message;
  } cases[] = {
      {"x:4 y:4 type:double\f", "    \xF1\x04" "ERROR:\x02 unsupported pixel size (Double) in GLI header"},
      {"x:4 y:4 type:complex\f", "    \xF1\x04" "ERROR:\x02 unsupported pixel size (Complex) in GLI header"},
      {"x:4 y:4 type:d_complex\f", "    \xF1\x04" "ERROR:\x02 unsupported pixel size (D_Complex) in GLI header"},
      {"x:4 y:4 z:2\f", "    \xF1\x04" "ERROR:\x02 missing X, Y or TYPE in GLI header"},
      {"x:4 y:4 type:byte\n#" + std::string(259, 'c') + "\n", "[max= 260 char] -> \"#" + std::string(258, 'c') + "\""},
  };
  // Rows: unsupported pixel types, a header without type, and a comment line of # plus 259 c's,
  // which exceeds the 260-character limit. The message quotes that line cut to # plus 258 c's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Both(c.header, [&](int result, Image_Header*, bool) {
      // Every refusal returns 0 and logs its message exactly once, over the file and over the
      // stream.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Count_Raw(c.message), 1);
    });
  }
  // z:0 reads as a header of no images.
  Both("x:4 y:4 z:0 type:byte\f", [](int result, Image_Header*, bool) { EXPECT_EQ(result, 0); });
}

TEST_F(IGB_Reader, LoadsThroughThePipeline) {
  // The form feed ends the header, so the 24 sample bytes, two slices of 3 × 2 16-bit samples,
  // begin immediately after it.
  const std::string header = "x:3 y:2 z:2 type:short\n# two slices of six samples, long enough to be recognised\f";
  const std::string samples = Samples_16(12, false, 300);
  const std::string path = dir_.Add("knee_0007.igb", header + samples);
  std::vector<std::string> lines;
  // Here the two slices come back as two probe lines, and each line describes an image of z=1.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(lines[i].find(" format=5 x=3 y=2 z=1 t=1 "), std::string::npos) << lines[i];
    // Each slice is 3 × 2 samples of 2 bytes, 12 bytes, so slice i starts at byte 12i of the
    // samples and its digest must appear in line i.
    const auto* slice = reinterpret_cast<const uint8_t*>(samples.data()) + i * 12;
    EXPECT_NE(lines[i].find("pixel_md5=" + Md5_Hex(slice, 12)), std::string::npos) << lines[i];
  }
}

}  // namespace
