/*
 * Passes line events from a watcher thread to the user-interface thread, one batch at a time, and
 * buffers received bytes in between. The watcher fills a batch, posts it through Deliver and
 * sleeps until RunBatch has called the handlers or StopHandOff releases it. One mutex guards the
 * state both threads share, and handlers run with it released, so they may call back into the
 * port. A generation number, bumped at each opening and stop, turns batches still queued from
 * before into no-ops.
 */
#include "serial/watched_com_port.h"

#include <algorithm>
#include <cstring>

namespace verup::serial {

// Fullness is noted before the erase: with 1024 bytes held, a read of 100 leaves 924, and the
// watcher must be woken to fetch what stayed in the driver.
int WatchedComPort::Read(char* data, int count) {
  if (count <= 0) return 0;
  size_t taken = 0;
  bool was_full = false;
  {
    std::lock_guard lock(mutex_);
    was_full = input_.size() >= static_cast<size_t>(kInputLimit);
    taken = std::min(static_cast<size_t>(count), input_.size());
    std::memcpy(data, input_.data(), taken);
    input_.erase(0, taken);
  }
  if (was_full && taken > 0) WakeWatcher();  // it stopped reading the device
  return static_cast<int>(taken);
}

void WatchedComPort::OpenHandOff() {
  std::lock_guard lock(mutex_);
  ++generation_;
  stop_ = false;
  batch_pending_ = false;
  watch_output_ = false;
  vanished_ = false;
  lost_reason_.clear();
  input_.clear();
}

// Must come before the watcher is joined: the watcher may be asleep in Deliver, waiting for a
// batch that this very thread would have to run.
void WatchedComPort::StopHandOff() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    ++generation_;  // a batch already handed over is dropped
    batch_pending_ = false;
  }
  handled_.notify_all();
}

void WatchedComPort::ClearHandOff() {
  std::lock_guard lock(mutex_);
  input_.clear();
  watch_output_ = false;
  vanished_ = false;
  lost_reason_.clear();
}

void WatchedComPort::DropInput() {
  bool was_full = false;
  {
    std::lock_guard lock(mutex_);
    was_full = input_.size() >= static_cast<size_t>(kInputLimit);
    input_.clear();
  }
  if (was_full) WakeWatcher();
}

void WatchedComPort::CheckWritable() {
  if (!Connected()) throw verup::EComPort("port " + port_name_ + " is not open");
  std::lock_guard lock(mutex_);
  if (vanished_) throw GoneError();
}

std::string WatchedComPort::GoneText() const {
  return "port " + port_name_ + " is gone" +
         (lost_reason_.empty() ? std::string() : " (" + lost_reason_ + ")");
}

verup::EComPort WatchedComPort::GoneError() const {
  return verup::EComPort(GoneText());
}

void WatchedComPort::OutputWritten() {
  {
    std::lock_guard lock(mutex_);
    // A watcher that has ended would never report these bytes gone out.
    if (vanished_) throw GoneError();
    // Set before the wake, so that the woken watcher already finds output to look after.
    watch_output_ = true;
  }
  WakeWatcher();
}

// Leaves watch_output_ as it is, so that a later ReportGone can still tell that output was lost.
// The first reason given is kept.
void WatchedComPort::MarkGone(const std::string& reason) {
  std::lock_guard lock(mutex_);
  vanished_ = true;
  if (lost_reason_.empty()) lost_reason_ = reason;
}

bool WatchedComPort::Stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

size_t WatchedComPort::InputRoom() {
  std::lock_guard lock(mutex_);
  // The min keeps the unsigned subtraction from wrapping: a buffer over the limit gives 0 room.
  return static_cast<size_t>(kInputLimit) - std::min(input_.size(), size_t{kInputLimit});
}

void WatchedComPort::Received(char* bytes, size_t count, Batch& batch) {
  // The session must never see NUL bytes: termios cannot drop them, and a Windows driver may
  // ignore fNull.
  char* const end = std::remove(bytes, bytes + count, '\0');
  // A chunk of nothing but NUL bytes raises no event; "A\0B" is stored as two bytes.
  if (end != bytes) {
    std::lock_guard lock(mutex_);
    input_.append(bytes, end);
    batch.rx_char = true;
  }
}

bool WatchedComPort::OutputAwaited() {
  std::lock_guard lock(mutex_);
  return watch_output_;
}

void WatchedComPort::Deliver(const Batch& batch) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    batch_pending_ = true;
    generation = generation_;
  }
  std::weak_ptr<WatchedComPort*> self = self_;
  ui_.Post([self, generation, batch] {
    WatchedComPort* port = nullptr;
    // The strong reference ends with this statement. Held during RunBatch, it would keep `self`
    // from expiring when a handler destroys the port.
    if (auto alive = self.lock()) port = *alive;
    if (port != nullptr) port->RunBatch(generation, batch, self);
  });
  std::unique_lock lock(mutex_);
  handled_.wait(lock, [this] { return stop_ || !batch_pending_; });
}

void WatchedComPort::ReportGone(const std::string& reason) {
  Batch last;
  last.lost = true;
  {
    std::lock_guard lock(mutex_);
    vanished_ = true;
    if (lost_reason_.empty()) lost_reason_ = reason;
    // Written output that was not seen to drain has not gone out: no transmit-empty for it.
    last.lost_output = watch_output_;
    watch_output_ = false;
  }
  Deliver(last);
}

// After each handler still_current tests `self` first, because Current locks a mutex that is gone
// once the port is destroyed.
void WatchedComPort::RunBatch(uint64_t generation, const Batch& batch,
                              const std::weak_ptr<WatchedComPort*>& self) {
  // A handler may close, reopen or even destroy the port; then the rest of the batch is void.
  const auto still_current = [&] { return !self.expired() && Current(generation); };
  if (!Current(generation)) return;
  if (batch.rx_char && events_.OnRxChar) {
    size_t held = 0;
    {
      std::lock_guard lock(mutex_);
      // Counted now, not when the batch was made: the session may have read the bytes already, and
      // then no event is raised.
      held = input_.size();
    }
    if (held > 0) {
      // Calls a copy, since the handler may replace events_ or destroy the port while it runs.
      const auto handler = events_.OnRxChar;
      handler(static_cast<int>(held));
      if (!still_current()) return;
    }
  }
  if (batch.tx_empty && events_.OnTxEmpty) {
    const auto handler = events_.OnTxEmpty;
    handler();
    if (!still_current()) return;
  }
  if (batch.cts && events_.OnCTSChange) {
    const auto handler = events_.OnCTSChange;
    handler(*batch.cts);
    if (!still_current()) return;
  }
  if (batch.lost) {
    std::string said;
    {
      std::lock_guard lock(mutex_);
      said = GoneText();
    }
    if (events_.OnLost) {
      const auto handler = events_.OnLost;
      handler(said);
      if (!still_current()) return;
    } else if (batch.lost_output && events_.OnTxEmpty) {
      const auto handler = events_.OnTxEmpty;
      handler();
      if (!still_current()) return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Compared under the same lock that clears the flag, so an outdated batch cannot release the
    // watcher of a later opening.
    if (generation != generation_) return;
    batch_pending_ = false;
  }
  handled_.notify_all();
}

bool WatchedComPort::Current(uint64_t generation) {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

}  // namespace verup::serial
