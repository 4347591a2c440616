// Collects the messages the library sends through Error_Fct during a test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/message.h"

struct Captured_Message {
  uint32_t kind;
  std::string text;
};

// Strips the display codes (bytes below 0x20 other than line feeds and
// tabs, and 0xF0-0xF2) from a message.
inline std::string Plain_Text(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0xF0 && c <= 0xF2)) continue;
    out += (char)c;
  }
  return out;
}

class Message_Capture : public ::testing::Test {
 protected:
  static std::vector<Captured_Message>& Log() {
    static std::vector<Captured_Message> log;
    return log;
  }
  static int32_t Sink(HWND, uint32_t kind, const char* text) {
    Log().push_back({kind, text});
    return 1;
  }
  void SetUp() override {
    Log().clear();
    saved_warning_ = Warning_Kind;
    saved_error_ = Error_Kind;
    saved_report_ = Report_Kind;
    saved_trace_ = Trace_Mode;
    saved_callback_ = Error_Callback;
    Warning_Kind = KIND_WARNING;
    Error_Kind = KIND_WARNING;
    Report_Kind = KIND_REPORT;
    Trace_Mode = 0;
    Error_Callback = &Sink;
  }
  void TearDown() override {
    Warning_Kind = saved_warning_;
    Error_Kind = saved_error_;
    Report_Kind = saved_report_;
    Trace_Mode = saved_trace_;
    Error_Callback = saved_callback_;
  }
  // Number of messages whose plain text contains `part`.
  static int Count(const std::string& part) {
    return (int)std::count_if(Log().begin(), Log().end(),
                              [&](const Captured_Message& m) { return Plain_Text(m.text).find(part) != std::string::npos; });
  }
  // Number of messages whose bytes, display codes included, equal `text`.
  static int Count_Raw(const std::string& text) {
    return (int)std::count_if(Log().begin(), Log().end(), [&](const Captured_Message& m) { return m.text == text; });
  }
  static int Count_Kind(uint32_t kind) {
    return (int)std::count_if(Log().begin(), Log().end(), [&](const Captured_Message& m) { return m.kind == kind; });
  }

 private:
  uint32_t saved_warning_ = 0, saved_error_ = 0, saved_report_ = 0;
  int8_t saved_trace_ = 0;
  Error_Callback_Type saved_callback_ = nullptr;
};
