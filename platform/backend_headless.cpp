// The headless backend: in-memory windows and a virtual clock.
#include <atomic>

#include "platform/headless.h"
#include "platform/input_internal.h"
#include "platform/window_internal.h"

namespace platform {
namespace detail {
namespace {

// How long a waiting loop with nothing to wait for (no timer, no script, no
// post announced as coming) lets other threads post before it takes the
// program as idle.
constexpr int kIdleWaitMs = 200;

class Headless : public Backend {
 public:
  uint32_t Now() override { return clock_.load(); }

  bool Wait_Events(int timeout_ms) override {
    if (timeout_ms == 0) return true;
    // The test's script goes first, then the next timer's time comes at once.
    if (idle_ && idle_()) return true;
    if (timeout_ms > 0) {
      if (!Wait_For_Post(0)) clock_ += static_cast<uint32_t>(timeout_ms);
      return true;
    }
    return Wait_For_Post_Or_Idle(kIdleWaitMs);
  }

  void Beep() override { ++beeps_; }

  std::atomic<uint32_t> clock_{0};
  std::function<bool()> idle_;
  int beeps_ = 0;
};

Headless& Headless_Backend() {
  static Headless headless;
  return headless;
}

std::atomic<Backend*> installed{nullptr};

}  // namespace

Backend& Current_Backend() {
  Backend* backend = installed.load();
  return backend ? *backend : Headless_Backend();
}

void Install_Backend(Backend* backend) { installed = backend; }

}  // namespace detail

uint32_t Headless_Clock() { return detail::Headless_Backend().clock_.load(); }
void Headless_Advance_Clock(uint32_t ms) { detail::Headless_Backend().clock_ += ms; }
void Headless_Pointer_Move(int x, int y) { detail::Input_Pointer_Move(POINT{x, y}); }
void Headless_Button(int button, bool down) { detail::Input_Button(button, down); }
void Headless_Wheel(int notches) { detail::Input_Wheel(notches * WHEEL_DELTA); }
void Headless_Key(Key key, bool down) { detail::Input_Key(key, down); }
void Headless_Tap(Key key) {
  detail::Input_Key(key, true);
  detail::Input_Key(key, false);
}
void Headless_Set_Num_Lock(bool on) { detail::Set_Num_Lock(on); }
void Headless_Set_Caps_Lock(bool on) { detail::Set_Caps_Lock(on); }
void Headless_Set_Idle(std::function<bool()> idle) { detail::Headless_Backend().idle_ = std::move(idle); }
int Headless_Beep_Count() { return detail::Headless_Backend().beeps_; }
int Headless_Cursor_Kind() { return detail::Cursor_Kind(GetCursor()); }

}  // namespace platform
