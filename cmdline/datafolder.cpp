/*
 * Builds the --folder option, reads it into an absolute path, and gives the program's own folder.
 * Both paths come back in the local file-name encoding and end in "/", so a file name can be
 * appended directly.
 */
#include "cmdline/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QCommandLineOption FolderOption() {
  return QCommandLineOption(
      "folder",
      "Look up the default script.ini and every HEX and SVF file the script names in DIR "
      "instead of the program's own folder.",
      "DIR");
}

Expected<std::string> ReadFolderOption(const QCommandLineParser& parser) {
  if (!parser.isSet("folder")) return std::string();
  const QString given = parser.value("folder");
  // A relative DIR resolves against the working directory; an absolute DIR stands as given.
  const QFileInfo folder(QDir::current(), given);
  if (given.isEmpty() || !folder.isDir()) {
    return Unexpected{"--folder needs a folder, and \"" + given.toLocal8Bit().toStdString() +
                      "\" is not one"};
  }
  QString path = QDir::cleanPath(folder.absoluteFilePath());
  // cleanPath drops a trailing slash except on the root "/", so the slash is added only when it is
  // missing.
  if (!path.endsWith('/')) path += '/';
  // encodeName gives the path's bytes in the system's file-name encoding.
  return QFile::encodeName(path).toStdString();
}

std::string ProgramFolder() {
  return QFile::encodeName(QCoreApplication::applicationDirPath() + "/").toStdString();
}
