#pragma once
// Debian's chromium, headless, driven over its DevTools pipe (--remote-debugging-pipe: JSON
// messages ended by a NUL byte on the descriptors 3 and 4 of the browser), so that a test can
// wait for what a page's script draws instead of guessing how long it takes. --dump-dom cannot:
// it dumps before the page's first events have come, and --virtual-time-budget waits forever
// while an event stream is open.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>

class HeadlessBrowser {
 public:
  // Starts `chromium` on `url`, its profile in `profileFolder`.
  HeadlessBrowser(const QString& chromium, const QString& url, const QString& profileFolder);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // The page's DOM as HTML once `done` accepts it, or the last one read after `limitMs` (empty
  // when the browser never answered); read every 200 ms.
  QString WaitForDom(const std::function<bool(const QString&)>& done, int limitMs);
  // What the browser said on its standard error, for a failure's message.
  QByteArray Err();

 private:
  // Sends a command and waits for its answer; an empty object when none came in `limitMs`.
  QJsonObject Call(const QString& method, const QJsonObject& params, int limitMs);

  QProcess process_;
  QString errFile_;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  QString sessionId_;
  QByteArray pending_;
};
