// A record of a compressed SPI format read from a memory stream or a file,
// set up as the DICOM reader leaves it: dimensions, format, data offset and,
// for the Huffman format, the code table on the record's storage.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/spi_fixtures.h"

// Hangs a code table of `count` codes (the table's values, three per code)
// on the record; the record's free releases it.
inline void Spi_Set_Table(Image_Header* ima, const std::vector<uint16_t>& values, uint16_t count) {
  auto* s = static_cast<Storage_SPI*>(calloc(1, sizeof(Storage_SPI)));
  s->Huffman_param[0] = 1;
  s->Huffman_param[1] = 2;
  s->Huffman_param[2] = 3;
  s->nb_Huffman = count;
  s->Huffman = static_cast<uint16_t*>(calloc(values.size() + 1, sizeof(uint16_t)));
  if (!values.empty()) memcpy(s->Huffman, values.data(), values.size() * sizeof(uint16_t));
  ima->g2.storage = s;
}

inline void Spi_Set_Table(Image_Header* ima, const std::vector<fixtures::Spi_Code>& table) {
  Spi_Set_Table(ima, fixtures::Spi_Table_Values(table), static_cast<uint16_t>(table.size()));
}

// A stream record; the stream lives with it.
class Spi_Stream_Record {
 public:
  Spi_Stream_Record(std::string stream, int x, int y, int format, uint8_t mode = 0)
      : stream_(std::move(stream)), record_(stream_) {
    record_->x = static_cast<uint16_t>(x);
    record_->y = static_cast<uint16_t>(y);
    record_->format = static_cast<uint16_t>(format);
    record_->g2.compression = 1;
    record_->NEMA_transfert = mode;
    record_->ima_offset = 0;
  }
  Image_Header* get() const { return record_.get(); }
  Image_Header* operator->() const { return record_.get(); }
  std::vector<uint16_t> Pixels() const {
    const auto* p = reinterpret_cast<const uint16_t*>(record_->data);
    return p ? std::vector<uint16_t>(p, p + static_cast<size_t>(record_->x) * record_->y) : std::vector<uint16_t>();
  }

 private:
  std::string stream_;
  Reader_Record record_;
};

inline std::string Spi_Chain_Stream(const std::vector<fixtures::Spi_Group>& groups, bool swap_pairs = false) {
  Dicom_Writer w;
  w.explicit_vr = false;
  w.swap_pairs = swap_pairs;
  fixtures::Spi_Write_Chain(&w, groups);
  return std::string(w.bytes.begin(), w.bytes.end());
}

// The tests' base: the captured messages as plain text, for failure output.
class Spi_Test : public Message_Capture {
 protected:
  static std::string Messages() {
    std::string all;
    for (const Captured_Message& m : Log()) all += "\n" + Plain_Text(m.text);
    return all;
  }
};
