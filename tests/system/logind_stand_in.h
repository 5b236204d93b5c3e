// A stand-in of logind on a bus of its own, for the tests of keeping the machine awake: a private
// D-Bus daemon (Debian's dbus-daemon) on a socket in a temporary folder, and on it the name
// org.freedesktop.login1 answering org.freedesktop.login1.Manager.Inhibit as logind does: it
// hands out the write end of a pipe and keeps the read end, whose hang-up tells that every copy
// of the handed-out end is closed: the lock released. Each call is recorded. A program under test
// reaches it by DBUS_SYSTEM_BUS_ADDRESS=Address().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace verup::system::testing {

class LogindStandIn {
 public:
  struct Call {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;
  };

  static constexpr bool kBusOnly = false;

  // Inhibit calls whose `what` holds `refused` (when not empty) are refused with
  // org.freedesktop.DBus.Error.AccessDenied, as polkit's rules may have it. With `serves` false
  // (kBusOnly) the bus has no logind on it. Throws std::runtime_error when the bus cannot be
  // started.
  explicit LogindStandIn(std::string refused = "", bool serves = true);
  ~LogindStandIn();
  LogindStandIn(const LogindStandIn&) = delete;
  LogindStandIn& operator=(const LogindStandIn&) = delete;

  const std::string& Address() const { return address_; }
  std::vector<Call> Calls();
  // How many of the locks handed out are held now.
  int Held();
  // Waits until `count` locks are held, at most `limit`; whether they were.
  bool WaitUntilHeld(int count, std::chrono::milliseconds limit);

  // What the bus's thread shares with the test's.
  struct Served;

 private:
  // Starts the bus's thread on the daemon at address_.
  void Serve();
  void Stop();

  std::string folder_;
  pid_t daemon_ = -1;
  std::string address_;
  std::unique_ptr<Served> served_;
  std::thread server_;
};

}  // namespace verup::system::testing
