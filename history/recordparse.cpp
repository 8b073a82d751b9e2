#include "history/recordparse.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "cmdline/programname.h"
#include "history/store.h"

namespace {

// The names of a record's "name value" lines, longest first so that "device ID" is not taken
// for "device".
constexpr std::array kFieldNames = {
    "boot checksum", "keyboard ID", "error line", "component", "device ID", "PROM IDs", "duration",
    "version",       "started",     "verdict",    "outcome",   "device",    "folder",   "script",
    "holds",         "package",     "speed",      "error",     "port",      "mode"};

// A "name value" line as the record writer pads it: the value from column 15, or one space after
// a longer name.
bool Field(const std::string& line, std::string* name, std::string* value) {
  for (const char* candidate : kFieldNames) {
    const std::string_view n(candidate);
    if (line.size() > n.size() && line.compare(0, n.size(), n) == 0 && line[n.size()] == ' ') {
      *name = candidate;
      *value = line.substr(std::min(line.size(), std::max<size_t>(n.size() + 1, 15)));
      return true;
    }
  }
  return false;
}

std::string Known(const std::string& value) {
  return value == "-" ? std::string() : value;
}

double Seconds(const std::string& text) {  // "1.017 s"
  return std::strtod(text.c_str(), nullptr);
}

// "keyb0 written, version written 0105, 1.017 s", "prom2 skipped (Auto: version matched),
// version read 0102, 0.038 s".
HistoryComponent ComponentOf(const std::string& text) {
  HistoryComponent c;
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t comma = text.find(", ", from);
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 2;
  }
  const std::string& head = parts.front();
  const size_t space = head.find(' ');
  c.name = head.substr(0, space);
  if (space != std::string::npos) {
    const std::string rest = head.substr(space + 1);
    c.state = rest.substr(0, rest.find(' '));
    if (rest.find("(Auto") != std::string::npos) c.reason = "auto";
    if (rest.find("(Manual") != std::string::npos) c.reason = "manual";
  }
  for (size_t k = 1; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    if (part.starts_with("version read ")) {
      c.versionRead = part.substr(13);
    } else if (part.starts_with("version written ")) {
      c.versionWritten = part.substr(16);
    } else if (part.ends_with(" s")) {
      c.seconds = Seconds(part);
    }
  }
  return c;
}

// A "file" line: "PATH  SIZE bytes  sha256 HEX (found in the data folder)", the part in
// brackets saying where it was found; a file that could not be read is not one the run loaded.
void AddFile(const std::string& text, HistoryRun& run) {
  static const QRegularExpression file(
      R"(^(.*)  (\d+) bytes  sha256 ([0-9a-f]{64})(?: \([^()]*\))?$)");
  const QRegularExpressionMatch m = file.match(QString::fromStdString(text));
  if (!m.hasMatch()) return;
  const std::string path = m.captured(1).toStdString();
  for (const HistoryFile& known : run.files) {
    if (known.path == path) return;  // loaded again: listed once, as the report lists it
  }
  run.files.push_back({path, m.captured(2).toLongLong(), m.captured(3).toStdString()});
}

// An event line: "      348 ms  file     /tmp/x/boot.hex  5773 bytes  sha256 ...".
bool Event(const std::string& line, std::string* tag, std::string* text) {
  const size_t ms = line.find(" ms  ");
  if (ms == std::string::npos || line.find_first_not_of(' ') >= ms) return false;
  for (size_t k = line.find_first_not_of(' '); k < ms; ++k) {
    if (line[k] < '0' || line[k] > '9') return false;
  }
  const std::string rest = line.substr(ms + 5);
  *tag = rest.substr(0, std::min<size_t>(8, rest.size()));
  tag->erase(tag->find_last_not_of(' ') + 1);
  *text = rest.size() > 9 ? rest.substr(9) : std::string();
  return true;
}

// The header's "package" line: "no package", or "ORIGIN, sha256 HEX, release NAME, unsigned,
// manifest sha256 HEX" (or "signed by key KEYID ("COMMENT")" in place of "unsigned").
void ReadPackage(const std::string& text, HistoryRun& run) {
  if (text == "no package") return;
  const size_t sha = text.find(", sha256 ");
  const size_t release = text.find(", release ", sha == std::string::npos ? 0 : sha);
  const size_t manifest = text.rfind(", manifest sha256 ");
  if (sha == std::string::npos || release == std::string::npos || manifest == std::string::npos ||
      manifest < release) {
    return;  // not a package line this program wrote
  }
  run.packagePath = text.substr(0, sha);
  run.packageSha256 = text.substr(sha + 9, release - sha - 9);
  const size_t signedBy = text.find(", signed by key ", release);
  const size_t unsignedAt = text.rfind(", unsigned", manifest);
  if (signedBy != std::string::npos && signedBy < manifest) {
    run.release = text.substr(release + 10, signedBy - release - 10);
    const size_t key = signedBy + 16;
    run.signer = text.substr(key, text.find(' ', key) - key);
  } else if (unsignedAt != std::string::npos && unsignedAt > release) {
    run.release = text.substr(release + 10, unsignedAt - release - 10);
    run.signer = "unsigned";
  }
}

std::string VerdictWordOf(const std::string& shown) {
  if (shown == "PASSED") return "passed";
  if (shown.starts_with("NOTHING WRITTEN")) return "nothing-written";
  return "failed";
}

}  // namespace

Expected<HistoryRun> ParseRunRecord(const std::string& text, const std::string& host) {
  const std::string heading = std::string(kProgramName) + " run record";
  if (!text.starts_with(heading + "\n")) return Unexpected(std::string("not a run record"));
  HistoryRun run;
  run.host = host;
  bool started = false;
  bool inSummary = false;
  bool ended = false;
  size_t from = heading.size() + 1;
  while (from < text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    std::string name, value;
    if (!inSummary) {
      if (line == "summary") {
        inSummary = true;
      } else if (std::string tag; Event(line, &tag, &value)) {
        if (tag == "file") AddFile(value, run);
      } else if (Field(line, &name, &value)) {
        if (name == "version") run.programVersion = value;
        if (name == "port") run.port = value;
        if (name == "folder") run.folder = value;
        if (name == "script") run.script = value;
        if (name == "mode") run.mode = value.starts_with("Auto") ? "auto" : "manual";
        if (name == "speed") run.speed = value == "Slow" ? "slow" : "fast";
        if (name == "package") ReadPackage(value, run);
        if (name == "started") {
          const QDateTime at =
              QDateTime::fromString(QString::fromStdString(value), Qt::ISODateWithMs);
          if (!at.isValid()) return Unexpected("its start \"" + value + "\" is no time");
          run.startedMs = at.toMSecsSinceEpoch();
          run.utcOffsetMinutes = at.offsetFromUtc() / 60;
          started = true;
        }
      }
      continue;
    }
    if (!Field(line, &name, &value)) continue;
    if (name == "device") run.device = Known(value);
    if (name == "device ID") run.deviceId = Known(value);
    if (name == "boot checksum") run.bootChecksum = Known(value);
    if (name == "keyboard ID") run.keyboardId = Known(value);
    if (name == "PROM IDs") run.promIds = Known(value);
    if (name == "component") run.components.push_back(ComponentOf(value));
    if (name == "holds") run.holds = value;
    if (name == "verdict") run.verdict = VerdictWordOf(value);
    if (name == "outcome") run.outcome = value;
    if (name == "error") run.error = Known(value);
    if (name == "error line" && value != "-") {
      // "3: P0 keyb0.hex", or "SYN"/"FI" for the handshake and the finish.
      const size_t colon = value.find(": ");
      const bool numbered =
          colon != std::string::npos && colon > 0 && value.find_first_not_of("0123456789") == colon;
      run.errorLine = numbered ? std::atoi(value.c_str()) : 0;
      run.errorText = numbered ? value.substr(colon + 2) : value;
    }
    if (name == "duration") {
      run.seconds = Seconds(value);
      ended = true;  // the summary's last line
    }
  }
  if (!started || run.port.empty()) return Unexpected(std::string("its header is incomplete"));
  if (!ended || run.outcome.empty()) {
    return Unexpected(
        std::string("it ends before its summary (a run still going, or a program "
                    "that was killed)"));
  }
  if (run.verdict.empty()) run.verdict = run.outcome == "completed" ? "passed" : "failed";
  return run;
}

namespace {

// An import may add more runs at once than the database has seen so far: the planner's
// statistics are taken again, or a device's history could be read by scanning whole tables until
// PostgreSQL's autovacuum comes to them (SQLite never does). PostgreSQL lets only the tables'
// owner do it, and warns on standard error otherwise: another user's import leaves it to
// autovacuum.
void RefreshStatistics(HistoryDatabase& history) {
  QSqlQuery query(history.Connection());
  if (history.Location().kind == HistoryLocation::Kind::Postgres &&
      !(query.exec("SELECT 1 FROM pg_tables WHERE tablename = 'runs'"
                   " AND tableowner = current_user") &&
        query.next())) {
    return;
  }
  query.exec("ANALYZE");
}

}  // namespace

Expected<ImportResult> ImportRecords(HistoryDatabase& history, const std::string& folder,
                                     const std::string& host) {
  const std::string station = host.empty() ? QSysInfo::machineHostName().toStdString() : host;
  const QDir dir(QString::fromLocal8Bit(folder));
  if (!dir.exists()) return Unexpected("the record folder " + folder + " does not exist");
  ImportResult result;
  std::vector<HistoryRun> batch;  // a few hundred runs a transaction: thousands of records go fast
  auto storeBatch = [&]() -> std::optional<std::string> {
    const Expected<StoredCount> stored = StoreRuns(history, batch);
    batch.clear();
    if (!stored) return stored.error();
    result.added += stored->added;
    result.alreadyThere += stored->alreadyThere;
    return std::nullopt;
  };
  for (const QString& name : dir.entryList({"*.log"}, QDir::Files, QDir::Name)) {
    const QString path = dir.absoluteFilePath(name);
    const std::string shownPath = path.toLocal8Bit().toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      result.skipped.emplace_back(shownPath, file.errorString().toStdString());
      continue;
    }
    Expected<HistoryRun> run = ParseRunRecord(file.readAll().toStdString(), station);
    if (!run) {
      result.skipped.emplace_back(shownPath, run.error());
      continue;
    }
    run->recordPath = shownPath;
    batch.push_back(std::move(*run));
    if (batch.size() >= 500) {
      if (const auto problem = storeBatch()) return Unexpected(*problem);
    }
  }
  if (const auto problem = storeBatch()) return Unexpected(*problem);
  if (result.added > 0) RefreshStatistics(history);
  return result;
}
