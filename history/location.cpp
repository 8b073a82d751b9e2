/*
 * Turns a configured address into a HistoryLocation and decides which address applies. A value
 * starting with a PostgreSQL scheme is parsed as a URL, and a password in any spelling is refused.
 * Any other non-empty value is a SQLite file path. ChooseHistoryDatabase tries the command line,
 * then the user's and the system's updater.conf, and otherwise falls back to history.sqlite in the
 * XDG state folder, beside which the pending folder lives.
 */
#include "history/location.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr const char* kPasswordRefused =
    "the history database's address holds a password: give none there (it would show in the "
    "process list and the configuration), put it in ~/.pgpass, the file PGPASSFILE names, or "
    "PGPASSWORD";

QString XdgFolder(const char* variable, const char* fallback) {
  // The XDG base directory rules: a relative value is to be ignored.
  QString base = qEnvironmentVariable(variable);
  // With XDG_CONFIG_HOME unset and home /home/op, this gives /home/op/.config/updater.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + fallback;
  return QDir::cleanPath(base + "/updater");
}

Expected<HistoryLocation> PostgresLocation(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) {
    return Unexpected("the history database's address " + text +
                      " cannot be read: " + url.errorString().toStdString());
  }
  // "user:@host" holds an empty password: QUrl forgets it, the address still shows one was meant.
  const size_t start = text.find("://") + 3;
  const std::string authority = text.substr(start, text.find_first_of("/?", start) - start);
  const size_t at = authority.rfind('@');
  if (!url.password().isEmpty() ||
      (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)) {
    return Unexpected(std::string(kPasswordRefused));
  }
  HistoryLocation location;
  location.kind = HistoryLocation::Kind::Postgres;
  location.text = text;
  location.user = url.userName().toStdString();
  location.host = url.host().toStdString();
  // 0 when the address names no port, which leaves the choice to libpq.
  location.port = url.port(0);
  location.database = url.path().mid(1).toStdString();  // the path's "/" is no part of the name
  const QUrlQuery query(url);
  // Query items override the authority's host, port and user, and a later item overrides an
  // earlier one of the same name.
  for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (name == "host") {
      location.host = value.toStdString();
    } else if (name == "port") {
      bool ok = false;
      location.port = value.toInt(&ok);
      // Only 1 to 65535 passes: "0" or "70000" is refused.
      if (!ok || location.port <= 0 || location.port > 65535) {
        return Unexpected("the history database's address " + text + " names port " +
                          value.toStdString() + ", which is no port number");
      }
    } else if (name == "user") {
      location.user = value.toStdString();
    } else if (name == "password") {
      return Unexpected(std::string(kPasswordRefused));
    } else {
      return Unexpected("the history database's address " + text + " has \"" + name.toStdString() +
                        "\", which this program does not take (it takes "
                        "host, port and user)");
    }
  }
  return location;
}

std::optional<std::string> ConfiguredDatabase(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  const QString path = QString::fromStdString(folder) + "/updater.conf";
  // A missing file, or one without the key, means nothing is set here, so the choice moves on.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  const QSettings settings(path, QSettings::IniFormat);
  const QString value = settings.value("history/database").toString().trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value.toStdString();
}

}  // namespace

Expected<HistoryLocation> ParseHistoryLocation(const std::string& text) {
  if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
    return PostgresLocation(text);
  }
  if (text.empty()) return Unexpected(std::string("the history database's address is empty"));
  HistoryLocation location;
  // Any other text is taken as a SQLite path as it stands; the kind keeps its SQLite default, and
  // the path is not checked here.
  location.path = text;
  location.text = text;
  return location;
}

HistoryFolders DefaultHistoryFolders() {
  HistoryFolders folders;
  folders.systemConfig = "/etc/updater";
  folders.userConfig = XdgFolder("XDG_CONFIG_HOME", "/.config").toStdString();
  folders.state = XdgFolder("XDG_STATE_HOME", "/.local/state").toStdString();
  return folders;
}

Expected<HistoryLocation> ChooseHistoryDatabase(const std::optional<std::string>& commandLine,
                                                const HistoryFolders& folders) {
  if (commandLine) {
    Expected<HistoryLocation> location = ParseHistoryLocation(*commandLine);
    if (!location) return Unexpected("--history-db: " + location.error());
    return location;
  }
  for (const std::string* folder : {&folders.userConfig, &folders.systemConfig}) {
    // The first folder with a non-empty value decides: a bad value there is an error, not a reason
    // to try the system's file.
    if (const std::optional<std::string> value = ConfiguredDatabase(*folder)) {
      Expected<HistoryLocation> location = ParseHistoryLocation(*value);
      if (!location) return Unexpected(*folder + "/updater.conf: " + location.error());
      return location;
    }
  }
  return ParseHistoryLocation(folders.state + "/history.sqlite");
}

std::string PendingFolder(const HistoryFolders& folders) {
  return folders.state + "/history-pending";
}
