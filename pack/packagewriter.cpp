/*
 * Builds packages in steps. CollectPackage checks the release name, the script's own name and the
 * script as a whole, then reads the script and each data file its program lines name into a draft
 * and its manifest. PackageBytes lays out the archive with the manifest first, then the files,
 * then an optional signature, all stamped with the manifest's creation time. WithSignature reads a
 * package back, drops any old signature, confirms the rest reads whole and appends the new
 * signature. WriteFileAtomically puts any of these results on disk through QSaveFile.
 */
#include "pack/packagewriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <set>

#include "check/scriptcheck.h"
#include "managers/scriptline.h"
#include "managers/showntext.h"
#include "managers/text.h"
#include "managers/textfile.h"
#include "pack/packagearchive.h"
#include "pack/packagereader.h"

namespace {

// The data files the script's lines name, in the order first named, each once.
std::vector<std::pair<int, std::string>> NamedFiles(const std::vector<std::string>& lines) {
  std::vector<std::pair<int, std::string>> named;
  std::set<std::string> seen;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string line = Trim(lines[index]);
    if (IsComment(line)) continue;
    const ScriptLine parsed = ParseScriptLine(line);
    // Only the two program commands name data files; any other command, or one with an empty file,
    // adds nothing.
    const bool namesFile = parsed.kind == CommandKind::ProgramBoot ||
                           parsed.kind == CommandKind::ProgramComponent;
    if (namesFile && !parsed.file.empty() && seen.insert(parsed.file).second) {
      named.emplace_back(static_cast<int>(index + 1), parsed.file);
    }
  }
  return named;
}

std::optional<QByteArray> ReadWhole(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // The isFile test refuses directories and missing paths before opening is tried.
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

int64_t Seconds(const std::string& created) {
  // Archive times come from the manifest's creation string, so the same draft and time always give
  // the same stamps.
  return QDateTime::fromString(QString::fromStdString(created), Qt::ISODate).toSecsSinceEpoch();
}

}  // namespace

std::optional<std::string> ReleaseNameProblem(const std::string& release) {
  if (release.empty()) return std::string("the release name is empty");
  for (char c : release) {
    // A newline or other control character would break the one-line trusted comment, whose fields
    // are separated by tabs.
    if (IsControlCharacter(c)) return "the release name holds a control character";
  }
  return std::nullopt;
}

std::string PackageTrustedComment(const std::string& release, int64_t timestamp) {
  // With release "1.2" and timestamp 100 the result is "release: 1.2", a tab, "timestamp:100", a
  // tab, "file:" with the manifest's name, a tab, then "hashed".
  return "release: " + release + "\ttimestamp:" + std::to_string(timestamp) + "\tfile:" +
         std::string(kManifestName) + "\thashed";
}

Expected<PackageDraft, std::vector<std::string>> CollectPackage(const std::string& folder,
                                                                 const std::string& scriptName,
                                                                 const std::string& release,
                                                                 const std::string& created) {
  // "pkg" becomes "pkg/", while "" stays empty so that names resolve against the current folder.
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const std::string scriptPath = base + scriptName;
  std::vector<std::string> problems;
  if (const auto problem = ReleaseNameProblem(release)) problems.push_back(*problem);
  if (const auto problem = EntryNameProblem(scriptName)) {
    problems.push_back("the script has " + *problem + "; name it from within the folder");
  }
  for (const ScriptProblem& problem : CheckScript(base, scriptPath)) {
    problems.push_back(problem.file + (problem.line > 0 ? " line " + std::to_string(problem.line)
                                                        : std::string()) +
                       ": " + problem.text);
  }
  // Every check of the first pass runs before this return, so the caller sees all of its problems
  // together and no file is read for a script that failed.
  if (!problems.empty()) return Unexpected{std::move(problems)};

  std::vector<std::string> lines;
  ReadTextLines(scriptPath, lines, kScriptFileLimit);
  PackageDraft draft;
  std::vector<std::pair<int, std::string>> names{{0, scriptName}};
  for (auto& named : NamedFiles(lines)) {
    if (named.second != scriptName) names.push_back(std::move(named));
  }
  for (const auto& [line, name] : names) {
    if (const auto problem = EntryNameProblem(name)) {
      problems.push_back(scriptPath + " line " + std::to_string(line) + ": names " + *problem +
                         ", which a package cannot hold");
      // Each problem continues to the next name rather than stopping, so one run reports every bad
      // name and every unreadable file.
      continue;
    }
    // These two names are reserved because PackageBytes writes those entries itself.
    if (name == kManifestName || name == kSignatureName) {
      problems.push_back(scriptPath + " line " + std::to_string(line) + ": names " +
                         QuotedName(name) + ", which a package keeps for itself");
      continue;
    }
    const std::optional<QByteArray> bytes = ReadWhole(base + name);
    if (!bytes) {
      problems.push_back(base + name + ": cannot be read");
      continue;
    }
    draft.manifest.files.push_back(DescribeFile(name, *bytes));
    draft.files.push_back({name, *bytes});
  }
  if (!problems.empty()) return Unexpected{std::move(problems)};
  // The manifest's fields are set only once every file has read, since any problem returns above.
  draft.manifest.release = release;
  draft.manifest.created = created;
  draft.manifest.script = scriptName;
  return draft;
}

Expected<QByteArray> PackageBytes(const QByteArray& manifestJson,
                                  const std::vector<PackageSourceFile>& files,
                                  const std::optional<QByteArray>& signature,
                                  const std::string& created) {
  // The manifest is always the first entry; PackageManifestBytes and WithSignature read
  // entries.front() as the manifest.
  std::vector<ArchiveEntry> entries{{std::string(kManifestName), manifestJson}};
  for (const PackageSourceFile& file : files) entries.push_back({file.name, file.bytes});
  if (signature) entries.push_back({std::string(kSignatureName), *signature});
  return WriteArchive(entries, Seconds(created));
}

Expected<QByteArray> PackageManifestBytes(const std::string& path) {
  auto contents = ReadArchiveFile(path, PackageLimits{});
  if (!contents) return Unexpected{contents.error()};
  // The first entry is taken as the manifest, the position in which PackageBytes writes it.
  return contents->entries.front().bytes;
}

Expected<QByteArray> WithSignature(const std::string& path, const QByteArray& signature) {
  auto contents = ReadArchiveFile(path, PackageLimits{});
  if (!contents) return Unexpected{contents.error()};
  std::vector<ArchiveEntry> entries;
  for (ArchiveEntry& entry : contents->entries) {
    // Every signature entry is dropped, so an old signature never survives beside the new one.
    if (entry.name != kSignatureName) entries.push_back(std::move(entry));
  }
  auto manifest = ParseManifest(entries.front().bytes);
  if (!manifest) return Unexpected{manifest.error()};
  // The rewritten archive takes its time from the manifest's creation, as PackageBytes did.
  const int64_t mtime = Seconds(manifest->created);
  auto unsignedBytes = WriteArchive(entries, mtime);
  if (!unsignedBytes) return Unexpected{unsignedBytes.error()};
  TrustPolicy whole;
  whole.allowUnsigned = true;
  // The rewrite is read back with no keys but unsigned allowed, so every file's size and hash is
  // checked against the manifest before a signature is attached.
  auto package = ReadPackageBytes(*unsignedBytes, whole);
  if (!package) return Unexpected{package.error()};
  // The signature goes last, the same order PackageBytes uses.
  entries.push_back({std::string(kSignatureName), signature});
  return WriteArchive(entries, mtime);
}

std::optional<std::string> WriteFileAtomically(const std::string& path, const QByteArray& bytes) {
  QSaveFile file(QString::fromStdString(path));
  // An open failure, a short write or a failed commit all give the message; an uncommitted
  // QSaveFile discards its temporary file and leaves any existing file at `path` as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return path + ": cannot be written (" + file.errorString().toStdString() + ")";
  }
  return std::nullopt;
}
