#include "bacnet/foundation/os_wake.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

TEST(OsWake, SignalsBeforeAWaitAreOneWakeUp)
{
  OsWake wake;
  EXPECT_EQ(wake.wait(0), OsWake::kTimeout);
  wake.signal();
  wake.signal();
  wake.signal();
  EXPECT_EQ(wake.wait(0), OsWake::kSignalled);
  EXPECT_EQ(wake.wait(0), OsWake::kTimeout);
  // Consumed by the wait, a signal afterwards must reach the descriptor again.
  wake.signal();
  EXPECT_EQ(wake.wait(0), OsWake::kSignalled);
}

// Asleep or still spinning (for up to a minute), the waiter sees the signal or the readable
// descriptor at once.
TEST(OsWake, ASignalOrADatagramFromAnotherThreadEndsAMinuteLongWait)
{
  OsWake wake;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  for (int spin_us : {0, 60000000}) {
    for (bool by_descriptor : {false, true}) {
      auto waited = std::async(std::launch::async, [&] { return wake.wait(60000, pipe_fds[0], spin_us); });
      if (by_descriptor)
        ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
      else
        wake.signal();
      ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready) << spin_us;
      EXPECT_EQ(waited.get(), by_descriptor ? OsWake::kReadable : OsWake::kSignalled) << spin_us;
      char drained;
      if (by_descriptor) {
        ASSERT_EQ(read(pipe_fds[0], &drained, 1), 1);
      }
    }
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// Looks on a clock of the test's: a turn the test's "other thread" holds moves it on 2 ms.
std::chrono::steady_clock::time_point g_look_clock{};
const OsLookSeams kQuickTurns{[] {}, [] { return g_look_clock; }};
const OsLookSeams kTurnsHeldByAnother{[] { g_look_clock += std::chrono::milliseconds(2); },
                                      [] { return g_look_clock; }};
const OsLookSeams kFreeTurns{[] { g_look_clock += std::chrono::microseconds(10); }, [] { return g_look_clock; }};

int turns_of_a_look(int microseconds, const OsLookSeams& seams)
{
  int turns = 0;
  for (OsLook look(microseconds, &seams); look.next_turn() && turns < 3;)
    ++turns;
  return turns;
}

// A turn that another thread held for longer than the whole look ends the look. A thread that
// loses a look now and then goes on looking; one that loses them often pauses its looks, while
// other threads still look.
TEST(OsLook, ThreadsThatLoseTheirTurnsOftenPauseTheirLooks)
{
  std::async(std::launch::async, [] {
    EXPECT_EQ(turns_of_a_look(100, kTurnsHeldByAnother), 1);
    EXPECT_EQ(turns_of_a_look(100, kQuickTurns), 3);
    for (int lost = 0; lost < 2; ++lost)
      EXPECT_EQ(turns_of_a_look(100, kTurnsHeldByAnother), 1);
    EXPECT_EQ(turns_of_a_look(100, kQuickTurns), 0);
    g_look_clock += std::chrono::milliseconds(5);
    EXPECT_EQ(turns_of_a_look(100, kQuickTurns), 3);
  }).get();
  EXPECT_EQ(turns_of_a_look(100, kTurnsHeldByAnother), 1);
  EXPECT_EQ(turns_of_a_look(100, kQuickTurns), 3);
}

// Whether the thread `tid` of this process sleeps in poll() (its wait), as the kernel tells.
bool sleeps_in_poll(pid_t tid)
{
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(call >> number))
    return false;  // "running"
#ifdef SYS_poll
  if (number == SYS_poll)
    return true;
#endif
  return number == SYS_ppoll;
}

// Hands work to a stack thread that sleeps meanwhile: the signal comes once the thread is
// asleep, however long a busy machine took to start it.
void wake_a_sleeping_stack_thread()
{
  OsWake stack(OsWake::kAnswers);
  std::atomic<pid_t> tid{0};
  auto asleep = std::async(std::launch::async, [&] {
    tid = gettid();
    return stack.wait(60000);
  });
  while (tid == 0 || !sleeps_in_poll(tid))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stack.signal();
  EXPECT_EQ(asleep.get(), OsWake::kSignalled);
}

// Looks that find work on turn `found_on` (0: none), on free turns of 10 us unless said
// otherwise. After four looks in a row that find nothing a thread looks no more, and one that
// finds work starts the count again; the looks of a thread that handed work on, for the answer,
// are counted apart and go on. Looks for the answer of a stack thread that had to be woken count
// only when their turns ran another thread, and stop only once the looks for new work stopped.
TEST(OsLook, LooksThatDoNotPayStopWhileThoseThatPayGoOn)
{
  enum Handed { kNothing, kToAnAwakeThread, kToASleepingStackThread };
  struct Look {
    int found_on;
    Handed handed;
    int turns;
    const OsLookSeams* seams = &kFreeTurns;
  };
  const Look empty{0, kNothing, 10}, skipped{0, kNothing, 0}, answer{3, kToAnAwakeThread, 3};
  const Look ran_another{3, kToASleepingStackThread, 3}, alone{3, kToASleepingStackThread, 3, &kQuickTurns},
      alone_skipped{3, kToASleepingStackThread, 0, &kQuickTurns};
  const std::vector<std::vector<Look>> rows{
      {empty, empty, empty, empty, skipped, skipped},
      {empty, empty, empty, {2, kNothing, 2}, empty, empty, empty, empty, skipped},
      {answer, empty, answer, empty, answer, empty, answer, empty, answer, skipped, answer},
      {alone, alone, alone, alone, alone, empty, empty, empty, empty, alone_skipped, answer},
      {empty, empty, empty, empty, alone, alone, alone, ran_another, alone, alone, alone, alone, alone_skipped}};
  for (const auto& row : rows)
    std::async(std::launch::async, [&] {
      for (const Look& expected : row) {
        if (expected.handed == kToAnAwakeThread)
          OsWake().signal();
        if (expected.handed == kToASleepingStackThread)
          wake_a_sleeping_stack_thread();
        int turns = 0;
        for (OsLook look(100, expected.seams); look.next_turn() && ++turns != expected.found_on;) {
        }
        EXPECT_EQ(turns, expected.turns);
      }
    }).get();
}
