/*
 * Tests the reading of attribute definitions from text files. DICOM_Module_Read_Line splits a file
 * into lines and comments. DICOM_Module_Read_Attributes turns element lines into a flat list and
 * adds the item and delimiter elements for '>' nesting; those lines carry marks, values, VR, type,
 * description and includes. DICOM_Module_Read builds and caches a sorted tree from a module file
 * that names attribute files in the folder given to DICOM_Module_Set_Dir. Private definitions
 * chosen by creator, completion and removal, the version string and the shipped tables are covered
 * too. The fixture gives each test its own temporary folder and clears the library state
 * afterwards.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/capture.h"
#include "dicom/dicom_complete.h"
#include "dicom/dicom_module.h"
#include "convert/core/format_codes.h"
#include "dicom/nema_db.h"
#include "tree_fixture.h"

namespace {

// A private definition folder with its own files.
class Definitions : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // The dictionary is built before the log is cleared, so its messages don't count against tests
    // that expect an empty log.
    NEMA_db_Init();
    Log().clear();
    char templ[] = "/tmp/dicom_tables_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    // Ends with a slash like the shipped folder path, because file names are joined straight onto
    // it.
    dir_ = std::string(templ) + "/";
    DICOM_Module_Set_Dir(nullptr, dir_.c_str());
  }
  void TearDown() override {
    Free_Level(flat);
    // Library clean-up also clears the module folder and the cached trees, so the next test starts
    // with neither.
    DICOM_Library_Cleanup();
    std::filesystem::remove_all(dir_);
    Message_Capture::TearDown();
  }
  static std::string Shipped() { return std::string(BRANTHOLME_BUILD_DATA_DIR) + "DICOM Tables/"; }
  // Every message of the log, one per line, for a failure report.
  static std::string Messages() {
    std::string all;
    for (const Captured_Message& m : Log()) all += Plain_Text(m.text) + "\n";
    return all;
  }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps bytes such as carriage returns and form feeds in the file exactly as
    // given.
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }
  // Parses text as one attribute file into `flat`.
  void Parse(const std::string& text) {
    Write("parse.txt", text);
    FILE* f = fopen((dir_ + "parse.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The elements read are left in `flat`, which TearDown frees.
    DICOM_Module_Read_Attributes(nullptr, f, "parse.txt", &flat);
    fclose(f);
  }
  std::string dir_;
  DICOM_Attribute* flat = nullptr;
};

}  // namespace

TEST_F(Definitions, LinesEndAtLineFeedsAndFormFeeds) {
  // The file has a CR LF ending, a tab and a high byte inside a line, a ';' comment, a line
  // holding an unmapped byte, and a last line with no line feed.
  Write("lines.txt", std::string("first\r\nse\tc\x92nd;note\n\x81x\nlast"));
  FILE* f = fopen((dir_ + "lines.txt").c_str(), "r");
  char buffer[2048];
  char* comment = nullptr;
  EXPECT_EQ(DICOM_Module_Read_Line(nullptr, f, 1, buffer, "lines.txt", &comment), 1);
  EXPECT_STREQ(buffer, "first");
  EXPECT_EQ(DICOM_Module_Read_Line(nullptr, f, 2, buffer, "lines.txt", &comment), 1);
  // The carriage return is dropped, and the tab and the byte 0x92 come back as a space and an
  // apostrophe. Text after ';' is handed back through `comment`.
  EXPECT_STREQ(buffer, "se c'nd");
  EXPECT_STREQ(comment, "note");
  EXPECT_EQ(DICOM_Module_Read_Line(nullptr, f, 3, buffer, "lines.txt", nullptr), 1);
  // An unmapped byte is reported with its position in the line, and the line still counts as read.
  EXPECT_EQ(Count("Bad charact. 0x81 (pos:0)"), 1);
  EXPECT_EQ(DICOM_Module_Read_Line(nullptr, f, 4, buffer, "lines.txt", nullptr), 0) << "no line feed";
  fclose(f);

  Write("long.txt", std::string(3000, 'a') + "\n");
  f = fopen((dir_ + "long.txt").c_str(), "r");
  // A line longer than the buffer fills 2047 characters plus the terminator, is reported, and
  // returns 0.
  EXPECT_EQ(DICOM_Module_Read_Line(nullptr, f, 1, buffer, "long.txt", nullptr), 0);
  EXPECT_EQ(strlen(buffer), 2047u);
  EXPECT_EQ(Count("Line too long (>2048)"), 1);
  fclose(f);

  // The element after the form feed does not reach the list.
  Parse("(0008,0020)\n\x0C(0008,0030)\n");
  EXPECT_EQ(Tags_Of(flat), (Tag_List{{0x0008, 0x0020}}));
}

TEST_F(Definitions, ElementLinesGiveMarksTypesValuesAndNesting) {
  // The four marks before the first tag together set TAG_FORCED, TAG_DEFAULT, TAG_DELETE_REQUEST
  // and TAG_APPEND, besides TAG_FROM_MODULE.
  Parse("!=-+(0008,0060) \"CT\" type=1 desc=Modality\n"
        "(0028,0010) \"512\" VR=US\n"
        "(0008,0016) \"1.2.3\"\n"
        "(0008,1140) VR=SQ type=3\n"
        ">(0008,1150) type=1C\n"
        ">(0008,1155)\n"
        "(0008,0020) type=2 desc=\"Study Date\"\n"
        "=!(0008,0030)\n"
        "(0008,1140) \"1\"\n");
  // An SQ line with '>' lines under it gets an item opened before them and item and sequence
  // delimiters after them. The last 1140 has no '>' lines, yet it still gets a sequence delimiter.
  EXPECT_EQ(Tags_Of(flat), (Tag_List{{0x0008, 0x0060}, {0x0028, 0x0010}, {0x0008, 0x0016}, {0x0008, 0x1140},
                                     {0xFFFE, 0xE000}, {0x0008, 0x1150}, {0x0008, 0x1155}, {0xFFFE, 0xE00D},
                                     {0xFFFE, 0xE0DD}, {0x0008, 0x0020}, {0x0008, 0x1140}, {0xFFFE, 0xE0DD}}));
  DICOM_Attribute* modality = flat;
  EXPECT_EQ(modality->flags, TAG_FROM_MODULE | TAG_FORCED | TAG_DEFAULT | TAG_DELETE_REQUEST | TAG_APPEND);
  // type holds the type text as two characters: the digit in the high byte and the letter, or a
  // space when there is none.
  EXPECT_EQ(modality->type, ('1' << 8) | ' ');
  EXPECT_EQ(Value_Of(modality), "CT");
  EXPECT_STREQ(modality->description, "Modality");
  EXPECT_EQ(modality->VR_dict, VR_CS);
  EXPECT_EQ(modality->mode, 8);
  // Values are converted for their VR: "512" as US becomes two bytes, and the five-character UI
  // value is padded with a null to an even length of 6.
  EXPECT_EQ(Value_Of(modality->next), std::string("\x00\x02", 2));
  EXPECT_EQ(Value_Of(modality->next->next), std::string("1.2.3\0", 6));
  DICOM_Attribute* seq = modality->next->next->next;
  EXPECT_EQ(seq->length, -1);
  EXPECT_EQ(seq->next->next->type, ('1' << 8) | 'C');
  EXPECT_STREQ(seq->next->next->next->next->next->next->description, "Study Date");
  // The marks must come in a set order; with '=' before '!' the line is reported and dropped, so
  // (0008,0030) is missing from the list.
  EXPECT_EQ(Count("Syntax error: expecting \"(xxxx,yyyy) ...\" instead of \"!(0008,0030)\""), 1);
  EXPECT_EQ(Count("Problem with value (=1)"), 1);
  // A value on a sequence line is refused and reported, and the sequence keeps its undefined
  // length.
  EXPECT_EQ(seq->next->next->next->next->next->next->next->length, -1) << "the sequence keeps no value";
}

TEST_F(Definitions, IncludesAreReadOnceAndNeverLoop) {
  Write("DICOM_Include_Common_Macro.txt", "(0008,0016)\n(0008,0018)\n");
  Write("DICOM_Include_Self.txt", "(0010,0010)\ninclude \"Self\"\n");
  // "Common Macro" and Common_Macro reach the same include file. Its elements appear twice in the
  // list, yet the file is read once and served from memory the second time.
  Parse("include \"Common Macro\"\ninclude Common_Macro\ninclude Missing\ninclude Self\n"
        ">(0010,0020)\n(FFFE,E0DD)\n");
  // The cache note is logged only at trace mode 3 or above, so the expected count follows
  // Trace_Mode.
  EXPECT_EQ(Count("-> macro already in memory") + 1, 1 + (Trace_Mode >= 3 ? 1 : 0));
  EXPECT_EQ(Count("Unable to open included file:\"DICOM_Include_Missing.txt\""), 1);
  EXPECT_EQ(Count("Include of itself:\"Self\""), 1);
  // Including itself is refused, but the file's own (0010,0010) is kept. The '>' line then opens
  // an item under that element, and the explicit (FFFE,E0DD) closes it with a single sequence
  // delimiter.
  EXPECT_EQ(Tags_Of(flat), (Tag_List{{0x0008, 0x0016}, {0x0008, 0x0018}, {0x0008, 0x0016}, {0x0008, 0x0018},
                                     {0x0010, 0x0010}, {0xFFFE, 0xE000}, {0x0010, 0x0020}, {0xFFFE, 0xE00D},
                                     {0xFFFE, 0xE0DD}}));
}

TEST_F(Definitions, ModuleNamesAndTrees) {
  // The module name follows from the modality code and the image count: CT with 2 images picks the
  // enhanced module. An unknown code, or a code with one letter, falls back to OT_Image.
  EXPECT_STREQ(DICOM_Module_Get_Name(nullptr, DICOM_VR_Code('C', 'T'), 1), "CT_Image");
  EXPECT_STREQ(DICOM_Module_Get_Name(nullptr, DICOM_VR_Code('C', 'T'), 2), "Enhanced_CT_Image");
  EXPECT_STREQ(DICOM_Module_Get_Name(nullptr, DICOM_VR_Code('X', 'A'), 1), "XA");
  EXPECT_STREQ(DICOM_Module_Get_Name(nullptr, DICOM_VR_Code('.', '.'), 1), "OT_Image");
  EXPECT_STREQ(DICOM_Module_Get_Name(nullptr, DICOM_VR_Code('X', 0), 1), "OT_Image");

  // OT_Image names two attribute files, one of them missing. XA has no module file here, and the
  // warnings and tags below show it built from OT_Image's list.
  Write("DICOM_Module_OT_Image.txt", "Patient\nMissing\n");
  Write("DICOM_Attributes_Patient.txt", "(0010,0020) type=2\n(0010,0010) type=2\n(0010,0010) type=1\n");
  DICOM_Attribute* xa = DICOM_Module_Read(nullptr, "XA");
  ASSERT_NE(xa, nullptr);
  EXPECT_EQ(Count("Unable to open module IOD file:DICOM_Module_XA.txt"), 1);
  // "WARNING:" in bold yellow, then bold black; inserted values in blue.
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 Unable to open module IOD file:\x01" "DICOM_Module_XA.txt\x02 in dir:\x01" +
                      dir_ + "\x02"),
            1);
  EXPECT_EQ(Count("Unable to open attributes file:DICOM_Attributes_Missing.txt"), 1);
  // The two (0010,0010) lines merge into one element, and the merged element ends up with type 1.
  EXPECT_EQ(Tags_Of(xa), (Tag_List{{0x0010, 0x0010}, {0x0010, 0x0020}})) << "sorted, duplicates merged";
  EXPECT_EQ(xa->type, ('1' << 8) | ' ');
  EXPECT_EQ(DICOM_Module_Read(nullptr, "XA"), xa) << "cached";

  // After these 98 new names, the next new name is refused with the limit error, while a name
  // already cached is still served.
  for (int k = 0; k < 98; ++k) DICOM_Module_Read(nullptr, ("M" + std::to_string(k)).c_str());
  Log().clear();
  EXPECT_EQ(DICOM_Module_Read(nullptr, "One_Too_Many"), nullptr);
  EXPECT_EQ(Count("    ERROR: DICOM_Module_Read Exceeding 100 modalities!"), 1);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 DICOM_Module_Read Exceeding \x01" "100\x02 modalities!"), 1);
  EXPECT_EQ(DICOM_Module_Read(nullptr, "XA"), xa);
}

TEST_F(Definitions, PrivateDefinitionsByCreatorPrefix) {
  // The file name is a prefix of the creator text with ':' written as '_', so this shorter name
  // serves the longer creator. Its lines use the block's low element numbers: (0029,1010) takes
  // the (0029,0010) line.
  Write("DICOM_Private_ALOKA_1.2.392.txt", "(0029,0010) VR=LO desc=\"Aloka block\"\n-(0029,0011) desc=Gone\n");
  DICOM_Attribute* e = Make_Element(0x0029, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "ALOKA:1.2.392.200039.105.2", e), 1);
  EXPECT_EQ(e->VR_dict, VR_LO);
  EXPECT_STREQ(e->description, "Aloka block");
  DICOM_Attribute* gone = Make_Element(0x0029, 0x1011);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "ALOKA:1.2.392.200039.105.2", gone), 1);
  // The '-' mark on a private line sets TAG_DELETED on the matching element.
  EXPECT_TRUE(gone->flags & TAG_DELETED);
  DICOM_Attribute* other = Make_Element(0x0031, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "NOBODY", other), 0);
  // No creator prefix finds a file, and the call returns 0 without a warning.
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0) << "a missing private file is silent";
  for (DICOM_Attribute* a : {e, gone, other}) DICOM_Attribute_Free(nullptr, a);
}

// A private definition file found missing is not looked for again by the
// next creator whose name leads to it, until the cached definitions go.
TEST_F(Definitions, MissingPrivateFilesAreLookedForOnce) {
  DICOM_Attribute* e = Make_Element(0x0029, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "ACME ONE", e), 0);  // tries "ACME ONE" down to "A"
  Write("DICOM_Private_ACME.txt", "(0029,0010) VR=LO desc=\"Acme block\"\n");
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "ACME TWO", e), 0) << "\"ACME\" is known missing";
  // The search was refused from what is remembered, so the element was left without a description.
  EXPECT_EQ(e->description, nullptr);
  // Drops the cached private definitions and the list of files known to be missing, so the next
  // search finds the new file.
  DICOM_Module_Free_Private();
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "ACME TWO", e), 1);
  EXPECT_STREQ(e->description, "Acme block");
  DICOM_Attribute_Free(nullptr, e);
}

TEST_F(Definitions, CompletionRemovalAndVersion) {
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140, VR_SQ);
  Set_Items(seq, {Make_Level({Make_Element(0xFFFE, 0xE000), Make_Element(0x0008, 0x1150, VR_UI, "1.2 ")}, 1)});
  DICOM_Attribute* invalid = Make_Element(0xFFFF, 0xFFFF);
  invalid->flags |= TAG_INVALID;
  // The tree holds a group length element, a sequence with an item, a private creator and one of
  // its elements, OW pixel data, and an element flagged TAG_INVALID.
  DICOM_Attribute* tree = Make_Level({Make_Element(0x0008, 0x0000, 0, "abcd"), seq, Make_Element(0x0029, 0x0010, 0, "ACME "),
                                      Make_Element(0x0029, 0x1008), Make_Element(0x7FE0, 0x0010, VR_OW), invalid});
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  EXPECT_EQ(DICOM_Attribute_Complement(nullptr, &root, tree), 0);
  // The group length element takes the group's banner as its description.
  EXPECT_EQ(Plain_Text(tree->description), "===== Group 0008 (Identifying) =======");
  EXPECT_EQ(tree->VR_dict, VR_UL);
  DICOM_Attribute* creator = seq->next;
  EXPECT_STREQ(creator->description, "Private Creator Data Element");
  EXPECT_EQ(creator->VR_dict, VR_LO);
  // The private element is described by its creator's value with the trailing space removed.
  EXPECT_STREQ(creator->next->description, "ACME");
  EXPECT_STREQ(creator->next->next->description, "Pixel Data");
  // The pixel data, given as OW, gets VR_dict OB from the dictionary.
  EXPECT_EQ(creator->next->next->VR_dict, VR_OB);
  EXPECT_EQ(Plain_Text(seq->item[0]->description), "Item");

  // The group length element and the item element inside the sequence go, and the item's content
  // stays in place. The element flagged TAG_INVALID is gone as well.
  EXPECT_EQ(DICOM_Attribute_Remove(nullptr, &tree, REMOVE_GROUP_LENGTH | REMOVE_ITEMS), 0);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x1140}, {0x0029, 0x0010}, {0x0029, 0x1008}, {0x7FE0, 0x0010}}));
  EXPECT_EQ(Tags_Of(seq->item[0]), (Tag_List{{0x0008, 0x1150}}));
  Free_Level(tree);

  // A matching version string gives the full library name, and null asks without checking. "21.70"
  // does not match and gives null.
  EXPECT_STREQ(DICOM_Library_Version("21.7"), "Brantholme_DICOM (Static) 21.7 (rev-b)");
  EXPECT_STREQ(DICOM_Library_Version(nullptr), "Brantholme_DICOM (Static) 21.7 (rev-b)");
  EXPECT_EQ(DICOM_Library_Version("21.70"), nullptr);
  DICOM_Library_Cleanup();
  // Clean-up also forgets the module folder.
  EXPECT_EQ(DICOM_Module_Dir, nullptr);
  EXPECT_NE(NEMA_db_Get(0x0010, 0x0010), nullptr) << "the dictionary rebuilds on next use";
}

TEST_F(Definitions, SequenceDelimiterBelowOpenSequencesEnds) {
  // The explicit sequence delimiter closes the open item and sequence. An item delimiter is
  // generated before it, and a warning notes that sequences were still open.
  Parse("(0008,1140) VR=SQ\n>(0008,1150)\n(FFFE,E0DD)\n(0008,0020)\n");
  EXPECT_EQ(Tags_Of(flat), (Tag_List{{0x0008, 0x1140}, {0xFFFE, 0xE000}, {0x0008, 0x1150}, {0xFFFE, 0xE00D},
                                     {0xFFFE, 0xE0DD}, {0x0008, 0x0020}}));
  EXPECT_EQ(Count("Sequence delimiter below open sequences"), 1);
}

TEST_F(Definitions, ANewFolderDropsTreesCachedFromTheOldOne) {
  DICOM_Module_Set_Dir(nullptr, "");
  // With no folder, the read fails with a warning and the failure is cached under that name.
  // Setting a new folder must drop that cached failure so the next read finds the shipped file.
  EXPECT_EQ(DICOM_Module_Read(nullptr, "CT_Image"), nullptr);  // no folder: none, cached
  EXPECT_EQ(Count("DICOM_Module_Dir is undefined!"), 1);
  DICOM_Module_Set_Dir(nullptr, (std::string(BRANTHOLME_BUILD_DATA_DIR) + "DICOM Tables/").c_str());
  EXPECT_NE(DICOM_Module_Read(nullptr, "CT_Image"), nullptr);
}

TEST_F(Definitions, ShippedTablesBuildTheirModules) {
  const std::string shipped = std::string(BRANTHOLME_BUILD_DATA_DIR) + "DICOM Tables/";
  DICOM_Module_Set_Dir(nullptr, shipped.c_str());
  for (const char* name : {"OT_Image", "CT_Image", "MR_Image"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(DICOM_Module_Read(nullptr, name), nullptr);
  }
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
  DICOM_Attribute* ct = DICOM_Module_Read(nullptr, "CT_Image");
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  struct Row {
    uint16_t group, element, type, vr;
  };
  // Each row gives the type packed as in the attribute files and the VR_dict expected from the
  // dictionary.
  const Row rows[] = {{0x0008, 0x0060, ('1' << 8) | ' ', VR_CS},  {0x0020, 0x000D, ('1' << 8) | ' ', VR_UI},
                      {0x0018, 0x0060, ('2' << 8) | ' ', VR_DS},  {0x0008, 0x0008, ('1' << 8) | ' ', VR_CS},
                      {0x0020, 0x0060, ('2' << 8) | 'C', VR_CS},  {0x7FE0, 0x0010, ('1' << 8) | 'C', VR_OW}};
  for (const Row& r : rows) {
    DICOM_Attribute* e = DICOM_Attribute_Get(nullptr, &root, ct, r.group, r.element, 0);
    ASSERT_NE(e, nullptr) << std::hex << r.group << "," << r.element;
    EXPECT_EQ(e->type, r.type) << std::hex << r.group << "," << r.element;
    EXPECT_EQ(e->VR_dict, r.vr);
    EXPECT_NE(e->description, nullptr);
  }
  int count = 0;
  // Checks that the module tree is sorted strictly by group and then element, so no two elements
  // share a tag.
  for (DICOM_Attribute* e = ct; e; e = e->next) {
    ++count;
    if (e->next) {
      EXPECT_TRUE(e->group < e->next->group || (e->group == e->next->group && e->element < e->next->element));
    }
  }
  EXPECT_GT(count, 50);
  // OT_Image has no (0018,0060), so the look-up on its tree finds nothing.
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, DICOM_Module_Read(nullptr, "OT_Image"), 0x0018, 0x0060, 0), nullptr);
}

namespace {

// The element of one level with these numbers; nested items are not searched.
DICOM_Attribute* Find_In_Level(DICOM_Attribute* level, uint16_t group, uint16_t element) {
  for (; level; level = level->next)
    if (level->group == group && level->element == element) return level;
  return nullptr;
}

}  // namespace

// Each shipped attribute and include file parses without a message, every
// element it defines has a VR (from the dictionary or its own line) and a
// description; each module file builds its tree without a message.
TEST_F(Definitions, EveryShippedFileReadsWithoutAMessage) {
  DICOM_Module_Set_Dir(nullptr, Shipped().c_str());
  int modules = 0, definitions = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Shipped())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    Log().clear();
    // Every shipped file is a module, attributes or include file. A module name is the file name
    // without its 13-character prefix and ".txt" suffix.
    const bool module = name.rfind("DICOM_Module_", 0) == 0;
    if (module) {
      const std::string module_name = name.substr(13, name.size() - 13 - 4);
      EXPECT_NE(DICOM_Module_Read(nullptr, module_name.c_str()), nullptr);
      ++modules;
    } else {
      ASSERT_TRUE(name.rfind("DICOM_Attributes_", 0) == 0 || name.rfind("DICOM_Include_", 0) == 0);
      FILE* f = fopen(entry.path().c_str(), "r");
      ASSERT_NE(f, nullptr);
      DICOM_Attribute* list = nullptr;
      EXPECT_EQ(DICOM_Module_Read_Attributes(nullptr, f, name.c_str(), &list), 1);
      fclose(f);
      ASSERT_NE(list, nullptr);
      for (DICOM_Attribute* e = list; e; e = e->next) {
        // Item and delimiter elements carry no VR or description to check.
        if (e->group == 0xFFFE) continue;
        EXPECT_NE(e->VR_dict, 0) << std::hex << e->group << "," << e->element;
        EXPECT_NE(e->description, nullptr) << std::hex << e->group << "," << e->element;
      }
      Free_Level(list);
      ++definitions;
    }
    // On failure, Messages() prints the whole log.
    EXPECT_TRUE(Log().empty()) << Messages();
  }
  EXPECT_GE(modules, 27);
  EXPECT_GE(definitions, 100);
}

// The names the DICOM reader makes for the image classes (and the RT objects)
// each have a module file of their own, built from the standard's modules:
// none falls back on the OT file with its warning.
TEST_F(Definitions, ReaderModuleNamesHaveTheirOwnDefinitions) {
  DICOM_Module_Set_Dir(nullptr, Shipped().c_str());
  struct Name_Row {
    const char* modality;
    int images;
    const char* module;
  };
  const Name_Row names[] = {
      {"CR", 1, "CR_Image"},        {"CT", 1, "CT_Image"},   {"CT", 2, "Enhanced_CT_Image"},
      {"MR", 1, "MR_Image"},        {"MR", 40, "Enhanced_MR_Image"}, {"NM", 1, "NM_Image"},
      {"US", 1, "US_Image"},        {"US", 8, "US_Multi-Frame_Image"}, {"OT", 1, "OT_Image"},
      {"OP", 1, "OP_Photography_Image"}, {"PT", 1, "PET_Image"}, {"SC", 1, "SC_Image"},
      {"SC", 2, "SC_Multi-Frame_Image"}, {"XA", 1, "XA"},    {"RF", 1, "RF"},
      {"DX", 1, "DX"},              {"MG", 1, "MG"},         {"IO", 1, "IO"},
      {"PX", 1, "PX"},              {"ES", 1, "ES"},         {"GM", 1, "GM"},
      {"SM", 1, "SM"},              {"XC", 1, "XC"},         {"RTIMAGE", 1, "R1"},
      {"RTDOSE", 15, "R2"},         {"RTSTRUCT", 1, "R3"},   {"RTPLAN", 1, "R4"},
  };
  for (const Name_Row& r : names) {
    SCOPED_TRACE(r.modality);
    // Image_Modality_Code turns the modality text into the code DICOM_Module_Get_Name takes. The
    // image count picks the multi-frame or enhanced modules, for example US with 8 images.
    const char* module = DICOM_Module_Get_Name(nullptr, Image_Modality_Code(r.modality), r.images);
    ASSERT_STREQ(module, r.module);
    EXPECT_TRUE(std::filesystem::exists(Shipped() + "DICOM_Module_" + module + ".txt"));
    Log().clear();
    EXPECT_NE(DICOM_Module_Read(nullptr, module), nullptr);
    EXPECT_TRUE(Log().empty()) << Messages();
  }

  // Spot checks against the standard's tables, through shared modules, macro
  // includes and the merge of an element that two modules define.
  constexpr uint16_t k1 = ('1' << 8) | ' ', k1C = ('1' << 8) | 'C', k2 = ('2' << 8) | ' ';
  struct Type_Row {
    const char* module;
    uint16_t group, element;    // at the top level
    uint16_t in_group, in_element;  // in its first item, or 0
    uint16_t type, vr;
  };
  const Type_Row types[] = {
      {"US_Image", 0x0018, 0x6011, 0, 0, k1, VR_SQ},
      {"US_Image", 0x0018, 0x6011, 0x0018, 0x6018, k1, VR_UL},
      {"US_Multi-Frame_Image", 0x0028, 0x0008, 0, 0, k1, VR_IS},
      {"CR_Image", 0x0018, 0x5101, 0, 0, k2, VR_CS},
      {"NM_Image", 0x0054, 0x0022, 0x0018, 0x1181, k2, VR_CS},
      {"PET_Image", 0x0054, 0x1001, 0, 0, k1, VR_CS},
      {"SC_Image", 0x0008, 0x0064, 0, 0, k1, VR_CS},
      {"Enhanced_MR_Image", 0x0018, 0x9005, 0, 0, k1C, VR_SH},
      {"Enhanced_CT_Image", 0x0008, 0x9205, 0, 0, k1, VR_CS},
      {"DX", 0x0018, 0x1164, 0, 0, k1, VR_DS},
      {"MG", 0x0008, 0x2218, 0, 0, k1, VR_SQ},  // type 2 in DX anatomy, 1 in mammography
      {"MG", 0x0008, 0x2218, 0x0008, 0x0104, k1, VR_LO},  // from the code sequence macro
      {"XA", 0x0018, 0x1510, 0, 0, k2, VR_DS},
      {"R2", 0x3004, 0x0002, 0, 0, k1, VR_CS},
      {"R4", 0x300A, 0x00B0, 0x300A, 0x00C0, k1, VR_IS},
      {"R1", 0x3002, 0x0002, 0, 0, k1, VR_SH},
  };
  for (const Type_Row& r : types) {
    SCOPED_TRACE(std::string(r.module) + " " + std::to_string(r.group) + "," + std::to_string(r.element));
    DICOM_Attribute* e = Find_In_Level(DICOM_Module_Read(nullptr, r.module), r.group, r.element);
    ASSERT_NE(e, nullptr);
    // A nonzero in_group means the checked element sits in the first item of the top-level
    // sequence found first.
    if (r.in_group) {
      ASSERT_GE(e->nb_item, 1);
      e = Find_In_Level(e->item[0], r.in_group, r.in_element);
      ASSERT_NE(e, nullptr);
    }
    EXPECT_EQ(e->type, r.type);
    EXPECT_EQ(e->VR_dict, r.vr);
  }
}
