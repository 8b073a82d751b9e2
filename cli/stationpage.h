#pragma once
// The station page: a read-only web page a supervisor watches on a phone or a PC, served by the
// station's own updater-cli (never by a port's child, so that the page's clients cannot slow a
// run down). It shows what `state` gives, a JSON object: the ports' live states and the run
// history (pagestate.h). Nothing on it can change anything: GET and HEAD only, 405 otherwise.
//
//   /            the page (HTML, its CSS and script are /page.css and /page.js)
//   /state.json  the state now
//   /events      the state as server-sent events: once a second, and on each change (at most
//                five times a second)
//
// Listening beyond this computer needs a token (pageaccess.h): then every request carries it,
// as "Authorization: Bearer TOKEN" or, for the page and its event stream that a browser opens
// without headers of its own, as "?token=TOKEN"; 401 otherwise. Connections are limited as
// pagelistener.h says; an event stream that does not read what it is sent is dropped.
//
// Create, run and destroy it on the main thread, inside a QCoreApplication.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/pageaccess.h"
#include "cli/pagelistener.h"

class StationPage : public QAbstractHttpServer {
 public:
  StationPage(PageAddress address, std::optional<QByteArray> token,
              std::function<QJsonObject()> state);
  ~StationPage() override;

  // Starts listening; the page's address ("http://127.0.0.1:8080/"), or why it cannot listen.
  Expected<std::string> Start();
  // Something on the page changed: the event streams hear of it soon.
  void StateChanged();

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  bool Authorized(const QHttpServerRequest& request) const;
  void OpenStream(QTcpSocket* socket, bool head);
  void SendState();
  PageListener* ListenerOf(QTcpSocket* socket) const;

  const PageAddress address_;
  const std::optional<QByteArray> token_;
  const std::function<QJsonObject()> state_;
  std::vector<PageListener*> listeners_;  // children of the server
  QList<QPointer<QTcpSocket>> streams_;
  QTimer tick_;  // once a second
  QTimer soon_;  // a change, sent a little later with the changes that follow it
};
