// The virtual clock runs tasks in time order and stops a run that never ends: a runaway fails the
// test loudly instead of spinning until the suite's time limit, also from inside a handler that
// catches the session's errors.
#include "sim/virtual_clock.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <ostream>
#include <vector>

namespace verup::sim {
namespace {

TEST(VirtualClockTest, RunsTasksInTimeOrderAndSameTimeInBookingOrder) {
  VirtualClock clock;
  std::vector<int> order;
  clock.After(Ms(20), [&] { order.push_back(3); });
  clock.After(Ms(10), [&] { order.push_back(1); });
  clock.After(Ms(10), [&] { order.push_back(2); });
  const TaskId cancelled = clock.After(Ms(15), [&] { order.push_back(99); });
  clock.Cancel(cancelled);
  clock.AdvanceMs(19);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(clock.NowMs(), 19);
  clock.AdvanceMs(1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(clock.Idle());
}

// A task that books itself again at once: time never moves, the run would never end.
void BookAgainAtOnce(VirtualClock& clock, int& ran) {
  clock.After(0, [&clock, &ran] {
    ++ran;
    BookAgainAtOnce(clock, ran);
  });
}

struct RunCase {
  const char* name;
  std::function<void(VirtualClock&)> run;
};

void PrintTo(const RunCase& run, std::ostream* os) {
  *os << run.name;
}

class RunawayTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunawayTest, StopsAtTheCapWithRunawayClock) {
  VirtualClock clock;
  clock.SetTaskCap(1000);
  int ran = 0;
  BookAgainAtOnce(clock, ran);
  EXPECT_THROW(GetParam().run(clock), RunawayClock);
  EXPECT_EQ(ran, 1000);
}

// Within the cap, a run goes to its end: exactly as many tasks as the cap allows are fine.
TEST_P(RunawayTest, RunOfExactlyTheCapEndsNormally) {
  VirtualClock clock;
  clock.SetTaskCap(50);
  int ran = 0;
  for (int i = 0; i < 50; ++i)
    clock.After(Ms(i), [&] { ++ran; });
  EXPECT_NO_THROW(GetParam().run(clock));
  EXPECT_EQ(ran, 50);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunawayTest,
                         ::testing::Values(RunCase{"advance",
                                                   [](VirtualClock& c) { c.AdvanceMs(60000); }},
                                           RunCase{"run_until",
                                                   [](VirtualClock& c) {
                                                     c.RunUntil([] { return false; }, Ms(60000));
                                                   }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The session runs every handler under a guard that turns a std::exception into an error box and
// goes on; a runaway in a run nested in such a handler (a message box that lets time pass) must
// still end the test.
TEST(VirtualClockTest, RunawayPassesAHandlerThatCatchesStdExceptions) {
  VirtualClock clock;
  clock.SetTaskCap(100);
  int ran = 0;
  int guarded = 0;
  clock.After(Ms(1), [&] {
    try {
      BookAgainAtOnce(clock, ran);
      clock.AdvanceMs(1000);
    } catch (const std::exception&) {
      ++guarded;
    }
  });
  EXPECT_THROW(clock.AdvanceMs(10), RunawayClock);
  EXPECT_EQ(guarded, 0);
}

// A periodic timer keeps the clock busy for as long as it is asked, within the default cap: two
// days of 100 ms polls, as the longest session run.
TEST(VirtualClockTest, TwoDaysOfPollsStayWithinTheDefaultCap) {
  VirtualClock clock;
  VirtualTimer poll(clock);
  int64_t ticks = 0;
  poll.SetOnTimer([&] { ++ticks; });
  poll.SetInterval(100);
  EXPECT_NO_THROW(clock.AdvanceMs(int64_t{48} * 3600 * 1000));
  EXPECT_EQ(ticks, int64_t{48} * 36000);
}

}  // namespace
}  // namespace verup::sim
