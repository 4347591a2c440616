// Image pixel module values (palettes, ACR-NEMA compression codes, lossy
// compression), the read's work hooks, element lists read from memory
// blocks, frame tables over several records, and the end of SPI data sets.
#include <gtest/gtest.h>

#include <vector>

#include "convert/core/hooks.h"
#include "reader_helpers.h"

namespace {

// 16-bit words as little-endian bytes.
std::string Words(const std::vector<uint16_t>& words) {
  std::string out;
  for (uint16_t w : words) {
    out += (char)(w & 0xFF);
    out += (char)(w >> 8);
  }
  return out;
}

std::vector<int>& Count_Calls() {
  static std::vector<int> calls;
  return calls;
}
std::vector<int>& Added_Calls() {
  static std::vector<int> calls;
  return calls;
}
int& Progress_Calls() {
  static int calls = 0;
  return calls;
}

// Captured messages, with the hooks of the library reset after every test.
class Reader_Test : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    Count_Calls().clear();
    Added_Calls().clear();
    Progress_Calls() = 0;
  }
  void TearDown() override {
    Image_Count_Hook = nullptr;
    Image_Added_Hook = nullptr;
    Progress_Callback = nullptr;
    Message_Capture::TearDown();
  }
  static void Set_Hooks() {
    Image_Count_Hook = [](int work) { Count_Calls().push_back(work); };
    Image_Added_Hook = [](int count) { Added_Calls().push_back(count); };
    Progress_Callback = [](double fraction) {
      if (fraction == 1.0) ++Progress_Calls();
    };
  }
  // Messages whose text, display codes included, is exactly `raw`.
  static int Exact(const std::string& raw) {
    int n = 0;
    for (const Captured_Message& m : Log()) n += m.text == raw;
    return n;
  }
};

// Group 0028 elements parsed one at a time into one record.
class Pixel_Module : public One_Element_Parse<Reader_Test> {
 protected:
  void SetUp() override {
    One_Element_Parse<Reader_Test>::SetUp();
    ima_->format = 22;
  }
  uint16_t Parse(uint16_t element, uint16_t vr, const std::string& value) {
    return Parse_With(NEMA_Parse_0028, 0x0028, element, vr, value);
  }
  void Descriptor(uint16_t element, uint16_t entries, uint16_t first, uint16_t bits) {
    Parse(element, VR_US, Words({entries, first, bits}));
  }
};

TEST_F(Pixel_Module, PaletteDataUnpacksOrKeepsItsEntries) {
  // 128 words of packed 8-bit entries: entry 2k is the low byte of word k.
  std::vector<uint16_t> packed(128);
  for (int k = 0; k < 128; ++k) packed[k] = (uint16_t)((2 * k + 1) << 8 | (2 * k));
  Descriptor(0x1101, 256, 0, 8);
  EXPECT_EQ(Parse(0x1201, VR_OW, Words(packed)) & TAG_USED, TAG_USED);
  ASSERT_NE(ima_->g2.palette_red, nullptr);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(ima_->g2.palette_red[k], k) << k;

  // A 16-bit palette keeps its values, one entry per word.
  std::vector<uint16_t> wide(256);
  for (int k = 0; k < 256; ++k) wide[k] = (uint16_t)(0xFFFF - 3 * k);
  Descriptor(0x1102, 256, 0, 16);
  Parse(0x1202, VR_OW, Words(wide));
  ASSERT_NE(ima_->g2.palette_grn, nullptr);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(ima_->g2.palette_grn[k], wide[k]) << k;

  // An entry count of 0 stands for 65536 entries.
  std::vector<uint16_t> full(65536);
  for (int k = 0; k < 65536; ++k) full[k] = (uint16_t)(k ^ 0x5A5A);
  Descriptor(0x1103, 0, 0, 16);
  Parse(0x1203, VR_OW, Words(full));
  ASSERT_NE(ima_->g2.palette_blu, nullptr);
  EXPECT_EQ(ima_->g2.palette_blu[0], 0x5A5A);
  EXPECT_EQ(ima_->g2.palette_blu[65535], 65535 ^ 0x5A5A);
  EXPECT_EQ(Count("Palette Table Data"), 0);
}

TEST_F(Pixel_Module, PaletteDataOfAnotherSizeIsRefused) {
  for (int values : {100, 255, 512}) {
    SCOPED_TRACE(values);
    Log().clear();
    Descriptor(0x1101, 256, 0, 16);
    const uint16_t flags = Parse(0x1201, VR_OW, Words(std::vector<uint16_t>((size_t)values, 9)));
    EXPECT_EQ(ima_->g2.palette_red, nullptr);
    EXPECT_EQ(flags & TAG_USED, 0);
    EXPECT_EQ(Exact("\xF1\x05WARNING:\x02 (0028,1201) Palette Table Data, expecting \x01" "256\x02 element but got \x01" +
                    std::to_string(values)),
              1);
  }
}

TEST_F(Pixel_Module, PaletteDescriptorsAgreeAndNameThePixelType) {
  struct Case {
    uint16_t bits_allocated;
    uint8_t pix_type;
  };
  // Grey data that carry palette tables (as some enhanced CT files do) keep
  // their pixel kind; a palette image's pixels become palette indices.
  ima_->g2.pix_store = 16;
  ima_->g2.pix_type = 4;
  Descriptor(0x1101, 256, 0, 16);
  EXPECT_EQ(ima_->g2.pix_type, 4);
  Parse(0x0004, VR_CS, "PALETTE COLOR ");
  for (const Case& c : {Case{8, 178}, Case{1, 178}, Case{16, 180}, Case{0, 180}}) {
    SCOPED_TRACE(c.bits_allocated);
    ima_->g2.pix_store = c.bits_allocated;
    Descriptor(0x1101, 256, 0, 16);
    EXPECT_EQ(ima_->g2.pix_type, c.pix_type);
  }
  EXPECT_EQ(ima_->g2.palette_desc[0][0], 256);
  EXPECT_EQ(ima_->g2.palette_desc[0][2], 16);

  // Green differs in entry count and in bits, blue in nothing.
  Log().clear();
  Descriptor(0x1102, 128, 0, 8);
  Descriptor(0x1103, 256, 0, 16);
  EXPECT_EQ(ima_->g2.palette_desc[1][0], 128);
  const std::string text = "\xF1\x05WARNING:\x02 (0028,1102) Palette Table Descriptor, element should be equal in all 3 colors \x01";
  EXPECT_EQ(Exact(text + "128\x02 /vs/ \x01" "256"), 1);
  EXPECT_EQ(Exact(text + "8\x02 /vs/ \x01" "16"), 1);
  EXPECT_EQ(Count("Palette Table Descriptor"), 2);
}

TEST_F(Pixel_Module, AcrNemaCompressionCodes) {
  struct Case {
    const char* code;
    uint8_t format, compression;
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"NONE", 22, 0, nullptr},
      {"DEF", 24, 1, "\t\xF1\x05\t WARNING:\x02 (0028,0060) -> \x22" "Defined\x22 NEMA compression"},
      {"CONT", 24, 0, "\t\xF1\x05\t WARNING:\x02 (0028,0060) -> \x22" "Contained\x22 NEMA compression"},
      {"IMP", 24, 0, "\t\xF1\x05WARNING:\x02 (0028,0060) -> \x22" "Implied\x22 NEMA compression"},
      {"IMPX", 22, 0, nullptr},
      {"PROP", 24, 0, "\t\xF1\x05WARNING:\x02 (0028,0060) -> \x22Propriatery\x22 NEMA compression"},
      {"10", 22, 27, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Log().clear();
    ima_->format = 22;
    ima_->g2.compression = 0;
    const uint16_t flags = Parse(0x0060, VR_CS, c.code);
    EXPECT_EQ(ima_->format, c.format);
    EXPECT_EQ(ima_->g2.compression, c.compression);
    EXPECT_EQ(flags & 0xA0, 0xA0);
    EXPECT_EQ(Count("NEMA compression"), c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_EQ(Exact(c.warning), 1);
    }
  }
}

TEST_F(Pixel_Module, LossyCompressionValues) {
  Parse(0x2112, VR_DS, "12.5\\3");
  EXPECT_FLOAT_EQ(ima_->g4.lossy_ratio, 12.5f);
  struct Case {
    const char* text;
    uint8_t flag;
  };
  for (const Case& c : {Case{"00", 0}, Case{"01", 1}, Case{"00", 1}}) {
    SCOPED_TRACE(c.text);
    Parse(0x2110, VR_CS, c.text);
    EXPECT_EQ(ima_->g4.lossy_flag, c.flag);  // "00" leaves a set flag alone
  }
}

TEST_F(Pixel_Module, FrameCountTellsTheWorkHook) {
  struct Case {
    float frame_interval;
    const char* frames;
    uint16_t z, t;
    int work;
  };
  const Case cases[] = {{UNDEFINED_VALUE, "12", 12, 1, 60}, {33.0f, "30", 1, 30, 5}};
  Set_Hooks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Count_Calls().clear();
    ima_->z = ima_->t = 1;
    ima_->g1.spacing.t = c.frame_interval;
    Parse(0x0008, VR_IS, c.frames);
    EXPECT_EQ(ima_->z, c.z);
    EXPECT_EQ(ima_->t, c.t);
    EXPECT_EQ(Count_Calls(), std::vector<int>{c.work});
  }
}

// Header reads over small files.
class Read_Test : public Reader_Test {
 protected:
  void TearDown() override {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    Reader_Test::TearDown();
  }
  // `data_set_offset` 0 lets the reader find the data set itself.
  Image_Header_List Read(const std::vector<uint8_t>& bytes, int format = 25, uint32_t data_set_offset = 0,
                         uint8_t mode = 0) {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    path_ = Dicom_Write_Temp(bytes);
    Image_Header_List given = Record_List(path_, format);
    given[0]->data_set_offset = data_set_offset;
    given[0]->NEMA_transfert = mode;
    list_ = NEMA_Read_Header(nullptr, given);
    return list_;
  }
  static Storage_NEMA* Table(Image_Header* ima) { return static_cast<Storage_NEMA*>(ima->g2.storage); }
  static DICOM_Attribute* Find(Image_Header* ima, uint16_t group, uint16_t element) {
    for (DICOM_Attribute* e = ima->attribute_list; e; e = e->next)
      if (e->group == group && e->element == element) return e;
    return nullptr;
  }
  Image_Header_List list_ = nullptr;
  std::string path_;
};

// Part-10 start, a manufacturer, the pixel module of 2 x 2 16-bit images and
// a per-frame sequence of `frames` items, each with its own pixel spacing.
// The data set after the meta group in explicit or implicit VR.
Dicom_Writer Frames_Data_Set(const char* syntax, const char* manufacturer, int frames, bool explicit_vr = true) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta(syntax);
  w.explicit_vr = explicit_vr;
  w.Text(0x0008, 0x0070, "LO", manufacturer);
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  Per_Frame_Spacings(w, frames);
  return w;
}

TEST_F(Read_Test, PerFrameItemsTellTheHooks) {
  Dicom_Writer w = Frames_Data_Set("1.2.840.10008.1.2.1", "ACME", 4);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(4 * 8, 9));
  Set_Hooks();
  ASSERT_NE(Read(w.bytes), nullptr);
  ASSERT_EQ(List_Size(list_), 4);
  // (0028,0008) first, then the per-frame sequence.
  EXPECT_EQ(Count_Calls(), (std::vector<int>{5 * 4, 7 * 4}));
  EXPECT_EQ(Added_Calls(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Progress_Calls(), 4);
}

// The frames of a multi-frame file, read record by record from the file, in
// the layouts whose pixel-element header is read at once and in those that
// need the element reader's repairs.
TEST_F(Read_Test, FramesOfAFileReadRecordByRecord) {
  struct Case {
    const char* syntax;
    bool explicit_vr;
    const char* pixel_vr;  // written into an implicit data set as well
  } cases[] = {{"1.2.840.10008.1.2.1", true, "OW"},
               {"1.2.840.10008.1.2", false, nullptr},
               {"1.2.840.10008.1.2", false, "OB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.syntax) + (c.pixel_vr ? c.pixel_vr : ""));
    Dicom_Writer w = Frames_Data_Set(c.syntax, "ACME", 3, c.explicit_vr);
    std::vector<uint8_t> pixels;
    for (int k = 0; k < 3 * 8; ++k) pixels.push_back((uint8_t)(k + 1));
    if (c.pixel_vr && !c.explicit_vr) {
      w.U16(0x7FE0);
      w.U16(0x0010);
      w.bytes.insert(w.bytes.end(), {'O', 'B', 0, 0});
      w.U32((uint32_t)pixels.size());
      w.bytes.insert(w.bytes.end(), pixels.begin(), pixels.end());
    } else {
      w.Bytes(0x7FE0, 0x0010, c.pixel_vr ? c.pixel_vr : "OW", pixels);
    }
    ASSERT_NE(Read(w.bytes), nullptr);
    ASSERT_EQ(List_Size(list_), 3);
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      ASSERT_EQ(NEMA_Read_Image(nullptr, list_[f]), 1);
      ASSERT_NE(list_[f]->data, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(list_[f]->data, list_[f]->data + 8),
                std::vector<uint8_t>(pixels.begin() + 8 * f, pixels.begin() + 8 * f + 8));
    }
    // Said by the header read and by each image read.
    EXPECT_EQ(Count("Pixel data is \"Explicit VR\" in an \"Implicit VR\" file"), c.pixel_vr && !c.explicit_vr ? 4 : 0);
  }
}

// Encapsulated pixel data: an item for the offset table (length `table`, none
// when negative), one fragment per size, and `empty` items of length 0.
// Returns the value position of each fragment.
std::vector<int32_t> Fragments(Dicom_Writer& w, int table, const std::vector<uint32_t>& sizes, int empty = 0) {
  w.Undefined(0x7FE0, 0x0010, "OB");
  if (table >= 0) {
    w.Item((uint32_t)table);
    w.bytes.insert(w.bytes.end(), (size_t)table, 0);
  }
  std::vector<int32_t> at;
  for (uint32_t s : sizes) {
    w.Item(s);
    at.push_back((int32_t)w.bytes.size());
    w.bytes.insert(w.bytes.end(), s, 0x33);
  }
  for (int k = 0; k < empty; ++k) w.Item(0);
  w.Sequence_End();
  return at;
}

TEST_F(Read_Test, OneFragmentPerFrameRecord) {
  // Item count = records + 1 (offset table first, empty or not), or = records.
  for (int table : {12, 0, -1}) {
    SCOPED_TRACE(table);
    Dicom_Writer w = Frames_Data_Set("1.2.840.10008.1.2.4.50", "ACME", 3);
    const std::vector<uint32_t> sizes = {100, 200, 300};
    const std::vector<int32_t> at = Fragments(w, table, sizes);
    ASSERT_NE(Read(w.bytes), nullptr);
    ASSERT_EQ(List_Size(list_), 3);
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      Storage_NEMA* t = Table(list_[r]);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->count, 1);
      EXPECT_EQ(t->file_offset[0], at[r]);
      EXPECT_EQ(t->image_offset[0], 0);
      EXPECT_EQ(t->image_size[0], (int32_t)sizes[r]);
    }
  }
}

TEST_F(Read_Test, PhilipsOffsetTableLeavesOneRecordForAllFrames) {
  // Three frame records; the offset table, three fragments and an empty item
  // fill the first record's table, whose first entry is then the offset
  // table. As many fragments as records: a Philips set keeps the first
  // record only.
  struct Case {
    const char* manufacturer;
    int records;
  };
  for (const Case& c : {Case{"Philips Medical Systems", 1}, Case{"ACME", 3}}) {
    SCOPED_TRACE(c.manufacturer);
    Dicom_Writer w = Frames_Data_Set("1.2.840.10008.1.2.4.50", c.manufacturer, 3);
    const std::vector<int32_t> at = Fragments(w, 12, {40, 60, 80}, 1);
    ASSERT_NE(Read(w.bytes), nullptr);
    ASSERT_EQ(List_Size(list_), c.records);
    Storage_NEMA* t = Table(list_[0]);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 3);
    const int32_t offsets[3] = {0, 40, 100};
    const int32_t sizes[3] = {40, 60, 80};
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(t->file_offset[p], at[p]);
      EXPECT_EQ(t->image_offset[p], offsets[p]);
      EXPECT_EQ(t->image_size[p], sizes[p]);
    }
  }
}

TEST_F(Read_Test, PixelGroupOfSpiDataEndsTheDataSet) {
  struct Case {
    int format;
    size_t tail;          // bytes of a long element after the group 0028 element
    const char* warning;  // nullptr: the data set reads on
  };
  const Case cases[] = {{58, 0, "bytes"}, {22, 3000, "Kb"}, {25, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Log().clear();
    Dicom_Writer w;
    w.explicit_vr = false;
    w.Preamble();
    w.Text(0x0008, 0x0060, "CS", "MR");
    w.US(0x0028, 0x0010, 4);
    w.US(0x0028, 0x0011, 4);
    w.Bytes(0x7F00, 0x0010, "OW", std::vector<uint8_t>(32, 5));
    const size_t stop = w.bytes.size();
    w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
    w.Text(0x0010, 0x0010, "PN", "DOE^JOHN");
    if (c.tail) w.Text(0x0010, 0x4000, "LT", std::string(c.tail, 'x'));
    ASSERT_NE(Read(w.bytes, c.format, 132, 0), nullptr);
    const int64_t r = (int64_t)(w.bytes.size() - stop);
    Image_Header* ima = list_[0];
    EXPECT_EQ(ima->y, 4);
    EXPECT_NE(Find(ima, 0x7F00, 0x0010), nullptr);
    if (c.warning) {
      const std::string amount = std::string(c.warning) == "Kb" ? std::to_string(r / 1024) : std::to_string(r);
      EXPECT_EQ(Exact("    \xF1\x05WARNING:\x02 skipping last \x01" + amount + " " + c.warning), 1);
      EXPECT_EQ(Find(ima, 0x0028, 0x0030), nullptr);
      EXPECT_EQ(Find(ima, 0x0010, 0x0010), nullptr);
      EXPECT_EQ(ima->g1.spacing.y, UNDEFINED_VALUE);
    } else {
      EXPECT_EQ(Count("skipping last"), 0);
      EXPECT_NE(Find(ima, 0x0028, 0x0030), nullptr);
      EXPECT_NE(Find(ima, 0x0010, 0x0010), nullptr);
      EXPECT_FLOAT_EQ(ima->g1.spacing.y, 0.5f);
    }
  }
}

// Element lists read from memory blocks.
class Stream_Test : public Reader_Test {
 protected:
  void SetUp() override {
    Reader_Test::SetUp();
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->NEMA_transfert = 8;
  }
  void TearDown() override {
    if (list_) {
      DICOM_Sequence_Root root;
      DICOM_Attribute_Sequence_Reset(nullptr, &root);
      DICOM_Attribute_Delete(nullptr, &root, &list_, (uint16_t)0xFFFF, (uint16_t)0xFFFF);
    }
    Vald_Image_Free_Header(nullptr, ima_);
    Reader_Test::TearDown();
  }
  std::vector<DICOM_Attribute*> Read(const std::vector<uint8_t>& block) {
    block_ = block;
    ima_->file_size = (int32_t)block_.size();
    list_ = NEMA_Read_Stream(ima_, block_.data(), (int32_t)block_.size());
    std::vector<DICOM_Attribute*> out;
    for (DICOM_Attribute* e = list_; e; e = e->next) out.push_back(e);
    return out;
  }
  static std::string Value(const DICOM_Attribute* e) {
    return e->data ? std::string((const char*)e->data, (size_t)std::max(e->length, 0)) : std::string();
  }
  Image_Header* ima_ = nullptr;
  DICOM_Attribute* list_ = nullptr;
  std::vector<uint8_t> block_;
};

// Three short elements, the last one a name of 8 bytes.
Dicom_Writer Three_Elements() {
  Dicom_Writer w;
  w.Text(0x0008, 0x0060, "CS", "MR");
  w.US(0x0028, 0x0010, 7);
  w.Text(0x0010, 0x0010, "PN", "DOE^JOHN");
  return w;
}

TEST_F(Stream_Test, ElementsComeBackInOrder) {
  const std::vector<DICOM_Attribute*> got = Read(Three_Elements().bytes);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]->group, 0x0008);
  EXPECT_EQ(got[0]->element, 0x0060);
  EXPECT_EQ(Value(got[0]), "MR");
  EXPECT_EQ(got[1]->group, 0x0028);
  EXPECT_EQ(got[1]->element, 0x0010);
  EXPECT_EQ(Value(got[1]), std::string("\x07\x00", 2));
  EXPECT_EQ(got[2]->group, 0x0010);
  EXPECT_EQ(Value(got[2]), "DOE^JOHN");
  EXPECT_EQ(got[2]->pos, 20);
  for (DICOM_Attribute* e : got) EXPECT_EQ(e->flags & TAG_SYNTAX_ERROR, 0);
  EXPECT_EQ(Count("Invalid tag"), 0);
}

TEST_F(Stream_Test, BlockCutInsideAHeaderEndsTheList) {
  std::vector<uint8_t> bytes = Three_Elements().bytes;
  bytes.resize(20 + 6);  // six of the last header's eight bytes
  const std::vector<DICOM_Attribute*> got = Read(bytes);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->element, 0x0060);
  EXPECT_EQ(Value(got[1]), std::string("\x07\x00", 2));
  EXPECT_EQ(Exact("    \xF1\x05WARNING:\x02 Invalid tag at pos=\x01 0x00000014"), 1);
}

TEST_F(Stream_Test, BlockCutInsideAValueKeepsWhatItHolds) {
  std::vector<uint8_t> bytes = Three_Elements().bytes;
  bytes.resize(20 + 8 + 5);  // five of the name's eight bytes
  const std::vector<DICOM_Attribute*> got = Read(bytes);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]->length, 5);
  EXPECT_TRUE(got[2]->flags & TAG_SYNTAX_ERROR);
  EXPECT_EQ(Value(got[2]), "DOE^J");
  EXPECT_EQ(Exact("    \xF1\x05WARNING:\x02 (\x01" "0010\x02,\x01" "0010\x02) Invalid tag length (size=\x01" "8\x02)!"), 1);
}

}  // namespace
