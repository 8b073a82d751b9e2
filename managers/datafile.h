#pragma once
// The data files a run writes into the device, read whole and checked line by line before the
// command that uses them sends anything: HEX files for "PB" and "P0".."P3", effect files for "P4"
// and "P5". The managers load through LoadDataFile and turn a problem into their error; the
// pre-flight check lists a file's problems through DataFileProblems. Both judge each line with
// the same rules (hexcheck.h, effectcheck.h), so the check cannot pass a file a run refuses, nor
// the other way round. Plain C++; no state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "managers/scriptline.h"
#include "managers/textfile.h"

enum class DataFileKind : uint8_t { Hex, Effect };

// One line that cannot be sent as it stands.
struct LineProblem {
  size_t line = 0;  // counted from 1, blank and comment lines included
  // hexcheck.h and effectcheck.h say what it reads like; when the line holds a byte that is not
  // printable, "; the line holds byte EF at column 1" follows (text.h, UnprintableByte).
  std::string reason;

  bool operator==(const LineProblem&) const = default;
};

// The problems of a file's lines in line order, at most `limit` of them.
std::vector<LineProblem> DataFileProblems(DataFileKind kind, const std::vector<std::string>& lines,
                                          size_t limit = std::numeric_limits<size_t>::max());

struct DataFile {
  TextFileRead read = TextFileRead::Missing;
  std::string why;                     // unless read: what the file or its name is, if known
  std::vector<std::string> lines;      // as read; empty unless read
  std::optional<LineProblem> problem;  // the first line that cannot be sent, if any
  std::string foundAt;  // the path it was read at when not the folder and name asked for
};

// The kind of the data file a script line names ("PB", "P0".."P3": HEX; "P4", "P5": effect);
// nothing for a line that names none.
std::optional<DataFileKind> NamedFileKind(const ScriptLine& line);

// The most bytes a data file of the kind may hold (textfile.h).
uint64_t DataFileLimit(DataFileKind kind);

// Reads the file at `path` whole (textfile.h) and checks its lines up to the first problem.
DataFile LoadDataFile(const std::string& path, DataFileKind kind);

// The same for a file's text held in memory (an update package's).
DataFile DataFileFromText(std::string_view text, DataFileKind kind);

// The same for the file a script line names: `name` as written, looked up behind `folder` (which
// ends with its separator). A name that would leave the folder is refused unread, as Missing with
// the reason in `why`. For a name that is not found and holds a byte that is no printable text,
// `why` names it: "the name holds byte A0 at column 10".
DataFile LoadDataFile(const std::string& folder, const std::string& name, DataFileKind kind);

// Where a manager gets the data file a script line names. LoadDataFile by default; a run hands
// out what it read and checked whole before its first command, so that a file changed on disk
// meanwhile cannot change what is written.
using DataFileLoader =
    std::function<DataFile(const std::string& folder, const std::string& name, DataFileKind kind)>;

// Why a name written in a script would lead out of the data folder: a ".." among its parts.
// Nothing for a name that stays inside; a name beginning with "/" does, since it is put behind
// the folder's path as it stands.
std::optional<std::string> DataFileNameProblem(std::string_view name);

// How a run reports a problem of a HEX file: "/opt/update/keyb0.hex line 3: checksum 4D, the
// record's bytes give 4C".
std::string HexFileProblemMessage(const std::string& path, const LineProblem& problem);
