#include "cli/pagelistener.h"

#include <QTimer>

namespace {

constexpr uint32_t kEmptyLine = 0x0D0A0D0A;  // "\r\n\r\n"

// What the listener keeps on each connection, as the socket's child so that it goes with it.
class ConnectionWatch : public QObject {
 public:
  static constexpr const char* kName = "page-connection-watch";
  explicit ConnectionWatch(QTcpSocket* socket) : QObject(socket) {
    setObjectName(kName);
    deadline.setSingleShot(true);
  }
  QTimer deadline;
  qsizetype headerBytes = 0;  // of the request being received
  uint32_t lastFour = 0;      // the last four bytes received, for the empty line
  bool streaming = false;
  bool refused = false;
};

ConnectionWatch* WatchOf(QTcpSocket* socket) {
  // Found by its name: without a meta-object of its own, findChild<ConnectionWatch*> would take
  // any child.
  return socket ? static_cast<ConnectionWatch*>(socket->findChild<QObject*>(
                      ConnectionWatch::kName, Qt::FindDirectChildrenOnly))
                : nullptr;
}

}  // namespace

void RefuseAndClose(QTcpSocket* socket, int status, const char* reason) {
  const QByteArray body = QByteArray(reason) + "\n";
  socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  socket->disconnectFromHost();
}

PageListener::PageListener(Limits limits, QObject* parent) : QTcpServer(parent), limits_(limits) {
  // Qt HTTP Server takes each connection as soon as it is added; none waits long here.
  setMaxPendingConnections(limits_.connections);
}

void PageListener::MarkStreaming(QTcpSocket* socket) {
  if (auto* watch = WatchOf(socket)) {
    watch->streaming = true;
    watch->deadline.stop();
  }
}

void PageListener::Answered(QTcpSocket* socket) {
  if (auto* watch = WatchOf(socket); watch && !watch->streaming) watch->deadline.start();
}

void PageListener::incomingConnection(qintptr handle) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(handle)) {
    delete socket;
    return;
  }
  open_.removeAll(nullptr);
  if (open_.size() >= limits_.connections && !DropOldestIdle()) {
    RefuseAndClose(socket, 503, "Service Unavailable");
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    return;
  }
  Watch(socket);
  open_.append(socket);
  // Qt HTTP Server connects its own reader after this one: the watch sees each byte first.
  addPendingConnection(socket);
}

void PageListener::Watch(QTcpSocket* socket) {
  auto* watch = new ConnectionWatch(socket);
  watch->deadline.setInterval(limits_.headerMs);
  connect(&watch->deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
  watch->deadline.start();
  connect(socket, &QTcpSocket::readyRead, watch, [this, socket, watch] {
    if (watch->refused) {
      socket->readAll();
      return;
    }
    if (watch->streaming) return;
    // Each request's bytes up to its empty line count against the limit; a body would count as
    // well, and the page takes none.
    for (const char byte : socket->peek(socket->bytesAvailable())) {
      watch->lastFour = (watch->lastFour << 8) | static_cast<unsigned char>(byte);
      watch->headerBytes = watch->lastFour == kEmptyLine ? 0 : watch->headerBytes + 1;
      if (watch->headerBytes > limits_.headerBytes) break;
    }
    if (watch->headerBytes > limits_.headerBytes) {
      watch->refused = true;
      socket->readAll();  // Qt HTTP Server's reader, next, finds nothing to parse
      RefuseAndClose(socket, 431, "Request Header Fields Too Large");
    }
  });
}

bool PageListener::DropOldestIdle() {
  for (const QPointer<QTcpSocket>& socket : open_) {
    const ConnectionWatch* watch = WatchOf(socket);
    if (socket && watch && !watch->streaming) {
      QTcpSocket* oldest = socket;
      open_.removeAll(oldest);
      oldest->abort();
      return true;
    }
  }
  return false;
}
