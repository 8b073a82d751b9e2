/*
 * Parses the --serve address, reads the page's token and compares tokens. ParsePageAddress splits
 * the text at its last colon, removes the brackets of an IPv6 host and leaves the port to
 * ReadPort. ReadPageToken refuses a file that is not regular, a file whose mode lets group or
 * others in, and a first line that is too short. SameToken compares in a time that does not depend
 * on where the tokens differ.
 */
#include "cli/pageaccess.h"

#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

constexpr int kShortestToken = 16;
constexpr qint64 kLongestTokenLine = 4096;

Expected<quint16> ReadPort(const std::string& text) {
  bool ok = false;
  const uint value = QString::fromStdString(text).toUInt(&ok);
  // A leading '+' is refused explicitly because it would otherwise parse as a number: "+80" and
  // "65536" are both refused.
  if (!ok || value > 65535 || text.empty() || text.front() == '+') {
    return Unexpected{"--serve takes [ADDRESS:]PORT with a port from 0 to 65535, not \"" + text +
                      "\""};
  }
  return static_cast<quint16>(value);
}

}  // namespace

Expected<PageAddress> ParsePageAddress(const std::string& text) {
  // The last colon, so in "[::1]:8080" the host is "[::1]" and the port "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    const auto port = ReadPort(text);
    if (!port) return Unexpected{port.error()};
    // A null address, which LoopbackOnly takes as this computer alone.
    return PageAddress{{}, *port};
  }
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return Unexpected{"--serve: an IPv6 address goes in brackets, as \"[::1]:8080\", not \"" +
                      text + "\""};
  }
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(host))) {
    return Unexpected{"--serve takes an IP address before the port, not \"" + host + "\""};
  }
  const auto port = ReadPort(text.substr(colon + 1));
  if (!port) return Unexpected{port.error()};
  return PageAddress{address, *port};
}

Expected<QByteArray> ReadPageToken(const std::string& file) {
  const QString path = QString::fromLocal8Bit(file);
  // A named pipe or a device would hold the start up until something wrote to it.
  if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
    return Unexpected{"the token file " + file + " is not a regular file"};
  }
  QFile tokenFile(path);
  if (!tokenFile.open(QIODevice::ReadOnly)) {
    return Unexpected{"cannot read the token file " + file + ": " +
                      tokenFile.errorString().toStdString()};
  }
#ifndef _WIN32
  struct stat facts {};
  // The mode is read from the open handle, so the file checked is the file read. Any group or
  // other bit refuses, mode 0640 included.
  if (::fstat(tokenFile.handle(), &facts) == 0 && (facts.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Unexpected{"the token file " + file +
                      " may be read by others than its owner: chmod 600 it"};
  }
#endif
  // Only the first line is read, at most 4096 bytes, with white space trimmed from both ends.
  const QByteArray token = tokenFile.readLine(kLongestTokenLine).trimmed();
  if (token.size() < kShortestToken) {
    return Unexpected{"the token file " + file + " holds no token of at least " +
                      std::to_string(kShortestToken) + " characters on its first line"};
  }
  return token;
}

bool SameToken(const QByteArray& given, const QByteArray& token) {
  // Every byte of the token is looked at whatever `given` holds; the lengths count as one more
  // difference rather than an early way out.
  unsigned difference = given.size() == token.size() ? 0U : 1U;
  for (qsizetype k = 0; k < token.size(); ++k) {
    const auto mine = static_cast<unsigned char>(token[k]);
    const auto theirs = k < given.size() ? static_cast<unsigned char>(given[k]) : 0U;
    difference |= mine ^ theirs;
  }
  return difference == 0;
}
