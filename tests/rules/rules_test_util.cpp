/*
 * Test support for the rules tests. Rules_Test_Env sends the program's messages into one shared
 * list, writes rules text to a private temporary folder and reads it back as the rules file, and
 * releases the rules when it is destroyed. Sample_Record builds a header filled with fixed sample
 * values. Apply_Rules reads a rules text, expects a clean parse, drops the reading messages and
 * applies the rules to a header. A gtest listener empties the rules' variable slots before each
 * test and at program end.
 */
#include "rules_test_util.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "dicom/dicom.h"
#include "util/util.h"
#include "util/message.h"

namespace {

// Shared by every environment; the constructor and Clear empty it, so one test's messages do not
// reach the next.
std::vector<Captured_Message> captured;

int32_t Record_Message(HWND, uint32_t kind, const char* text) {
  // Stores the kind with the markup-stripped text; a null text is stored as empty.
  captured.push_back({kind, Strip_Markup(text ? text : "")});
  return 1;
}

// The rules' program-wide variable slots outlive a test: every test starts
// with them empty, whatever ran before it.
void Clear_Variable_Slots() {
  for (int32_t& v : Local_Var_Int) v = 0;
  for (float& v : Local_Var_Float) v = 0;
  for (char*& v : Local_Var_Str) {
    std::free(v);
    v = nullptr;
  }
}

class Slot_Reset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { Clear_Variable_Slots(); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { Clear_Variable_Slots(); }
};

// Runs during static initialisation, so the listener is in place before any test starts; gtest
// owns appended listeners.
[[maybe_unused]] const bool slot_reset_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Slot_Reset);
  return true;
}();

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
  // If mkdtemp fails, the folder falls back to /tmp/ itself, and the destructor then leaves it in
  // place.
  dir_ = made ? std::string(made) + "/" : std::string("/tmp/");
  // The data dictionary loads on its first look-up: load it before recording,
  // so that its own messages stay out of the tests' records.
  NEMA_db_Get(0x0010, 0x0010);
  captured.clear();
  Error_Callback = Record_Message;
  Warning_Kind = KIND_WARNING;
  Report_Kind = KIND_REPORT;
  // Errors are filed under the warning kind, so Texts(KIND_WARNING) collects both.
  Error_Kind = KIND_WARNING;
}

Rules_Test_Env::~Rules_Test_Env() {
  // Releases the rules read during the test.
  Vald_Rules_Free(nullptr, 0);
  Error_Callback = nullptr;
  std::error_code ec;
  if (dir_ != "/tmp/") std::filesystem::remove_all(dir_, ec);
}

std::string Rules_Test_Env::Write_Rules(const std::string& text, const std::string& name) {
  std::string path = dir_ + name;
  // Binary mode writes the text byte for byte, and the path set here is the one the next read
  // opens.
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

Sample_Record::Sample_Record() : h(Vald_Image_New_Header(nullptr)) {
  h->format = 23;
  h->modality = Image_Modality_Code("CT");
  h->x = 512;
  h->y = 256;
  h->g4.manufacturer = strdup("GE MEDICAL SYSTEMS");
  h->g3.patient_ID = strdup("P123");
  h->g1.study_ID = strdup("S9");
  h->g3.patient_sex = 'M';
  h->g3.patient_weight = 70.0f;
  h->g1.spacing.x = 0.5f;
  Vald_Date_Set(&h->g1.study_date, 2018, 3, 15);
  Vald_Time_Set(&h->g1.study_time, 10, 20, 30);
}

Sample_Record::~Sample_Record() { Vald_Image_Free_Header(nullptr, h); }

int32_t Apply_Rules(Rules_Test_Env& env, const std::string& rules, Image_Header* h) {
  env.Read(rules);
  // A parse error fails the test here, but the rules that were read are still applied.
  EXPECT_EQ(Rule_Error_Line, RULES_NO_ERROR_LINE) << rules;
  // Clears the reading messages so the caller sees only those from the apply.
  env.Clear();
  return Vald_Rules_Apply(nullptr, h);
}
