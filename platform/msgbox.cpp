#include "platform/win_msgbox.h"

#include <deque>
#include <mutex>

#include "platform/backend_hooks.h"

namespace platform {
namespace {

std::mutex box_mutex;
std::function<int(const MessageBoxRecord&)> custom_answerer;
std::deque<int> scripted_answers;
std::vector<MessageBoxRecord> shown_boxes;

int HeadlessAnswer(const MessageBoxRecord& box) {
  std::lock_guard<std::mutex> lock(box_mutex);
  shown_boxes.push_back(box);
  if (custom_answerer) return custom_answerer(box);
  if (!scripted_answers.empty()) {
    int answer = scripted_answers.front();
    scripted_answers.pop_front();
    return answer;
  }
  return (box.type & 0xF) == MB_YESNO ? IDNO : IDOK;
}

}  // namespace

void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer) {
  std::lock_guard<std::mutex> lock(box_mutex);
  custom_answerer = std::move(answerer);
}

void QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(box_mutex);
  scripted_answers.push_back(answer);
}

const std::vector<MessageBoxRecord>& ShownMessageBoxes() { return shown_boxes; }

void ClearShownMessageBoxes() {
  std::lock_guard<std::mutex> lock(box_mutex);
  shown_boxes.clear();
  scripted_answers.clear();
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  platform::MessageBoxRecord box{owner, text ? text : "", caption ? caption : "", caption != nullptr, type};
  if (platform::MessageBoxBackend) return platform::MessageBoxBackend(box);
  return platform::HeadlessAnswer(box);
}
