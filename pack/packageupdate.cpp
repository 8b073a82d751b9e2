/*
 * Opens an update package for a run: loads the trusted keys from the chosen folders (or the
 * default ones) and the named trust files, reads the package under that policy, and copies into a
 * shared, read-only HeldUpdate what the run needs. A refusal of the keys or of the package is
 * prefixed with the package's path.
 */
#include "pack/packageupdate.h"

#include <QFileInfo>

#include "pack/packagereader.h"
#include "pack/trustedkeys.h"

Expected<std::shared_ptr<const HeldUpdate>> OpenUpdatePackage(const PackageChoice& choice) {
  const std::string refused = "the update package " + choice.path + " is refused: ";
  const auto keys = LoadTrustedKeys(
      choice.keyFolders.empty() ? DefaultTrustedKeyFolders() : choice.keyFolders,
      choice.trustFiles);
  if (!keys) return Unexpected{refused + keys.error()};
  TrustPolicy policy;
  for (const TrustedKey& trusted : *keys) policy.keys.push_back(trusted.key);
  policy.allowUnsigned = choice.allowUnsigned;
  const auto package = ReadPackage(choice.path, policy);
  if (!package) return Unexpected{refused + package.error()};

  auto update = std::make_shared<HeldUpdate>();
  // The origin is resolved against the current folder when the package is opened and kept as an
  // absolute path.
  update->origin = QFileInfo(QString::fromLocal8Bit(choice.path))
                       .absoluteFilePath()
                       .toLocal8Bit()
                       .toStdString();
  update->sha256 = package->sha256;
  update->release = package->Release();
  update->signer = package->SignerText();
  update->trustedComment = package->trustedComment;
  update->manifestSha256 = package->manifestSha256;
  update->scriptName = package->manifest.script;
  for (const ManifestFile& file : package->manifest.files) {
    const auto bytes = package->files.find(file.name);
    if (bytes == package->files.end()) continue;  // the reader checked that every one is there
    // Each file's bytes are copied into a std::string and paired with the manifest's SHA-256 for
    // that name.
    update->files[file.name] = {bytes->second.toStdString(), file.sha256};
  }
  return std::shared_ptr<const HeldUpdate>(std::move(update));
}

bool IsPackageName(const std::string& path) {
  // The length test needs at least one character before the suffix, so ".upd" alone is not a
  // package name.
  return path.size() > 4 && path.ends_with(".upd");
}
