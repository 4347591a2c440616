// Message boxes of the platform layer.
//
// MessageBoxA answers, in this order: through an answerer installed with
// SetMessageBoxAnswerer; with a queued answer; on a display (the SDL backend,
// or Set_Message_Box_Display) with the layer's own modal box, drawn and
// answered by pointer and keys; else, as without a display (libraries used
// from tests or tools), IDOK for OK boxes and IDNO for Yes/No questions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "platform/win_user.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONSTOP MB_ICONERROR
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040u
#define MB_ICONASTERISK MB_ICONINFORMATION
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {

// A button of a box shown on a display: its answer, its label and its place
// in the box's client area.
struct Message_Box_Button {
  int id;
  std::string label;
  RECT place;
};

// One box, as it was asked for (and, on a display, shown).
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;  // empty when the caller passed none
  bool caption_given = false;
  UINT type = 0;
  HWND window = nullptr;                    // the box on a display; null when answered without one
  std::vector<Message_Box_Button> buttons;  // on a display
};

// Replaces the answerer used while no windowing backend is active; pass an
// empty function to restore the default (scripted queue, then OK/No).
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer);
// Queues answers that the default headless answerer returns in order.
void QueueMessageBoxAnswer(int answer);
// Boxes shown since the last clear (read on the user-interface thread).
const std::vector<MessageBoxRecord>& ShownMessageBoxes();
// A copy of the last box shown (any thread); false when none was.
bool Last_Message_Box(MessageBoxRecord* box);
void ClearShownMessageBoxes();
// Without the display backend, boxes are shown as on a display (tests drive
// them with the headless input) unless an answerer or an answer is set.
void Set_Message_Box_Display(bool display);

}  // namespace platform
