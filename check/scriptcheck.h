#pragma once
// The pre-flight check of a script: everything a run would stumble over that can be known
// without the device, found by reading the script and every file it names exactly as a run
// finds them. No port is opened and nothing is sent.
//
// Each script line is offered to the four device managers as a run offers it, and the manager
// that takes it makes its first move, which is where a manager refuses a line's arguments or a
// file it cannot read or play; with nobody listening, nothing goes anywhere. A manager stops at
// a file's first problem; the check then lists every problem of the file, line by line, with
// the rules the managers load by (managers/datafile.h). Problems carry the detail a run's error
// line would carry ("message: detail").
//
// Plain C++, no Qt; callable from any thread (it shares nothing).

#include <string>
#include <vector>

struct ScriptProblem {
  std::string file;  // the script, or the data file the problem lies in
  int line = 0;      // counted from 1; 0: the file as a whole
  std::string text;

  bool operator==(const ScriptProblem&) const = default;
};

// Checks the script at `scriptPath` and the files its lines name, looked up as
// `programFolder` + name (programFolder ends with its separator, as a run's does). Lists every
// problem, not only the first: in script line order, each named file's own problems right after
// the first line that names it; a file named again is not read or reported again. An empty
// list: a run would meet none of these problems.
std::vector<ScriptProblem> CheckScript(const std::string& programFolder,
                                       const std::string& scriptPath);
