// The message function and the program-wide message settings.
//
// Every library reports through Error_Fct: errors, warnings, questions,
// reports, audit and error-log lines, trace lines of nine levels and boxes
// shown at once. See util/message.cpp for the behaviour of each kind.
#pragma once

#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

// Message kinds (only the low 8 bits select the behaviour).
enum Message_Kind : uint32_t {
  KIND_NONE = 0,
  KIND_ERROR = 1,
  KIND_WARNING = 2,
  KIND_QUESTION = 3,
  KIND_REPORT = 4,
  KIND_AUDIT = 5,
  KIND_THREAD = 6,
  KIND_ERRLOG = 7,
  KIND_OVER = 8,
  KIND_TRACE1 = 11,
  KIND_TRACE2 = 12,
  KIND_TRACE3 = 13,
  KIND_TRACE4 = 14,
  KIND_TRACE5 = 15,
  KIND_TRACE6 = 16,
  KIND_TRACE7 = 17,
  KIND_TRACE8 = 18,
  KIND_TRACE9 = 19,
  KIND_BOX_INFO = 0x81,
  KIND_BOX_WARNING = 0x82,
  KIND_BOX_ERROR = 0x83,
};

// Display codes inside message texts.
enum Text_Markup : unsigned char {
  TEXT_BLUE = 0x01,
  TEXT_BLACK = 0x02,
  TEXT_WHITE = 0x03,
  TEXT_RED = 0x04,
  TEXT_YELLOW = 0x05,
  TEXT_GREEN = 0x06,
  TEXT_NORMAL = 0xF0,
  TEXT_BOLD = 0xF1,
  TEXT_OBLIQUE = 0xF2,
};

// The message sink: (owner window, kind with all its bits, formatted text).
typedef int32_t (*Error_Callback_Type)(HWND owner, uint32_t kind, const char* text);

extern HWND Error_Window;
extern Error_Callback_Type Error_Callback;
extern uint8_t Error_Silent;
extern int8_t Trace_Mode;
extern uint8_t Audit_Mode;
extern char Scratch_Dir[256];
extern char Trace_File[256];
extern char Audit_Dir[256];
extern char Audit_File[256];

// Kinds the libraries use for their error, warning and report texts (2, 0
// and 0 until the viewer sets 2, 2 and 4), and the kind of the format
// readers' header dumps (0, so dumps print nothing; a reader may change it
// for a while and put it back).
extern uint32_t Error_Kind;
extern uint32_t Warning_Kind;
extern uint32_t Report_Kind;
extern uint32_t Dump_Kind;

// A dump file of that name in the private scratch folder (Scratch_Dir,
// created 0700 when missing), truncated, created 0600 and never opened
// through a link; none when it cannot be opened. Readers write their dumps
// only while tracing.
FILE* Scratch_File_Create(const char* name);

// For the box kinds 0x81..0x83 the third argument is the caption and the
// fourth the format.
int32_t Error_Fct(HWND owner, uint32_t kind, const char* format, ...);

// Messages kept to be given later: while a Message_Keep lives on a thread,
// every message that thread makes and that would show is formatted and kept,
// in order, instead of being given; Message_Give_Kept gives them, on the
// calling thread, as they would have been given when they were made. Work done
// on other threads for one caller (the frames of a record) keeps its
// messages this way, so that the caller gives them in its own order. A kept
// question answers 1 (yes) at once; it is asked again when given.
struct Kept_Message {
  HWND owner = nullptr;
  uint32_t kind = 0;
  std::string caption;  // a box's caption
  std::string text;
  bool captioned = false;  // caption given (a box's caption may be none)
};
typedef std::vector<Kept_Message> Kept_Messages;

class Message_Keep {
 public:
  explicit Message_Keep(Kept_Messages* into);
  ~Message_Keep();
  Message_Keep(const Message_Keep&) = delete;
  Message_Keep& operator=(const Message_Keep&) = delete;

 private:
  Kept_Messages* saved_;
};

// Gives kept messages in their order (and counts those of an error or
// warning kind as given now).
void Message_Give_Kept(const Kept_Messages& messages);

// Messages given so far of an error or warning kind (errors, warnings,
// error-log lines, warning and error boxes, and Error_Kind's and
// Warning_Kind's), so that a step that fails can tell whether it said why.
uint32_t Error_Message_Count();

// Whether a message of that kind reaches a sink or a log (not silenced, not
// kind 0, not a trace level above Trace_Mode), so that a caller may leave
// out the work of making its text.
inline bool Error_Kind_Shown(uint32_t kind) {
  if (Error_Silent || kind == 0) return false;
  const uint32_t k = kind & 0xFF;
  return (k & 0x80) || k < 11 || static_cast<int>(Trace_Mode) >= static_cast<int>(k) - 10;
}
