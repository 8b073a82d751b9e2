#pragma once
// Whether a line of an effect file can be played: the translation gives a record (or nothing to
// send), and what goes out for it, the record and the data block of a data scan, is hex digits
// only. A value such as "TDI (GG)" would be sent as written while its checksum counts the "G"s as
// 0, so the device could only ask for it again until the resends run out. Found before the play
// command goes out, a fault of the file leaves no PROM half-programmed.
//
// The reason given names the line and, for the forms that vendor tools write and that
// updater-svfprep rewrites (statements over several lines, "!" comments, HIR/TIR/HDR/TDR,
// FREQUENCY, RUNTEST in seconds or with states, keywords in lower case), says so. Plain text
// processing, no state.

#include <optional>
#include <string>
#include <string_view>

// Why the line cannot be played, e.g. "\"SIR 8 TDI (GG);\": its record would carry \"G\", which
// is not a hex digit"; nothing for a line that can. `continuing`: the line follows a statement
// that ContinuesOnNextLine.
std::optional<std::string> EffectLineProblem(std::string_view line, bool continuing);

// Whether a statement runs on past the end of this line, as tools that wrap long statements
// write it: a STATE, SIR or SDR line without its ";", or (with `continuing`) a further line of
// such a statement that has not reached its ";" either.
bool ContinuesOnNextLine(std::string_view line, bool continuing);
