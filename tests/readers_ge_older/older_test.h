// The test base of the older GE readers: messages captured, a private
// folder, records prepared for a header reader from bytes written there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

class GE_Older_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  uint16_t format_ = 0;

  // A record of the test's format, as the pipeline prepares it.
  std::unique_ptr<Reader_Record> File(const std::string& bytes, const std::string& name = "image.ge") {
    auto ima = std::make_unique<Reader_Record>(dir_.Add(name, bytes), static_cast<int64_t>(bytes.size()));
    (*ima)->format = format_;
    return ima;
  }
  // The whole road of a file through the pipeline, one line per image, with
  // the record fields; false when it did not load.
  bool Probe(const std::string& bytes, std::vector<std::string>* lines, const std::string& name = "road.ge") {
    const std::string path = dir_.Add(name, bytes);
    return Probe_File(path.c_str(), 0, lines, nullptr, true);
  }
  // Every message captured, one a line, for failure reports.
  static std::string Messages() {
    std::string all;
    for (const Captured_Message& m : Log()) all += Plain_Text(m.text) + "\n";
    return all;
  }
  static std::string Error(const std::string& text) { return "    \xF1\x04" "ERROR:\x02 " + text; }
  static bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }
};
