#include "sim/line_model.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/ports.h"

namespace verup::sim {
namespace {

constexpr int64_t kNever = INT64_MAX;
// The far side is handed what left the wire at most this often: the adapter reacts a little
// late, as a loader polling its UART does, and the line costs little CPU.
constexpr int64_t kDeliveryNs = 1000000;

void Signal(int fd) {
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

LineSettings LineSettings::Uart(int fifo) {
  LineSettings s;
  s.kind = Kind::Uart;
  s.fifo = fifo;
  return s;
}

LineSettings LineSettings::Usb(Micros latency) {
  LineSettings s;
  s.kind = Kind::Usb;
  s.latency = latency;
  return s;
}

std::string LineSettings::Name() const {
  if (kind == Kind::Usb) return "usb-latency-" + std::to_string(latency / 1000) + "ms";
  return fifo > 0 ? "uart-fifo-" + std::to_string(fifo) : "uart-no-fifo";
}

// The port's device while the line is open: every call goes to the line.
class LineModel::HostEnd : public serial::SerialDevice {
 public:
  explicit HostEnd(LineModel& line) : line_(line) {}
  ~HostEnd() override { line_.HostClose(); }
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  void Configure(int bps) override { line_.HostConfigure(bps); }
  ssize_t Read(char* data, size_t count) override { return line_.HostRead(data, count); }
  ssize_t Write(const char* data, size_t count) override { return line_.HostWrite(data, count); }
  int Wait(const serial::DeviceWait& wait, serial::DeviceReady& ready) override {
    return line_.HostWait(wait, ready);
  }
  int OutputQueued(int& bytes) override { return line_.HostQueued(bytes); }
  int ModemLines(int& lines) override { return line_.HostModemLines(lines); }
  int RaiseDtr() override {
    std::lock_guard lock(line_.mutex_);
    line_.dtr_ = true;
    return 0;
  }
  int Flush(int queue) override {
    line_.HostFlush(queue == TCIFLUSH || queue == TCIOFLUSH,
                    queue == TCOFLUSH || queue == TCIOFLUSH);
    return 0;
  }
  bool ModemWakes() const override { return true; }

 private:
  LineModel& line_;
};

LineModel::LineModel(LineSettings settings, DeviceMaker make_device) : settings_(settings) {
  notify_input_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  notify_output_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (notify_input_ < 0 || notify_output_ < 0) throw verup::EComPort("no eventfd for the line");
  device_ = make_device(scheduler_, *this);
  thread_ = std::thread(&LineModel::Run, this);
}

LineModel::~LineModel() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  line_wake_.notify_all();
  thread_.join();
  device_.reset();
  ::close(notify_input_);
  ::close(notify_output_);
}

int64_t LineModel::NowNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              epoch_)
      .count();
}

std::unique_ptr<serial::SerialDevice> LineModel::Open() {
  std::lock_guard lock(mutex_);
  if (vanished_) throw verup::EComPort("the line's device is gone");
  if (host_open_) throw verup::EComPort("the line is open already");
  host_open_ = true;
  input_.clear();
  input_popped_ = 0;
  packet_first_ns_ = -1;
  cts_changes_.clear();
  host_cts_ = tx_cts_;
  cts_seq_ = cts_seen_seq_ = 0;
  rx_wire_free_ns_ = NowNs();
  return std::make_unique<HostEnd>(*this);
}

void LineModel::Inspect(const std::function<void(Device&)>& look) {
  std::lock_guard lock(device_mutex_);
  look(*device_);
}

// ---- The line's thread ----

void LineModel::Run() {
  std::unique_lock lock(mutex_);
  int64_t last_delivery = 0;
  while (!stop_) {
    const int64_t now = NowNs();
    Advance(now);
    std::string bytes = std::move(to_device_);
    to_device_.clear();
    lock.unlock();
    std::optional<Micros> task_in;
    {
      std::lock_guard device_lock(device_mutex_);
      if (!bytes.empty()) device_->OnBytesFromHost(bytes);
      scheduler_.RunDue();
      task_in = scheduler_.UntilNext();
    }
    lock.lock();
    if (!bytes.empty()) last_delivery = now;
    if (stop_) break;
    int64_t next = task_in ? NowNs() + *task_in * 1000 : kNever;
    if (!to_device_.empty()) next = std::min(next, last_delivery + kDeliveryNs);
    if (wire_busy_) next = std::min(next, std::max(wire_end_ns_, last_delivery + kDeliveryNs));
    if (usb_transfer_ns_ >= 0) next = std::min(next, usb_transfer_ns_);
    if (next == kNever) {
      line_wake_.wait(lock);
    } else {
      const int64_t wait = next - NowNs();
      if (wait > 0) line_wake_.wait_for(lock, std::chrono::nanoseconds(wait));
    }
  }
}

void LineModel::Advance(int64_t now) {
  for (;;) {
    int64_t at = kNever;
    if (wire_busy_) at = wire_end_ns_;
    if (usb_transfer_ns_ >= 0) at = std::min(at, usb_transfer_ns_);
    if (at > now) break;
    if (wire_busy_ && wire_end_ns_ == at) {
      wire_busy_ = false;
      to_device_ += wire_byte_;
      ++off_wire_;
      record_.last_end_ns = at;
      if (tx_cts_) idle_since_ns_ = at;
    } else {
      usb_transfer_ns_ = -1;
      while (!queue_.empty() && static_cast<int>(fifo_.size()) < settings_.chip_buffer) {
        fifo_.push_back(queue_.front());
        queue_.pop_front();
      }
      if (!queue_.empty()) usb_transfer_ns_ = at + settings_.usb_frame * 1000;
    }
    TryStart(at);
  }
  now_ns_ = std::max(now_ns_, now);
}

void LineModel::Refill() {
  while (!queue_.empty() && static_cast<int>(fifo_.size()) < settings_.fifo) {
    fifo_.push_back(queue_.front());
    queue_.pop_front();
  }
}

void LineModel::TryStart(int64_t at) {
  if (wire_busy_ || !tx_cts_) return;
  char byte = 0;
  if (settings_.kind == LineSettings::Kind::Uart && settings_.fifo == 0) {
    if (queue_.empty()) return;
    byte = queue_.front();
    queue_.pop_front();
  } else {
    // A UART's driver loads the FIFO when it has run empty (the transmit-holding interrupt).
    if (settings_.kind == LineSettings::Kind::Uart && fifo_.empty()) Refill();
    if (fifo_.empty()) return;
    byte = fifo_.front();
    fifo_.pop_front();
    if (settings_.kind == LineSettings::Kind::Uart && fifo_.empty()) Refill();
  }
  wire_busy_ = true;
  wire_byte_ = byte;
  wire_end_ns_ = at + byte_ns_;
  while (next_write_mark_ < write_offsets_.size() && write_offsets_[next_write_mark_] <= started_) {
    WireRecord::Write& write = record_.writes[next_write_mark_];
    if (write_offsets_[next_write_mark_] == started_) {
      write.started_ns = at;
      write.idle_ns = idle_since_ns_ >= 0 ? at - idle_since_ns_ : 0;
    }
    ++next_write_mark_;
  }
  ++started_;
  idle_since_ns_ = -1;
}

int LineModel::ReportedQueue() const {
  int queued = static_cast<int>(queue_.size());
  // A driver without a FIFO counts the byte on the wire until it has left.
  if (settings_.kind == LineSettings::Kind::Uart && settings_.fifo == 0 && wire_busy_) ++queued;
  return queued;
}

int64_t LineModel::NextOutputEvent() const {
  int64_t at = kNever;
  if (wire_busy_) at = wire_end_ns_;
  if (usb_transfer_ns_ >= 0) at = std::min(at, usb_transfer_ns_);
  return at;
}

void LineModel::ApplyVisible(int64_t now) {
  while (!cts_changes_.empty() && cts_changes_.front().visible_ns <= now) {
    if (host_cts_ != cts_changes_.front().on) {
      host_cts_ = cts_changes_.front().on;
      ++cts_seq_;
    }
    cts_changes_.pop_front();
  }
}

void LineModel::Notify() {
  Signal(notify_input_);
  Signal(notify_output_);
}

// ---- The far side ----

void LineModel::SendToHost(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!host_open_ || vanished_) return;  // nobody listens: the bytes are lost
    const int64_t now = NowNs();
    const int64_t latency = settings_.latency * 1000;
    rx_wire_free_ns_ = std::max(rx_wire_free_ns_, now);
    for (char c : bytes) {
      rx_wire_free_ns_ += byte_ns_;
      const int64_t arrival = rx_wire_free_ns_;
      if (settings_.kind == LineSettings::Kind::Uart) {
        input_.push_back({arrival, c});
        continue;
      }
      // The chip sends a packet when it is full or its latency timer runs out.
      if (packet_first_ns_ < 0 || arrival > packet_first_ns_ + latency) {
        packet_first_ns_ = arrival;
        packet_start_ = input_popped_ + input_.size();
        packet_count_ = 0;
      }
      input_.push_back({packet_first_ns_ + latency, c});
      if (++packet_count_ == settings_.usb_packet) {
        for (size_t i = packet_start_ - input_popped_; i < input_.size(); ++i)
          input_[i].visible_ns = arrival;
        packet_first_ns_ = -1;
      }
    }
  }
  Notify();
}

void LineModel::SetCts(bool on) {
  {
    std::lock_guard lock(mutex_);
    const int64_t now = NowNs();
    Advance(now);
    if (on == tx_cts_) return;
    tx_cts_ = on;
    idle_since_ns_ = on && !wire_busy_ ? now : -1;
    if (on) TryStart(now);
    const int64_t delay = settings_.kind == LineSettings::Kind::Usb ? settings_.latency * 1000 : 0;
    if (host_open_) cts_changes_.push_back({now + delay, on});
  }
  Notify();
  line_wake_.notify_all();
}

void LineModel::Vanish() {
  {
    std::lock_guard lock(mutex_);
    vanished_ = true;
  }
  Notify();
}

// ---- Settings and observations ----

void LineModel::SetModemQueryFails(bool fails) {
  std::lock_guard lock(mutex_);
  modem_fails_ = fails;
}

bool LineModel::Dtr() const {
  std::lock_guard lock(mutex_);
  return dtr_;
}

bool LineModel::HostOpen() const {
  std::lock_guard lock(mutex_);
  return host_open_;
}

int64_t LineModel::BytesOffWire() {
  std::lock_guard lock(mutex_);
  Advance(NowNs());
  return off_wire_;
}

WireRecord LineModel::Record() const {
  std::lock_guard lock(mutex_);
  WireRecord record = record_;
  record.byte_ns = byte_ns_;
  return record;
}

void LineModel::ClearRecord() {
  std::lock_guard lock(mutex_);
  record_ = WireRecord{};
  write_offsets_.clear();
  next_write_mark_ = 0;
  started_ = written_total_ = 0;
}

// ---- The host's end ----

void LineModel::HostConfigure(int bps) {
  std::lock_guard lock(mutex_);
  byte_ns_ = (int64_t{10} * 1000000000 + bps / 2) / bps;
}

ssize_t LineModel::HostRead(char* data, size_t count) {
  std::lock_guard lock(mutex_);
  if (vanished_) return 0;
  const int64_t now = NowNs();
  size_t n = 0;
  while (n < count && !input_.empty() && input_.front().visible_ns <= now) {
    data[n++] = input_.front().byte;
    input_.pop_front();
    ++input_popped_;
  }
  if (n == 0) {
    errno = EAGAIN;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

ssize_t LineModel::HostWrite(const char* data, size_t count) {
  {
    std::lock_guard lock(mutex_);
    if (vanished_) {
      errno = EIO;
      return -1;
    }
    const int64_t now = NowNs();
    Advance(now);
    const size_t room = static_cast<size_t>(settings_.queue_limit) - queue_.size();
    if (room == 0) {
      errno = EAGAIN;
      return -1;
    }
    const size_t n = std::min(count, room);
    write_offsets_.push_back(written_total_);
    record_.writes.push_back({now, -1, 0, static_cast<int>(n)});
    written_total_ += static_cast<int64_t>(n);
    queue_.insert(queue_.end(), data, data + n);
    if (settings_.kind == LineSettings::Kind::Usb) {
      if (usb_transfer_ns_ < 0) usb_transfer_ns_ = now + settings_.usb_frame * 1000;
    } else if (settings_.fifo > 0 && fifo_.empty()) {
      Refill();
    }
    TryStart(now);
    count = n;
  }
  line_wake_.notify_all();
  return static_cast<ssize_t>(count);
}

int LineModel::HostWait(const serial::DeviceWait& wait, serial::DeviceReady& ready) {
  const int64_t start = NowNs();
  const int64_t deadline = wait.timeout ? start + wait.timeout->count() : kNever;
  const int notify = wait.output ? notify_output_ : notify_input_;
  for (;;) {
    int64_t next = kNever;
    {
      std::lock_guard lock(mutex_);
      const int64_t now = NowNs();
      Advance(now);
      ApplyVisible(now);
      ready = serial::DeviceReady{};
      ready.hangup = vanished_;
      ready.input = wait.input && !input_.empty() && input_.front().visible_ns <= now;
      ready.output = wait.output && static_cast<int>(queue_.size()) < settings_.queue_limit;
      if (wait.modem && cts_seq_ != cts_seen_seq_) {
        ready.modem = true;
        cts_seen_seq_ = cts_seq_;
      }
      const int count = int{ready.hangup} + int{ready.input} + int{ready.output} + int{ready.modem};
      if (count > 0 || now >= deadline) {
        ++wait_returns_;
        return count;
      }
      if (wait.input && !input_.empty()) next = input_.front().visible_ns;
      if (wait.modem && !cts_changes_.empty())
        next = std::min(next, cts_changes_.front().visible_ns);
      if (wait.output) next = std::min(next, NextOutputEvent());
      next = std::min(next, deadline);
    }
    pollfd fds[2] = {{notify, POLLIN, 0}, {wait.wake, POLLIN, 0}};
    timespec timeout{};
    timespec* limit = nullptr;
    if (next != kNever) {
      const int64_t left = std::max<int64_t>(next - NowNs(), 0);
      timeout.tv_sec = static_cast<time_t>(left / 1000000000);
      timeout.tv_nsec = static_cast<long>(left % 1000000000);
      limit = &timeout;
    }
    const int n = ::ppoll(fds, wait.wake >= 0 ? 2 : 1, limit, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if ((fds[0].revents & POLLIN) != 0) Drain(notify);
    if (wait.wake >= 0 && (fds[1].revents & POLLIN) != 0) {
      ready = serial::DeviceReady{};
      ready.wake = true;
      ++wait_returns_;
      return 1;
    }
  }
}

int LineModel::HostQueued(int& bytes) {
  std::lock_guard lock(mutex_);
  Advance(NowNs());
  bytes = ReportedQueue();
  return 0;
}

int LineModel::HostModemLines(int& lines) {
  std::lock_guard lock(mutex_);
  if (modem_fails_) {
    errno = EIO;
    return -1;
  }
  ApplyVisible(NowNs());
  lines = TIOCM_RTS | (host_cts_ ? TIOCM_CTS : 0) | (dtr_ ? TIOCM_DTR : 0);
  return 0;
}

void LineModel::HostFlush(bool input, bool output) {
  std::lock_guard lock(mutex_);
  Advance(NowNs());
  if (input) {
    input_popped_ += input_.size();
    input_.clear();
    packet_first_ns_ = -1;
  }
  if (output) {
    // What is dropped never starts on the wire; the record skips its writes.
    started_ += static_cast<int64_t>(queue_.size() + fifo_.size());
    queue_.clear();
    fifo_.clear();
    usb_transfer_ns_ = -1;
    while (next_write_mark_ < write_offsets_.size() && write_offsets_[next_write_mark_] < started_)
      ++next_write_mark_;
  }
}

void LineModel::HostClose() {
  {
    std::lock_guard lock(mutex_);
    host_open_ = false;
    dtr_ = false;  // dropped on the last close
  }
  HostFlush(true, true);
  std::lock_guard lock(mutex_);
  cts_changes_.clear();
}

}  // namespace verup::sim
