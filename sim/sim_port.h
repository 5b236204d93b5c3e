// An in-process serial port on a Scheduler: the host's TComPort on one side, a simulated Device
// on the other. Bytes travel at the selected speed (10 bit times a byte) in pieces of at most
// `kPiece` bytes, transmission waits while the device holds CTS off, and the three line events
// reach the host as tasks on the scheduler.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ports.h"
#include "sim/line.h"
#include "sim/scheduler.h"

namespace verup::sim {

class SimPort : public verup::TComPort, public HostLine {
 public:
  static constexpr int kPiece = 16;  // bytes a UART hands over at once

  explicit SimPort(Scheduler& clock) : clock_(clock) {}
  ~SimPort() override = default;
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  void AttachDevice(Device* device) { device_ = device; }

  // ---- TComPort (the host's side) ----
  void SetPort(const std::string& name) override { port_name_ = name; }
  void SetBaudRate(int bps) override { bps_ = bps; }
  void Open() override;
  void Close() override;
  // Closes; the port stays claimed until Close.
  void CloseKeepingClaim() override;
  std::string OpenNote() const override { return open_ ? open_note_ : std::string(); }
  bool Connected() const override { return open_; }
  int Write(const char* data, int count) override;
  int Read(char* data, int count) override;
  void ClearBuffer(bool input, bool output) override;
  unsigned StateFlags() override;
  std::optional<bool> LineCts() override;
  void SetEvents(verup::TComPortEvents events) override { events_ = std::move(events); }

  // ---- HostLine (the device's side) ----
  void SendToHost(std::string_view bytes) override;
  void SetCts(bool on) override;
  void Vanish() override { vanished_ = true; }

  // ---- Settings and observations for tests ----
  void SetOpenFails(bool fails) { open_fails_ = fails; }  // missing or held by another program
  // Openings are refused as not ours: `holder` names the program that took the port, empty for
  // another device behind the name. An empty `what` ends the refusals.
  void SetOpenRefusal(std::string what, std::string holder) {
    refusal_ = std::move(what);
    refusal_holder_ = std::move(holder);
  }
  // What the port says at each opening (a lock file it could not write).
  void SetOpenNote(std::string note) { open_note_ = std::move(note); }
  // Closed by CloseKeepingClaim and not yet by Close.
  bool Claimed() const { return claimed_; }
  // The pieces in which the device's bytes reach the host: `bytes` at a time, or each SendToHost
  // whole with 0. A test cuts answers anywhere with this.
  void SetReceivePiece(size_t bytes) {
    receive_piece_ = bytes;
    random_piece_max_ = 0;
  }
  // Pieces of random sizes from 1 to `max_bytes`, the same sizes for the same seed.
  void SetReceivePieceRandom(uint32_t seed, size_t max_bytes) {
    random_piece_state_ = seed != 0 ? seed : 1;
    random_piece_max_ = max_bytes;
  }
  // Each Write takes at most this many bytes (a write cut short by its time limit); -1: all.
  void SetWriteAcceptLimit(int bytes) { write_accept_limit_ = bytes; }
  // The next `writes` writes are refused (the driver reports an error) while the port stays open.
  void SetWriteFailures(int writes) { write_failures_ = writes; }
  bool Cts() const { return cts_; }
  const std::string& PortName() const { return port_name_; }
  int BaudRate() const { return bps_; }
  int OpenCount() const { return open_count_; }
  // Every byte the host wrote while open, in order, and the size of each write.
  const std::string& Written() const { return written_; }
  const std::vector<int>& WriteSizes() const { return write_sizes_; }
  Micros PieceTime(size_t bytes) const;

 private:
  void StartTransmitter();
  void PieceSent(std::string piece);
  size_t NextPieceSize(size_t left);
  void StartReceiver();
  void PieceArrived(std::string piece);
  void Post(std::function<void()> event);
  void Later(Micros delay, std::function<void()> task);

  Scheduler& clock_;
  Device* device_ = nullptr;
  verup::TComPortEvents events_;
  std::string port_name_;
  int bps_ = 115200;
  bool open_ = false;
  bool open_fails_ = false;
  std::string refusal_;
  std::string refusal_holder_;
  std::string open_note_;
  bool claimed_ = false;
  bool vanished_ = false;
  bool cts_ = true;
  int write_accept_limit_ = -1;
  int write_failures_ = 0;
  size_t receive_piece_ = kPiece;
  uint32_t random_piece_state_ = 1;
  size_t random_piece_max_ = 0;  // 0: pieces of receive_piece_
  int open_count_ = 0;
  uint64_t generation_ = 0;  // bumped on close: events of an earlier opening are dropped

  std::string out_queue_;  // written by the host, not yet on the wire
  bool transmitting_ = false;
  std::string in_queue_;  // arrived at the host, not yet read
  bool rx_event_pending_ = false;
  std::deque<std::string> to_host_;  // sent by the device, not yet on the wire
  bool receiving_ = false;
  std::string written_;
  std::vector<int> write_sizes_;
  // Tasks on the scheduler hold a weak reference, so none of them runs after the port is gone.
  std::shared_ptr<SimPort*> self_ = std::make_shared<SimPort*>(this);
};

}  // namespace verup::sim
