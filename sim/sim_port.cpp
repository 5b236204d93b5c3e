/*
 * Moves bytes between host and device through two independent chains of scheduler tasks. Write
 * fills out_queue_, from which StartTransmitter and PieceSent feed the device; SendToHost fills
 * to_host_, from which StartReceiver and PieceArrived feed in_queue_ for Read. The flags
 * transmitting_ and receiving_ keep at most one piece in flight in each direction. Wire tasks go
 * through Later and outlive a close, while host events go through Post and are dropped once their
 * opening has ended.
 */
#include "sim/sim_port.h"

#include <algorithm>

namespace verup::sim {

// Rounds up, so a non-empty piece takes at least 1 us: 16 bytes at 115200 are 160000000 / 115200 =
// 1388.9, giving 1389. The speed must be positive.
Micros SimPort::PieceTime(size_t bytes) const {
  const int64_t bits = static_cast<int64_t>(bytes) * 10 * 1000000;
  return (bits + bps_ - 1) / bps_;
}

void SimPort::Later(Micros delay, std::function<void()> task) {
  clock_.After(delay, [alive = std::weak_ptr<SimPort*>(self_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

void SimPort::Post(std::function<void()> event) {
  // The generation is captured at booking; after a close and reopen, open_ is true again but the
  // number differs, so the stale event is dropped.
  Later(0, [this, gen = generation_, event = std::move(event)] {
    if (open_ && gen == generation_) event();
  });
}

void SimPort::Open() {
  if (open_) return;
  if (open_fails_ || vanished_) throw verup::EComPort("ポート " + port_name_ + " を開けません");
  if (!refusal_.empty()) throw verup::EPortNotOurs(refusal_, refusal_holder_);
  open_ = true;
  ++open_count_;
  ++generation_;
}

void SimPort::CloseKeepingClaim() {
  if (!open_) return;
  Close();
  // Set after Close, which clears the claim.
  claimed_ = true;
}

void SimPort::Close() {
  claimed_ = false;
  if (!open_) return;
  open_ = false;
  ++generation_;
  out_queue_.clear();
  in_queue_.clear();
  // The event that would reset this flag is dropped with its generation; left true, it would block
  // OnRxChar in the next opening.
  rx_event_pending_ = false;
}

int SimPort::Write(const char* data, int count) {
  if (!open_) throw verup::EComPort("ポートが開いていません");
  if (vanished_ || write_failures_ > 0) {
    if (write_failures_ > 0) --write_failures_;
    throw verup::EComPort("ポート " + port_name_ + " への書き込みに失敗しました");
  }
  // With a limit of 3, a write of 5 bytes queues 3 and returns 3; the rest is the caller's to send
  // again.
  const int taken = write_accept_limit_ < 0 ? count : std::min(count, write_accept_limit_);
  out_queue_.append(data, static_cast<size_t>(taken));
  written_.append(data, static_cast<size_t>(taken));
  write_sizes_.push_back(taken);
  StartTransmitter();
  return taken;
}

int SimPort::Read(char* data, int count) {
  if (!open_) return 0;
  const size_t n = std::min(in_queue_.size(), static_cast<size_t>(std::max(count, 0)));
  std::copy_n(in_queue_.begin(), n, data);
  in_queue_.erase(0, n);
  return static_cast<int>(n);
}

void SimPort::ClearBuffer(bool input, bool output) {
  if (input) in_queue_.clear();
  if (output) out_queue_.clear();
}

unsigned SimPort::StateFlags() {
  return (!cts_ && !out_queue_.empty()) ? verup::fCtlHold : 0u;
}

std::optional<bool> SimPort::LineCts() {
  if (!open_) return std::nullopt;
  return cts_;
}

void SimPort::StartTransmitter() {
  // CTS is checked between pieces, so a piece already started still goes out after CTS drops.
  if (transmitting_ || !cts_ || out_queue_.empty()) return;
  const size_t n = std::min(out_queue_.size(), static_cast<size_t>(kPiece));
  std::string piece = out_queue_.substr(0, n);
  out_queue_.erase(0, n);
  transmitting_ = true;
  Later(PieceTime(n), [this, piece = std::move(piece)]() mutable { PieceSent(std::move(piece)); });
}

void SimPort::PieceSent(std::string piece) {
  transmitting_ = false;
  // The piece was on the wire already: a purge or a close does not call it back.
  if (device_) device_->OnBytesFromHost(piece);
  if (!open_) return;
  if (out_queue_.empty()) {
    Post([this] {
      // Checked again because the host may have written more since the event was booked.
      if (out_queue_.empty() && !transmitting_ && events_.OnTxEmpty) events_.OnTxEmpty();
    });
  } else {
    StartTransmitter();
  }
}

size_t SimPort::NextPieceSize(size_t left) {
  if (random_piece_max_ == 0) return receive_piece_ == 0 ? left : receive_piece_;
  // xorshift32: cheap, and the same sizes for the same seed.
  random_piece_state_ ^= random_piece_state_ << 13;
  random_piece_state_ ^= random_piece_state_ >> 17;
  random_piece_state_ ^= random_piece_state_ << 5;
  // At least 1, or the loop in SendToHost would not advance.
  return 1 + random_piece_state_ % random_piece_max_;
}

void SimPort::SendToHost(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    // The size may exceed what is left: 20 bytes in pieces of 16 give 16 and 4, as substr stops at
    // the end.
    const size_t piece = NextPieceSize(bytes.size() - at);
    to_host_.emplace_back(bytes.substr(at, piece));
    at += piece;
  }
  StartReceiver();
}

void SimPort::StartReceiver() {
  if (receiving_ || to_host_.empty()) return;
  std::string piece = std::move(to_host_.front());
  to_host_.pop_front();
  receiving_ = true;
  const Micros wire = PieceTime(piece.size());
  Later(wire, [this, piece = std::move(piece)]() mutable { PieceArrived(std::move(piece)); });
}

void SimPort::PieceArrived(std::string piece) {
  receiving_ = false;
  if (open_) {
    // The driver discards received NUL bytes.
    piece.erase(std::remove(piece.begin(), piece.end(), '\0'), piece.end());
    in_queue_ += piece;
    // Pieces that arrive before the event runs share it; the handler gets the queue size of that
    // moment.
    if (!in_queue_.empty() && !rx_event_pending_) {
      rx_event_pending_ = true;
      Post([this] {
        rx_event_pending_ = false;
        if (!in_queue_.empty() && events_.OnRxChar) {
          events_.OnRxChar(static_cast<int>(in_queue_.size()));
        }
      });
    }
  }
  StartReceiver();
}

void SimPort::SetCts(bool on) {
  if (on == cts_) return;
  cts_ = on;
  if (open_) {
    Post([this] {
      if (events_.OnCTSChange) events_.OnCTSChange(cts_);
    });
  }
  StartTransmitter();
}

}  // namespace verup::sim
