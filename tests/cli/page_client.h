#pragma once
// The station page's tests: updater-cli --serve in the background, and requests to it as raw
// HTTP over a socket, so that a test says exactly what goes on the wire.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <string>

// updater-cli serving the page, started from `folder`; Port() is where the page listens, read
// from what it says on standard error.
class ServedCli {
 public:
  ServedCli(const QString& folder, const QStringList& args) {
    process_.setWorkingDirectory(folder);
    process_.setReadChannel(QProcess::StandardError);
    process_.start(folder + "updater-cli", args);
    const QRegularExpression where("the station page is at http://[^/]*:(\\d+)/");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
      const auto found = where.match(QString::fromUtf8(err_));
      if (found.hasMatch()) {
        port_ = found.captured(1).toUShort();
        return;
      }
      if (!process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning) break;
      err_ += process_.readAllStandardError();
    }
  }
  ~ServedCli() { Stop(); }
  ServedCli(const ServedCli&) = delete;
  ServedCli& operator=(const ServedCli&) = delete;

  quint16 Port() const { return port_; }  // 0 when it never said where
  QByteArray Err() {
    err_ += process_.readAllStandardError();
    return err_;
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

 private:
  QProcess process_;
  QByteArray err_;
  quint16 port_ = 0;
};

struct HttpAnswer {
  int status = 0;  // 0: no answer (the connection closed or timed out first)
  QByteArray head;
  QByteArray body;
  QByteArray Header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
        return line.mid(colon + 1).trimmed();
      }
    }
    return {};
  }
  QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
};

// Sends `request` as it is on a fresh connection to 127.0.0.1:`port` and reads the answer: its
// head, and its body by Content-Length (none for HEAD) or up to the connection's end.
inline HttpAnswer SendRaw(quint16 port, const QByteArray& request, bool head = false,
                          int limitMs = 10000) {
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", port);
  HttpAnswer answer;
  if (!socket.waitForConnected(limitMs)) return answer;
  socket.write(request);
  socket.waitForBytesWritten(limitMs);
  QByteArray got;
  QElapsedTimer clock;
  clock.start();
  qsizetype headEnd = -1;
  while (clock.elapsed() < limitMs) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(200) &&
        socket.state() != QAbstractSocket::ConnectedState) {
      got += socket.readAll();
      break;
    }
    got += socket.readAll();
    headEnd = got.indexOf("\r\n\r\n");
    if (headEnd < 0) continue;
    answer.head = got.left(headEnd);
    const QByteArray length = answer.Header("Content-Length");
    if (head || (!length.isEmpty() && got.size() - headEnd - 4 >= length.toLongLong())) break;
  }
  headEnd = got.indexOf("\r\n\r\n");
  if (headEnd < 0) return answer;
  answer.head = got.left(headEnd);
  answer.body = got.mid(headEnd + 4);
  const QList<QByteArray> first = answer.head.left(answer.head.indexOf('\r')).split(' ');
  if (first.size() >= 2 && first[0].startsWith("HTTP/1.")) answer.status = first[1].toInt();
  return answer;
}

inline HttpAnswer Request(quint16 port, const QByteArray& method, const QByteArray& path,
                          const QByteArray& extraHeaders = {}) {
  return SendRaw(port,
                 method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                     "Connection: close\r\n\r\n",
                 method == "HEAD");
}

// Follows /events until a state `done` accepts comes, or `limitMs` passes; the last state seen
// (empty when none came). `extraHeaders` carries a token.
template <class Done>
QJsonObject FollowEvents(quint16 port, Done done, int limitMs,
                         const QByteArray& extraHeaders = {}) {
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", port);
  QJsonObject last;
  if (!socket.waitForConnected(limitMs)) return last;
  socket.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" +
               extraHeaders + "\r\n");
  QByteArray pending;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < limitMs) {
    if (!socket.waitForReadyRead(500) && socket.state() != QAbstractSocket::ConnectedState) break;
    pending += socket.readAll();
    qsizetype end = 0;
    while ((end = pending.indexOf("\n\n")) >= 0) {
      const QByteArray event = pending.left(end);
      pending.remove(0, end + 2);
      const qsizetype data = event.indexOf("data: ");
      if (data < 0) continue;
      last = QJsonDocument::fromJson(event.mid(data + 6)).object();
      if (done(last)) return last;
    }
  }
  return last;
}
