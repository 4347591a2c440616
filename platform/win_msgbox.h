// Message boxes of the platform layer.
//
// MessageBoxA shows a modal box through the active backend. With no backend
// started (libraries used from tests or tools) the headless answerer replies:
// a scripted answer when one is queued, else IDOK for OK boxes and IDNO for
// Yes/No questions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"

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

// One shown box, as the headless answerer saw it.
struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;  // empty when the caller passed none
  bool caption_given;
  UINT type;
};

// Replaces the answerer used while no windowing backend is active; pass an
// empty function to restore the default (scripted queue, then OK/No).
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer);
// Queues answers that the default headless answerer returns in order.
void QueueMessageBoxAnswer(int answer);
// Boxes shown through the headless answerer since the last clear.
const std::vector<MessageBoxRecord>& ShownMessageBoxes();
void ClearShownMessageBoxes();

}  // namespace platform
