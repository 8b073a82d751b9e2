#pragma once
// Where the run history is kept: a SQLite file (the default, nothing to set up) or a PostgreSQL
// database a whole line shares, and how the place is chosen: the command line's --history-db,
// else the user's updater.conf, else the system's, else the default file.

#include <optional>
#include <string>

#include "cmdline/expected.h"

struct HistoryLocation {
  enum class Kind { Sqlite, Postgres };
  Kind kind = Kind::Sqlite;
  std::string path;      // SQLite: the file
  std::string host;      // PostgreSQL: a host name, or the folder of its Unix socket; "" libpq's
  int port = 0;          // 0: libpq's default
  std::string user;      // "": libpq's default (the login name)
  std::string database;  // "": libpq's default
  std::string text;      // as given, for messages (never holds a password: those are refused)
};

// A file path, or "postgresql://user@host[:port]/db", or "postgresql:///db?host=/socket/dir"
// (also "postgres://"). A password in it is refused, saying where it belongs.
Expected<HistoryLocation> ParseHistoryLocation(const std::string& text);

// The folders the choice looks in, injectable for tests.
struct HistoryFolders {
  std::string systemConfig;  // /etc/updater
  std::string userConfig;    // $XDG_CONFIG_HOME/updater, by default ~/.config/updater
  std::string state;         // $XDG_STATE_HOME/updater, by default ~/.local/state/updater
};
HistoryFolders DefaultHistoryFolders();

// The command line's value wins, then "database" in the [history] group of the user's
// updater.conf, then the system's, then the SQLite file history.sqlite in the state folder.
// A value that cannot be used is an error naming where it came from.
Expected<HistoryLocation> ChooseHistoryDatabase(const std::optional<std::string>& commandLine,
                                                const HistoryFolders& folders);

// The pending runs' folder beside the default database: runs not stored yet wait there.
std::string PendingFolder(const HistoryFolders& folders);
