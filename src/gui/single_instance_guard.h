// Only one copy of the program runs per user: the first takes a lock and listens on a local
// socket; a later start finds the lock taken, asks the first to bring its window forward and
// ends. Both live in a directory private to the user, so other users' copies are not seen.
#pragma once

#include <sys/types.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace verup::gui {

inline constexpr const char* kGuardName = "tavilo_utility";

// The user's private directory for the lock and the socket: $XDG_RUNTIME_DIR when it is a
// directory of `uid` that only it can enter, else /tmp/tavilo_utility-<uid>, made with mode 0700
// if missing. Empty when neither can be trusted.
std::string GuardDirectory(uid_t uid, const char* xdg_runtime_dir);

class SingleInstanceGuard {
 public:
  // Tries to take the lock at once.
  SingleInstanceGuard();
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when another copy of the program holds the lock. When the lock cannot be taken for any
  // other reason the program goes on as the first copy.
  bool AnotherInstanceRuns() const { return another_runs_; }

  // First copy: from now on, each request of a later start runs `on_raise_request` on this
  // thread. Needs a QCoreApplication.
  void Listen(std::function<void()> on_raise_request);

  // Later start: asks the first copy to bring its window forward; gives up quietly when it
  // does not answer. Needs a QCoreApplication.
  void AskFirstToRaise() const;

  // Full path of the local socket, empty when there is no private directory.
  const QString& ServerName() const { return server_name_; }

 private:
  int lock_fd_ = -1;
  bool another_runs_ = false;
  QString server_name_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace verup::gui
