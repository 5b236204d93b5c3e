// The watcher's estimate of when the driver's output queue will have emptied.
#include "serial/output_drain_estimate.h"

#include <gtest/gtest.h>

namespace verup::serial {
namespace {

constexpr int kBps = 38400;
// The line time of `bytes` bytes, 10 bit times each (260.4 us a byte).
constexpr int64_t LineNs(int bytes) {
  return int64_t{bytes} * 10 * 1000000000 / kBps;
}

TEST(OutputDrainEstimate, LaterLooksBringALateFirstEstimateForward) {
  // A block of 50 bytes written at 0: its last byte leaves at 50 byte times. The watcher first
  // looks 200 us late and still counts all 50 (the first byte is on the wire).
  OutputDrainEstimate drain;
  drain.NextWaitNs(200000, 50, kBps);
  EXPECT_EQ(drain.DueNs(), 200000 + LineNs(50));
  // A look 1 ms later counts what is left of the line time then: its bound is earlier, and kept.
  drain.NextWaitNs(1200000, 46, kBps);
  EXPECT_EQ(drain.DueNs(), 1200000 + LineNs(46));
  // A look that bounds it later changes nothing.
  drain.NextWaitNs(2300000, 42, kBps);
  EXPECT_EQ(drain.DueNs(), 1200000 + LineNs(46));
}

TEST(OutputDrainEstimate, WaitsAreCappedAndLookAgainOnceDue) {
  const struct {
    int64_t now_ns;
    int queued;
    int64_t wait_ns;
  } cases[] = {
      {0, 50, OutputDrainEstimate::kQueueLookNs},  // 13 ms away: a look within 1 ms
      {0, 2, LineNs(2)},                           // due within the cap: wait for it
  };
  for (const auto& c : cases) {
    OutputDrainEstimate drain;
    EXPECT_EQ(drain.NextWaitNs(c.now_ns, c.queued, kBps), c.wait_ns) << c.queued;
  }
  // Past the end and still counted: look again soon.
  OutputDrainEstimate drain;
  drain.NextWaitNs(0, 1, kBps);
  EXPECT_EQ(drain.NextWaitNs(LineNs(1) + 5000, 1, kBps), OutputDrainEstimate::kLookAgainNs);
}

TEST(OutputDrainEstimate, ResetForgetsTheEnd) {
  // New output, or a CTS hold: the end of what was queued before says nothing of the next one.
  OutputDrainEstimate drain;
  drain.NextWaitNs(0, 2, kBps);
  drain.Reset();
  EXPECT_EQ(drain.DueNs(), -1);
  drain.NextWaitNs(5000000, 50, kBps);
  EXPECT_EQ(drain.DueNs(), 5000000 + LineNs(50));
}

}  // namespace
}  // namespace verup::serial
