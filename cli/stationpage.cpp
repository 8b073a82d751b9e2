/*
 * Serves the station page over HTTP: fixed assets from Qt resources, a JSON snapshot from `state`,
 * and a server-sent event stream. Start opens one PageListener per address, or one for IPv4 and
 * one for IPv6 loopback when no address is given, and starts the one-second tick that pushes the
 * state to every open stream. StateChanged arms the single-shot soon_ timer, so a burst of changes
 * gives one send 200 ms later. handleRequest checks the token first, then the method, then the
 * path. An ordinary answer is reported to its listener through Answered, while an event stream is
 * marked as streaming and kept in streams_ until it closes or falls behind.
 */
#include "cli/stationpage.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

constexpr int kTickMs = 1000;
// Changes are sent no sooner than 200 ms after the first one, which gives at most five sends a
// second on top of the ticks.
constexpr int kChangeMs = 200;
// An event stream this far behind is a client that does not read: the station keeps no more of
// it.
constexpr qint64 kStreamBacklog = 1024 * 1024;
// Sent as the stream's "retry:" field, so a browser reconnects 2 s after the connection drops.
constexpr int kStreamRetryMs = 2000;

struct Asset {
  const char* path;
  const char* resource;
  const char* type;
};
// Paths are compared exactly, and "/" and "/index.html" serve the same resource.
constexpr Asset kAssets[] = {
    {"/", ":/page/index.html", "text/html; charset=utf-8"},
    {"/index.html", ":/page/index.html", "text/html; charset=utf-8"},
    {"/page.css", ":/page/page.css", "text/css; charset=utf-8"},
    {"/page.js", ":/page/page.js", "text/javascript; charset=utf-8"},
};

// The headers every answer carries: nothing cached (a state is old at once), nothing guessed,
// no token passed on in a Referer, and the page's script from the page alone.
QByteArray CommonHeaders() {
  return "Cache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Referrer-Policy: no-referrer\r\n"
         "X-Frame-Options: DENY\r\n"
         "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n";
}

QByteArray ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    // Any other status still gets a reason phrase, so the status line stays well-formed.
    default: return "Error";
  }
}

void Answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
            bool head, const QByteArray& extraHeaders = {}) {
  // Content-Length gives the body's size even for HEAD, which then sends the headers alone.
  QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " " + ReasonOf(status) + "\r\n" +
                    "Content-Type: " + type +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
                    CommonHeaders() + extraHeaders + "\r\n";
  if (!head) text += body;
  socket->write(text);
}

void AnswerText(QTcpSocket* socket, int status, bool head, const QByteArray& extraHeaders = {}) {
  Answer(socket, status, "text/plain; charset=utf-8", ReasonOf(status) + "\n", head, extraHeaders);
}

QByteArray ResourceBytes(const char* name) {
  QFile file(QString::fromLatin1(name));
  // A resource that cannot be opened gives an empty body, which is still answered with 200.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray EventOf(const QJsonObject& state) {
  // One event: a single data field holding compact JSON, which has no line breaks, ended by the
  // blank line that closes the event.
  return "data: " + QJsonDocument(state).toJson(QJsonDocument::Compact) + "\n\n";
}

}  // namespace

StationPage::StationPage(PageAddress address, std::optional<QByteArray> token,
                         std::function<QJsonObject()> state)
    : address_(std::move(address)), token_(std::move(token)), state_(std::move(state)) {
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, [this] { SendState(); });
  soon_.setSingleShot(true);
  soon_.setInterval(kChangeMs);
  connect(&soon_, &QTimer::timeout, this, [this] { SendState(); });
}

StationPage::~StationPage() = default;

Expected<std::string> StationPage::Start() {
  std::vector<QHostAddress> addresses{address_.address};
  if (address_.address.isNull()) {
    addresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
  }
  quint16 port = address_.port;
  for (size_t k = 0; k < addresses.size(); ++k) {
    auto* listener = new PageListener(PageListener::Limits{}, this);
    if (!listener->listen(addresses[k], port)) {
      const std::string problem = listener->errorString().toStdString();
      delete listener;
      if (k > 0) continue;  // this computer without IPv6: 127.0.0.1 is enough
      return Unexpected{"cannot serve the station page on " +
                        addresses[k].toString().toStdString() + ":" + std::to_string(port) + ": " +
                        problem};
    }
    port = listener->serverPort();  // the second address on the port the first one got
    bind(listener);
    listeners_.push_back(listener);
  }
  tick_.start();
  QString host = addresses.front().toString();
  if (addresses.front().protocol() == QAbstractSocket::IPv6Protocol) host = "[" + host + "]";
  return "http://" + host.toStdString() + ":" + std::to_string(port) + "/";
}

void StationPage::StateChanged() {
  // With no stream open nothing is armed; while the timer runs, later changes go out with the send
  // already pending.
  if (!soon_.isActive() && !streams_.isEmpty()) soon_.start();
}

bool StationPage::Authorized(const QHttpServerRequest& request) const {
  // Without a token every request is authorized.
  if (!token_) return true;
  // Header names and the scheme's name are case-insensitive: a proxy may write them in any case.
  for (const auto& [name, value] : request.headers()) {
    if (name.toLower() != "authorization") continue;
    // An Authorization header with the bearer scheme decides alone: if its token fails, the
    // query's token is not tried.
    if (value.left(7).toLower() == "bearer ") return SameToken(value.mid(7).trimmed(), *token_);
  }
  const QUrlQuery query(request.url());
  if (query.hasQueryItem("token")) {
    return SameToken(query.queryItemValue("token", QUrl::FullyDecoded).toUtf8(), *token_);
  }
  return false;
}

bool StationPage::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  using Method = QHttpServerRequest::Method;
  const bool head = request.method() == Method::Head;
  const QString path = request.url().path();
  if (!Authorized(request)) {
    // Authorization is checked first, so without the token even a wrong method or an unknown path
    // gets 401.
    AnswerText(socket, 401, head, "WWW-Authenticate: Bearer\r\n");
  } else if (request.method() != Method::Get && !head) {
    AnswerText(socket, 405, false, "Allow: GET, HEAD\r\n");
  } else if (path == "/events") {
    // Returns before Answered: a stream's socket stays open and is not counted as answered.
    OpenStream(socket, head);
    return true;
  } else if (path == "/state.json") {
    Answer(socket, 200, "application/json", QJsonDocument(state_()).toJson(QJsonDocument::Compact),
           head);
  } else {
    const Asset* found = nullptr;
    for (const Asset& asset : kAssets) {
      if (path == QLatin1String(asset.path)) found = &asset;
    }
    if (found) {
      Answer(socket, 200, found->type, ResourceBytes(found->resource), head);
    } else {
      AnswerText(socket, 404, head);
    }
  }
  // Sockets that have no listener as their parent are not reported.
  if (PageListener* listener = ListenerOf(socket)) listener->Answered(socket);
  return true;
}

void StationPage::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  AnswerText(socket, 404, request.method() == QHttpServerRequest::Method::Head);
}

void StationPage::OpenStream(QTcpSocket* socket, bool head) {
  // No length: the stream lasts as long as the connection.
  QByteArray text = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n" + CommonHeaders() +
                    "X-Accel-Buffering: no\r\n\r\n";
  // A HEAD on /events gets the headers alone, and the connection closes because no stream follows.
  if (head) {
    socket->write(text);
    socket->disconnectFromHost();
    return;
  }
  // The first event carries the state now, so a new client does not wait for the next tick.
  text += "retry: " + QByteArray::number(kStreamRetryMs) + "\n\n" + EventOf(state_());
  socket->write(text);
  if (PageListener* listener = ListenerOf(socket)) listener->MarkStreaming(socket);
  streams_.append(socket);
}

void StationPage::SendState() {
  // A QPointer turns null when its socket is deleted; those entries are dropped first, then any
  // socket no longer connected.
  streams_.removeAll(nullptr);
  QList<QPointer<QTcpSocket>> open;
  for (const QPointer<QTcpSocket>& socket : streams_) {
    if (socket->state() == QAbstractSocket::ConnectedState) open.append(socket);
  }
  streams_ = open;
  if (streams_.isEmpty()) return;
  const QByteArray event = EventOf(state_());
  for (const QPointer<QTcpSocket>& socket : open) {
    // A client with more than 1 MiB still unsent is aborted and dropped instead of being buffered
    // further; the others still get the event.
    if (socket->bytesToWrite() > kStreamBacklog) {
      streams_.removeAll(socket);
      socket->abort();
      continue;
    }
    socket->write(event);
  }
}

PageListener* StationPage::ListenerOf(QTcpSocket* socket) const {
  for (PageListener* listener : listeners_) {
    // The listener that accepted a socket is its parent, and the lookup relies on that.
    if (socket->parent() == listener) return listener;
  }
  return nullptr;
}
