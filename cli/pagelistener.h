#pragma once
// The station page's listening socket, with the limits Qt HTTP Server does not set itself: so
// that no client, however slow, greedy or broken, holds the page from others or grows the
// station's memory. Qt HTTP Server reads and answers the requests; this only admits, watches
// and drops connections.
//
// - At most `connections` at once: a new one beyond that closes the oldest connection that is
//   not an event stream (an idle keep-alive, a client that never finished its request); when
//   all are event streams, the new one is answered 503 and closed.
// - A request's header (from its first byte to its empty line) longer than `headerBytes` is
//   answered 431 and the connection closed.
// - A connection that has not sent a whole request `headerMs` after it opened or after its
//   last answer is closed; an event stream is exempt.

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class PageListener : public QTcpServer {
 public:
  struct Limits {
    int connections = 64;
    qsizetype headerBytes = 16 * 1024;
    int headerMs = 10000;
  };

  explicit PageListener(Limits limits, QObject* parent = nullptr);

  // The connection now carries an event stream: it stays open without a request.
  void MarkStreaming(QTcpSocket* socket);
  // A request on the connection was answered: the next one has `headerMs` again.
  void Answered(QTcpSocket* socket);

 protected:
  void incomingConnection(qintptr handle) override;

 private:
  void Watch(QTcpSocket* socket);
  // Drops the oldest connection that is not an event stream; false when there is none.
  bool DropOldestIdle();

  const Limits limits_;
  QList<QPointer<QTcpSocket>> open_;  // oldest first
};

// Writes a whole answer with no body of interest and closes the connection once it is sent.
void RefuseAndClose(QTcpSocket* socket, int status, const char* reason);
