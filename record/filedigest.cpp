#include "record/filedigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include "managers/textfile.h"

FileDigest DigestFile(const std::string& path) {
  FileDigest digest;
  // A FIFO would block the writer, and with it the end of the run; a device such as /dev/zero
  // would never end. Such files, and files larger than any data file a run reads, are not read.
  const FileLook look = LookAtFile(path, kEffectFileLimit);
  if (look.verdict != TextFileRead::Read) {
    digest.error = look.why.empty() ? "not read by the run" : look.why;
    return digest;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) ::close(fd);
    digest.error = "not a regular file when opened";
    return digest;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    digest.error = file.errorString().toStdString();
    return digest;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char piece[64 * 1024];
  for (;;) {
    const qint64 count = file.read(piece, sizeof piece);
    if (count < 0) {
      digest.error = file.errorString().toStdString();
      return digest;
    }
    if (count == 0) break;
    hash.addData(QByteArrayView(piece, count));
    digest.size += count;
    if (static_cast<uint64_t>(digest.size) > kEffectFileLimit) {
      digest.error = "grew past " + std::to_string(kEffectFileLimit >> 20) + " MB while read";
      return digest;
    }
  }
  digest.read = true;
  digest.sha256 = hash.result().toHex().toStdString();
  return digest;
}
