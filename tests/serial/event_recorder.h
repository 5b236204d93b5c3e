// Records the line events a port delivers, with the batch each came in, and reads what arrived.
#pragma once

#include <string>
#include <vector>

#include "core/ports.h"
#include "queue_dispatcher.h"

namespace verup::serial::testing {

struct LineEvent {
  enum Kind { kRxChar, kTxEmpty, kCts, kLost };
  Kind kind;
  int value;  // the count for kRxChar, 1/0 for kCts
  int batch;  // the dispatcher's work item that delivered it
};

class EventRecorder {
 public:
  explicit EventRecorder(QueueDispatcher& ui) : ui_(ui) {}

  // `read_on_rx`: read the announced bytes as the session does; false leaves them in the port.
  // `follow_loss`: record the loss of the device (OnLost), as the session does; without it the
  // port reports a loss its own way to a user that does not follow it.
  void Attach(verup::TComPort& port, bool read_on_rx = true, bool follow_loss = false) {
    verup::TComPortEvents events;
    events.OnRxChar = [this, &port, read_on_rx](int count) {
      events_.push_back({LineEvent::kRxChar, count, ui_.RunningItem()});
      if (!read_on_rx) return;
      std::string chunk(static_cast<size_t>(count), '\0');
      const int got = port.Read(chunk.data(), count);
      received_.append(chunk.data(), static_cast<size_t>(got));
    };
    events.OnTxEmpty = [this] { events_.push_back({LineEvent::kTxEmpty, 0, ui_.RunningItem()}); };
    events.OnCTSChange = [this](bool on) {
      events_.push_back({LineEvent::kCts, on ? 1 : 0, ui_.RunningItem()});
    };
    if (follow_loss) {
      events.OnLost = [this](const std::string& what) {
        events_.push_back({LineEvent::kLost, 0, ui_.RunningItem()});
        lost_ = what;
      };
    }
    port.SetEvents(std::move(events));
  }

  const std::vector<LineEvent>& Events() const { return events_; }
  const std::string& Received() const { return received_; }
  // What the port said of the loss; empty before it.
  const std::string& Lost() const { return lost_; }

  int Count(LineEvent::Kind kind) const {
    int n = 0;
    for (const LineEvent& event : events_)
      n += event.kind == kind ? 1 : 0;
    return n;
  }

 private:
  QueueDispatcher& ui_;
  std::vector<LineEvent> events_;
  std::string received_;
  std::string lost_;
};

}  // namespace verup::serial::testing
