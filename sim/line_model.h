// A serial line in real time beneath the port's device seam, with the adapter model on its far
// side: bytes leave at the selected speed (10 bit times each) while CTS is on, through a UART's
// transmit FIFO or a USB adapter's chip, and the adapter receives each byte when it has left the
// wire. CTS is the adapter's to drive. The line's own thread runs the adapter and the wire.
// The host's end is reached through plain calls (ViewFromHost, TakeInput, QueueOutput, ...), so
// that a POSIX device end and a Windows driver fake can both sit on the same line.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_device.h"
#include "sim/line.h"
#include "sim/realtime_scheduler.h"

namespace verup::sim {

struct LineSettings {
  enum class Kind { Uart, Usb };
  Kind kind = Kind::Uart;
  // Uart: bytes the transmit FIFO holds outside the queue the driver reports (16 for a 16550A);
  // 0 is a driver that counts every byte until it has left the wire.
  int fifo = 16;
  // Usb: the chip's transmit buffer, which the driver's queue empties into once per frame.
  int chip_buffer = 256;
  Micros usb_frame = 1000;
  // Usb: the chip passes received bytes and CTS changes on when a packet is full or this long
  // after its first byte.
  Micros latency = Ms(16);
  int usb_packet = 62;
  int queue_limit = 4096;  // the driver's output queue

  static LineSettings Uart(int fifo);
  static LineSettings Usb(Micros latency);
  std::string Name() const;
};

// When each write of the host went out, for benchmarks.
struct WireRecord {
  struct Write {
    int64_t handed_ns = 0;    // the host's write
    int64_t started_ns = -1;  // its first byte on the wire
    int64_t idle_ns = 0;      // the line idle with CTS on just before that byte (0: none)
    int bytes = 0;
  };
  std::vector<Write> writes;
  int64_t last_end_ns = -1;  // the last byte off the wire
  int64_t byte_ns = 0;
};

class LineModel : public HostLine {
 public:
  // `make_device` builds the far side on the line's scheduler; it runs on the line's thread.
  using DeviceMaker = std::function<std::unique_ptr<Device>(Scheduler&, HostLine&)>;

  LineModel(LineSettings settings, DeviceMaker make_device);
  ~LineModel() override;
  LineModel(const LineModel&) = delete;
  LineModel& operator=(const LineModel&) = delete;

  // The host's end of the line as a POSIX port's device (line_device_end.cpp, POSIX builds);
  // throws verup::EComPort when the line is already open or has vanished. Closing it (destroying
  // it) drops what is queued either way.
  std::unique_ptr<serial::SerialDevice> Open();

  // Runs `look` on the far side with the line's thread held off.
  void Inspect(const std::function<void(Device&)>& look);

  // ---- HostLine (the far side's, on the line's thread) ----
  void SendToHost(std::string_view bytes) override;
  void SetCts(bool on) override;
  void Vanish() override;

  // ---- The host's end, for the device ends built over the line ----
  static constexpr int64_t kNever = INT64_MAX;
  // What the host's end sees at `now_ns`.
  struct HostView {
    int64_t now_ns = 0;
    bool vanished = false;
    size_t input_ready = 0;           // received bytes that can be read now
    int64_t next_input_ns = kNever;   // when the next received byte can be read
    uint64_t input_arrived = 0;       // bytes readable since the opening, read, flushed or not
    int queued = 0;                   // the output queue as the driver counts it
    int room = 0;                     // room left in the driver's output queue
    int64_t next_output_ns = kNever;  // the next change on the output side
    // The earliest the queue can run empty with CTS on: a driver that waits for that need not
    // look at every byte leaving the wire before.
    int64_t queue_empty_not_before_ns = 0;
    bool queue_fails = false;      // TIOCOUTQ fails with EIO (LoseOnNextWrite)
    bool cts = true;               // CTS as the host sees it
    uint64_t cts_changes = 0;      // changes of CTS the host has seen since the opening
    int64_t next_cts_ns = kNever;  // when the next change of CTS reaches the host
  };
  // Throws verup::EComPort when the line is already open or has vanished.
  void OpenHost();
  // Drops what is queued either way; DTR falls.
  void CloseHost();
  HostView ViewFromHost();
  // Received bytes that can be read now, up to `count`; nothing when the device has vanished.
  std::optional<size_t> TakeInput(char* data, size_t count);
  // Bytes taken into the driver's queue (0: it is full); nothing when the device has vanished.
  std::optional<size_t> QueueOutput(const char* data, size_t count);
  void ConfigureHost(int bps);
  void SetDtr(bool on);
  // CTS as the host sees it; nothing when the modem query fails (SetModemQueryFails).
  std::optional<bool> HostCts();
  void FlushHost(bool input, bool output);
  // Runs after the far side sent bytes, changed CTS or vanished, outside the line's lock; the
  // host's end sets it while it is open so that its waits look again.
  void SetHostListener(std::function<void()> listener);

  // ---- Settings and observations for tests and benchmarks ----
  void SetModemQueryFails(bool fails);  // TIOCMGET fails with EIO from now
  // The device is pulled out just as the host's next write is taken, before the driver has
  // noticed: what the driver's queue holds, that write included, never leaves (what the UART's
  // FIFO or the USB chip already took still does), TIOCMGET fails with EIO, and TIOCOUTQ fails
  // with EIO when `queue_fails`, else goes on counting the stuck bytes. The host's waits see a
  // change of the modem lines (as a TIOCMIWAIT that ends with EIO) but no hang-up.
  void LoseOnNextWrite(bool queue_fails);
  bool Dtr() const;
  bool HostOpen() const;
  int64_t BytesOffWire();  // bytes that have left the wire, counted to now
  // Bytes that have left the driver's queue for the UART's FIFO, the USB chip or the wire (what
  // the driver counts as gone out), since the line was made.
  int64_t BytesLeftTheQueue() const;
  uint64_t WaitReturns() const { return wait_returns_; }
  WireRecord Record() const;
  void ClearRecord();
  int64_t NowNs() const;

 private:
  class HostEnd;
  struct InByte {
    int64_t visible_ns;
    char byte;
  };
  struct CtsChange {
    int64_t visible_ns;
    bool on;
  };

  void Run();
  // Brings the wire, the FIFO or chip and the queue up to `now`; caller holds mutex_.
  void Advance(int64_t now);
  void TryStart(int64_t at);
  void Refill();
  void ApplyVisible(int64_t now);
  int ReportedQueue() const;
  int64_t NextOutputEvent() const;
  void Notify();

  const LineSettings settings_;
  const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  RealtimeScheduler scheduler_;
  std::unique_ptr<Device> device_;

  mutable std::mutex mutex_;
  std::condition_variable line_wake_;
  bool stop_ = false;
  bool host_open_ = false;
  bool vanished_ = false;
  bool modem_fails_ = false;
  bool queue_fails_ = false;
  std::optional<bool> lose_on_write_;  // LoseOnNextWrite's `queue_fails`, until that write
  bool stuck_ = false;                 // pulled out under a write: the driver's queue stays
  bool dtr_ = false;
  int64_t byte_ns_ = 86806;  // 10 bit times at 115200 bit/s
  int64_t now_ns_ = 0;       // how far Advance has gone

  // Host to far side.
  std::deque<char> queue_;  // the driver's queue
  std::deque<char> fifo_;   // the UART's FIFO or the USB chip's buffer
  bool wire_busy_ = false;
  char wire_byte_ = 0;
  int64_t wire_end_ns_ = 0;
  int64_t usb_transfer_ns_ = -1;  // next move of the queue into the chip; -1: none due
  bool tx_cts_ = true;            // the far side's CTS, as the transmitter sees it
  std::string to_device_;         // off the wire, not yet given to the far side
  int64_t off_wire_ = 0;
  int64_t left_queue_ = 0;     // bytes taken from queue_ other than by a flush
  int64_t started_ = 0;        // bytes that have started on the wire
  int64_t written_total_ = 0;  // bytes the host wrote (cumulative, for the record)
  std::vector<int64_t> write_offsets_;
  size_t next_write_mark_ = 0;
  int64_t idle_since_ns_ = -1;  // the wire idle with CTS on since then; -1: busy or CTS off
  WireRecord record_;

  // Far side to host.
  int64_t rx_wire_free_ns_ = 0;
  std::deque<InByte> input_;
  size_t input_popped_ = 0;       // bytes read from input_ since the opening
  int64_t packet_first_ns_ = -1;  // Usb: the open packet's first arrival
  size_t packet_start_ = 0;       // Usb: index in input_ of the open packet's first byte
  int packet_count_ = 0;
  std::deque<CtsChange> cts_changes_;
  bool host_cts_ = true;
  uint64_t cts_seq_ = 0;

  std::mutex listener_mutex_;  // held while the listener runs, so that it is never run stale
  std::function<void()> host_listener_;
  std::atomic<uint64_t> wait_returns_{0};  // counted by the POSIX device end
  std::mutex device_mutex_;                // held while the far side runs
  std::thread thread_;
};

}  // namespace verup::sim
