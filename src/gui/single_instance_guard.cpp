/*
 * Passes a one-line request from a later start to the first copy over a local socket. The socket
 * is named after the lock's base path, so both sides derive the same name, and an empty path makes
 * Listen and AskFirstToRaise give up at once. Listen answers from the event loop, while
 * AskFirstToRaise blocks its caller.
 */
#include "gui/single_instance_guard.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

namespace verup::gui {
namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
// Bounds each wait separately: connecting, writing and disconnecting can together take up to 6000
// ms.
constexpr int kAnswerWaitMs = 2000;

}  // namespace

SingleInstanceGuard::SingleInstanceGuard()
    : server_name_(QString::fromStdString(lock_.BasePath())) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  server_.reset();  // before the lock goes with the members
}

void SingleInstanceGuard::Listen(std::function<void()> on_raise_request) {
  if (!lock_.Held() || server_name_.isEmpty()) return;
  // Holding the lock, no other copy listens: a socket left by a copy that crashed can go.
  QLocalServer::removeServer(server_name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(server_name_)) {
    server_.reset();
    return;
  }
  QLocalServer* server = server_.get();
  // With the server as context, destroying it also ends this connection.
  QObject::connect(server, &QLocalServer::newConnection, server, [server, on_raise_request] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      auto read_request = [socket, on_raise_request] {
        // A partial line stays buffered until the next readyRead; readLine keeps the newline, so
        // kRaiseRequest includes it.
        if (!socket->canReadLine()) return;
        if (socket->readLine() == kRaiseRequest && on_raise_request) on_raise_request();
        socket->disconnectFromServer();
      };
      QObject::connect(socket, &QLocalSocket::readyRead, socket, read_request);
      read_request();  // the request may have arrived with the connection
    }
  });
}

bool SingleInstanceGuard::AskFirstToRaise() const {
  if (server_name_.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(server_name_);
  if (!socket.waitForConnected(kAnswerWaitMs)) return false;
  socket.write(kRaiseRequest);
  const bool written = socket.waitForBytesWritten(kAnswerWaitMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kAnswerWaitMs);
  return written;
}

}  // namespace verup::gui
