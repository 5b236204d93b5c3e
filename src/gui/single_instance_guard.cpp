#include "gui/single_instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>

namespace verup::gui {
namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
constexpr int kAnswerWaitMs = 2000;

// A directory of `uid` that nobody else may enter or change.
bool IsPrivateDirectory(const struct stat& st, uid_t uid) {
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

}  // namespace

std::string GuardDirectory(uid_t uid, const char* xdg_runtime_dir) {
  struct stat st {};
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
      ::stat(xdg_runtime_dir, &st) == 0 && IsPrivateDirectory(st, uid)) {
    return xdg_runtime_dir;
  }
  const std::string fallback = "/tmp/" + std::string(kGuardName) + "-" + std::to_string(uid);
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // lstat: a link planted under /tmp by someone else must not be followed.
  if (::lstat(fallback.c_str(), &st) != 0 || !IsPrivateDirectory(st, uid)) return {};
  return fallback;
}

SingleInstanceGuard::SingleInstanceGuard() {
  const uid_t uid = ::getuid();
  const std::string dir = GuardDirectory(uid, std::getenv("XDG_RUNTIME_DIR"));
  if (dir.empty()) return;  // no trustworthy place: go on as the first copy
  const std::string base = dir + "/" + kGuardName + "-" + std::to_string(uid);
  server_name_ = QString::fromStdString(base);
  const std::string lock_path = base + ".lock";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return;
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    another_runs_ = errno == EWOULDBLOCK;
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

SingleInstanceGuard::~SingleInstanceGuard() {
  server_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

void SingleInstanceGuard::Listen(std::function<void()> on_raise_request) {
  if (another_runs_ || lock_fd_ < 0 || server_name_.isEmpty()) return;
  // Holding the lock, no other copy listens: a socket left by a copy that crashed can go.
  QLocalServer::removeServer(server_name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(server_name_)) {
    server_.reset();
    return;
  }
  QLocalServer* server = server_.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, on_raise_request] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      auto read_request = [socket, on_raise_request] {
        if (!socket->canReadLine()) return;
        if (socket->readLine() == kRaiseRequest && on_raise_request) on_raise_request();
        socket->disconnectFromServer();
      };
      QObject::connect(socket, &QLocalSocket::readyRead, socket, read_request);
      read_request();  // the request may have arrived with the connection
    }
  });
}

void SingleInstanceGuard::AskFirstToRaise() const {
  if (server_name_.isEmpty()) return;
  QLocalSocket socket;
  socket.connectToServer(server_name_);
  if (!socket.waitForConnected(kAnswerWaitMs)) return;
  socket.write(kRaiseRequest);
  socket.waitForBytesWritten(kAnswerWaitMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kAnswerWaitMs);
}

}  // namespace verup::gui
