/*
 * Simulates a serial line by working out what has happened up to the present instead of ticking.
 * Bytes from QueueOutput go from the driver's queue through the FIFO or chip to the wire in
 * Advance, and the line's thread hands them to the device, whose SendToHost and SetCts answers are
 * stored with the time at which the host may see them. mutex_ guards this state and is released
 * while the device or the host's listener runs, since the device calls back into the line.
 * CloseHost drops what is queued, so the next opening starts empty.
 */
#include "sim/line_model.h"

#include <algorithm>

#include "core/ports.h"

namespace verup::sim {
namespace {

// The far side is handed what left the wire at most this often: the adapter reacts a little
// late, as a loader polling its UART does, and the line costs little CPU.
constexpr int64_t kDeliveryNs = 1000000;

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

LineModel::LineModel(LineSettings settings, DeviceMaker make_device) : settings_(settings) {
  // The device must exist before the thread starts, because Run uses it at once.
  device_ = make_device(scheduler_, *this);
  thread_ = std::thread(&LineModel::Run, this);
}

LineModel::~LineModel() {
  {
    // Set under the lock: Run tests stop_ and starts waiting without letting the lock go in
    // between, so the notification cannot be lost.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  line_wake_.notify_all();
  thread_.join();
  device_.reset();
}

int64_t LineModel::NowNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              epoch_)
      .count();
}

void LineModel::OpenHost() {
  std::lock_guard lock(mutex_);
  if (vanished_) throw verup::EComPort("the line's device is gone");
  if (host_open_) throw verup::EComPort("the line is open already");
  host_open_ = true;
  input_.clear();
  input_popped_ = 0;
  packet_first_ns_ = -1;
  cts_changes_.clear();
  host_cts_ = tx_cts_;
  cts_seq_ = 0;
  rx_wire_free_ns_ = NowNs();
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
    // The device may call SendToHost or SetCts, which lock mutex_ themselves; holding it here
    // would deadlock.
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
    // At 115200 bit/s a byte takes 86806 ns, so the thread can sleep through about 11 bytes and
    // let Advance catch up on them together.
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

// Replays the due events in time order, each at its own time and not at now: a late call still
// starts the next byte at the moment the previous one ended, so thread delays do not stretch the
// line's timing.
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
      if (stuck_) continue;
      while (!queue_.empty() && static_cast<int>(fifo_.size()) < settings_.chip_buffer) {
        fifo_.push_back(queue_.front());
        queue_.pop_front();
        ++left_queue_;
      }
      // Another frame is scheduled only while bytes are left; otherwise QueueOutput starts the
      // frame clock anew. With a 256-byte chip buffer that is empty, 300 queued bytes leave 44 for
      // the next frame.
      if (!queue_.empty()) usb_transfer_ns_ = at + settings_.usb_frame * 1000;
    }
    TryStart(at);
  }
  now_ns_ = std::max(now_ns_, now);
}

void LineModel::Refill() {
  if (stuck_) return;  // what the driver still holds stays there
  while (!queue_.empty() && static_cast<int>(fifo_.size()) < settings_.fifo) {
    fifo_.push_back(queue_.front());
    queue_.pop_front();
    ++left_queue_;
  }
}

// Puts one byte on the wire if the wire is free and CTS is on. A byte already on its way finishes
// even if CTS drops, since CTS matters only at the start.
void LineModel::TryStart(int64_t at) {
  if (wire_busy_ || !tx_cts_) return;
  char byte = 0;
  if (settings_.kind == LineSettings::Kind::Uart && settings_.fifo == 0) {
    if (queue_.empty() || stuck_) return;
    byte = queue_.front();
    queue_.pop_front();
    ++left_queue_;
  } else {
    // A UART's driver loads the FIFO when it has run empty (the transmit-holding interrupt).
    if (settings_.kind == LineSettings::Kind::Uart && fifo_.empty()) Refill();
    if (fifo_.empty()) return;
    byte = fifo_.front();
    fifo_.pop_front();
    // Reloading as the last byte leaves the FIFO keeps the output going without a gap. With a FIFO
    // of 16 and 20 bytes written to an idle line, the last 4 stay in the queue until the 16th
    // starts.
    if (settings_.kind == LineSettings::Kind::Uart && fifo_.empty()) Refill();
  }
  wire_busy_ = true;
  wire_byte_ = byte;
  wire_end_ns_ = at + byte_ns_;
  // started_ is the index of this byte, and write_offsets_ holds the index of each write's first
  // byte. After writes of 10 and 5 bytes the offsets are 0 and 10, so the second write is stamped
  // when started_ is 10.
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

// Callers release mutex_ first. listener_mutex_ stays held during the call, so SetHostListener
// returns only when no earlier listener is still running.
void LineModel::Notify() {
  std::lock_guard lock(listener_mutex_);
  if (host_listener_) host_listener_();
}

void LineModel::SetHostListener(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  host_listener_ = std::move(listener);
}

// ---- The far side ----

void LineModel::SendToHost(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!host_open_ || vanished_) return;  // nobody listens: the bytes are lost
    const int64_t now = NowNs();
    const int64_t latency = settings_.latency * 1000;
    // A burst after a pause starts now; otherwise it queues behind the bytes still on their way.
    // From a free wire at 115200 bit/s, two bytes arrive 86806 and 173612 ns from now.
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
        // Counted from the opening rather than from the front of input_, so it holds while the
        // host reads earlier bytes.
        packet_start_ = input_popped_ + input_.size();
        packet_count_ = 0;
      }
      input_.push_back({packet_first_ns_ + latency, c});
      if (++packet_count_ == settings_.usb_packet) {
        // A full packet goes out with its last byte instead of waiting for the timer: 62 bytes at
        // 115200 bit/s take about 5.4 ms, against a default latency of 16 ms.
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

void LineModel::LoseOnNextWrite(bool queue_fails) {
  std::lock_guard lock(mutex_);
  lose_on_write_ = queue_fails;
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

int64_t LineModel::BytesLeftTheQueue() const {
  std::lock_guard lock(mutex_);
  return left_queue_;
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

void LineModel::ConfigureHost(int bps) {
  std::lock_guard lock(mutex_);
  // Half of bps is added to round to the nearest: 115200 gives 86806, not 86805. bps must not be
  // 0. A byte already on the wire keeps its old end time.
  byte_ns_ = (int64_t{10} * 1000000000 + bps / 2) / bps;
}

void LineModel::SetDtr(bool on) {
  std::lock_guard lock(mutex_);
  dtr_ = on;
}

LineModel::HostView LineModel::ViewFromHost() {
  std::lock_guard lock(mutex_);
  HostView view;
  view.now_ns = NowNs();
  Advance(view.now_ns);
  ApplyVisible(view.now_ns);
  view.vanished = vanished_;
  // input_ is in order of visible_ns, so the first byte not yet visible ends the count and gives
  // the next time to look.
  for (const InByte& in : input_) {
    if (in.visible_ns > view.now_ns) {
      view.next_input_ns = in.visible_ns;
      break;
    }
    ++view.input_ready;
  }
  view.input_arrived = input_popped_ + view.input_ready;
  view.queued = ReportedQueue();
  view.room = settings_.queue_limit - static_cast<int>(queue_.size());
  view.next_output_ns = NextOutputEvent();
  // A UART's queue empties into the FIFO only as the FIFO runs empty (a driver without a FIFO
  // counts the byte on the wire); a USB chip takes the queue whole at its next frame.
  int64_t left_on_queue = 0;
  if (settings_.kind == LineSettings::Kind::Uart) {
    // A lower bound: with 20 bytes queued and a FIFO of 16, at least 4 bytes must leave first,
    // 347224 ns at 115200 bit/s.
    left_on_queue = std::max(0, view.queued - std::max(settings_.fifo, 1));
  }
  view.queue_empty_not_before_ns = view.now_ns + left_on_queue * byte_ns_;
  view.queue_fails = queue_fails_;
  view.cts = host_cts_;
  view.cts_changes = cts_seq_;
  if (!cts_changes_.empty()) view.next_cts_ns = cts_changes_.front().visible_ns;
  return view;
}

std::optional<size_t> LineModel::TakeInput(char* data, size_t count) {
  std::lock_guard lock(mutex_);
  if (vanished_) return std::nullopt;
  const int64_t now = NowNs();
  size_t n = 0;
  while (n < count && !input_.empty() && input_.front().visible_ns <= now) {
    data[n++] = input_.front().byte;
    input_.pop_front();
    ++input_popped_;
  }
  return n;
}

std::optional<size_t> LineModel::QueueOutput(const char* data, size_t count) {
  bool lost = false;
  {
    std::lock_guard lock(mutex_);
    if (vanished_) return std::nullopt;
    const int64_t now = NowNs();
    Advance(now);
    const size_t room = static_cast<size_t>(settings_.queue_limit) - queue_.size();
    if (room == 0) return 0;
    const size_t n = std::min(count, room);
    write_offsets_.push_back(written_total_);
    record_.writes.push_back({now, -1, 0, static_cast<int>(n)});
    written_total_ += static_cast<int64_t>(n);
    queue_.insert(queue_.end(), data, data + n);
    if (lose_on_write_) {
      // Set before the refill below, so this write stays in the queue while bytes already in the
      // FIFO or chip still go out.
      stuck_ = true;
      modem_fails_ = true;
      queue_fails_ = *lose_on_write_;
      lose_on_write_.reset();
      ++cts_seq_;  // the wait for the modem lines ends
      lost = true;
    }
    if (settings_.kind == LineSettings::Kind::Usb) {
      if (usb_transfer_ns_ < 0) usb_transfer_ns_ = now + settings_.usb_frame * 1000;
    } else if (settings_.fifo > 0 && fifo_.empty()) {
      Refill();
    }
    TryStart(now);
    count = n;
  }
  // The thread may be waiting without a time limit, with nothing on the wire.
  line_wake_.notify_all();
  if (lost) Notify();
  return count;
}

std::optional<bool> LineModel::HostCts() {
  std::lock_guard lock(mutex_);
  if (modem_fails_) return std::nullopt;
  ApplyVisible(NowNs());
  return host_cts_;
}

void LineModel::FlushHost(bool input, bool output) {
  std::lock_guard lock(mutex_);
  Advance(NowNs());
  if (input) {
    input_popped_ += input_.size();
    input_.clear();
    packet_first_ns_ = -1;
  }
  // Dropped bytes are added to started_ so that the offsets of later writes still match. If 30
  // bytes of a first 100-byte write have started, dropping 70 brings started_ to 100, the offset
  // of the next write.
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

void LineModel::CloseHost() {
  {
    std::lock_guard lock(mutex_);
    host_open_ = false;
    dtr_ = false;  // dropped on the last close
  }
  // FlushHost locks mutex_ itself, hence the separate blocks. host_open_ is already false, so
  // SendToHost adds nothing after the flush.
  FlushHost(true, true);
  std::lock_guard lock(mutex_);
  cts_changes_.clear();
}

}  // namespace verup::sim
