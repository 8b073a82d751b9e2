#pragma once
// Who may look at the station page: where it listens (--serve [ADDR:]PORT) and the secret every
// request must carry when it listens beyond this computer (--serve-token FILE).

#include <QByteArray>
#include <QHostAddress>

#include <string>

#include "cmdline/expected.h"

struct PageAddress {
  // Empty when only a port was given: then 127.0.0.1 and ::1, this computer alone.
  QHostAddress address;
  quint16 port = 0;  // 0: one the system chooses
  // The address reaches no further than this computer.
  bool LoopbackOnly() const { return address.isNull() || address.isLoopback(); }
};

// "8080", "127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080", "[::]:8080".
Expected<PageAddress> ParsePageAddress(const std::string& text);

// The token: the first line of `file`, without its line end. Refused when the file cannot be
// read, its first line is empty or shorter than 16 characters, or (on POSIX systems) its mode
// lets the group or others read it: a secret anyone on the computer can read guards nothing.
Expected<QByteArray> ReadPageToken(const std::string& file);

// Whether `given` is the token, in a time that does not depend on where they first differ, so
// that the answer's time does not spell the token out byte by byte.
bool SameToken(const QByteArray& given, const QByteArray& token);
