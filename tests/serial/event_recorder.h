// Records the line events a port delivers, with the batch each came in, and reads what arrived.
#pragma once

#include <string>
#include <vector>

#include "core/ports.h"
#include "queue_dispatcher.h"

namespace verup::serial::testing {

struct LineEvent {
  enum Kind { kRxChar, kTxEmpty, kCts };
  Kind kind;
  int value;  // the count for kRxChar, 1/0 for kCts
  int batch;  // the dispatcher's work item that delivered it
};

class EventRecorder {
 public:
  explicit EventRecorder(QueueDispatcher& ui) : ui_(ui) {}

  // `read_on_rx`: read the announced bytes as the session does; false leaves them in the port.
  void Attach(verup::TComPort& port, bool read_on_rx = true) {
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
    port.SetEvents(std::move(events));
  }

  const std::vector<LineEvent>& Events() const { return events_; }
  const std::string& Received() const { return received_; }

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
};

}  // namespace verup::serial::testing
