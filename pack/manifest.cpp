/*
 * Turns manifest.json into a Manifest and back, checking every field strictly while reading.
 * ParseManifest checks the format, release, creation time and script, then hands each element of
 * the files array to ParseFile, which checks its name, size and SHA-256 against PackageLimits. A
 * duplicate name or a script that is not listed refuses the whole manifest. Each refusal is an
 * Unexpected carrying one sentence for the operator, and the first fault found is the one
 * reported. ManifestJson writes the same fields, and DescribeFile builds an entry from a file's
 * bytes through Sha256Hex.
 */
#include "pack/manifest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The largest integer a JSON number (a double) holds exactly.
constexpr double kLargestExactInteger = 9007199254740992.0;

bool IsSha256Hex(const QString& text) {
  // Upper-case hex digits are refused; this matches what Sha256Hex writes, since QByteArray::toHex
  // gives lower-case digits.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
         });
}

// A field's string, or why there is none.
Expected<std::string> Text(const QJsonObject& object, const char* key, const std::string& where) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) {
    // A missing key reads as "the manifest has no "release""; a key of another JSON type reads as
    // "the manifest has a "release" that is not text".
    return Unexpected{where + (value.isUndefined() ? " has no \"" : " has a \"") + key +
                      (value.isUndefined() ? "\"" : "\" that is not text")};
  }
  return value.toString().toStdString();
}

Expected<ManifestFile> ParseFile(const QJsonValue& value, size_t index,
                                 const PackageLimits& limits) {
  // Counted from 1 for the operator, since no name is known yet; once the name passes its checks,
  // the messages name the file instead.
  const std::string where = "the manifest's file " + std::to_string(index + 1);
  if (!value.isObject()) return Unexpected{where + " is not an object"};
  const QJsonObject object = value.toObject();
  ManifestFile file;
  auto name = Text(object, "name", where);
  if (!name) return Unexpected{name.error()};
  if (const auto problem = EntryNameProblem(*name)) return Unexpected{where + " has " + *problem};
  // These two names belong to the manifest and the signature themselves, which the list of files
  // leaves out.
  if (*name == kManifestName || *name == kSignatureName) {
    return Unexpected{where + " is named " + QuotedName(*name) + ", which the package keeps for itself"};
  }
  file.name = std::move(*name);
  const std::string named = "the manifest's file " + QuotedName(file.name);
  const QJsonValue size = object.value(QLatin1String("size"));
  // A value that is not a number reads as -1 and fails the check below; fractions, negatives and
  // values above 2^53, which a double no longer holds exactly, are refused as well.
  const double bytes = size.toDouble(-1);
  if (!size.isDouble() || bytes < 0 || bytes != std::floor(bytes) || bytes > kLargestExactInteger) {
    return Unexpected{named + " has no size in bytes"};
  }
  file.size = static_cast<uint64_t>(bytes);
  // A size equal to limits.file is still accepted.
  if (file.size > limits.file) {
    return Unexpected{named + " is larger than a package's file may be (" +
                      std::to_string(limits.file) + " bytes)"};
  }
  const QJsonValue sha256 = object.value(QLatin1String("sha256"));
  if (!sha256.isString() || !IsSha256Hex(sha256.toString())) {
    return Unexpected{named + " has no SHA-256 in 64 lower-case hex digits"};
  }
  file.sha256 = sha256.toString().toStdString();
  return file;
}

}  // namespace

const ManifestFile* Manifest::Find(std::string_view name) const {
  for (const ManifestFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

Expected<Manifest> ParseManifest(const QByteArray& json, const PackageLimits& limits) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    return Unexpected{"the manifest is not JSON (" + error.errorString().toStdString() +
                      " at byte " + std::to_string(error.offset) + ")"};
  }
  if (!document.isObject()) return Unexpected{"the manifest is not a JSON object"};
  const QJsonObject root = document.object();
  const std::string where = "the manifest";
  Manifest manifest;
  const QJsonValue format = root.value(QLatin1String("format"));
  if (!format.isDouble()) return Unexpected{"the manifest has no format number"};
  // The comparison is between doubles, so 1.0 in the document counts as format 1.
  if (format.toDouble() != kPackageFormat) {
    return Unexpected{"the manifest's format " + format.toVariant().toString().toStdString() +
                      " is not one this program reads (it reads format " +
                      std::to_string(kPackageFormat) + ")"};
  }
  auto release = Text(root, "release", where);
  if (!release) return Unexpected{release.error()};
  if (release->empty()) return Unexpected{"the manifest's release is empty"};
  manifest.release = std::move(*release);
  auto created = Text(root, "created", where);
  if (!created) return Unexpected{created.error()};
  // Only the parse is checked; the time is kept as the text given, not normalised.
  if (!QDateTime::fromString(QString::fromStdString(*created), Qt::ISODate).isValid()) {
    return Unexpected{"the manifest's creation time is not an ISO 8601 time"};
  }
  manifest.created = std::move(*created);
  auto script = Text(root, "script", where);
  if (!script) return Unexpected{script.error()};
  manifest.script = std::move(*script);
  const QJsonValue files = root.value(QLatin1String("files"));
  if (!files.isArray()) return Unexpected{"the manifest has no list of files"};
  // The names seen so far: insert reports false for a second entry with the same name, so the
  // first repeat in the array is the one named.
  std::set<std::string> names;
  const QJsonArray list = files.toArray();
  for (qsizetype index = 0; index < list.size(); ++index) {
    auto file = ParseFile(list.at(index), static_cast<size_t>(index), limits);
    if (!file) return Unexpected{file.error()};
    if (!names.insert(file->name).second) {
      return Unexpected{"the manifest lists " + QuotedName(file->name) + " twice"};
    }
    manifest.files.push_back(std::move(*file));
  }
  // Checked after all entries, so the script may stand anywhere in the list.
  if (manifest.Find(manifest.script) == nullptr) {
    return Unexpected{"the manifest's script " + QuotedName(manifest.script) +
                      " is not among its files"};
  }
  return manifest;
}

QByteArray ManifestJson(const Manifest& manifest) {
  QJsonArray files;
  for (const ManifestFile& file : manifest.files) {
    files.append(QJsonObject{{"name", QString::fromStdString(file.name)},
                             {"size", static_cast<double>(file.size)},
                             {"sha256", QString::fromStdString(file.sha256)}});
  }
  const QJsonObject root{{"format", manifest.format},
                         {"release", QString::fromStdString(manifest.release)},
                         {"created", QString::fromStdString(manifest.created)},
                         {"script", QString::fromStdString(manifest.script)},
                         {"files", files}};
  // QJsonObject keeps its keys sorted, so the keys come out in alphabetical order rather than in
  // the order listed above.
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::string Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

ManifestFile DescribeFile(const std::string& name, const QByteArray& bytes) {
  // The size is the byte count of the buffer that is hashed, so size and digest describe the same
  // bytes.
  return {name, static_cast<uint64_t>(bytes.size()), Sha256Hex(bytes)};
}
