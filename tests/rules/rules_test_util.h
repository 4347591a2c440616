// Shared helpers of the rules engine tests: a message sink that records
// every message (markup codes removed) and a private folder for rules files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct Captured_Message {
  uint32_t kind;
  std::string text;  // markup codes removed
};

// Installs a recording sink and the viewer's message kinds; clears the
// rules state on both ends.
class Rules_Test_Env {
 public:
  Rules_Test_Env();
  ~Rules_Test_Env();
  Rules_Test_Env(const Rules_Test_Env&) = delete;
  Rules_Test_Env& operator=(const Rules_Test_Env&) = delete;

  // Writes a rules file in the private folder and makes it the rules path.
  std::string Write_Rules(const std::string& text, const std::string& name = "Conversion_rules.txt");
  // Sets the path to `text` written to a file and reads it; returns the version.
  float Read(const std::string& text);
  const std::string& Dir() const { return dir_; }

  std::vector<Captured_Message>& Messages();
  // Texts of the captured messages of one kind (low 8 bits).
  std::vector<std::string> Texts(uint32_t kind) const;
  bool Has(uint32_t kind, const std::string& text) const;
  void Clear();

 private:
  std::string dir_;
};

struct Image_Header;

// A record as a CT header reader leaves it: format 23, modality CT, 512 x 256,
// manufacturer GE MEDICAL SYSTEMS, patient P123 (male, 70 kg), study S9 of
// 2018-03-15 10:20:30, horizontal spacing 0.5. Freed with its owner.
struct Sample_Record {
  Image_Header* h;
  Sample_Record();
  ~Sample_Record();
  Sample_Record(const Sample_Record&) = delete;
  Sample_Record& operator=(const Sample_Record&) = delete;
};

// Reads the rules text (which must parse) and applies it to the record.
int32_t Apply_Rules(Rules_Test_Env& env, const std::string& rules, Image_Header* h);

// Removes the display codes (bytes below 0x09 and 0xF0..0xF2) from a text.
std::string Strip_Markup(const std::string& text);
