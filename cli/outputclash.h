#pragma once
// The files updater-cli writes besides its records (--report, --trace) must never be a file the
// run reads, nor each other: a report written over the script, or a trace that empties a PROM's
// effect file in the middle of a run, destroys the operator's file. Files are told apart by what
// they are, not by how they are spelled: "./x/../script.ini", a symbolic link to the script and a
// hard link to it are all the script. Plain C++, no Qt.

#include <string>
#include <vector>

#include "cli/clioptions.h"

struct RunInput {
  std::string path;     // as the run looks it up
  bool script = false;  // the script itself; otherwise a data file one of its lines names
};

// The files a run of `scriptPath` reads: the script, then every data file its lines name, looked
// up as `dataFolder` + name (dataFolder ends with its separator), each as often as named. A
// script that cannot be read gives the script alone.
std::vector<RunInput> RunInputs(const std::string& dataFolder, const std::string& scriptPath);

// Whether `a` and `b` name the same file: the same device and inode when both exist, otherwise
// the same absolute path once "." and ".." and the links in its folders are resolved.
bool SameFile(const std::string& a, const std::string& b);

// What is wrong with the outputs of `options` (--report, --trace, or the traces of a station's
// ports): the line that says which output is which input or which other output; empty when
// none. `dataFolder` is where the run looks its files up, with its trailing separator.
std::string OutputClash(const CliOptions& options, const std::string& dataFolder);
