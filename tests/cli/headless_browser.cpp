/*
 * Starts chromium with its DevTools pipe wired to two pipes of this object's own, then talks to it
 * in JSON commands with increasing ids, collecting the browser's NUL-ended messages in pending_
 * until the one carrying the sent id turns up. WaitForDom first attaches to a page target; the
 * session id it gets is then added by Call to every command but the Target ones and Browser.close.
 * It then reads the page's outerHTML every 200 ms. The destructor asks the browser to close, kills
 * it if it has not ended within 5 s, and closes both pipe ends.
 */
#include "headless_browser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

HeadlessBrowser::HeadlessBrowser(const QString& chromium, const QString& url,
                                 const QString& profileFolder) {
  int toBrowser[2] = {-1, -1};
  int fromBrowser[2] = {-1, -1};
  // If either pipe cannot be made, nothing is started and toBrowser_ stays -1, so every Call
  // returns an empty object and WaitForDom returns an empty string once its limit passes.
  if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) return;
  toBrowser_ = toBrowser[1];
  fromBrowser_ = fromBrowser[0];
  const int browserReads = toBrowser[0];
  const int browserWrites = fromBrowser[1];
  // O_CLOEXEC keeps the test's own ends out of the browser; only the two ends copied onto 3 and 4
  // reach it.
  process_.setChildProcessModifier([browserReads, browserWrites] {
    // dup2 leaves the copies open across exec.
    ::dup2(browserReads, 3);
    ::dup2(browserWrites, 4);
  });
  // To a file: what it says over a whole test would fill a pipe nobody reads, and stop it.
  errFile_ = profileFolder + ".err";
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(errFile_);
  // Once the browser has started, the parent closes the browser's ends, so a read on fromBrowser_
  // returns 0 when the browser exits.
  process_.start(chromium, {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--no-default-browser-check", "--remote-debugging-pipe",
                            "--user-data-dir=" + profileFolder, "--window-size=1000,800", url});
  ::close(browserReads);
  ::close(browserWrites);
}

HeadlessBrowser::~HeadlessBrowser() {
  if (process_.state() != QProcess::NotRunning) {
    // Browser.close is sent without a session id, so it reaches the browser even while a page
    // session is attached.
    Call("Browser.close", {}, 2000);
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

QByteArray HeadlessBrowser::Err() {
  QFile file(errFile_);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject HeadlessBrowser::Call(const QString& method, const QJsonObject& params, int limitMs) {
  if (toBrowser_ < 0) return {};
  // Ids start at 1, and a message without an id reads as 0, so an event is never taken for an
  // answer.
  const int id = nextId_++;
  QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
  if (!sessionId_.isEmpty() && !method.startsWith("Target.") && method != "Browser.close") {
    message["sessionId"] = sessionId_;
  }
  // The NUL is the pipe's message boundary; without it the browser would never see the message
  // end.
  const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
  if (::write(toBrowser_, bytes.constData(), bytes.size()) != bytes.size()) return {};
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < limitMs) {
    qsizetype end = 0;
    // One read may bring several messages or part of one. A part stays in pending_ until its NUL
    // arrives, and messages left over wait there for later calls.
    while ((end = pending_.indexOf('\0')) >= 0) {
      const QJsonObject answer = QJsonDocument::fromJson(pending_.left(end)).object();
      pending_.remove(0, end + 1);
      if (answer["id"].toInt() == id) return answer;  // events and others' answers: not ours
    }
    pollfd ready{fromBrowser_, POLLIN, 0};
    // Waiting at most 200 ms per poll checks the limit at least that often; a timeout or an
    // interrupted poll just loops.
    if (::poll(&ready, 1, 200) <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(fromBrowser_, buffer, sizeof buffer);
    // A return of 0 means the browser closed its end or exited, so no answer can come.
    if (got <= 0) return {};
    pending_.append(buffer, got);
  }
  return {};
}

QString HeadlessBrowser::WaitForDom(const std::function<bool(const QString&)>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  QString dom;
  while (clock.elapsed() < limitMs) {
    // Until a page target exists, no session id is set, and the next pass tries again 200 ms
    // later.
    if (sessionId_.isEmpty()) {
      const QJsonObject targets = Call("Target.getTargets", {}, 5000);
      for (const QJsonValue& target : targets["result"]["targetInfos"].toArray()) {
        if (target["type"].toString() != "page") continue;
        const QJsonObject attached =
            Call("Target.attachToTarget",
                 {{"targetId", target["targetId"].toString()}, {"flatten", true}}, 5000);
        sessionId_ = attached["result"]["sessionId"].toString();
        break;
      }
    } else {
      const QJsonObject answer = Call(
          "Runtime.evaluate",
          {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}}, 5000);
      // The evaluate answer nests the value as result.result.value; a missing answer gives an
      // empty string, which done still sees.
      dom = answer["result"]["result"]["value"].toString();
      if (done(dom)) return dom;
    }
    QThread::msleep(200);
  }
  return dom;
}
