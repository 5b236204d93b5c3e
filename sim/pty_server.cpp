/*
 * Connects a pseudo-terminal to one device, the adapter model or a log replay, in a single poll
 * loop. Run waits for signals, host bytes and scheduled tasks; ReadFromHost passes the bytes to
 * device_, and the device answers through the HostLine methods, with output queued in out_ until
 * Flush can write it. host_open_ and master_ steer each round: a closed port is only looked at
 * from time to time, and master_ is -1 once the adapter has vanished.
 */
#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "sim/escape.h"

namespace verup::sim {

namespace {

// While the host has the slave closed, the master reports a hang-up at once on every poll; the
// server then looks again only after this pause instead of spinning.
constexpr Micros kHangupRecheck = Ms(20);

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyServer::PtyServer(ServerOptions options) : options_(std::move(options)) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked signals stay pending instead of ending the process, which lets signalfd hand them to
  // the poll loop.
  if (sigprocmask(SIG_BLOCK, &stop_signals, nullptr) != 0) throw SystemError("sigprocmask");
  signal_fd_ = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ < 0) throw SystemError("signalfd");
  ::signal(SIGPIPE, SIG_IGN);

  termios raw{};
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  cfsetspeed(&raw, B115200);
  int slave = -1;
  char name[256] = {};
  // The destructor does not run when this constructor throws, so the signal descriptor has to be
  // closed by hand.
  if (openpty(&master_, &slave, name, &raw, nullptr) != 0) {
    ::close(signal_fd_);
    throw SystemError("openpty");
  }
  slave_path_ = name;
  // The slave is the host's to open; the pair keeps its raw settings while the master lives.
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

// The delegated constructor opens the pair first. Once it has returned, the object counts as
// constructed, so an exception from making the model still runs the destructor and closes the
// descriptors.
PtyServer::PtyServer(AdapterSettings settings, ServerOptions options)
    : PtyServer(std::move(options)) {
  // HostLine is a private base, so the conversion has to be made here; make_unique has no access
  // to it.
  HostLine& line = *this;
  model_ = std::make_unique<AdapterModel>(clock_, line, std::move(settings));
  device_ = model_.get();
  if (options_.verbose) model_->SetLog([this](const std::string& text) { Log(text); });
  model_->SetOnFinished([this] { OnFinished(); });
}

PtyServer::PtyServer(ReplayScript script, ServerOptions options) : PtyServer(std::move(options)) {
  HostLine& line = *this;
  replay_ = std::make_unique<LogReplay>(clock_, line, std::move(script));
  device_ = replay_.get();
  if (options_.verbose) replay_->SetLog([this](const std::string& text) { Log(text); });
  // What departs from the log is worth seeing without --verbose.
  replay_->SetWarn([this](const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", static_cast<double>(clock_.Now()) / 1e6);
    std::cerr << "verup-sim: " << stamp << "replay: " << text << std::endl;
  });
  replay_->SetOnFinished([this] { OnFinished(); });
}

void PtyServer::OnFinished() {
  finished_at_ = clock_.Now();
  Log("the dialogue is over");
  WriteReport();
}

PtyServer::~PtyServer() {
  if (master_ >= 0) ::close(master_);
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

void PtyServer::Log(const std::string& text) const {
  if (!options_.verbose) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%9.3f] ", static_cast<double>(clock_.Now()) / 1e6);
  std::cerr << stamp << text << std::endl;
}

void PtyServer::WriteReport() const {
  if (!model_) return;
  try {
    WriteRunReport(*model_, options_.report);
  } catch (const std::exception& e) {
    std::cerr << "verup-sim: " << e.what() << std::endl;
  }
}

// Asks for no events, since poll reports a hang-up regardless; the zero timeout keeps it from
// blocking.
bool PtyServer::HostHasPortOpen() const {
  if (master_ < 0) return false;
  pollfd fd{master_, 0, 0};
  return ::poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

void PtyServer::SendToHost(std::string_view bytes) {
  if (master_ < 0) return;
  // What the adapter sends while nobody holds the port is lost, as on a real line.
  if (!HostHasPortOpen()) {
    Log("lost " + std::to_string(bytes.size()) + " bytes: the port is closed");
    return;
  }
  // Goes behind whatever an earlier partial write left, so answers keep their order.
  out_.append(bytes);
  Flush();
}

void PtyServer::Flush() {
  while (!out_.empty() && master_ >= 0) {
    const ssize_t n = ::write(master_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;  // the rest goes when the master can take it
    } else {
      // Any other error, or a write that takes nothing, gives up the queue so that the loop cannot
      // spin.
      out_.clear();
      return;
    }
  }
}

void PtyServer::SetCts(bool on) {
  Log(std::string("CTS ") + (on ? "on" : "off") + " (not carried)");
}

void PtyServer::Vanish() {
  Log("the adapter vanishes: the pseudo-terminal is closed");
  out_.clear();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  host_open_ = false;
}

void PtyServer::ReadFromHost() {
  std::array<char, 4096> buf;
  // Tested in each round because the device may call Vanish while it handles the bytes.
  while (master_ >= 0) {
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n > 0) {
      device_->OnBytesFromHost(std::string_view(buf.data(), static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) {
      // No slave open: the host has closed its port.
      if (host_open_) Log("the host closed the port");
      host_open_ = false;
    }
    return;
  }
}

int PtyServer::Run() {
  while (!stop_) {
    std::array<pollfd, 2> fds{};
    fds[0] = {signal_fd_, POLLIN, 0};
    const bool watch_master = master_ >= 0 && host_open_;
    // poll ignores a negative descriptor, so the slot can stay while the port is closed or gone.
    // POLLOUT is asked for only with output waiting; otherwise a writable master would wake poll
    // at once in every round.
    fds[1] = {watch_master ? master_ : -1,
              static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
    Micros max_wait = master_ >= 0 && !host_open_ ? kHangupRecheck : -1;
    if (finished_at_ >= 0 && options_.exit_after_complete) {
      // Finished at 5.0 s with 2 s of linger, a round that starts at 6.5 s waits at most 0.5 s.
      const Micros left = std::max<Micros>(finished_at_ + options_.linger - clock_.Now(), 0);
      max_wait = max_wait < 0 ? left : std::min(max_wait, left);
    }
    // Due tasks run inside this call, after poll, and may call Vanish. master_ can then be -1
    // below although watch_master is true, which ReadFromHost and Flush both check for.
    const int ready = clock_.WaitAndRun(fds, max_wait);
    if (ready < 0 && errno != EINTR) throw SystemError("poll");

    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        Log(std::string("stopping on ") + strsignal(static_cast<int>(info.ssi_signo)));
        stop_ = true;
      }
    }
    if (watch_master) {
      // Reading comes before the hang-up is acted on, so bytes the host wrote just before closing
      // still reach the device.
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadFromHost();
      if (host_open_ && (fds[1].revents & (POLLHUP | POLLERR))) {
        Log("the host closed the port");
        host_open_ = false;
      }
      // Answers still queued belong to the session that closed and must not reach the next one.
      if (!host_open_) out_.clear();
      if (fds[1].revents & POLLOUT) Flush();
    } else if (master_ >= 0 && HostHasPortOpen()) {
      Log("the host opened the port");
      host_open_ = true;
    }
    if (finished_at_ >= 0 && options_.exit_after_complete) {
      // A host that has closed the port ends the linger early.
      const bool host_gone = master_ < 0 || !host_open_;
      if (host_gone || clock_.Now() >= finished_at_ + options_.linger) stop_ = true;
    }
  }
  WriteReport();
  return 0;
}

}  // namespace verup::sim
