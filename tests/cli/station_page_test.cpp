// The station page over HTTP, as a browser, a proxy or a careless client meets it: what it
// answers, what it refuses, the token beyond this computer, and clients that try to hold it.

#include <QFile>
#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cli_fixture.h"
#include "hex/hex.h"
#include "history/database.h"
#include "history/location.h"
#include "history/store.h"
#include "page_client.h"

namespace {

const QByteArray kToken = "s3cret-token-for-the-page-0123456789";

class StationPageTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // No updater.conf of the user's may name another history.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state_.Path() + "config"));
  }

  // A token file, readable by its owner alone unless `mode` says otherwise.
  QString TokenFile(mode_t mode = 0600) {
    const QString path = Folder() + "page-" + QString::number(mode, 8) + ".token";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kToken + "\n");
    file.close();
    ::chmod(path.toLocal8Bit().constData(), mode);
    return path;
  }

  // A named pipe nobody writes to, in place of a token file.
  QString Fifo() {
    const QString path = Folder() + "page.fifo";
    EXPECT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    return path;
  }

  std::unique_ptr<ServedCli> Serve(const QStringList& args) {
    auto served = std::make_unique<ServedCli>(Folder(), args);
    EXPECT_NE(served->Port(), 0) << served->Err().toStdString();
    return served;
  }
};

TEST_F(StationPageTest, AnswersItsPathsAndRefusesEverythingElse) {
  auto served = Serve({"--serve", "127.0.0.1:0"});
  const quint16 port = served->Port();

  const HttpAnswer page = Request(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.Header("Content-Type").startsWith("text/html")) << page.head.toStdString();
  EXPECT_TRUE(page.body.contains("page.js"));
  for (const char* asset : {"/page.js", "/page.css"}) {
    const HttpAnswer answer = Request(port, "GET", asset);
    EXPECT_EQ(answer.status, 200) << asset;
    EXPECT_FALSE(answer.body.isEmpty()) << asset;
  }
  const HttpAnswer state = Request(port, "GET", "/state.json");
  EXPECT_EQ(state.status, 200);
  const QJsonObject json = state.Json();
  // The page alone: the history only, and a station that is there and null.
  EXPECT_TRUE(json.contains("station") && json.value("station").isNull()) << state.body.toStdString();
  EXPECT_TRUE(json.value("history").isObject());

  // HEAD: the same head, no body.
  const HttpAnswer head = Request(port, "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), page.Header("Content-Length"));
  EXPECT_TRUE(head.body.isEmpty());

  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  for (const Case& c :
       {Case{"GET", "/nothing-here", 404}, Case{"GET", "/state.json/x", 404},
        Case{"HEAD", "/nothing-here", 404}, Case{"POST", "/", 405}, Case{"PUT", "/state.json", 405},
        Case{"DELETE", "/", 405}, Case{"PATCH", "/events", 405}, Case{"OPTIONS", "/", 405}}) {
    const HttpAnswer answer = Request(port, c.method, c.path, "Content-Length: 0\r\n");
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    if (c.status == 405) {
      EXPECT_EQ(answer.Header("Allow"), "GET, HEAD") << c.method;
    }
  }
  EXPECT_EQ(Request(port, "GET", "/").status, 200);  // none of it stopped the page
}

TEST_F(StationPageTest, EventsCarryTheStateEverySecond) {
  auto served = Serve({"--serve", "127.0.0.1:0"});
  std::vector<QString> times;
  const QJsonObject last = FollowEvents(
      served->Port(),
      [&](const QJsonObject& state) {
        times.push_back(state["time"].toString());
        return times.back() != times.front();
      },
      15000);
  // Changes at the start (the history read) may send a few states within the first second:
  // followed until one of a later second comes, which the page sends unasked once a second.
  ASSERT_FALSE(times.empty());
  EXPECT_NE(times.front(), times.back()) << "events seen: " << times.size();
  EXPECT_TRUE(last["history"].isObject());
}

TEST_F(StationPageTest, ShowsTheHistorysRunsAndToday) {
  // The default database of the user's, and one the command line names.
  const QString named = Folder() + "line3.sqlite";
  for (const auto& [database, args] :
       {std::pair{std::optional<std::string>(), QStringList{"--serve", "0"}},
        std::pair{std::optional<std::string>(named.toStdString()),
                  QStringList{"--serve", "0", "--history-db", named}}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    {
      const auto location = ChooseHistoryDatabase(database, DefaultHistoryFolders());
      ASSERT_TRUE(location) << location.error();
      auto history = HistoryDatabase::Open(*location);
      ASSERT_TRUE(history) << history.error();
      HistoryRun run;
      // A minute ago, but today still: in the minute after midnight it would be yesterday's.
      const QDateTime now = QDateTime::currentDateTime();
      run.startedMs = std::max(now.addSecs(-60), now.date().startOfDay()).toMSecsSinceEpoch();
      run.seconds = 9.7;
      run.host = "line3-pc1";
      run.port = database ? "COM3" : "COM2";
      run.deviceId = "0417";
      run.outcome = "error";
      run.verdict = "failed";
      run.error = "Error in upload, try again !!!";
      run.holds = "boot written, keyb0 partial";
      run.components = {{"boot", "written", "", "", "", 1.0},
                        {"keyb0", "partial", "", "", "", 2.0}};
      ASSERT_TRUE(StoreRun(**history, run));
    }
    auto served = Serve(args);
    const QJsonObject state = FollowEvents(
        served->Port(),
        [](const QJsonObject& s) { return !s["history"]["runs"].toArray().isEmpty(); }, 15000);
    const QJsonArray runs = state["history"]["runs"].toArray();
    ASSERT_EQ(runs.size(), 1) << QJsonDocument(state).toJson().toStdString();
    const QJsonObject run = runs[0].toObject();
    EXPECT_EQ(run["port"].toString(), database ? "COM3" : "COM2");
    EXPECT_EQ(run["device_id"].toString(), "0417");
    EXPECT_EQ(run["verdict"].toString(), "failed");
    EXPECT_EQ(run["components"].toArray()[1].toObject()["state"].toString(), "partial");
    const QJsonObject today = state["history"]["today"].toObject();
    EXPECT_EQ(today["runs"].toInt(), 1);
    EXPECT_EQ(today["failed"].toInt(), 1);
    EXPECT_EQ(today["top_errors"].toArray()[0].toObject()["error"].toString(),
              "Error in upload, try again !!!");
  }
}

TEST_F(StationPageTest, BeyondThisComputerEveryRequestCarriesTheToken) {
  // 0.0.0.0 is every address of the computer, loopback and beyond: it needs the token, and the
  // test reaches it over loopback, as it sends nothing to any other address.
  auto served = Serve({"--serve", "0.0.0.0:0", "--serve-token", TokenFile()});
  const quint16 port = served->Port();
  struct Case {
    QByteArray path;
    QByteArray headers;
    int status;
  };
  for (const Case& c : {
           Case{"/", "", 401},
           Case{"/state.json", "", 401},
           Case{"/events", "", 401},
           Case{"/nothing-here", "", 401},  // nothing learnt of the paths without it
           Case{"/", "Authorization: Bearer wrong-token-of-the-same-size-0123\r\n", 401},
           Case{"/", "Authorization: Bearer " + kToken.left(kToken.size() - 1) + "\r\n", 401},
           Case{"/", "Authorization: Bearer " + kToken + "x\r\n", 401},
           Case{"/?token=" + kToken.left(10), "", 401},
           Case{"/", "Authorization: Bearer " + kToken + "\r\n", 200},
           Case{"/", "authorization: bearer " + kToken + "\r\n", 200},  // as a proxy may write it
           Case{"/state.json?token=" + kToken, "", 200},
           Case{"/nothing-here", "Authorization: Bearer " + kToken + "\r\n", 404},
       }) {
    const HttpAnswer answer = Request(port, "GET", c.path, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.path.toStdString() << " " << c.headers.toStdString();
  }
  // The event stream, as a browser's EventSource opens it: the token in the address.
  QTcpSocket stream;
  stream.connectToHost("127.0.0.1", port);
  ASSERT_TRUE(stream.waitForConnected(5000));
  stream.write("GET /events?token=" + kToken + " HTTP/1.1\r\nHost: x\r\n\r\n");
  QByteArray got;
  while (!got.contains("data: {") && stream.waitForReadyRead(5000)) got += stream.readAll();
  EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << got.left(200).toStdString();
  EXPECT_TRUE(got.contains("Content-Type: text/event-stream"));
}

TEST_F(StationPageTest, RefusesToStartWithoutAGoodToken) {
  struct Case {
    QStringList args;
    int status;
    std::string says;
  };
  for (const Case& c : {
           Case{{"--serve", "0.0.0.0:0"}, 2, "reaches beyond this computer: give --serve-token"},
           Case{{"--serve", "[::]:0"}, 2, "reaches beyond this computer: give --serve-token"},
           Case{{"--serve", "0.0.0.0:0", "--serve-token", TokenFile(0644)},
                1,
                "may be read by others than its owner: chmod 600 it"},
           Case{{"--serve", "0.0.0.0:0", "--serve-token", Folder() + "missing.token"},
                1,
                "cannot read the token file"},
           Case{{"--serve", "0.0.0.0:0", "--serve-token", Fifo()}, 1, "is not a regular file"},
           Case{{"--serve-token", TokenFile()}, 2, "--serve-token goes with --serve"},
           Case{{"--serve", "localhost:80"}, 2, "--serve takes an IP address before the port"},
           Case{{"--serve", "70000"}, 2, "a port from 0 to 65535"},
           Case{{"--serve", "0", "--timeout", "5"}, 2, "shows the run history alone"},
       }) {
    const CliOutcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args.join(' ').toStdString();
    EXPECT_NE(outcome.err.find(c.says), std::string::npos)
        << c.args.join(' ').toStdString() << ": " << outcome.err;
  }
}

TEST_F(StationPageTest, AnOversizedHeaderIsRefusedAndThePageGoesOn) {
  auto served = Serve({"--serve", "127.0.0.1:0"});
  const quint16 port = served->Port();
  const QByteArray huge =
      "GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ(SendRaw(port, huge).status, 431);
  // Many lines that are each short add up the same way.
  QByteArray many = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int k = 0; k < 2000; ++k) many += "X-Line-" + QByteArray::number(k) + ": abcdefgh\r\n";
  EXPECT_EQ(SendRaw(port, many + "\r\n").status, 431);
  EXPECT_EQ(Request(port, "GET", "/").status, 200);
}

TEST_F(StationPageTest, ClientsThatHoldConnectionsDoNotStopThePage) {
  auto served = Serve({"--serve", "127.0.0.1:0"});
  const quint16 port = served->Port();
  // More connections than the page keeps, each sending half a request and then nothing.
  constexpr int kHeld = 80;
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int k = 0; k < kHeld; ++k) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost("127.0.0.1", port);
    ASSERT_TRUE(socket->waitForConnected(5000)) << k;
    socket->write("GET / HTTP/1.1\r\nHost: x\r\n");
    socket->waitForBytesWritten(1000);
    held.push_back(std::move(socket));
  }
  // An event stream among them is kept.
  QTcpSocket stream;
  stream.connectToHost("127.0.0.1", port);
  ASSERT_TRUE(stream.waitForConnected(5000));
  stream.write("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(stream.waitForReadyRead(5000));
  for (int k = 0; k < 3; ++k) {
    const HttpAnswer answer = Request(port, "GET", "/state.json");
    EXPECT_EQ(answer.status, 200) << "request " << k << " while " << kHeld << " were held";
  }
  // The oldest of the held ones were let go to make room; the stream still hears each second.
  held.front()->waitForDisconnected(2000);
  EXPECT_EQ(held.front()->state(), QAbstractSocket::UnconnectedState);
  stream.readAll();
  EXPECT_TRUE(stream.waitForReadyRead(3000));
  EXPECT_TRUE(stream.readAll().contains("data: {"));
}

}  // namespace
