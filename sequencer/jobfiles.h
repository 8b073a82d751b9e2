#pragma once
// The data files of one run, read and checked whole before its first command and handed to the
// managers from memory from then on: a file changed on disk during the run cannot change what
// is written, and a file used by several lines is read once. A run from an update package takes
// them from the package alone.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "managers/datafile.h"
#include "sequencer/heldupdate.h"

class JobFiles {
 public:
  // Forgets the files of the last run; the next are read from `held` alone when given, else from
  // disk, and a file the data folder lacks also beside the script, from `scriptFolder` when not
  // empty (with its separator).
  void Clear(std::shared_ptr<const HeldUpdate> held = nullptr, std::string scriptFolder = {}) {
    files_.clear();
    held_ = std::move(held);
    scriptFolder_ = std::move(scriptFolder);
  }
  // The file a script line names, read and checked as the managers load it (datafile.h) the
  // first time, and from memory after that.
  const DataFile& Read(const std::string& folder, const std::string& name, DataFileKind kind);
  bool Holds(const std::string& folder, const std::string& name, DataFileKind kind) const {
    return files_.contains(std::make_tuple(folder, name, kind));
  }
  // What the managers load through: the files read so far from memory, any other from disk.
  DataFileLoader Loader();

 private:
  DataFile Load(const std::string& folder, const std::string& name, DataFileKind kind) const;

  std::map<std::tuple<std::string, std::string, DataFileKind>, DataFile> files_;
  std::shared_ptr<const HeldUpdate> held_;
  std::string scriptFolder_;
};

// Whether a manager can play the file to its end: read, not empty, no line it would refuse.
bool Playable(const DataFile& file);
