// The station page in a real browser (Debian's chromium, headless) against a station of two
// simulated devices in a loop: the page's script draws both ports' live states and their
// finished runs from what the station sends.

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "headless_browser.h"
#include "page_client.h"

namespace {

class StationPageBrowserTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state_.Path() + "config"));
    WriteStationJob();
  }
};

// The card of one port in the page's DOM, from its opening tag to its end; empty when none.
QString CardOf(const QString& dom, const QString& marker) {
  const qsizetype start = dom.indexOf(marker);
  if (start < 0) return {};
  const qsizetype end = dom.indexOf("</article>", start);
  return dom.mid(start, end < 0 ? -1 : end - start);
}

// Each port's last run counted, by port.
bool BothPortsFinishedARun(const QJsonObject& state) {
  const QJsonArray ports = state["station"]["ports"].toArray();
  if (ports.size() != 2) return false;
  for (const QJsonValue& port : ports) {
    if (port["outcome"].toString().isEmpty()) return false;
  }
  return true;
}

TEST_F(StationPageBrowserTest, ShowsBothPortsLiveAndTheirFinishedRuns) {
  const QString chromium = QStandardPaths::findExecutable("chromium");
  if (chromium.isEmpty())
    GTEST_SKIP() << "no chromium on this computer (tools/setup.sh installs it)";
  DevSim good({});
  DevSim wrongType({"--fail", "type"});
  ServedCli station(Folder(), {"--loop", "--no-record", "--clock-rate", "100", "--port",
                               good.Path(), "--port", wrongType.Path(), "--serve", "127.0.0.1:0"});
  ASSERT_NE(station.Port(), 0) << station.Err().toStdString();
  const QJsonObject state = FollowEvents(station.Port(), BothPortsFinishedARun, 20000);
  ASSERT_TRUE(BothPortsFinishedARun(state)) << QJsonDocument(state).toJson().toStdString();

  const QString url = "http://127.0.0.1:" + QString::number(station.Port()) + "/";
  HeadlessBrowser browser(chromium, url, Folder() + "chromium");
  const QString goodCard = "data-port=\"" + good.Path() + "\"";
  const QString wrongCard = "data-port=\"" + wrongType.Path() + "\"";
  // What the page's script draws from the events: both ports' cards (the served HTML holds
  // none), each with its last run.
  const QString dom = browser.WaitForDom(
      [&](const QString& page) {
        return CardOf(page, goodCard).contains("PASSED") &&
               CardOf(page, wrongCard).contains("Bad type of device");
      },
      30000);
  ASSERT_FALSE(dom.isEmpty()) << "the browser never answered: " << browser.Err().toStdString();
  const QString goodShows = CardOf(dom, goodCard);
  const QString wrongShows = CardOf(dom, wrongCard);
  ASSERT_FALSE(goodShows.isEmpty()) << dom.toStdString();
  ASSERT_FALSE(wrongShows.isEmpty()) << dom.toStdString();
  // Live: the stream is up and each port says where it stands.
  EXPECT_TRUE(dom.contains("class=\"link live\"")) << dom.toStdString();
  EXPECT_TRUE(goodShows.contains("class=\"state\">")) << goodShows.toStdString();
  EXPECT_TRUE(wrongShows.contains("class=\"state\">")) << wrongShows.toStdString();
  // Finished runs in the station's own words: the good device's passed with its boot written,
  // the other's failed on its type with its components untouched.
  EXPECT_TRUE(goodShows.contains("PASSED")) << goodShows.toStdString();
  EXPECT_TRUE(goodShows.contains("class=\"chip written\"")) << goodShows.toStdString();
  EXPECT_FALSE(goodShows.contains("Bad type of device")) << goodShows.toStdString();
  EXPECT_TRUE(wrongShows.contains("FAILED") || wrongShows.contains("NOTHING WRITTEN"))
      << wrongShows.toStdString();
  EXPECT_FALSE(wrongShows.contains("PASSED")) << wrongShows.toStdString();
  EXPECT_TRUE(wrongShows.contains("class=\"chip untouched\"")) << wrongShows.toStdString();
  EXPECT_TRUE(wrongShows.contains("Bad type of device")) << wrongShows.toStdString();
}

}  // namespace
