// Data sets carrying ultrasound private groups, written element by element,
// and a fixture that reads them through the DICOM header read.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/dicom/nema_private_us.h"
#include "dicomreader/reader_helpers.h"
#include "fixtures/private_fixtures.h"
#include "fixtures/temp_dir.h"

struct US_Set : Dicom_Set_Writer {
  US_Set() {
    Preamble();
    Meta("1.2.840.10008.1.2.1");
  }
  // A 2 x 2 8-bit image: the file's own record.
  void Pixel_Module() {
    US(0x0028, 0x0002, 1);
    US(0x0028, 0x0010, 2);
    US(0x0028, 0x0011, 2);
    US(0x0028, 0x0100, 8);
    US(0x0028, 0x0101, 8);
    Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(4, 9));
  }
  size_t Size() const { return bytes.size(); }
  std::string Str() const { return std::string(bytes.begin(), bytes.end()); }
};

// Explicit-VR header size of an element with a 4-byte length (OB, SQ...).
constexpr size_t kLongHeader = 12;

class US_Read : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    memcpy(saved_scratch_, Scratch_Dir, sizeof saved_scratch_);
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", scratch_.path().c_str());
  }
  void TearDown() override {
    Drop();
    memcpy(Scratch_Dir, saved_scratch_, sizeof saved_scratch_);
    Message_Capture::TearDown();
  }
  void Drop() {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
  }
  // The header read of the data set written to a file; the list (also kept
  // for the tear-down).
  Image_Header_List Read(const Dicom_Writer& w) {
    Drop();
    path_ = dir_.Add("set.dcm", std::string(w.bytes.begin(), w.bytes.end()));
    list_ = NEMA_Read_Header(nullptr, Record_List(path_, 25));
    return list_;
  }
  int Size() const { return List_Size(list_); }
  bool Scratch_Has(const std::string& name) const { return std::ifstream(scratch_ / name).good(); }

  Temp_Dir dir_;
  Temp_Dir scratch_;
  std::string path_;
  Image_Header_List list_ = nullptr;
  char saved_scratch_[sizeof Scratch_Dir];
};
