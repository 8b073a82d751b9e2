/*
 * Gathers the public keys a package may be signed by. DefaultTrustedKeyFolders names a machine
 * folder and a user folder. LoadTrustedKeys lists the ".pub" files of each folder in name order,
 * appends the files named explicitly, and reads every path through ReadPublicKeyFile, stopping at
 * the first that fails.
 */
#include "pack/trustedkeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

std::vector<std::string> DefaultTrustedKeyFolders() {
  std::string config;
  // Only an absolute $XDG_CONFIG_HOME counts; an unset, empty or relative value falls back to
  // ~/.config under the home folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    config = QDir::homePath().toStdString() + "/.config";
  }
  return {"/etc/updater/trusted-keys", config + "/updater/trusted-keys"};
}

Expected<MinisignPublicKey> ReadPublicKeyFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
    return Unexpected{path + ": cannot be read"};
  }
  // At most kMinisignFileLimit + 1 bytes are read, so a longer file reaches the parser with more
  // than the limit instead of being cut to it.
  auto key = ParsePublicKey(file.read(kMinisignFileLimit + 1));
  if (!key) return Unexpected{path + ": " + key.error()};
  return key;
}

Expected<std::vector<TrustedKey>> LoadTrustedKeys(const std::vector<std::string>& folders,
                                                  const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    const QDir dir(QString::fromStdString(folder));
    // A folder that does not exist gives an empty list and adds nothing; sorting by name keeps the
    // order of keys stable from run to run.
    for (const QString& name : dir.entryList({"*.pub"}, QDir::Files, QDir::Name)) {
      paths.push_back(dir.filePath(name).toStdString());
    }
  }
  paths.insert(paths.end(), files.begin(), files.end());
  std::vector<TrustedKey> keys;
  for (const std::string& path : paths) {
    auto key = ReadPublicKeyFile(path);
    // The first failing file ends the whole load, and its error already starts with the path.
    if (!key) return Unexpected{key.error()};
    keys.push_back({*key, path});
  }
  return keys;
}
