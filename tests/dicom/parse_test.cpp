/*
 * Tests the parser registries, the UID name table and the ring of stream positions. Parsers are
 * registered by private creator text, by group or by SPI group, then DICOM_Attribute_Parse walks
 * one flat level and calls the parser that fits each element. Each stub parser appends a
 * "who(gggg,eeee)" entry to the shared calls vector and passes the list through, so a test can
 * compare the exact order of calls. The fixture clears calls and resets the sequence cursor before
 * each test, and frees the registries and the tree afterwards.
 */
#include <string>
#include <vector>

#include "fixtures/capture.h"
#include "dicom/dicom_parse.h"
#include "dicom/dicom_uid.h"
#include "dicom/stream_position.h"
#include "tree_fixture.h"

namespace {

// Each parser records which element it got; the list passes through.
std::vector<std::string> calls;

// Formats for example group 0x0019, element 0x1001 as "usg(0019,1001)"; four lower-case hex digits
// each, padded with zeros.
Image_Header_List Record(const char* who, DICOM_Attribute* e, Image_Header_List list) {
  char text[64];
  snprintf(text, sizeof text, "%s(%04x,%04x)", who, e->group, e->element);
  calls.push_back(text);
  return list;
}
Image_Header_List Csa(HWND, DICOM_Sequence_Root*, DICOM_Attribute* e, Image_Header_List l) { return Record("csa", e, l); }
Image_Header_List Usg(HWND, DICOM_Sequence_Root*, DICOM_Attribute* e, Image_Header_List l) { return Record("usg", e, l); }
Image_Header_List Med(HWND, DICOM_Sequence_Root*, DICOM_Attribute* e, Image_Header_List l) { return Record("med", e, l); }
Image_Header_List G28(HWND, DICOM_Sequence_Root*, DICOM_Attribute* e, Image_Header_List l) { return Record("g28", e, l); }
Image_Header_List Spi(HWND, DICOM_Sequence_Root*, DICOM_Attribute* e, Image_Header_List l) { return Record("spi", e, l); }
// Returning nullptr is what the walk test expects to end parsing at once, with
// DICOM_Attribute_Parse then returning nullptr.
Image_Header_List Stop(HWND, DICOM_Sequence_Root*, DICOM_Attribute* e, Image_Header_List) {
  Record("stop", e, nullptr);
  return nullptr;
}

class Parser_Registries : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    calls.clear();
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
  }
  void TearDown() override {
    // The registries are global, so they must be freed here or one test's parsers would still fire
    // in the next test.
    DICOM_Attribute_Parse_Free();
    Free_Level(tree);
    Message_Capture::TearDown();
  }
  DICOM_Sequence_Root root;
  DICOM_Attribute* tree = nullptr;
  // Only the address of this one-slot list matters; the parsers hand it back and the tests compare
  // the returned pointer to it.
  Image_Header* dummy[1] = {nullptr};
};

}  // namespace

TEST_F(Parser_Registries, DispatchByGroupCreatorPrefixAndSpiFlag) {
  ASSERT_EQ(DICOM_Attribute_Parse_Add_Private("SIEMENS CSA HEADER", Csa), 1);
  ASSERT_EQ(DICOM_Attribute_Parse_Add_Private("SIEMENS MED SMS USG", Usg), 1);
  ASSERT_EQ(DICOM_Attribute_Parse_Add_Private("SIEMENS MED", Med), 1);
  ASSERT_EQ(DICOM_Attribute_Parse_Add_Group(0x0028, G28), 1);
  ASSERT_EQ(DICOM_Attribute_Parse_Add_SPI(0x7F00, Spi), 1);
  DICOM_Attribute* spi = Make_Element(0x7F00, 0x0010);
  spi->flags |= TAG_PRIVATE;
  // Expected trace: (0019,1001) goes to usg because its creator, with a trailing blank, matches
  // "SIEMENS MED SMS USG" rather than the shorter "SIEMENS MED"; (0021,1001) gets med by prefix
  // from "SIEMENS MED DISPLAY"; creator elements (xxxx,0010), (0029,0000) and (0031,1010), which
  // has no creator, call nothing; of the 7F00 elements only the one with TAG_PRIVATE set reaches
  // spi.
  tree = Make_Level({Make_Element(0x0019, 0x0010, VR_LO, "SIEMENS MED SMS USG "), Make_Element(0x0019, 0x1001),
                     Make_Element(0x0021, 0x0010, VR_LO, "SIEMENS MED DISPLAY"), Make_Element(0x0021, 0x1001),
                     Make_Element(0x0028, 0x0010), Make_Element(0x0029, 0x0000), Make_Element(0x0029, 0x0010, VR_LO,
                                                                                              "SIEMENS CSA HEADER "),
                     Make_Element(0x0029, 0x1010), Make_Element(0x0031, 0x1010), spi, Make_Element(0x7F00, 0x0011)});
  // The walk returns the list that the last parser gave back, which here is dummy unchanged.
  EXPECT_EQ(DICOM_Attribute_Parse(nullptr, &root, tree, dummy), dummy);
  EXPECT_EQ(calls, (std::vector<std::string>{"usg(0019,1001)", "med(0021,1001)", "g28(0028,0010)", "csa(0029,1010)",
                                             "spi(7f00,0010)"}));
}

TEST_F(Parser_Registries, AParserReturningNoneStopsTheWalk) {
  DICOM_Attribute_Parse_Add_Group(0x0008, Stop);
  DICOM_Attribute_Parse_Add_Group(0x0028, G28);
  tree = Make_Level({Make_Element(0x0008, 0x0016), Make_Element(0x0028, 0x0010)});
  // Stop on (0008,0016) ends the walk, so (0028,0010) never reaches G28.
  EXPECT_EQ(DICOM_Attribute_Parse(nullptr, &root, tree, dummy), nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"stop(0008,0016)"}));

  // With the registries freed, the same tree is walked again: no parser runs and the list is
  // returned as given. The tree itself stays for TearDown.
  DICOM_Attribute_Parse_Free();
  calls.clear();
  EXPECT_EQ(DICOM_Attribute_Parse(nullptr, &root, tree, dummy), dummy) << "empty registries";
  EXPECT_TRUE(calls.empty());
}

TEST(UID_Names, KnownUidsAndExactMatching) {
  const std::pair<const char*, const char*> rows[] = {
      {"1.2.840.10008.1.2.1", "UID Exlicit VR, Little Endian"},
      {"1.2.840.10008.1.2.4.51", "UID Exlicit VR, Little Endian, Compression: JPEG extended"},
      {"1.2.840.10008.1.2.4.52", "UID Exlicit VR, Little Endian, Compression: JPEG extended"},
      {"1.2.840.10008.1.2.5", "UID Exlicit VR, Little Endian, Compression: RLE"},
      {"1.2.840.10008.5.1.4.1.1.2", "SOP CT_IMAGE"},
      {"1.2.840.10008.5.1.4.1.1.20", "SOP NM_IMAGE"},
      {"1.2.840.10008.5.1.4.31", "Modality Worklist Information Model - FIND"},
  };
  for (auto [uid, name] : rows) {
    ASSERT_NE(DICOM_UID_Name(uid), nullptr) << uid;
    EXPECT_STREQ(DICOM_UID_Name(uid), name);
  }
  // The array holds the UID, the explicit NUL and the terminator; the NUL pad must be ignored,
  // while a trailing blank must not.
  const char padded[] = "1.2.840.10008.1.2\0";  // NUL pad to even length
  EXPECT_STREQ(DICOM_UID_Name(padded), "UID Implicit VR, Little Endian");
  EXPECT_EQ(DICOM_UID_Name("1.2.840.10008.1.2 "), nullptr);
  EXPECT_EQ(DICOM_UID_Name(""), nullptr);
  EXPECT_EQ(DICOM_UID_Name("1.2.3"), nullptr);
}

TEST(Stream_Positions, TakenInTurnAndReset) {
  // The ring index is global and earlier calls may have moved it, so the expected values are taken
  // relative to first.
  int first = Stream_Position_Take();
  Stream_Position_Ring[first] = 77;
  // With ten slots the indices wrap; for example, first = 7 gives 8, 9, 0, …, 6, and then 7 again.
  for (int k = 1; k < 10; ++k) EXPECT_EQ(Stream_Position_Take(), (first + k) % 10);
  EXPECT_EQ(Stream_Position_Take(), first);
  // Taking a slot again resets its value, so the 77 stored earlier is gone.
  EXPECT_EQ(Stream_Position_Ring[first], 0);
}
