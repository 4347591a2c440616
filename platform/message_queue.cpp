// The message queue, sending and dispatching, timers, activation and focus.
//
// Retrieval order: posted messages (input included) in the order they were
// posted, then WM_QUIT once PostQuitMessage was called, then WM_PAINT for a
// visible window with an invalid area, then WM_TIMER for a timer that is due.
// Paints and timers are generated, never queued: a window gets one WM_PAINT
// however often it was invalidated, and a timer that was due several times
// while the queue was busy gives one WM_TIMER.
//
// Modal windows: while a modal loop runs for a window, the other top-level
// windows of the program stay under it and the activation goes to it.
//
// Closing on the desktop's request (Request_Close, from a signal): a running
// modal loop ends at once (as when the program quits); once none runs, the
// main window gets WM_CLOSE, as from its close box.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/input_internal.h"
#include "platform/window_internal.h"

namespace platform::detail {
namespace {

// A posted message; input carries the key and button state that stood when
// it was made, which GetAsyncKeyState reports once the message is taken.
struct Queued {
  MSG msg;
  bool has_keys = false;
  Key_State keys;
  Key_State keys_before;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT period;
  uint32_t due;
  TIMERPROC proc;
};

std::mutex queue_mutex;
std::condition_variable queue_signal;
std::deque<Queued> posted;
int posted_input = 0;  // queued messages that carry a key state
bool quit_pending = false;
int posts_coming = 0;  // Post_Coming objects alive
int quit_code = 0;
DWORD last_message_time = 0;
std::vector<Timer> timers;  // used on the user-interface thread only
UINT_PTR next_window_less_timer = 1;

HWND active_window = nullptr;
HWND focus_window = nullptr;

// The windows of the running modal loops, innermost last, and how many modal
// loops run (a loop may have no window).
std::vector<HWND> modal_windows;
int modal_depth = 0;
// 0: no request; 1: the desktop asked the program to close; 2: passed on.
std::atomic<int> close_request{0};

bool In_Range(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

bool Is_Descendant(HWND window, HWND ancestor) {
  for (int depth = 0; window && depth < 64; ++depth) {
    if (window == ancestor) return true;
    Window* w = Find_Window(window);
    if (!w || !(w->style & WS_CHILD)) return false;
    window = w->parent;
  }
  return false;
}

bool Window_Matches(HWND message_window, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return message_window == nullptr;
  return Is_Descendant(message_window, filter);
}

bool Is_Input(UINT message) {
  return (message >= WM_KEYDOWN && message <= 0x0109) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         message == WM_DROPFILES;
}

MSG Make(HWND window, UINT message, WPARAM wparam, LPARAM lparam, uint32_t time) {
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = time;
  GetCursorPos(&m.pt);
  return m;
}

bool Take_Posted(MSG* out, HWND filter, UINT low, UINT high, bool remove) {
  std::lock_guard<std::mutex> lock(queue_mutex);
  for (auto it = posted.begin(); it != posted.end(); ++it) {
    if (!In_Range(it->msg.message, low, high) || !Window_Matches(it->msg.hwnd, filter)) continue;
    *out = it->msg;
    if (remove) {
      if (it->has_keys) Keys_Handled(it->keys, --posted_input == 0);
      posted.erase(it);
    }
    return true;
  }
  if (quit_pending && In_Range(WM_QUIT, low, high)) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(quit_code);
    out->time = Current_Backend().Now();
    if (remove) quit_pending = false;
    return true;
  }
  return false;
}

bool Take_Paint(MSG* out, HWND filter, UINT low, UINT high) {
  if (!In_Range(WM_PAINT, low, high)) return false;
  for (HWND h : All_Windows()) {
    Window* w = Find_Window(h);
    if (!w || !w->visible || !w->invalid || !Window_Matches(h, filter)) continue;
    *out = Make(h, WM_PAINT, 0, 0, Current_Backend().Now());
    return true;
  }
  return false;
}

bool Take_Timer(MSG* out, HWND filter, UINT low, UINT high, bool remove) {
  if (!In_Range(WM_TIMER, low, high)) return false;
  uint32_t now = Current_Backend().Now();
  Timer* best = nullptr;
  for (auto& t : timers) {
    if (static_cast<int32_t>(now - t.due) < 0 || !Window_Matches(t.window, filter)) continue;
    if (!best || static_cast<int32_t>(t.due - best->due) < 0) best = &t;
  }
  if (!best) return false;
  *out = Make(best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), now);
  if (remove) best->due = now + best->period;
  return true;
}

// The first top-level window without an owner that is still there: the
// program's main window.
HWND Main_Window() {
  for (HWND h : All_Windows()) {
    Window* w = Find_Window(h);
    if (w && !(w->style & WS_CHILD) && !w->parent && !w->destroying) return h;
  }
  return nullptr;
}

bool Pass_On_Close_Request(MSG* out) {
  if (close_request.load() != 1) return false;
  if (modal_depth > 0) {
    // The modal loop sees the request before it waits again.
    *out = Make(nullptr, WM_NULL, 0, 0, Current_Backend().Now());
    return true;
  }
  close_request = 2;
  if (HWND main = Main_Window()) PostMessageA(main, WM_CLOSE, 0, 0);
  return false;
}

bool Next_Message(MSG* out, HWND filter, UINT low, UINT high, bool remove) {
  if (remove && Pass_On_Close_Request(out)) return true;
  if (Take_Posted(out, filter, low, high, remove)) {
    // The window under the pointer picks the cursor as pointer input is read.
    if (remove && out->message >= WM_MOUSEMOVE && out->message <= WM_MBUTTONDBLCLK && !GetCapture()) {
      SendMessageA(out->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(out->hwnd), MAKELPARAM(HTCLIENT, out->message));
    }
    return true;
  }
  return Take_Paint(out, filter, low, high) || Take_Timer(out, filter, low, high, remove);
}

void Post(const Queued& q, bool front = false) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (q.has_keys) {
      if (posted_input++ == 0) Keys_Pending(q.keys_before);
    }
    if (front) {
      posted.push_front(q);
    } else {
      posted.push_back(q);
    }
  }
  Wake_Queue();
}

void Post(const MSG& m, bool front = false) { Post(Queued{m, false, {}, {}}, front); }

}  // namespace

// Milliseconds until the earliest timer is due (0 when one is), -1 when none.
int Time_To_Next_Timer() {
  if (timers.empty()) return -1;
  uint32_t now = Current_Backend().Now();
  int32_t best = INT32_MAX;
  for (auto& t : timers) best = std::min(best, static_cast<int32_t>(t.due - now));
  return std::max(best, 0);
}

namespace {

// Whether a waiting loop has something to take (queue_mutex held).
bool Post_Ready() { return !posted.empty() || quit_pending || close_request.load() == 1; }

}  // namespace

bool Wait_For_Post(int timeout_ms) {
  std::unique_lock<std::mutex> lock(queue_mutex);
  auto ready = [] { return Post_Ready(); };
  if (timeout_ms < 0) {
    queue_signal.wait(lock, ready);
    return true;
  }
  return queue_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
}

bool Wait_For_Post_Or_Idle(int idle_ms) {
  std::unique_lock<std::mutex> lock(queue_mutex);
  // A post that a thread will still make is waited for without a limit.
  queue_signal.wait(lock, [] { return Post_Ready() || posts_coming == 0; });
  if (Post_Ready()) return true;
  return queue_signal.wait_for(lock, std::chrono::milliseconds(idle_ms), [] { return Post_Ready(); });
}

void Wake_Queue() {
  queue_signal.notify_all();
  Current_Backend().Wake();
}

HWND Top_Modal() { return modal_windows.empty() ? nullptr : modal_windows.back(); }

bool Owned_By(HWND window, HWND owner) {
  for (int depth = 0; window && depth < 64; ++depth) {
    if (window == owner) return true;
    Window* w = Find_Window(window);
    if (!w) return false;
    window = w->parent;
  }
  return false;
}

bool Under_Modal(HWND window) {
  HWND modal = Top_Modal();
  return modal && !Owned_By(window, modal);
}

void Request_Close() {
  int none = 0;
  if (close_request.compare_exchange_strong(none, 1)) Wake_Queue();
}

bool Close_Requested() { return close_request.load() != 0; }

bool Close_Request_Waiting() { return close_request.load() == 1; }

void Clear_Close_Request() { close_request = 0; }

void Deactivate(HWND window) {
  if (active_window != window) return;
  active_window = nullptr;
  SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
  if (Is_Descendant(focus_window, window)) SetFocus(nullptr);
}

void Post_Input(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const Key_State& before,
                const Key_State& after) {
  Post(Queued{Make(window, message, wparam, lparam, Current_Backend().Now()), true, after, before});
}

void Post_Next(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Post(Make(window, message, wparam, lparam, Current_Backend().Now()), true);
}

void Forget_Window(HWND window) {
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window; }),
               timers.end());
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    for (auto it = posted.begin(); it != posted.end();) {
      if (it->msg.hwnd != window) {
        ++it;
        continue;
      }
      if (it->has_keys && --posted_input == 0) Keys_Handled(it->keys, true);
      it = posted.erase(it);
    }
  }
  if (active_window == window) active_window = nullptr;
  if (focus_window == window) focus_window = nullptr;
}

}  // namespace platform::detail

using platform::detail::Current_Backend;
using platform::detail::Find_Window;
using platform::detail::Window;

platform::Post_Coming::Post_Coming() {
  std::lock_guard<std::mutex> lock(platform::detail::queue_mutex);
  ++platform::detail::posts_coming;
}

void platform::Post_Coming::End() {
  if (!active_) return;
  active_ = false;
  {
    std::lock_guard<std::mutex> lock(platform::detail::queue_mutex);
    --platform::detail::posts_coming;
  }
  platform::detail::Wake_Queue();
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT low, UINT high, UINT remove) {
  if (!msg) return FALSE;
  if (!platform::detail::Next_Message(msg, window, low, high, (remove & PM_REMOVE) != 0)) {
    // Give a real display the chance to queue what arrived meanwhile.
    Current_Backend().Wait_Events(0);
    if (!platform::detail::Next_Message(msg, window, low, high, (remove & PM_REMOVE) != 0)) return FALSE;
  }
  platform::detail::last_message_time = msg->time;
  return TRUE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT low, UINT high) {
  if (!msg) return -1;
  for (;;) {
    if (platform::detail::Next_Message(msg, window, low, high, true)) break;
    if (!Current_Backend().Wait_Events(platform::detail::Time_To_Next_Timer())) {
      // Nothing can ever arrive: end the loop rather than hang.
      *msg = MSG{};
      msg->message = WM_QUIT;
      break;
    }
  }
  platform::detail::last_message_time = msg->time;
  return msg->message != WM_QUIT;
}

BOOL WaitMessage() {
  MSG m;
  if (platform::detail::Next_Message(&m, nullptr, 0, 0, false)) return TRUE;
  return Current_Backend().Wait_Events(platform::detail::Time_To_Next_Timer());
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  Window* w = Find_Window(msg->hwnd);
  if (!w) return 0;
  return w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window && !Find_Window(window)) return FALSE;
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = Current_Backend().Now();
  platform::detail::Post(m);
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* w = Find_Window(window);
  if (!w || !w->proc) return 0;
  return w->proc(window, message, wparam, lparam);
}

void PostQuitMessage(int exit_code) {
  {
    std::lock_guard<std::mutex> lock(platform::detail::queue_mutex);
    platform::detail::quit_pending = true;
    platform::detail::quit_code = exit_code;
  }
  platform::detail::Wake_Queue();
}

DWORD GetMessageTime() { return platform::detail::last_message_time; }

DWORD GetTickCount() { return Current_Backend().Now(); }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  using platform::detail::timers;
  if (window && !Find_Window(window)) return 0;
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  if (!window) id = platform::detail::next_window_less_timer++;
  uint32_t due = Current_Backend().Now() + elapse;
  for (auto& t : timers) {
    if (t.window == window && t.id == id) {
      t.period = elapse;
      t.due = due;
      t.proc = proc;
      return window ? 1 : id;
    }
  }
  timers.push_back(platform::detail::Timer{window, id, elapse, due, proc});
  return window ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  using platform::detail::timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const platform::detail::Timer& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

HWND GetActiveWindow() { return platform::detail::active_window; }
HWND GetForegroundWindow() { return platform::detail::active_window; }

HWND SetFocus(HWND window) {
  using platform::detail::focus_window;
  HWND previous = focus_window;
  if (window && !Find_Window(window)) return nullptr;
  if (window == previous) return previous;
  focus_window = window;
  if (previous) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() { return platform::detail::focus_window; }

HWND SetActiveWindow(HWND window) {
  using platform::detail::active_window;
  Window* w = Find_Window(window);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  // Under a modal window the activation goes to the modal window.
  if (platform::detail::Under_Modal(window)) {
    window = platform::detail::Top_Modal();
    if (!Find_Window(window)) return nullptr;
  }
  HWND previous = active_window;
  if (previous == window) return previous;
  active_window = window;
  platform::detail::Raise_Window(window);
  if (previous) SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  HWND focus = platform::detail::focus_window;
  if (!platform::detail::Is_Descendant(focus, window)) SetFocus(window);
  return previous;
}

BOOL SetForegroundWindow(HWND window) {
  if (!Find_Window(window)) return FALSE;
  SetActiveWindow(window);
  return TRUE;
}

namespace platform {

namespace {

// A modal loop runs (for a window, or none) while this lives.
class Modal_Scope {
 public:
  explicit Modal_Scope(HWND modal) : pushed_(modal && detail::Top_Modal() != modal) {
    ++detail::modal_depth;
    if (pushed_) detail::modal_windows.push_back(modal);
  }
  ~Modal_Scope() {
    --detail::modal_depth;
    if (pushed_) detail::modal_windows.pop_back();
  }
  Modal_Scope(const Modal_Scope&) = delete;
  Modal_Scope& operator=(const Modal_Scope&) = delete;

 private:
  bool pushed_;
};

// A modal window that ends on a press of a pointer button stays until the
// button is let go (at most 2 s), so that the release reaches it: on a
// display the release of a window that is gone is lost, and the next press
// would be taken for a button already down.
void Wait_For_Release(HWND window) {
  if (!detail::Buttons_Held()) return;
  const DWORD start = GetTickCount();
  const UINT_PTR ticks = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {});
  Modal_Loop(window, [&] { return !detail::Buttons_Held() || GetTickCount() - start > 2000 || !IsWindow(window); });
  KillTimer(nullptr, ticks);
}

}  // namespace

bool Run_Modal_Window(HWND window, HWND owner, const std::function<bool()>& done) {
  bool finished = false;
  {
    Modal_Scope scope(window);
    bool owner_was_enabled = owner && IsWindowEnabled(owner);
    if (owner_was_enabled) EnableWindow(owner, FALSE);
    if (IsWindow(window)) {
      ShowWindow(window, SW_SHOW);
      SetActiveWindow(window);
      SetFocus(window);
      finished = Modal_Loop(window, done);
      if (finished) Wait_For_Release(window);
      ShowWindow(window, SW_HIDE);
    }
    if (owner_was_enabled) EnableWindow(owner, TRUE);
  }
  if (owner) SetActiveWindow(owner);
  return finished;
}

bool Modal_Loop(HWND modal, const std::function<bool()>& done) {
  Modal_Scope scope(modal);
  MSG msg;
  while (!done()) {
    if (detail::Close_Requested()) return false;
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (detail::Is_Input(msg.message) && !detail::Is_Descendant(msg.hwnd, modal)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

}  // namespace platform
