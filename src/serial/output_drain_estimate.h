// When the bytes the driver still counts in its output queue will have left, for a watcher that
// must report transmit-empty as soon as they have (the next block is handed over then, and any
// delay leaves the line idle). Times are nanoseconds on one steady clock.
#pragma once

#include <cstdint>

namespace verup::serial {

class OutputDrainEstimate {
 public:
  // While output is queued the queue is looked at least this often: a USB adapter's queue empties
  // into its chip long before the line time of the bytes is over.
  static constexpr int64_t kQueueLookNs = 1000000;
  // Output due to have left but still counted is looked at again this soon.
  static constexpr int64_t kLookAgainNs = 100000;

  // The estimate is void: new output was written, or CTS holds what is queued.
  void Reset() { due_ns_ = -1; }
  // `queued` (> 0) bytes counted at `now_ns` on a line of `bps`: how long to wait before looking
  // again. Queued bytes cannot take longer than their line time (10 bit times each) from any look,
  // so the earliest such end seen since the reset is the one waited for.
  int64_t NextWaitNs(int64_t now_ns, int queued, int bps);
  // The end waited for; -1 after a reset.
  int64_t DueNs() const { return due_ns_; }

 private:
  int64_t due_ns_ = -1;
};

}  // namespace verup::serial
