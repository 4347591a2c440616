#include "rules_test_util.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "convert/rules/rules.h"
#include "util/message.h"

namespace {

std::vector<Captured_Message> captured;

int32_t Record_Message(HWND, uint32_t kind, const char* text) {
  captured.push_back({kind, Strip_Markup(text ? text : "")});
  return 1;
}

}  // namespace

std::string Strip_Markup(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (!(c < 0x09 || (c >= 0xF0 && c <= 0xF2))) out.push_back(static_cast<char>(c));
  return out;
}

Rules_Test_Env::Rules_Test_Env() {
  char templ[] = "/tmp/rules_test_XXXXXX";
  const char* made = mkdtemp(templ);
  dir_ = made ? std::string(made) + "/" : std::string("/tmp/");
  captured.clear();
  Error_Callback = Record_Message;
  Warning_Kind = KIND_WARNING;
  Report_Kind = KIND_REPORT;
  Error_Kind = KIND_WARNING;
}

Rules_Test_Env::~Rules_Test_Env() {
  Vald_Rules_Free(nullptr, 0);
  Error_Callback = nullptr;
  std::error_code ec;
  if (dir_ != "/tmp/") std::filesystem::remove_all(dir_, ec);
}

std::string Rules_Test_Env::Write_Rules(const std::string& text, const std::string& name) {
  std::string path = dir_ + name;
  std::ofstream(path, std::ios::binary) << text;
  Rules_Set_Path(nullptr, path.c_str());
  return path;
}

float Rules_Test_Env::Read(const std::string& text) {
  Write_Rules(text);
  return Vald_Rules_Read(nullptr);
}

std::vector<Captured_Message>& Rules_Test_Env::Messages() { return captured; }

std::vector<std::string> Rules_Test_Env::Texts(uint32_t kind) const {
  std::vector<std::string> out;
  for (const auto& m : captured)
    if ((m.kind & 0xFF) == kind) out.push_back(m.text);
  return out;
}

bool Rules_Test_Env::Has(uint32_t kind, const std::string& text) const {
  for (const auto& t : Texts(kind))
    if (t == text) return true;
  return false;
}

void Rules_Test_Env::Clear() { captured.clear(); }
