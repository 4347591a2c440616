// Helpers of the DICOM reader tests: records over temporary files, elements
// with values in memory, and data sets the probes recognise.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"

// A one-record list over a file, as the pipeline hands it to the reader.
inline Image_Header_List Record_List(const std::string& path, int format) {
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->format = (uint16_t)format;
  ima->input_type = INPUT_FILE;
  ima->input = strdup(path.c_str());
  struct stat st;
  ima->file_size = stat(path.c_str(), &st) == 0 ? (int32_t)st.st_size : 0;
  list[0] = ima;
  return list;
}

inline int List_Size(Image_Header_List list) {
  int n = 0;
  while (list && list[n]) ++n;
  return n;
}

// An element whose value (exactly `value`'s bytes, no terminator) is in memory.
inline DICOM_Attribute* Make_Tag(uint16_t group, uint16_t element, uint16_t vr, const std::string& value,
                                 uint8_t mode = 8) {
  auto* tag = static_cast<DICOM_Attribute*>(calloc(1, sizeof(DICOM_Attribute)));
  tag->group = group;
  tag->element = element;
  tag->VR = vr;
  tag->mode = mode;
  tag->flags = TAG_FROM_DICOM;
  tag->length = (int32_t)value.size();
  tag->data = static_cast<uint8_t*>(malloc(value.size() ? value.size() : 1));
  memcpy(tag->data, value.data(), value.size());
  return tag;
}

// One record, and a list holding it, for tests that hand single elements to
// a group's parser at the top level.
template <class Base = Message_Capture>
class One_Element_Parse : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ima_ = Vald_Image_New_Header(nullptr);
    list_[0] = ima_;
  }
  void TearDown() override {
    Vald_Image_Free_Header(nullptr, ima_);
    Base::TearDown();
  }
  typedef Image_Header_List (*Group_Parser)(HWND, DICOM_Sequence_Root*, DICOM_Attribute*, Image_Header_List);
  // Parses one element and frees it; the element's flags after the parse.
  uint16_t Parse_With(Group_Parser parser, uint16_t group, uint16_t element, uint16_t vr, const std::string& value) {
    DICOM_Attribute* tag = Make_Tag(group, element, vr, value);
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    EXPECT_EQ(parser(nullptr, &root, tag, list_), list_);
    const uint16_t flags = tag->flags;
    DICOM_Attribute_Free(nullptr, tag);
    return flags;
  }
  Image_Header* ima_ = nullptr;
  Image_Header* list_[2] = {nullptr, nullptr};
};

// Per-frame functional groups of `frames` frames: frame f has a pixel
// spacing of f + 1.
inline void Per_Frame_Spacings(Dicom_Writer& w, int frames) {
  w.Undefined(0x5200, 0x9230, "SQ");
  for (int f = 0; f < frames; ++f) {
    w.Item(0xFFFFFFFFu);
    w.Undefined(0x0028, 0x9110, "SQ");
    w.Item(0xFFFFFFFFu);
    w.Text(0x0028, 0x0030, "DS", std::to_string(f + 1) + "\\" + std::to_string(f + 1));
    w.Item_End();
    w.Sequence_End();
    w.Item_End();
  }
  w.Sequence_End();
}

// Group 0008 and 0010 elements enough for the probes, then pixel data.
inline void Probe_Body(Dicom_Writer& w, const char* recognition, const char* manufacturer) {
  if (recognition) w.Text(0x0008, 0x0010, "LO", recognition);
  for (uint16_t e = 0x0020; e <= 0x0023; ++e) w.Text(0x0008, e, "DA", "20200101");
  for (uint16_t e = 0x0030; e <= 0x0033; ++e) w.Text(0x0008, e, "TM", "101010");
  if (manufacturer) w.Text(0x0008, 0x0070, "LO", manufacturer);
  w.Text(0x0010, 0x0010, "PN", "DOE^JOHN");
  w.US(0x0028, 0x0010, 4);
  w.US(0x0028, 0x0011, 4);
  w.US(0x0028, 0x0100, 16);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(600, 7));
}
