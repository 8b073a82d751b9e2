#include "sequencer/jobfiles.h"

const DataFile& JobFiles::Read(const std::string& folder, const std::string& name,
                               DataFileKind kind) {
  auto key = std::make_tuple(folder, name, kind);
  auto found = files_.find(key);
  if (found == files_.end()) {
    found = files_.emplace(std::move(key), LoadDataFile(folder, name, kind)).first;
  }
  return found->second;
}

DataFileLoader JobFiles::Loader() {
  return [this](const std::string& folder, const std::string& name, DataFileKind kind) {
    return Read(folder, name, kind);
  };
}

bool Playable(const DataFile& file) {
  return file.read == TextFileRead::Read && !file.lines.empty() && !file.problem;
}
