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

// Removes the display codes (bytes below 0x09 and 0xF0..0xF2) from a text.
std::string Strip_Markup(const std::string& text);
