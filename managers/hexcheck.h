#pragma once
// Whether a line of a HEX file can go to the device as it stands. The uploads send every line of
// the file unchanged, and the device writes only what it reads as a record, checks each record's
// checksum, and answers "R" to one it cannot read; the program sums the area from its own reading.
// A line they would read differently, or one whose data would land where the file does not mean
// it to, is a fault of the file, found before the area is erased.
//
// Allowed: blank lines (characters of code 32 and below only), and records of any type read
// strictly (":", whole pairs of the digits 0-9 A-F, as many data bytes as RECLEN announces, a
// checksum that is right) whose data lie within FFFF, which are no extended address record (02,
// 04) of an address other than 0, and no checksum record (0C, the program's own, sent after the
// file). After the end record (01) only blank lines may follow: the program's sum stops there,
// while the device would write on (datafile.h judges that, across lines). Plain text
// processing, no state.

#include <optional>
#include <string>
#include <string_view>

// Why the line cannot be sent, in the operator's words, e.g. "checksum 4D, the record's bytes
// give 4C"; nothing for a line that can.
std::optional<std::string> HexLineProblem(std::string_view line);

// Whether the line is an end record (type 01) read strictly.
bool IsEndRecord(std::string_view line);
