/*
 * Tests the global access mutex. Start and Stop do nothing before Init, and the lock nests on its
 * owning thread. Another thread that waits past Mutex_Timeout_Ms reports a deadlock through the
 * message sink and goes on unguarded. TearDown calls Mutex_Access_Cleanup, so the next test finds
 * Mutex_Handle null again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/message.h"
#include "util/mutex.h"
#include "util/text.h"

namespace {

std::mutex seen_lock;
std::vector<std::pair<uint32_t, std::string>> seen;

// Guarded because waiting threads call the sink too.
int32_t Mutex_Record(HWND, uint32_t kind, const char* text) {
  std::lock_guard<std::mutex> guard(seen_lock);
  seen.emplace_back(kind, text);
  return 1;
}

class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_Callback = Mutex_Record;
    seen.clear();
  }
  void TearDown() override {
    Mutex_Access_Cleanup();
    Error_Callback = nullptr;
  }
};

TEST_F(MutexTest, InertBeforeInit) {
  ASSERT_EQ(Mutex_Handle, nullptr);
  Mutex_Access_Start();
  Mutex_Access_Stop();
  // A second Stop with nothing held is quietly ignored.
  Mutex_Access_Stop();
  EXPECT_TRUE(seen.empty());
}

TEST_F(MutexTest, NestsOnOneThreadAndFreesForOthers) {
  Mutex_Access_Init();
  void* first = Mutex_Handle;
  ASSERT_NE(first, nullptr);
  // A second Init keeps the same handle.
  Mutex_Access_Init();
  EXPECT_EQ(Mutex_Handle, first);

  Mutex_Timeout_Ms = 100;
  Mutex_Access_Start();
  Mutex_Access_Start();
  char text[] = "a b";
  EXPECT_STREQ(Str_Token(text, " "), "a");  // takes the mutex once more inside
  Mutex_Access_Stop();

  // Still held once: another thread times out.
  bool other_timed_out = false;
  std::thread([&] {
    Mutex_Access_Start();
    // Any message means the wait timed out.
    other_timed_out = !seen.empty();
    Mutex_Access_Stop();
  }).join();
  EXPECT_TRUE(other_timed_out);

  Mutex_Access_Stop();
  seen.clear();
  std::thread([] {
    Mutex_Access_Start();
    Mutex_Access_Stop();
  }).join();
  EXPECT_TRUE(seen.empty());
  Mutex_Timeout_Ms = 10000;
}

TEST_F(MutexTest, TimeoutReportsAndNeverReleasesWhatItDidNotTake) {
  Mutex_Access_Init();
  Mutex_Timeout_Ms = 50;
  // Stage 1 means the holder has the lock, 2 lets it release the lock, and 3 means it has released
  // it.
  std::atomic<int> stage{0};
  std::thread holder([&stage] {
    Mutex_Access_Start();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    Mutex_Access_Stop();
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();

  Mutex_Access_Start();  // times out, goes on unguarded
  // A timeout sends two messages: an error log, then a warning.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, uint32_t{KIND_ERRLOG});
  EXPECT_EQ(seen[0].second, "Critical Region Deadlock in Mutex_Access_Start!");
  EXPECT_EQ(seen[1].first, uint32_t{KIND_WARNING});
  EXPECT_EQ(seen[1].second, "+**********Critical Section access deadlock ****** ");
  Mutex_Access_Stop();  // must leave the holder's lock alone

  seen.clear();
  Mutex_Access_Start();  // still held by the other thread
  // The lock is still held elsewhere, so the next Start times out again, which shows that the Stop
  // above freed nothing.
  EXPECT_EQ(seen.size(), 2u);
  Mutex_Access_Stop();

  stage = 2;
  while (stage != 3) std::this_thread::yield();
  holder.join();
  seen.clear();
  Mutex_Access_Start();
  Mutex_Access_Stop();
  EXPECT_TRUE(seen.empty());
  // The timeout is global, so the long value is put back.
  Mutex_Timeout_Ms = 10000;
}

}  // namespace
