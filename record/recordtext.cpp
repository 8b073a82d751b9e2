/*
 * Builds the text of a run record. RecordHeader opens it with the run's setting, RecordLine
 * formats each event, FileText describes each loaded data file, and RecordSummary closes it with
 * identifiers, components, verdict and outcome. Header and summary share the padded "name value"
 * layout of Field. Times are system-clock points turned into local time through Qt. RecordFileName
 * names the file by the start second and a sanitised port.
 */
#include "record/recordtext.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>

#include "cmdline/programname.h"
#include "managers/showntext.h"
#include "record/runverdict.h"

namespace {

std::string Field(std::string_view name, std::string_view value) {
  std::string line(name);
  // Pads the name to 15 columns, or to one space past it when longer: "version" (7 characters)
  // gets 8 spaces, and a 16-character name gets one.
  line.resize(std::max<size_t>(line.size() + 1, 15), ' ');
  line += value;
  line += '\n';
  return line;
}

std::string Seconds(double seconds) {
  char text[32];
  // Three decimals, so 31.8716 becomes "31.872 s".
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string OrNone(const std::string& value) {
  return value.empty() ? "-" : value;
}

QDateTime LocalTime(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  // Whole milliseconds since the epoch; fromMSecsSinceEpoch gives local time, whose offset IsoTime
  // reads.
  return QDateTime::fromMSecsSinceEpoch(ms.count());
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point at) {
  const QDateTime local = LocalTime(at);
  // The offset in minutes is split into hours and minutes: 3600 s gives 60 and "+01:00", and -330
  // minutes gives "-05:30".
  const int offset = local.offsetFromUtc() / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return local.toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString() + zone;
}

std::string PortFilePart(std::string_view port) {
  std::string portPart;
  for (const char c : port) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_';
    // Rejected characters before the first kept one are dropped, and later ones become "-":
    // "//./COM3" gives ".-COM3", and "ttyS0/" gives "ttyS0-".
    if (kept || !portPart.empty()) portPart += kept ? c : '-';  // no "-" in front
  }
  return portPart.empty() ? "port" : portPart;
}

std::string RecordFileName(std::chrono::system_clock::time_point startedAt, std::string_view port) {
  // The time has hyphens instead of colons and only whole seconds, so two runs on one port within
  // the same second get the same name.
  return LocalTime(startedAt).toString("yyyy-MM-ddTHH-mm-ss").toStdString() + "_" +
         PortFilePart(port) + ".log";
}

std::string ModeText(const RunFacts& facts) {
  if (facts.autoMode) return "Auto";
  std::string ticked;
  for (const auto& [name, on] :
       {std::pair{"keyb", facts.selection.keyb}, std::pair{"prom1", facts.selection.prom1},
        std::pair{"prom2", facts.selection.prom2}}) {
    // Components are listed in the fixed order keyb, prom1, prom2, each after a space; nothing
    // ticked leaves the string empty.
    if (on) ticked += std::string(" ") + name;
  }
  return ticked.empty() ? "Manual: nothing ticked" : "Manual:" + ticked + " ticked";
}

std::string PackageText(const RunFacts& facts) {
  if (!facts.update) return "no package";
  const HeldUpdate& update = *facts.update;
  // A signer of exactly "unsigned" is shown without key or comment; any other signer is shown with
  // its trusted comment in quotes.
  return update.origin + ", sha256 " + update.sha256 + ", release " + update.release +
         (update.signer == "unsigned"
              ? ", unsigned"
              : ", signed by key " + update.signer + " (\"" + update.trustedComment + "\")") +
         ", manifest sha256 " + update.manifestSha256;
}

std::string RecordHeader(const RunFacts& facts) {
  std::string text = std::string(kProgramName) + " run record\n";
  text += Field("version", facts.version);
  text += Field("started", IsoTime(facts.startedAt));
  text += Field("port", facts.port);
  text += Field("mode", ModeText(facts));
  text += Field("speed", facts.slow ? "Slow" : "Fast");
  text += Field("package", PackageText(facts));
  text += Field("folder", facts.folder);
  text += Field("script", facts.script);
  return text;
}

std::string RecordLine(int64_t ms, std::string_view tag, std::string_view text) {
  char head[48];
  // %9lld right-aligns up to nine digits, and %-8.*s pads the tag to eight columns and cuts a
  // longer tag at eight, so the texts start in one column.
  std::snprintf(head, sizeof head, "%9lld ms  %-8.*s ", static_cast<long long>(ms),
                static_cast<int>(tag.size()), tag.data());
  std::string line = head;
  line += ShownText(text);  // script lines and messages hold what the files hold
  line += '\n';
  return line;
}

std::string FileText(const std::string& path, const FileDigest& digest) {
  if (!digest.read) return path + "  cannot be read: " + digest.error;
  return path + "  " + std::to_string(digest.size) + " bytes  sha256 " + digest.sha256;
}

std::string ComponentText(const ComponentFacts& c) {
  std::string text = c.component + " " + std::string(StateName(c.state));
  // The reason is added only when a Skipped component carries one; a Skipped component without a
  // reason shows the state alone.
  if (c.state == ComponentState::Skipped && c.skipped) {
    text += *c.skipped == SkipReason::Manual ? " (Manual: not ticked)" : " (Auto: version matched)";
  }
  if (c.versionRead) text += ", version read " + *c.versionRead;
  if (c.versionWritten) text += ", version written " + *c.versionWritten;
  return text + ", " + Seconds(c.seconds);
}

std::string RecordSummary(const RunFacts& facts) {
  std::string text = "summary\n";
  text += Field("device", OrNone(facts.device));
  text += Field("device ID", OrNone(facts.deviceId));
  text += Field("boot checksum", OrNone(facts.bootChecksum));
  text += Field("keyboard ID", OrNone(facts.keyboardId));
  text += Field("PROM IDs", OrNone(facts.promIds));
  for (const ComponentFacts& component : facts.components) {
    text += Field("component", ComponentText(component));
  }
  text += Field("holds", ComponentsSummary(facts));
  const Verdict verdict = VerdictOf(facts);
  // Only NothingWritten gets kNothingWritten appended after a colon; every other verdict is its
  // name alone.
  text += Field("verdict", verdict == Verdict::NothingWritten
                               ? std::string(VerdictName(verdict)) + ": " + std::string(kNothingWritten)
                               : std::string(VerdictName(verdict)));
  text += Field("outcome", OutcomeName(facts.outcome));
  text += Field("error", OrNone(facts.error));
  std::string line = "-";
  // A script line number comes first; without one, errorText is shown only when an error was
  // recorded, and otherwise the field stays "-".
  if (facts.errorLine > 0) {
    line = std::to_string(facts.errorLine) + ": " + facts.errorText;
  } else if (!facts.error.empty() && !facts.errorText.empty()) {
    line = facts.errorText;  // the handshake or the finish
  }
  text += Field("error line", line);
  text += Field("duration", Seconds(facts.seconds));
  return text;
}
