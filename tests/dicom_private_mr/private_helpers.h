// Helpers of the vendor private-element tests: data sets read end to end
// through the header reader, single elements handed to one parser, and the
// values of private elements as bytes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/readers.h"
#include "convert/dicom/nema_private.h"
#include "dicom/nema_value.h"
#include "../dicomreader/reader_helpers.h"

// A record's first element (at the top level) with those numbers.
inline DICOM_Attribute* Find(Image_Header* ima, uint16_t group, uint16_t element) {
  for (DICOM_Attribute* e = ima ? ima->attribute_list : nullptr; e; e = e->next)
    if (e->group == group && e->element == element) return e;
  return nullptr;
}

// Data sets read through NEMA_Read_Header from a temporary file.
class Private_Read : public Message_Capture {
 protected:
  void TearDown() override {
    Drop();
    Message_Capture::TearDown();
  }
  void Drop() {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    path_.clear();
  }
  // The first record of the list the read gives, or none when it fails.
  Image_Header* Read(const Dicom_Writer& w, int format = 25, uint32_t data_set_offset = 0, uint8_t mode = 0) {
    Drop();
    path_ = Dicom_Write_Temp(w.bytes);
    Image_Header_List given = Record_List(path_, format);
    given[0]->data_set_offset = data_set_offset;
    given[0]->NEMA_transfert = mode;
    list_ = NEMA_Read_Header(nullptr, given);
    return list_ ? list_[0] : nullptr;
  }
  Image_Header_List list_ = nullptr;
  std::string path_;
};

// Part-10 start in explicit little-endian.
inline Dicom_Writer Part10() {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  return w;
}

// A 2 x 2 16-bit image's pixel module and pixels.
inline void Small_Image(Dicom_Writer& w) {
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 1));
}

// Little-endian bytes of a value.
template <class T>
std::vector<uint8_t> LE(T v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}
