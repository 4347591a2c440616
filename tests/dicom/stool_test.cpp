/*
 * Tests the text form of attribute values and the full tree listing. DICOM_Attribute_Value_Str
 * writes into the caller's buffer and returns it. For a value not in memory, an empty value or a
 * sequence, it returns fixed text or nullptr instead. DICOM_Attribute_Stool prints a legend and a
 * column header at top level, then one coloured line per element, with banners around sequences
 * and items. Plain_Text strips the colour marks so whole lines can be compared.
 */
#include <cstring>

#include "fixtures/capture.h"
#include "dicom/dicom_local.h"
#include "dicom/dicom_stool.h"
#include "tree_fixture.h"

using Listing = Message_Capture;

TEST_F(Listing, ValueTextsByVR) {
  struct Case {
    const char* name;
    uint16_t group, element, vr;
    std::string value;
    std::string expected;
  };
  // Twenty little-endian 16-bit values 0 to 19, 40 bytes in all; only the first 32 bytes, 16
  // values, are listed before "...".
  std::string us40;
  for (int k = 0; k < 20; ++k) us40 += std::string{(char)k, 0};
  // LO is cut at 250 characters; a NUL-padded UID is named; an unknown UID is echoed; AT bytes 28
  // 00 10 00 read as (0028,0010); OB is lower-case hex; UN prints letters as text, otherwise hex;
  // with no VR, hex stops after 16 bytes.
  const Case cases[] = {
      {"long LO", 0x0010, 0x1000, VR_LO, std::string(300, 'x'), std::string(250, 'x') + "..."},
      {"known transfer syntax", 0x0002, 0x0010, VR_UI, std::string("1.2.840.10008.1.2.1\0", 20),
       "= UID Exlicit VR, Little Endian"},
      {"unknown UID", 0x0008, 0x0018, VR_UI, "1.2.3.4 ", "1.2.3.4 "},
      {"US beyond 32 bytes", 0x0028, 0x1101, VR_US, us40,
       "0 / 1 / 2 / 3 / 4 / 5 / 6 / 7 / 8 / 9 / 10 / 11 / 12 / 13 / 14 / 15 ..."},
      {"AT", 0x0020, 0x5000, VR_AT, std::string("\x28\x00\x10\x00", 4), "(0028,0010)"},
      {"OB", 0x0009, 0x1001, VR_OB, std::string("\x01\xAB", 2), "01 ab"},
      {"UN letters", 0x0009, 0x1001, VR_UN, "AB12", "(VR=UN Unknown) AB12"},
      {"UN bytes", 0x0009, 0x1001, VR_UN, std::string("\x01\x02", 2), "(VR=UN Unknown) 01 02"},
      {"UN long", 0x0009, 0x1001, VR_UN, std::string(6, '\x01'), "(VR=UN Unknown)  ..."},
      {"no VR", 0x0009, 0x1001, 0, std::string(20, 'A'), "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DICOM_Attribute* e = Make_Element(c.group, c.element, c.vr, c.value);
    char buffer[1024];
    const char* text = DICOM_Attribute_Value_Str(nullptr, e, buffer);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.expected);
    // The returned text must be the caller's buffer itself, not a copy.
    EXPECT_EQ(text, buffer);
    DICOM_Attribute_Free(nullptr, e);
  }
  // Pixel data with a length but no loaded bytes: its file offset is shown, and no buffer is
  // needed for this fixed text.
  DICOM_Attribute* pending = Make_Element(0x7FE0, 0x0010, VR_OW);
  pending->length = 4096;
  pending->offset = 2048;
  EXPECT_STREQ(DICOM_Attribute_Value_Str(nullptr, pending, nullptr), "(data from file at offset=2048)");
  pending->length = 0;
  // Length 0 gives no text at all, even for an element with no data.
  EXPECT_EQ(DICOM_Attribute_Value_Str(nullptr, pending, nullptr), nullptr);
  pending->VR = VR_SQ;
  // VR_SQ gives "(sequence)" even though the length is still 0.
  EXPECT_STREQ(DICOM_Attribute_Value_Str(nullptr, pending, nullptr), "(sequence)");
  DICOM_Attribute_Free(nullptr, pending);
}

TEST_F(Listing, TreeListingWithLegendBannersAndColours) {
  DICOM_Attribute* name = Make_Element(0x0010, 0x0010, VR_PN, "X^Y ");
  // The type packs two characters, '2' in the high byte and a blank in the low one, and prints as
  // "2 " in the Tp column.
  name->type = ('2' << 8) | ' ';
  name->description = strdup("Patient's Name");
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140, VR_SQ);
  Set_Items(seq, {Make_Level({Make_Element(0x0008, 0x1150, VR_UI, "1.2 ")}, 1)});
  DICOM_Attribute* tree = Make_Level({name, seq});
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Stool(nullptr, &root, tree, KIND_REPORT);
  ASSERT_GE(Log().size(), 9u);
  EXPECT_EQ(Plain_Text(Log()[0].text).rfind("Stool syntax: group & element color:", 0), 0u);
  EXPECT_EQ(Plain_Text(Log()[5].text), "(grp, elem) Origin            description                        (VR,Tp,size) data");
  const std::string line = Log()[6].text;
  EXPECT_NE(line.find(MK_BLUE "(DICOM)  "), std::string::npos);
  EXPECT_NE(line.find(MK_YELLOW "  Patient's Name"), std::string::npos);
  EXPECT_NE(line.find(" (" MK_BLUE "PN"), std::string::npos);
  // The size column shows 4, the length of "X^Y ".
  EXPECT_EQ(Plain_Text(line), " (0010,0010) (DICOM)     Patient's Name                           (PN,2 ,4   ) X^Y ");
  EXPECT_EQ(Count("---- Sequence in ----(depth=0)"), 1);
  EXPECT_EQ(Count("    ------------------------ ---- Item[1] in"), 1);
  EXPECT_EQ(Count("     (0008,1150)"), 1) << "item elements are indented";

  // With the cursor already inside a sequence, listing an item's level is expected to skip the
  // legend.
  Log().clear();
  DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0008, 0x1140, 0, 0);
  DICOM_Attribute_Stool(nullptr, &root, seq->item[0], KIND_REPORT);
  EXPECT_EQ(Count("Stool syntax"), 0) << "no legend inside a sequence";
  Free_Level(tree);
}
