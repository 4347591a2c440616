/*
 * Checks the lookups between text and codes: image format keywords and names, modality terms
 * (retired ones log a warning and map to a current term), and scan types named as bit sets. It
 * also checks the library version query, and that the tag dictionary still answers after the
 * library cleanup.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/version.h"
#include "fixtures/capture.h"
#include "dicom/nema_db.h"

TEST(Format_Code, Keywords) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {" GE SIGNA-5 ", 12},     {"ge_signa_5", 0},         {"DICOM", 23},          {"DICOMX", 0},
      {"DICOM_FILEX", 25},      {"NEMA_COMPRESSION", 24},  {"SOMATOM_PLUS_4", 53}, {"SOMATOM_PLUS", 52},
      {"SCTX", 75},             {"VF", 67},                {"VFX", 0},             {"TAR", 6},
      {"TARGA", 121},           {"TARX", 0},               {"JPEG-2000", 125},     {"JPEG_2000", 125},
      {"JPEG-2000 FILE", 124},  {"JPEG-2000_FILE", 124},   {"JPEG-2000 file", 125}, {"JPEG2000", 123},
      {"JP2", 124},             {"\tNRRD\n", 83},          {"NRRDX", 0},           {"Unknown", 1},
      {"PD", 68},               {"PICKER IQ/PQ", 80},      {"SPI-LEMPEL-ZIV", 61}, {"SPI", 58},
      {"", 0},
  };
  // A keyword matches after surrounding blanks are dropped, and letter case counts. "JPEG-2000"
  // and "JPEG_2000" give the same code, and a longer word such as "TARX" or "VFX" gives 0 while
  // "TARGA" has its own code. "Unknown" gives 1 and empty text gives 0. "JPEG-2000 file" gives
  // 125, the code of "JPEG-2000", not the 124 of "JPEG-2000 FILE".
  for (const Case& c : cases) EXPECT_EQ(Image_Format_Code(c.text.c_str()), c.code) << "'" << c.text << "'";
  // Only the first 255 characters count: a keyword pushed past them is lost.
  EXPECT_EQ(Image_Format_Code((std::string(255, ' ') + "DICOM").c_str()), 0);
  // 249 blanks and five letters make 254 characters, which is inside the limit. With 255 blanks
  // the keyword falls at characters 256 to 260.
  EXPECT_EQ(Image_Format_Code((std::string(249, ' ') + "DICOM").c_str()), 23);
}

TEST(Format_Code, Names) {
  EXPECT_STREQ(Image_Format_Name(12), "GE SIGNA-5");
  EXPECT_STREQ(Image_Format_Name(1), "Unknown Format");
  EXPECT_STREQ(Image_Format_Name(61), "SIEMENS SPI (compressed with Lempel-Ziv)");
  // Codes with no entry, zero included, give "?".
  for (int code : {0, 126, 130, 150, 260, 261, 0x1106}) EXPECT_STREQ(Image_Format_Name(code), "?") << code;
  // Some codes share one name.
  EXPECT_STREQ(Image_Format_Name(55), Image_Format_Name(56));
  EXPECT_STREQ(Image_Format_Name(104), Image_Format_Name(105));
}

class Modality : public Message_Capture {};

TEST_F(Modality, CodesAndRetiredTerms) {
  EXPECT_EQ(Image_Modality_Code("CT"), 0x4354);
  EXPECT_EQ(Image_Modality_Code("RTSTRUCT"), 0x5233);
  EXPECT_EQ(Image_Modality_Code("IVUS"), 0x4931);
  EXPECT_EQ(Image_Modality_Code("SC"), 0x5343);
  // The match is exact: lower case or a trailing blank gives MODALITY_OT, and neither logs
  // anything.
  EXPECT_EQ(Image_Modality_Code("ct"), MODALITY_OT);
  EXPECT_EQ(Image_Modality_Code("CT "), MODALITY_OT);
  EXPECT_TRUE(Log().empty());

  // A retired term is replaced and logs one warning naming the tag and the replacement.
  EXPECT_EQ(Image_Modality_Code("DR"), 0x4352);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].kind, KIND_WARNING);
  EXPECT_EQ(Plain_Text(Log()[0].text), "    (0008,0060) Modality \"DR\"Retired from DICOM.  Using \"CR\" instead");

  // DS, MS and FS each log a warning as well, four in all, and map to XA, MR and OT.
  EXPECT_EQ(Image_Modality_Code("DS"), Modality_Letters('X', 'A'));
  EXPECT_EQ(Image_Modality_Code("MS"), MODALITY_MR);
  EXPECT_EQ(Image_Modality_Code("FS"), MODALITY_OT);
  EXPECT_EQ(Count("Using \"XA\" instead"), 1);
  EXPECT_EQ(Log().size(), 4u);
}

TEST(Modality_Table, NamesAndLetters) {
  EXPECT_STREQ(Image_Modality_Name(MODALITY_NM), "Nuclear Medecine");
  EXPECT_STREQ(Image_Modality_Name(Modality_Letters('P', 'H')), "Photography");
  EXPECT_STREQ(Image_Modality_Name(0x1234), "Unknown");
  EXPECT_STREQ(Image_Modality_Str(Modality_Letters('E', '1')), "ECG");
  // Image_Modality_Str writes "SC" as "OT", as it does a code it has no entry for.
  EXPECT_STREQ(Image_Modality_Str(Modality_Letters('S', 'C')), "OT");
  EXPECT_STREQ(Image_Modality_Str(Modality_Letters('O', 'P')), "OP");
  EXPECT_STREQ(Image_Modality_Str(0x1234), "OT");
}

TEST(Scan_Type, CodesAndNames) {
  EXPECT_EQ(Image_Scan_Type_Code("SCRN SAVE"), SCAN_SCRN_SAVE);
  // A text that starts with a scan-type keyword matches it, so "AXIALX" gives SCAN_AXIAL. A
  // shorter text or lower case gives 0.
  EXPECT_EQ(Image_Scan_Type_Code("AXIALX"), SCAN_AXIAL);
  EXPECT_EQ(Image_Scan_Type_Code("axial"), 0);
  EXPECT_EQ(Image_Scan_Type_Code("AXI"), 0);
  EXPECT_STREQ(Image_Scan_Type_Name(3), "AXIAL SAGITTAL");
  // The names of the set bits are joined by blanks in a fixed order: 0x41 names SCRN SAVE and
  // AXIAL, and 0x7F names all seven. Both 0 and 0x80 give "?".
  EXPECT_STREQ(Image_Scan_Type_Name(0x41), "SCRN SAVE AXIAL");
  EXPECT_STREQ(Image_Scan_Type_Name(0), "?");
  EXPECT_STREQ(Image_Scan_Type_Name(0x80), "?");
  EXPECT_STREQ(Image_Scan_Type_Name(0x7F), "SCRN SAVE DERIVED SCOUT AXIAL CORONAL SAGITTAL OBLIQUE");
}

TEST(Convert_Version, OnlyItsOwnVersion) {
  EXPECT_STREQ(Convert_Library_Version(nullptr), "Brantholme_Convert (Static) 21.7 (rev-b)");
  EXPECT_STREQ(Convert_Library_Version("21.7"), "Brantholme_Convert (Static) 21.7 (rev-b)");
  // Only null or the exact version text returns the string, so "21.70" and "21" give null.
  EXPECT_EQ(Convert_Library_Version("21.70"), nullptr);
  EXPECT_EQ(Convert_Library_Version("21"), nullptr);
}

TEST(Convert_Cleanup, DictionaryIsRebuiltAfterwards) {
  ASSERT_NE(NEMA_db_Get(0x0028, 0x0010), nullptr);
  // After two cleanups in a row, the next lookup must still find (0028,0010).
  Convert_Library_Cleanup();
  Convert_Library_Cleanup();
  const NEMA_db_Entry* rows = NEMA_db_Get(0x0028, 0x0010);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->group, 0x0028);
}
