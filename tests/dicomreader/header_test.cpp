// Header read over small files: meta group and syntax switch, data sets
// after vendor headers, concatenated files, flipped sequences, the frame
// table, and the parser registries.
#include <gtest/gtest.h>

#include <functional>

#include "dicom/dicom_module.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "reader_helpers.h"

namespace {

// Each test reads through Read, which overwrites list_ and path_ without freeing them, so tests
// that read more than once free the list, remove the file and clear both members before the next
// Read; TearDown then releases only what is still held.
class Header : public Message_Capture {
 protected:
  void TearDown() override {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    Message_Capture::TearDown();
  }
  // Writes the bytes to a temporary file and reads a one-record list built for that path with the
  // given format. The result is kept in list_ so that TearDown can free it.
  Image_Header_List Read(const std::vector<uint8_t>& bytes, int format = 25) {
    path_ = Dicom_Write_Temp(bytes);
    list_ = NEMA_Read_Header(nullptr, Record_List(path_, format));
    return list_;
  }
  // Only meaningful after a Read that returned a non-null list: the frame table hangs off the
  // first record's g2.storage and is null when the read refused the pixels.
  Storage_NEMA* Table() { return static_cast<Storage_NEMA*>(list_[0]->g2.storage); }
  Image_Header_List list_ = nullptr;
  std::string path_;
};

// Image pixel module of an x by y image of 16-bit samples.
void Pixel_Module(Dicom_Writer& w, uint16_t x, uint16_t y) {
  // Samples per pixel 1, then y as rows and x as columns, so a 4 by 3 image holds 4*3*2 = 24 bytes
  // of pixels.
  w.US(0x0028, 0x0002, 1);
  w.US(0x0028, 0x0010, y);
  w.US(0x0028, 0x0011, x);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
}

TEST_F(Header, MetaGroupSwitchesToTheNamedSyntax) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2");
  // The meta group names implicit VR little endian, and everything written after it is implicit,
  // so the reader must switch syntax after group 0002 to parse the rest.
  w.explicit_vr = false;
  w.Text(0x0008, 0x0060, "CS", "MR");
  Pixel_Module(w, 4, 3);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(24, 1));
  ASSERT_NE(Read(w.bytes), nullptr);
  Image_Header* ima = list_[0];
  // 132 is the 128-byte preamble plus the four bytes "DICM".
  EXPECT_EQ(ima->data_set_offset, 132u);
  EXPECT_EQ(ima->NEMA_transfert, 0);
  EXPECT_EQ(ima->x, 4);
  EXPECT_EQ(ima->y, 3);
  ASSERT_NE(Table(), nullptr);
  EXPECT_EQ(Table()->count, 1);
  // A single plain frame is expected to take all 24 pixel bytes.
  EXPECT_EQ(Table()->image_size[0], 24);
}

// A 256-byte vendor block stands where the preamble would be, so the data set starts at 256 + 4 =
// 260. The six zero bytes after the pixels make the expected image offset land 24 bytes before the
// file's end, not at the pixel element's value.
TEST_F(Header, DataSetAfterAVendorHeaderTakesItsPixelsFromTheEnd) {
  Dicom_Writer w;
  w.bytes.resize(256, 0);
  w.bytes.insert(w.bytes.end(), {'D', 'I', 'C', 'M'});
  w.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(w, 4, 3);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(24, 1));
  w.bytes.insert(w.bytes.end(), 6, 0);  // trailing bytes after the pixels
  ASSERT_NE(Read(w.bytes), nullptr);
  Image_Header* ima = list_[0];
  EXPECT_EQ(ima->data_set_offset, 260u);
  EXPECT_EQ(ima->g2.compression, 0);
  EXPECT_EQ(ima->ima_offset, (int32_t)w.bytes.size() - 24);
  EXPECT_EQ(Count("Adjusting image offset"), 1);
}

// The same part-10 file is written twice in a row. The first record is expected to point at the
// second copy's data set: the first copy's size plus that copy's own 132-byte preamble and prefix.
TEST_F(Header, SecondPartTenDataSetIsAnnouncedOnce) {
  Dicom_Writer one;
  one.Preamble();
  one.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(one, 2, 2);
  one.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 3));
  std::vector<uint8_t> both = one.bytes;
  both.insert(both.end(), one.bytes.begin(), one.bytes.end());
  ASSERT_NE(Read(both), nullptr);
  EXPECT_EQ(list_[0]->next_data_set_offset, one.bytes.size() + 132);
  EXPECT_EQ(Count("Multiple \"part 10\" images in one file"), 1);
}

// An undefined-length sequence in a little-endian set whose item header and contents are
// big-endian. The item's length is the inner bytes' size, so the empty second element's header is
// the last thing in the item.
TEST_F(Header, BigEndianItemsInsideALittleEndianSet) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Undefined(0x0008, 0x1140, "SQ");
  Dicom_Writer inner;
  inner.big_endian = true;
  inner.Text(0x0008, 0x1150, "UI", "1.2.3.4");
  inner.Text(0x0008, 0x1155, "UI", "");  // empty: its header ends the item
  Dicom_Writer item;
  item.big_endian = true;
  item.Item((uint32_t)inner.bytes.size());
  w.bytes.insert(w.bytes.end(), item.bytes.begin(), item.bytes.end());
  w.bytes.insert(w.bytes.end(), inner.bytes.begin(), inner.bytes.end());
  w.Sequence_End();
  Pixel_Module(w, 2, 5);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(20, 3));
  ASSERT_NE(Read(w.bytes), nullptr);
  EXPECT_EQ(Count("Sequence with flipped endian tags!"), 1);
  EXPECT_EQ(Count("Invalid tag"), 0);
  // Both elements of the item are read in the item's byte order.
  DICOM_Attribute* sequence = nullptr;
  // Only the top-level list is searched; the last match wins.
  for (DICOM_Attribute* e = list_[0]->attribute_list; e; e = e->next)
    if (e->group == 0x0008 && e->element == 0x1140) sequence = e;
  ASSERT_NE(sequence, nullptr);
  ASSERT_GE(sequence->nb_item, 1);
  std::vector<uint16_t> inside;
  for (DICOM_Attribute* e = sequence->item[0]; e; e = e->next) inside.push_back(e->element);
  EXPECT_EQ(inside, (std::vector<uint16_t>{0x1150, 0x1155}));
  // The elements after the sequence delimiter must still be read in the set's own little-endian
  // order.
  EXPECT_EQ(list_[0]->y, 5);
  EXPECT_EQ(list_[0]->x, 2);
}

// After a read, a parse walk over a Rows element must not reach any parser, so a fresh record's y
// stays 0. The check is repeated after a second read that fails part-way.
TEST_F(Header, RegistriesAreEmptyAfterEveryRead) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(w, 2, 2);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 3));
  ASSERT_NE(Read(w.bytes), nullptr);
  // A parse walk after the read reaches no parser: the record stays as made.
  DICOM_Attribute* rows = Make_Tag(0x0028, 0x0010, VR_US, std::string("\x07\x00", 2));
  Image_Header* fresh = Vald_Image_New_Header(nullptr);
  Image_Header* one[2] = {fresh, nullptr};
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Parse(nullptr, &root, rows, one);
  EXPECT_EQ(fresh->y, 0);
  // The same after a read that fails in its parse walk.
  Dicom_Writer bad;
  bad.Preamble();
  bad.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(bad, 2, 2);
  bad.Undefined(0x7FE0, 0x0010, "OB");
  bad.Item(0);
  bad.Item(4);
  bad.bytes.insert(bad.bytes.end(), {1, 2, 3, 4});
  bad.Sequence_End();
  // The second file and its list are owned here, not by the fixture, so they are freed by hand
  // below; the list is freed only if the read returned one.
  const std::string second = Dicom_Write_Temp(bad.bytes);
  Image_Header_List read = NEMA_Read_Header(nullptr, Record_List(second, 25));
  if (read) Vald_Image_Header_Free_List(nullptr, read);
  DICOM_Attribute_Parse(nullptr, &root, rows, one);
  EXPECT_EQ(fresh->y, 0);
  Dicom_Remove_Temp(second);
  DICOM_Attribute_Free(nullptr, rows);
  Vald_Image_Free_Header(nullptr, fresh);
}

// 512 * 512 * 2 = 524288 bytes a frame. No frame count element is written, so z must follow from
// the pixel length alone.
TEST_F(Header, PlainPixelsCutIntoImages) {
  const int32_t image = 512 * 512 * 2;
  for (int frames : {1, 10}) {
    SCOPED_TRACE(frames);
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    Pixel_Module(w, 512, 512);
    w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>((size_t)image * frames, 5));
    ASSERT_NE(Read(w.bytes), nullptr);
    EXPECT_EQ(list_[0]->z, frames);
    ASSERT_NE(Table(), nullptr);
    ASSERT_EQ(Table()->count, frames);
    const int32_t first = Table()->file_offset[0];
    // The pixels are the last bytes of the file, so the first frame starts at the file size minus
    // all frames. With ten frames, frame 3 is expected at first + 3 * 524288 = first + 1572864.
    EXPECT_EQ(first, (int32_t)w.bytes.size() - image * frames);
    for (int k = 0; k < frames; ++k) {
      EXPECT_EQ(Table()->file_offset[k], first + k * image);
      EXPECT_EQ(Table()->image_size[k], image);
    }
    // The list and file are freed and cleared so that the next pass's Read starts empty and
    // TearDown does not free them a second time.
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    Dicom_Remove_Temp(path_);
    path_.clear();
  }
}

// Under the JPEG baseline syntax, an empty offset table item comes first, then fragments of 100,
// 200 and 300 bytes. Their image offsets are running sums inside the pixel data: 0, 100 and 100 +
// 200 = 300.
TEST_F(Header, EncapsulatedFragmentsWithAnEmptyOffsetTable) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.4.50");
  Pixel_Module(w, 8, 8);
  w.Undefined(0x7FE0, 0x0010, "OB");
  w.Item(0);
  const uint32_t sizes[3] = {100, 200, 300};
  for (uint32_t s : sizes) {
    w.Item(s);
    w.bytes.insert(w.bytes.end(), s, 0x11);
  }
  w.Sequence_End();
  ASSERT_NE(Read(w.bytes), nullptr);
  ASSERT_NE(Table(), nullptr);
  ASSERT_EQ(Table()->count, 3);
  EXPECT_EQ(Table()->image_offset[0], 0);
  EXPECT_EQ(Table()->image_offset[1], 100);
  EXPECT_EQ(Table()->image_offset[2], 300);
  EXPECT_EQ(Table()->image_size[2], 300);
  EXPECT_EQ(list_[0]->g2.compression, 0x82);
}

// First pass: 16 bits allocated with 0 rows. Second pass: 4 rows with 0 bits allocated. Both must
// be refused with no frame table and exactly one resolution error; the log is cleared before each
// read so the count is per pass.
TEST_F(Header, ZeroSizesAndZeroBitsAreRefused) {
  for (uint16_t bits : {16, 0}) {
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    w.US(0x0028, 0x0002, 1);
    w.US(0x0028, 0x0010, bits ? 0 : 4);
    w.US(0x0028, 0x0011, 4);
    w.US(0x0028, 0x0100, bits);
    w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(32, 1));
    Log().clear();
    ASSERT_NE(Read(w.bytes), nullptr);
    EXPECT_EQ(Table(), nullptr);
    EXPECT_EQ(Count("ERROR: Invalid image resolution (x:4"), 1);
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    Dicom_Remove_Temp(path_);
    path_.clear();
  }
}

// Twenty frames of 2 * 2 * 2 = 8 bytes give 160 pixel bytes. The spacings expected for records 0
// and 11, 1 and 12, are read from each record's own item.
TEST_F(Header, PerFrameItemsFillTheirOwnRecords) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(w, 2, 2);
  w.Text(0x0028, 0x0008, "IS", "20");
  Per_Frame_Spacings(w, 20);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(20 * 8, 9));
  // Image numbers continue from the global counter, so records are expected to be numbered before
  // + 1 through before + 20.
  const int32_t before = Multiframe_Image_Counter;
  ASSERT_NE(Read(w.bytes), nullptr);
  ASSERT_EQ(List_Size(list_), 20);
  EXPECT_FLOAT_EQ(list_[11]->g1.spacing.y, 12.0f);
  EXPECT_FLOAT_EQ(list_[0]->g1.spacing.y, 1.0f);
  EXPECT_EQ(list_[0]->g1.image_num, (uint32_t)before + 1);
  EXPECT_EQ(list_[19]->g1.image_num, (uint32_t)before + 20);
  for (int k = 0; k < 20; ++k) ASSERT_NE(list_[k]->g2.storage, nullptr);
}

// Every element of a tree, items included.
void Each_Element(DICOM_Attribute* first, const std::function<void(DICOM_Attribute*)>& visit) {
  // Recurses into each item in turn and stops at nb_item or at the first null item, whichever
  // comes first; an element with a null item array is only visited itself.
  for (DICOM_Attribute* e = first; e; e = e->next) {
    visit(e);
    for (int j = 0; j < e->nb_item && e->item && e->item[j]; ++j) Each_Element(e->item[j], visit);
  }
}

TEST_F(Header, TreeIsCompletedFromTheDefinitionsAndCleaned) {
  // Sets the global tables directory, which is reset to "" at the end so that later tests see no
  // definitions.
  DICOM_Module_Set_Dir(nullptr, BRANTHOLME_BUILD_DATA_DIR "DICOM Tables/");
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  // The group length header says 4 bytes, and U32 writes its zero value.
  w.Header(0x0008, 0x0000, "UL", 4);
  w.U32(0);
  w.Text(0x0008, 0x0060, "CS", "CT");
  w.Text(0x0009, 0x0010, "LO", "ACME IMAGING");
  w.Bytes(0x0009, 0x1001, "UN", {1, 2, 3, 4});
  w.Undefined(0x0008, 0x1140, "SQ");
  // Length 0xFFFFFFFF marks an undefined-length item, closed by Item_End.
  w.Item(0xFFFFFFFFu);
  w.Text(0x0008, 0x1150, "UI", "1.2.3.4");
  w.Item_End();
  w.Sequence_End();
  Pixel_Module(w, 2, 2);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 3));
  ASSERT_NE(Read(w.bytes), nullptr);
  Image_Header* ima = list_[0];
  ASSERT_NE(ima->module_list, nullptr);

  int group_lengths = 0, housekeeping = 0;
  DICOM_Attribute *modality = nullptr, *private_value = nullptr, *referenced = nullptr;
  Each_Element(ima->attribute_list, [&](DICOM_Attribute* e) {
    if (e->element == 0x0000) ++group_lengths;
    if (e->group == 0xFFFE) ++housekeeping;
    if (e->group == 0x0008 && e->element == 0x0060) modality = e;
    if (e->group == 0x0009 && e->element == 0x1001) private_value = e;
    if (e->group == 0x0008 && e->element == 0x1150) referenced = e;
  });
  // Group length elements and FFFE item or delimiter elements are expected to be gone at every
  // depth, including inside items.
  EXPECT_EQ(group_lengths, 0);
  EXPECT_EQ(housekeeping, 0);
  // The module gives the type; the creator names the private element, whose
  // "UN" is read as implicit.
  ASSERT_NE(modality, nullptr);
  // The type's high byte holds a character, here '1'.
  EXPECT_EQ(modality->type >> 8, '1');
  ASSERT_NE(private_value, nullptr);
  EXPECT_EQ(private_value->VR, 0);
  EXPECT_TRUE(private_value->flags & TAG_NO_VR);
  ASSERT_NE(private_value->description, nullptr);
  EXPECT_STREQ(private_value->description, "ACME IMAGING");
  ASSERT_NE(referenced, nullptr);  // items keep their contents
  DICOM_Module_Set_Dir(nullptr, "");
}

TEST_F(Header, ReadMessagesNameTheFile) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(w, 2, 2);
  // An explicit VR header for a short VR is 8 bytes; cutting 2 leaves 6, so the read stops inside
  // a header.
  w.Header(0x0028, 0x0030, "DS", 8);
  w.bytes.resize(w.bytes.size() - 2);  // the element header cut short
  ASSERT_NE(Read(w.bytes), nullptr);
  // The messages must name the temporary file and must not speak of a memory block.
  EXPECT_GE(Count(path_.c_str()), 1);
  EXPECT_EQ(Count("memory block"), 0);
}

// 4 * 8 * 2 = 64 pixel bytes are written and 20 are cut, leaving 44. With rows of 4 * 2 = 8 bytes,
// 44 / 8 gives 5 whole rows; bytes 0 to 43 keep their value and byte 44 onward is padded with 0.
TEST_F(Header, FileCutInsideItsPixelsKeepsWhatItHolds) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  Pixel_Module(w, 4, 8);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(64, 2));
  w.bytes.resize(w.bytes.size() - 20);
  ASSERT_NE(Read(w.bytes), nullptr);
  EXPECT_EQ(Count("(7fe0,0010) Invalid tag length (size=64)!"), 1);
  ASSERT_NE(Table(), nullptr);
  EXPECT_EQ(Table()->image_size[0], 44);
  // The image read keeps the samples the file holds, pads the missing ones
  // and says that the file is cut, not that its pixels look compressed.
  ASSERT_EQ(NEMA_Read_Image(nullptr, list_[0]), 1);
  EXPECT_EQ(list_[0]->data[0], 2);
  EXPECT_EQ(list_[0]->data[43], 2);
  EXPECT_EQ(list_[0]->data[44], 0);
  EXPECT_EQ(Count("The file is cut inside its pixel data: frame 1 holds 5 of its 8 rows whole"), 1);
  EXPECT_EQ(Count("Image appears to be compressed!"), 0);
}

// A colour image's whole rows are those with every sample in the file: of a
// picture stored by plane, the rows the last plane holds; side by side, the
// rows of whole pixels. 4 x 8 pixels of three 8-bit samples, cut after 78 of
// their 96 bytes.
TEST_F(Header, ACutColourImageCountsTheRowsWithEverySample) {
  // The 96 bytes cut by 18 leave 78. Side by side, a row is 4 * 3 = 12 bytes, so 78 / 12 gives 6
  // whole rows. By plane, each plane is 32 bytes; the last starts at 64 and holds 14 bytes, so 14
  // / 4 gives 3 whole rows.
  for (const auto& [planar, says] : {std::pair{0, "frame 1 holds 6 of its 8 rows whole"},
                                     std::pair{1, "frame 1 holds 3 of its 8 rows whole"}}) {
    SCOPED_TRACE(planar ? "by plane" : "side by side");
    Log().clear();
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    w.US(0x0028, 0x0002, 3);
    w.Text(0x0028, 0x0004, "CS", "RGB");
    w.US(0x0028, 0x0006, (uint16_t)planar);
    w.US(0x0028, 0x0010, 8);
    w.US(0x0028, 0x0011, 4);
    w.US(0x0028, 0x0100, 8);
    w.US(0x0028, 0x0101, 8);
    w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(96, 7));
    w.bytes.resize(w.bytes.size() - 18);
    ASSERT_NE(Read(w.bytes), nullptr);
    ASSERT_EQ(NEMA_Read_Image(nullptr, list_[0]), 1);
    EXPECT_EQ(Count(std::string("The file is cut inside its pixel data: ") + says), 1);
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    Dicom_Remove_Temp(path_);
    path_.clear();
  }
}

TEST_F(Header, BitsAllocatedBelowBitsStoredAreRepaired) {
  struct Case {
    uint16_t x, y;
    size_t bytes;
    uint16_t store;
  } cases[] = {
      {512, 512, 1048576, 32},  // taken from the element's length
      {1, 1, 1000000, 16},      // no sample is that wide: from bits stored
  };
  // Bits allocated 8 is below bits stored 12. For 512 * 512 pixels, 1048576 bytes is 4 bytes a
  // pixel, so 32 bits. For 1 * 1, 1000000 bytes a pixel is no sample width, so bits stored 12
  // rounds up to 16.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    w.US(0x0028, 0x0002, 1);
    w.US(0x0028, 0x0010, c.y);
    w.US(0x0028, 0x0011, c.x);
    w.US(0x0028, 0x0100, 8);
    w.US(0x0028, 0x0101, 12);
    w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(c.bytes, 1));
    ASSERT_NE(Read(w.bytes), nullptr);
    EXPECT_EQ(list_[0]->g2.pix_store, c.store);
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    Dicom_Remove_Temp(path_);
    path_.clear();
  }
}

// Only rows and columns are given, with no samples or bit counts. The single 100-byte fragment
// must still make a one-entry table without a resolution error.
TEST_F(Header, EncapsulatedDataNeedNoBitCount) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.4.50");
  w.US(0x0028, 0x0010, 8);
  w.US(0x0028, 0x0011, 8);
  w.Undefined(0x7FE0, 0x0010, "OB");
  w.Item(0);
  w.Item(100);
  w.bytes.insert(w.bytes.end(), 100, 0x11);
  w.Sequence_End();
  ASSERT_NE(Read(w.bytes), nullptr);
  ASSERT_NE(Table(), nullptr);
  EXPECT_EQ(Table()->count, 1);
  EXPECT_EQ(Table()->image_size[0], 100);
  EXPECT_EQ(Count("Invalid image resolution"), 0);
}

// Behind a 256-byte vendor block: a 64 * 64 16-bit header claims 8192 pixel bytes but only 8
// follow, which must warn once and stay uncompressed. The encapsulated case must not move the
// image offset at all.
TEST_F(Header, DataOffsetRuleOnlyForPlainPixelsThatFit) {
  struct Case {
    const char* name;
    bool encapsulated;
    uint16_t side;  // columns and rows said by the header
    const char* warning;
  } cases[] = {
      {"too short for the header's size", false, 64, "File is incomplete"},
      {"encapsulated", true, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dicom_Writer w;
    w.bytes.resize(256, 0);
    w.bytes.insert(w.bytes.end(), {'D', 'I', 'C', 'M'});
    w.Meta(c.encapsulated ? "1.2.840.10008.1.2.4.50" : "1.2.840.10008.1.2.1");
    Pixel_Module(w, c.side, c.side);
    if (c.encapsulated) {
      w.Undefined(0x7FE0, 0x0010, "OB");
      w.Item(0);
      w.Item(40);
      w.bytes.insert(w.bytes.end(), 40, 0x22);
      w.Sequence_End();
    } else {
      w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 1));
    }
    Log().clear();
    ASSERT_NE(Read(w.bytes), nullptr);
    Image_Header* ima = list_[0];
    if (c.warning) {
      EXPECT_EQ(Count(c.warning), 1);
      EXPECT_EQ(ima->g2.compression, 0);
    } else {
      EXPECT_EQ(Count("image offset"), 0);
      EXPECT_EQ(ima->g2.compression, 0x82);
    }
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    Dicom_Remove_Temp(path_);
    path_.clear();
  }
}

}  // namespace

namespace {

// A data set whose long comment (left in the input by the header read) is
// made of one letter.
std::vector<uint8_t> With_Comment(char letter) {
  // An 1100-letter LT value, long enough that, per the comment above, the header read leaves it in
  // the input.
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0032, 0x4000, "LT", std::string(1100, letter));
  Pixel_Module(w, 2, 2);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 1));
  return w.bytes;
}

// Searches the top-level list only and returns the first (0032,4000), or nullptr.
DICOM_Attribute* Comment_Of(Image_Header* ima) {
  for (DICOM_Attribute* t = ima->attribute_list; t; t = t->next)
    if (t->group == 0x0032 && t->element == 0x4000) return t;
  return nullptr;
}

// Runs once reading from files and once reading from streams. In both, two records read from
// different inputs must each load their own long value later, and a copy of a record must load
// from its source's input.
TEST_F(Header, LongValuesLoadFromTheirOwnInput) {
  const std::vector<uint8_t> a = With_Comment('A'), b = With_Comment('B');
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streams" : "files");
    const std::string path_a = Dicom_Write_Temp(a), path_b = Dicom_Write_Temp(b);
    auto read = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
      Image_Header_List list = Record_List(path, 25);
      if (stream) {
        Image_Header* ima = list[0];
        // The record's own input string is released with free and replaced by the vector's bytes,
        // which the vector keeps owning.
        free(ima->input);
        ima->input = (char*)bytes.data();
        ima->input_type = INPUT_STREAM;
      }
      return NEMA_Read_Header(nullptr, list);
    };
    Image_Header_List first = read(path_a, a);
    Image_Header_List second = read(path_b, b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    DICOM_Attribute* comment = Comment_Of(first[0]);
    ASSERT_NE(comment, nullptr);
    // A null data pointer shows the value has not been loaded yet.
    EXPECT_EQ(comment->data, nullptr);  // left in the input until asked for
    char** texts = NEMA_Read_Value_Str(nullptr, comment, 0);
    ASSERT_NE(texts, nullptr);
    ASSERT_NE(texts[0], nullptr);
    EXPECT_EQ(std::string(texts[0]).substr(0, 5), "AAAAA");
    // A copy of the record loads from the same input.
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a blank target
    // The copy is made from the second record, so reading "BBBBB" shows it follows the second
    // input, not the first.
    ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy, second[0]));
    DICOM_Attribute* copied = Comment_Of(copy);
    ASSERT_NE(copied, nullptr);
    texts = NEMA_Read_Value_Str(nullptr, copied, 0);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(std::string(texts[0]).substr(0, 5), "BBBBB");
    Vald_Image_Free_Header(nullptr, copy);
    for (Image_Header_List l : {first, second}) {
      // Cleared so that freeing the list does not release the vector's buffer.
      if (stream) l[0]->input = nullptr;  // the caller's buffer
      Vald_Image_Header_Free_List(nullptr, l);
    }
    Dicom_Remove_Temp(path_a);
    Dicom_Remove_Temp(path_b);
  }
}

}  // namespace
