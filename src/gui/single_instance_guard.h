// Only one copy of the program runs per user: the first takes a lock and listens on a local
// socket; a later start finds the lock taken, asks the first to bring its window forward and
// ends. Both live in a directory private to the user, so other users' copies are not seen. The
// terminal program keeps off the window program's port by the port's lock (port_guard.h).
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "system/instance_lock.h"

class QLocalServer;

namespace verup::gui {

using system::kGuardName;

// What a second start says when no window program answered it.
inline constexpr const char* kAnotherUpdateRuns =
    "別のバージョンアップ (verup または verup-cli) が実行中です。終了してから実行して下さい。";

class SingleInstanceGuard {
 public:
  // Tries to take the lock at once.
  SingleInstanceGuard();
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when another copy of the program holds the lock. When the lock cannot be taken for any
  // other reason the program goes on as the first copy.
  bool AnotherInstanceRuns() const { return lock_.AnotherInstanceRuns(); }

  // First copy: from now on, each request of a later start runs `on_raise_request` on this
  // thread. Needs a QCoreApplication.
  void Listen(std::function<void()> on_raise_request);

  // Later start: asks the first copy to bring its window forward. False when no window program
  // answered: the first copy has no window yet. Needs a QCoreApplication.
  bool AskFirstToRaise() const;

  // Full path of the local socket, empty when there is no private directory.
  const QString& ServerName() const { return server_name_; }

 private:
  system::InstanceLock lock_;
  QString server_name_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace verup::gui
