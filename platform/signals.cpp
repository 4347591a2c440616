#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/window_internal.h"

namespace platform::detail {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kStop = 0;  // any other byte on the pipe is the signal's number
// How long the program's loop has to take a request before the program ends
// as the signal does by default: a file that takes long to load holds the
// loop, and no reader is interrupted half way.
constexpr int kTakeMs = 1000;

struct sigaction saved[3];
int pipe_fds[2] = {-1, -1};
std::thread watcher;
std::atomic<bool> asked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

// Only async-signal-safe calls here: the pipe's write end is non-blocking.
void On_Signal(int number) {
  if (asked.exchange(true)) {
    signal(number, SIG_DFL);
    raise(number);
    return;
  }
  const int saved_errno = errno;
  const char ask = static_cast<char>(number);
  [[maybe_unused]] ssize_t written = write(pipe_fds[1], &ask, 1);
  errno = saved_errno;
}

// Reads one byte from the pipe within `ms` milliseconds (-1: no limit);
// false when none came in time. A closed or failed pipe reads as kStop.
bool Read_Pipe(char* c, int ms) {
  for (;;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    const ssize_t got = ready > 0 ? read(pipe_fds[0], c, 1) : -1;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) *c = kStop;
    return true;
  }
}

void Watch() {
  for (;;) {
    char c = kStop;
    Read_Pipe(&c, -1);
    if (c == kStop) return;
    Request_Close();
    // The loop takes the request in time, or the program ends now.
    for (int waited = 0; Close_Request_Waiting(); waited += 50) {
      if (waited >= kTakeMs) {
        signal(c, SIG_DFL);
        raise(c);
        return;
      }
      char next = kStop;
      if (Read_Pipe(&next, 50) && next == kStop) return;
    }
  }
}

}  // namespace

void Signals_Start() {
  if (watcher.joinable() || pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  asked = false;
  watcher = std::thread(Watch);
  struct sigaction action {};
  action.sa_handler = On_Signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &saved[i]);
}

void Signals_Stop() {
  if (!watcher.joinable()) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved[i], nullptr);
  const char stop = kStop;
  while (write(pipe_fds[1], &stop, 1) < 0 && errno == EINTR) {
  }
  watcher.join();
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

}  // namespace platform::detail
