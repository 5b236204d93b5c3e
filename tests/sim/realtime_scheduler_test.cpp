// The real-time scheduler of the pseudo-terminal server.
#include "sim/realtime_scheduler.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace verup::sim {
namespace {

// Runs the scheduler until it has nothing left, with a bound so that a fault fails the test.
void RunAll(RealtimeScheduler& clock) {
  // No descriptors are passed, so each round waits for tasks alone, for at most a second.
  for (int round = 0; round < 1000 && !clock.Idle(); ++round)
    clock.WaitAndRun({}, Ms(1000));
}

TEST(RealtimeSchedulerTest, RunsTasksInDueOrderAndNeverEarly) {
  RealtimeScheduler clock;
  std::vector<int> order;
  std::vector<std::pair<Micros, Micros>> due_and_ran;
  const auto task = [&](int name, Micros delay) {
    // The due time is read before After is called, so the scheduler's own reading of the clock
    // cannot be earlier and `ran >= due` is a fair check. The task copies `name` and `due`, which
    // are gone by the time it runs.
    const Micros due = clock.Now() + delay;
    clock.After(delay, [&, name, due] {
      order.push_back(name);
      due_and_ran.emplace_back(due, clock.Now());
    });
  };
  task(3, Ms(30));
  task(1, Ms(10));
  task(2, Ms(10));  // same moment as 1, scheduled after it
  task(0, 0);
  RunAll(clock);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  for (const auto& [due, ran] : due_and_ran)
    EXPECT_GE(ran, due);
}

TEST(RealtimeSchedulerTest, CancelledTasksDoNotRun) {
  RealtimeScheduler clock;
  int ran = 0;
  // The two tasks add different amounts, so the sum tells which of them ran: 1 is right, 10 or 11
  // means the cancelled one ran.
  const TaskId cancelled = clock.After(Ms(5), [&] { ran += 10; });
  clock.After(Ms(5), [&] { ran += 1; });
  clock.Cancel(cancelled);
  clock.Cancel(cancelled);  // twice, and an unknown id: ignored
  clock.Cancel(12345);
  RunAll(clock);
  EXPECT_EQ(ran, 1);
}

TEST(RealtimeSchedulerTest, ATaskScheduledByATaskWaitsForTheNextRound) {
  RealtimeScheduler clock;
  std::vector<int> order;
  clock.After(0, [&] {
    order.push_back(1);
    clock.After(0, [&] { order.push_back(2); });
  });
  // RunDue is repeated until the outer task has run. The inner one is due at once, yet must still
  // be pending when that same call returns.
  while (order.empty())
    clock.RunDue();
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_FALSE(clock.Idle());
  RunAll(clock);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RealtimeSchedulerTest, AReadyDescriptorEndsTheWaitBeforeADistantTask) {
  RealtimeScheduler clock;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  bool ran = false;
  clock.After(Ms(600000), [&] { ran = true; });
  // The byte is in the pipe before the wait begins, so the descriptor is ready at once and the
  // result 1 counts it.
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  pollfd watched{fds[0], POLLIN, 0};
  EXPECT_EQ(clock.WaitAndRun({&watched, 1}, -1), 1);
  EXPECT_TRUE(watched.revents & POLLIN);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(clock.UntilNext().has_value());
  // The task ten minutes away must still be booked with nearly all of its delay left.
  EXPECT_GT(*clock.UntilNext(), Ms(1000));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace verup::sim
