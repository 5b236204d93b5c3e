// What a serial port does the same on every system: a watcher thread of the platform's port
// finds the line events, and this hands each batch of them to the user-interface thread and
// waits until it was handled. It also keeps the received bytes that the session has not read
// yet and the state of written output that awaits its transmit-empty. The platform's port does
// the device work: opening, the watcher's waits, reads and writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/ports.h"
#include "serial/ui_dispatcher.h"

namespace verup::serial {

class WatchedComPort : public verup::TComPort {
 public:
  // Received bytes held before the watcher leaves the rest in the driver, whose RTS then holds
  // the sender.
  static constexpr int kInputLimit = 1024;

  // The platform's port closes in its own destructor, while its device is still there.
  ~WatchedComPort() override = default;
  WatchedComPort(const WatchedComPort&) = delete;
  WatchedComPort& operator=(const WatchedComPort&) = delete;

  void SetPort(const std::string& name) override { port_name_ = name; }
  void SetBaudRate(int bps) override { bps_ = bps; }
  int Read(char* data, int count) override;
  void SetEvents(verup::TComPortEvents events) override { events_ = std::move(events); }

 protected:
  // What the watcher saw since the last batch, delivered in this order.
  struct Batch {
    bool rx_char = false;
    bool tx_empty = false;
    std::optional<bool> cts;
    // The device is gone: the last batch. `lost_output`: written output was still awaiting its
    // transmit-empty then.
    bool lost = false;
    bool lost_output = false;
    bool Empty() const { return !rx_char && !tx_empty && !cts && !lost; }
  };

  explicit WatchedComPort(UiDispatcher& ui) : ui_(ui) {}

  const std::string& PortName() const { return port_name_; }
  int BaudRate() const { return bps_; }

  // On the user-interface thread. Open calls OpenHandOff before its watcher starts; Close calls
  // StopHandOff before it ends its watcher (a batch handed over but not yet run is then dropped)
  // and ClearHandOff once the watcher was joined.
  void OpenHandOff();
  void StopHandOff();
  void ClearHandOff();
  // ClearBuffer: the received bytes not yet read are dropped.
  void DropInput();
  // Throws when the port is closed or its device is gone.
  void CheckWritable();
  // Bytes were written: the watcher reports when they have drained. Throws when the device is
  // gone, since no watcher would report them.
  void OutputWritten();
  // The device is past use: no more writes. `reason` says why, in the system's words.
  void MarkGone(const std::string& reason = {});

  // On the watcher thread.
  bool Stopping();
  size_t InputRoom();
  // Keeps what the device gave, without NUL bytes.
  void Received(char* bytes, size_t count, Batch& batch);
  bool OutputAwaited();
  // Reports transmit-empty when written output is awaited and `drained()`, which runs under the
  // lock.
  template <typename Drained>
  void CheckOutputDrained(Drained drained, Batch& batch) {
    std::lock_guard lock(mutex_);
    if (watch_output_ && drained()) {
      watch_output_ = false;
      batch.tx_empty = true;
    }
  }
  // Hands the batch over and waits until it was handled or the port closes.
  void Deliver(const Batch& batch);
  // The watcher ends because the device is gone (MarkGone first, when the events gathered before
  // the loss are still to be delivered). A user that follows losses (OnLost) is told; for one that
  // does not, output still awaiting its transmit-empty gets one last such event, so that a
  // transfer waiting for it learns at its next write that the port is gone.
  void ReportGone(const std::string& reason = {});

  // Wakes the watcher from its wait: Close, a finished write, room again in the input.
  virtual void WakeWatcher() = 0;

 private:
  void RunBatch(uint64_t generation, const Batch& batch,
                const std::weak_ptr<WatchedComPort*>& self);
  bool Current(uint64_t generation);
  // "port COM1 is gone (why)", and the refusal of a write saying it; caller holds mutex_.
  std::string GoneText() const;
  verup::EComPort GoneError() const;

  UiDispatcher& ui_;
  verup::TComPortEvents events_;
  std::string port_name_ = "COM1";
  int bps_ = 115200;

  // Shared with the watcher, under mutex_.
  std::mutex mutex_;
  std::condition_variable handled_;
  uint64_t generation_ = 0;  // bumped by Open and Close: batches of another opening do nothing
  bool stop_ = false;
  bool batch_pending_ = false;
  bool watch_output_ = false;  // bytes were written: report when the output queue has drained
  bool vanished_ = false;
  std::string lost_reason_;  // why the device is gone; empty when nothing was said
  std::string input_;        // received, NUL bytes removed, not yet read

  // Posted batches hold a weak reference, so none of them touches a destroyed port.
  std::shared_ptr<WatchedComPort*> self_ = std::make_shared<WatchedComPort*>(this);
};

}  // namespace verup::serial
