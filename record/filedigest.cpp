#include "record/filedigest.h"

#include <QCryptographicHash>
#include <QFile>

FileDigest DigestFile(const std::string& path) {
  FileDigest digest;
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) {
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
  }
  digest.read = true;
  digest.sha256 = hash.result().toHex().toStdString();
  return digest;
}
