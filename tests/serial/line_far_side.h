// The far side of a line model for port tests: it keeps what came off the wire and, when asked,
// holds CTS off for a while after a given number of bytes, as a loader writing to flash does.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/line.h"
#include "sim/line_model.h"
#include "sim/scheduler.h"

namespace verup::serial::testing {

class FarSide : public sim::Device {
 public:
  struct Hold {
    size_t after_bytes;
    sim::Micros time;
  };

  FarSide(sim::Scheduler& clock, sim::HostLine& line) : clock_(clock), line_(line) {}

  // The line model builds it on the line's thread; `holds` in order, `answer` sent once
  // `answer_after` bytes have come.
  static sim::LineModel::DeviceMaker Maker(std::vector<Hold> holds = {}, size_t answer_after = 0,
                                           std::string answer = "") {
    return [=](sim::Scheduler& clock, sim::HostLine& line) {
      auto side = std::make_unique<FarSide>(clock, line);
      side->holds_ = holds;
      side->answer_after_ = answer_after;
      side->answer_ = answer;
      return side;
    };
  }

  void OnBytesFromHost(std::string_view bytes) override {
    received_.append(bytes);
    while (next_hold_ < holds_.size() && received_.size() >= holds_[next_hold_].after_bytes) {
      line_.SetCts(false);
      ++cts_drops_;
      clock_.After(holds_[next_hold_].time, [this] { line_.SetCts(true); });
      ++next_hold_;
    }
    if (!answer_.empty() && received_.size() >= answer_after_) {
      line_.SendToHost(answer_);
      answer_.clear();
    }
  }

  const std::string& Received() const { return received_; }
  int CtsDrops() const { return cts_drops_; }

 private:
  sim::Scheduler& clock_;
  sim::HostLine& line_;
  std::vector<Hold> holds_;
  size_t next_hold_ = 0;
  size_t answer_after_ = 0;
  std::string answer_;
  std::string received_;
  int cts_drops_ = 0;
};

// What the far side of `line` has received so far.
inline std::string FarSideReceived(sim::LineModel& line) {
  std::string received;
  line.Inspect([&](sim::Device& device) { received = static_cast<FarSide&>(device).Received(); });
  return received;
}

}  // namespace verup::serial::testing
