#include "serial/output_drain_estimate.h"

#include <algorithm>

namespace verup::serial {

int64_t OutputDrainEstimate::NextWaitNs(int64_t now_ns, int queued, int bps) {
  const int64_t line_ns = int64_t{queued} * 10 * 1000000000 / bps;
  // A first look made late after the write (the watcher was still waking) must not make the
  // transmit-empty as late: later looks bound the end more closely.
  if (due_ns_ < 0 || now_ns + line_ns < due_ns_) due_ns_ = now_ns + line_ns;
  int64_t wait = due_ns_ - now_ns;
  if (wait <= 0) wait = std::min(line_ns, kLookAgainNs);
  return std::min(wait, kQueueLookNs);
}

}  // namespace verup::serial
