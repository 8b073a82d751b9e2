#pragma once
// The text of a run record: a header with the run's setting, one line per event with the
// milliseconds since the start, and a summary at the end.
//
//   Corvane Velmora Updater run record
//   version        1.8.0.5
//   started        2026-12-15T14:03:22.118+01:00
//   port           COM1
//   ...
//         0 ms  log      Start the device while pushing the ENTER button
//       104 ms  port     opened /dev/ttyUSB0 at 57600 bit/s
//   ...
//   summary
//   device         /dev/ttyUSB0
//   ...
//   outcome        completed
//   duration       31.872 s

#include <chrono>
#include <string>
#include <string_view>

#include "record/runfacts.h"

// The program's name and version, then the run's setting, one "name value" line each.
std::string RecordHeader(const RunFacts& facts);
// One event: `ms` since the start, a tag of up to eight letters, the text.
std::string RecordLine(int64_t ms, std::string_view tag, std::string_view text);
// What a data file was found to be: "PATH  SIZE bytes  sha256 HEX" or why it could not be read.
std::string FileText(const std::string& path, const FileDigest& digest);
// Identifiers, components, outcome, error, its line and the duration, one "name value" line each.
std::string RecordSummary(const RunFacts& facts);

// "Auto", or "Manual" with the ticked components ("Manual: keyb prom1 prom2 ticked").
std::string ModeText(const RunFacts& facts);
// The update package a run played, "PATH, sha256 …, release 4.2, signed by key …, manifest
// sha256 …", or "no package" for a folder.
std::string PackageText(const RunFacts& facts);
// Local time with milliseconds and the offset from UTC: "2026-12-15T14:03:22.118+01:00".
std::string IsoTime(std::chrono::system_clock::time_point at);
// A port as a part of a file name: characters that are no letters, digits, "." or "_" become
// "-", none in front ("/dev/pts/3" gives "dev-pts-3", "COM1" stays); "port" when none is left.
std::string PortFilePart(std::string_view port);
// The name of a record file: "2026-12-15T14-03-22_COM1.log", the port as PortFilePart has it.
std::string RecordFileName(std::chrono::system_clock::time_point startedAt, std::string_view port);
// One component as the summary lists it: "keyb0 written, version written 0105, 10.112 s".
std::string ComponentText(const ComponentFacts& component);
