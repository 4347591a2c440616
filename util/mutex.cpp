#include "util/mutex.h"

#include <chrono>
#include <mutex>
#include <new>
#include <vector>

#include "util/message.h"

void* Mutex_Handle = nullptr;
uint32_t Mutex_Timeout_Ms = 10000;

namespace {

const char kMutexName[] = "Protected Region";

// The mutex behind Mutex_Handle, with the generation it was created in, so
// that a thread never releases a mutex created after the one it took.
struct Named_Mutex {
  std::recursive_timed_mutex lock;
  uint64_t generation;
};

uint64_t next_generation = 1;

// One entry per Start of this thread not yet matched by its Stop: the
// generation of the mutex it took, or 0 when the Start timed out.
thread_local std::vector<uint64_t> held;

}  // namespace

void Mutex_Access_Init() {
  if (Mutex_Handle) return;
  Named_Mutex* m = new (std::nothrow) Named_Mutex;
  if (!m) {
    Error_Fct(Error_Window, KIND_WARNING, "Unable to create exclusive region \"%s\" (%s)", kMutexName,
              "Not enough memory");
    return;
  }
  m->generation = next_generation++;
  Mutex_Handle = m;
}

void Mutex_Access_Cleanup() {
  if (!Mutex_Handle) return;
  delete static_cast<Named_Mutex*>(Mutex_Handle);
  Mutex_Handle = nullptr;
}

void Mutex_Access_Start() {
  Named_Mutex* m = static_cast<Named_Mutex*>(Mutex_Handle);
  if (!m) return;
  if (m->lock.try_lock_for(std::chrono::milliseconds(Mutex_Timeout_Ms))) {
    held.push_back(m->generation);
    return;
  }
  held.push_back(0);
  Error_Fct(Error_Window, KIND_ERRLOG, "Critical Region Deadlock in Mutex_Access_Start!");
  Error_Fct(Error_Window, KIND_WARNING, "+**********Critical Section access deadlock ****** ");
}

void Mutex_Access_Stop() {
  Named_Mutex* m = static_cast<Named_Mutex*>(Mutex_Handle);
  if (!m || held.empty()) return;
  const uint64_t taken = held.back();
  held.pop_back();
  // A Start that timed out, or one that took an earlier mutex, owns nothing here.
  if (taken == m->generation) m->lock.unlock();
}
