/*
 * Tests the value readers of DICOM attributes: text split into values by VR, numbers taken from
 * text or from binary in either byte order, person names, dates, times and date-times with
 * offsets, traced refusals, long values fetched from a file or memory input, and one display text
 * per value. Each test builds attributes through the fixture's Tag, which keeps them for TearDown
 * to free. Tests that point the global NEMA_Input at a file or block rely on TearDown to clear it
 * again. Results are checked against vm, the value count each reader sets on the attribute.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/capture.h"
#include "dicom/nema_input.h"
#include "dicom/nema_value.h"
#include "tree_fixture.h"

class Value_Readers : public Message_Capture {
 protected:
  void TearDown() override {
    // Every attribute made through Tag is freed here, so tests never free their own.
    for (DICOM_Attribute* a : made_) DICOM_Attribute_Free(nullptr, a);
    // Clearing the global input stops a later test from reading the removed temporary file or the
    // freed content string.
    NEMA_Input_Type = 0;
    NEMA_Input = nullptr;
    NEMA_Input_Size = 0;
    Message_Capture::TearDown();
  }
  DICOM_Attribute* Tag(uint16_t vr, const std::string& value) {
    made_.push_back(Make_Element(0x0011, 0x1010, vr, value));
    return made_.back();
  }
  std::vector<std::string> Strings(DICOM_Attribute* tag) {
    char** s = NEMA_Read_Value_Str(nullptr, tag, 0);
    std::vector<std::string> out;
    // A refused read gives an empty vector; otherwise exactly vm strings are copied, so vm must be
    // set by the reader.
    for (uint32_t k = 0; s && k < tag->vm; ++k) out.emplace_back(s[k]);
    return out;
  }
  std::vector<DICOM_Attribute*> made_;
};

using Texts = std::vector<std::string>;

TEST_F(Value_Readers, StringsSplitAtBackslashesByVR) {
  EXPECT_EQ(Strings(Tag(VR_CS, "A\\B\\C")), (Texts{"A", "B", "C"}));
  DICOM_Attribute* trailing = Tag(VR_CS, "A\\B\\C\\");
  // A trailing backslash adds an empty fourth value, so vm is 4, not 3.
  EXPECT_EQ(Strings(trailing), (Texts{"A", "B", "C", ""}));
  EXPECT_EQ(trailing->vm, 4u);
  // The UI value's trailing NUL pad is dropped, leaving "1.2.3".
  EXPECT_EQ(Strings(Tag(VR_UI, std::string("1.2.3\0", 6))), (Texts{"1.2.3"}));
  EXPECT_EQ(Strings(Tag(VR_LT, "line\\one ")), (Texts{"line\\one "})) << "one string, blank kept";
  DICOM_Attribute* pn = Tag(VR_PN, "X^Y");
  EXPECT_EQ(NEMA_Read_Value_Str(nullptr, pn, 0), nullptr);
  // With VR 0 the attribute's own VR decides and PN is refused as plain strings; passing VR_SH
  // makes the read go ahead.
  EXPECT_EQ(NEMA_Read_Value_Str(nullptr, pn, VR_SH) != nullptr, true) << "the VR argument overrides";
  DICOM_Attribute* undefined = Tag(VR_CS, "");
  // A length of -1 is refused rather than read.
  undefined->length = -1;
  EXPECT_EQ(NEMA_Read_Value_Str(nullptr, undefined, 0), nullptr);
}

TEST_F(Value_Readers, NumbersFromTextAndBinary) {
  struct Case {
    uint16_t vr;
    std::string value;
    std::vector<int32_t> ints;
    std::vector<float> floats;
  };
  // "1\\\\2" holds an empty middle value read as 0; DS truncates toward zero (-1.7 gives -1);
  // out-of-range text clamps to INT_MAX/INT_MIN or ±FLT_MAX and nan gives 0; FE FF reads as 65534
  // for US but -2 for SS; six UL bytes give one value, the spare two ignored.
  const Case cases[] = {
      {VR_IS, "1\\\\2", {1, 0, 2}, {1.f, 0.f, 2.f}},
      {VR_DS, "0.9\\-1.7", {0, -1}, {0.9f, -1.7f}},
      {VR_IS, "99999999999\\-99999999999", {INT_MAX, INT_MIN}, {(float)INT_MAX, (float)INT_MIN}},
      {VR_DS, "1e300\\-1e300\\nan", {INT_MAX, INT_MIN, 0}, {FLT_MAX, -FLT_MAX, 0.f}},
      {VR_US, std::string("\xFE\xFF\x01\x00", 4), {65534, 1}, {}},
      {VR_SS, std::string("\xFE\xFF\x01\x00", 4), {-2, 1}, {}},
      {VR_UL, std::string("\x01\x00\x00\x00\x02\x00", 6), {1}, {}},
      {VR_FL, std::string("\x00\x00\x80\x3F", 4), {}, {1.0f}},
      {VR_FD, std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8), {}, {1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DICOM_Attribute* tag = Tag(c.vr, c.value);
    if (!c.ints.empty()) {
      int32_t* v = NEMA_Read_Value_Int(nullptr, tag, 0);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(std::vector<int32_t>(v, v + tag->vm), c.ints);
    }
    if (!c.floats.empty()) {
      float* f = NEMA_Read_Value_Float(nullptr, tag, 0);
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(tag->vm, c.floats.size());
      for (size_t k = 0; k < c.floats.size(); ++k) EXPECT_FLOAT_EQ(f[k], c.floats[k]);
    }
  }
  // Twelve FD bytes are not a whole number of 8-byte values, and the read is refused.
  EXPECT_EQ(NEMA_Read_Value_Float(nullptr, Tag(VR_FD, std::string(12, '\0')), 0), nullptr);
  DICOM_Attribute* big = Tag(VR_US, std::string("\x01\x02", 2));
  big->mode = NEMA_BIG_ENDIAN;
  // In big-endian mode the bytes 01 02 give 0x0102, not 0x0201.
  EXPECT_EQ(NEMA_Read_Value_Int(nullptr, big, 0)[0], 0x0102);
  DICOM_Attribute* no_vr = Tag(0, std::string("\x05\x00\x00\x00", 4));
  no_vr->VR_dict = VR_RT;
  // With VR 0 the dictionary VR is used, and RT of 4 bytes is read as UL.
  EXPECT_EQ(NEMA_Read_Value_Int(nullptr, no_vr, 0)[0], 5) << "RT of 4 bytes reads as UL";
}

TEST_F(Value_Readers, NamesDatesAndTimes) {
  DICOM_Attribute* pn = Tag(VR_PN, "X^Y\\Z");
  Person_Name* names = NEMA_Read_Value_Name(nullptr, pn, 0);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(pn->vm, 2u);
  EXPECT_STREQ(names[0].family, "X");
  EXPECT_STREQ(names[0].given, "Y");
  EXPECT_STREQ(names[1].family, "Z");
  EXPECT_TRUE(names[1].given == nullptr || *names[1].given == 0);

  Date_Record* date = NEMA_Read_Value_Date(nullptr, Tag(VR_DA, "20240315"), 0);
  ASSERT_NE(date, nullptr);
  EXPECT_STREQ(date->date_template, "yyyymmdd");
  EXPECT_STREQ(date->date_str, "20240315");
  EXPECT_EQ(NEMA_Read_Value_Date(nullptr, Tag(VR_DA, "2024031"), 0), nullptr);
  EXPECT_EQ(NEMA_Read_Value_Date(nullptr, Tag(VR_DA, "20240315\\20240316 "), 0), nullptr);

  Time_Record* time = NEMA_Read_Value_Time(nullptr, Tag(VR_TM, "12:30:05.25"), 0);
  ASSERT_NE(time, nullptr);
  EXPECT_STREQ(time->time_template, "hh:mm:ss.ffff");
  // The stored time text keeps only "12:30:05.2" of the value, while the template still shows four
  // fraction digits.
  EXPECT_STREQ(time->time_str, "12:30:05.2");

  struct Dt {
    std::string value;
    int hour, minute;
    float second;
  };
  const Dt dts[] = {
      {"20240101123000.5", 12, 30, 0.5f},
      {"20240101120000+0130", 13, 30, 0.f},
      {"20240101233000+0130", 1, 0, 0.f},     // the hour wraps within the day
      {"20240101003000-0100", 23, 30, 0.f},
      {"20240101120000+01", 12, 0, 0.f},      // an offset needs four digits
  };
  for (const Dt& d : dts) {
    SCOPED_TRACE(d.value);
    Time_Record* t = NEMA_Read_Value_Time(nullptr, Tag(VR_DT, d.value), 0);
    ASSERT_NE(t, nullptr);
    int h = -1, m = -1;
    float s = -1;
    Vald_Time_Get(t, &h, &m, &s);
    EXPECT_EQ(h, d.hour);
    EXPECT_EQ(m, d.minute);
    EXPECT_FLOAT_EQ(s, d.second);
  }
}

TEST_F(Value_Readers, RefusalIsTracedAndResultsLastForTheRing) {
  Trace_Mode = 4;
  EXPECT_EQ(NEMA_Read_Value_Name(nullptr, Tag(VR_LO, "X^Y"), 0), nullptr);
  EXPECT_EQ(Count("(0011,1010): bad VR value (LO) != PN)"), 1);
  EXPECT_EQ(Count("File:NEMA_Read_Value, Line:"), 1);
  // One refusal at trace level 4 writes two trace messages: the bad-VR text and the location line.
  EXPECT_EQ(Count_Kind(KIND_TRACE4), 2);

  char** first = NEMA_Read_Value_Str(nullptr, Tag(VR_LO, "KEEP"), 0);
  DICOM_Attribute* other = Tag(VR_LO, "OTHER");
  // The first result survives 127 more calls, and the 128th overwrites its slot.
  for (int k = 0; k < 127; ++k) NEMA_Read_Value_Str(nullptr, other, 0);
  EXPECT_STREQ(first[0], "KEEP");
  NEMA_Read_Value_Str(nullptr, other, 0);
  EXPECT_STREQ(first[0], "OTHER") << "the 128th call reuses the slot";
}

TEST_F(Value_Readers, LongValuesAreLoadedFromTheInputOnce) {
  char templ[] = "/tmp/dicom_value_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  std::string path = std::string(templ) + "/data.dcm";
  std::string content(3000, 'A');
  // Bytes 100 to 2099 become 1999 'B' then one 'C', so a 2000-byte value at offset 100 starts with
  // 'B' and ends with 'C'.
  content.replace(100, 2000, std::string(1999, 'B') + "C");
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
  }
  NEMA_Input_Type = NEMA_INPUT_FILE;
  NEMA_Input = path.c_str();
  DICOM_Attribute* tag = Tag(VR_OB, "");
  tag->length = 2000;
  tag->offset = 100;
  uint8_t* b = NEMA_Read_Value_Buffer(nullptr, tag, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1999], 'C');
  ASSERT_NE(tag->data, nullptr);
  std::filesystem::remove_all(templ);
  // The file is already removed, so this read can succeed only from the bytes kept in tag->data.
  EXPECT_NE(NEMA_Read_Value_Buffer(nullptr, tag, 0), nullptr) << "the loaded bytes are used again";

  // From a memory block: bounded by its size.
  NEMA_Input_Type = NEMA_INPUT_MEMORY;
  NEMA_Input = content.data();
  NEMA_Input_Size = (int64_t)content.size();
  DICOM_Attribute* mem = Tag(VR_UN, "");
  mem->length = 2000;
  mem->offset = 100;
  ASSERT_NE(NEMA_Read_Value_Buffer(nullptr, mem, 0), nullptr);
  EXPECT_EQ(mem->data[1999], 'C');
  DICOM_Attribute* past = Tag(VR_UN, "");
  past->length = 2000;
  // 1500 plus 2000 exceeds the 3000-byte block, so the read is refused with an end-of-file message
  // and data stays null.
  past->offset = 1500;
  EXPECT_EQ(NEMA_Read_Value_Buffer(nullptr, past, 0), nullptr);
  EXPECT_EQ(past->data, nullptr);
  EXPECT_EQ(Count("End of File while reading: (1500 /vs/ 2000)"), 1);
  DICOM_Attribute* short_missing = Tag(VR_OB, "");
  short_missing->length = 1024;
  // 1024 bytes at offset 0 would fit in the block, yet the read is refused: a value this short is
  // not fetched from the input.
  EXPECT_EQ(NEMA_Read_Value_Buffer(nullptr, short_missing, 0), nullptr) << "short values are never left behind";
}

TEST_F(Value_Readers, ValueStringsGiveOneTextPerValue) {
  char* texts[8] = {};
  EXPECT_EQ(DICOM_Attribute_Value_Strings(Tag(VR_DS, "0.5\\2"), texts, 8), 2);
  // DS values are shown with three decimals.
  EXPECT_STREQ(texts[0], "0.500");
  EXPECT_STREQ(texts[1], "2.000");
  // The count returned is all three values, but only two texts are written; texts[2] stays null
  // from the array's initial zeroing.
  EXPECT_EQ(DICOM_Attribute_Value_Strings(Tag(VR_US, std::string("\x07\x00\x08\x00\x09\x00", 6)), texts, 2), 3);
  EXPECT_STREQ(texts[1], "8");
  EXPECT_EQ(texts[2], nullptr) << "no more texts than the array holds";
  EXPECT_EQ(DICOM_Attribute_Value_Strings(Tag(VR_PN, "X^Y"), texts, 8), 1);
  EXPECT_STREQ(texts[0], "X^Y");
  // A 1025-character LO gives no texts at all.
  EXPECT_EQ(DICOM_Attribute_Value_Strings(Tag(VR_LO, std::string(1025, 'a')), texts, 8), 0);
}
