#pragma once
// The data files of one run, read and checked whole before its first command and handed to the
// managers from memory from then on: a file changed on disk during the run cannot change what
// is written, and a file used by several lines is read once.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "managers/datafile.h"

class JobFiles {
 public:
  // Forgets the files of the last run.
  void Clear() { files_.clear(); }
  // The file a script line names, read and checked as the managers load it (datafile.h) the
  // first time, and from memory after that.
  const DataFile& Read(const std::string& folder, const std::string& name, DataFileKind kind);
  bool Holds(const std::string& folder, const std::string& name, DataFileKind kind) const {
    return files_.contains(std::make_tuple(folder, name, kind));
  }
  // What the managers load through: the files read so far from memory, any other from disk.
  DataFileLoader Loader();

 private:
  std::map<std::tuple<std::string, std::string, DataFileKind>, DataFile> files_;
};

// Whether a manager can play the file to its end: read, not empty, no line it would refuse.
bool Playable(const DataFile& file);
