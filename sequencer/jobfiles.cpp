/*
 * Caches each data file by folder, name and kind, loading it once through Load; Loader hands the
 * managers a callable that reads through the same cache. Load reads from the held update when one
 * is set, else from disk.
 */
#include "sequencer/jobfiles.h"

const DataFile& JobFiles::Read(const std::string& folder, const std::string& name,
                               DataFileKind kind) {
  auto key = std::make_tuple(folder, name, kind);
  auto found = files_.find(key);
  // The reference returned stays valid until Clear: std::map never moves its elements when others
  // are inserted.
  if (found == files_.end()) {
    found = files_.emplace(std::move(key), Load(folder, name, kind)).first;
  }
  return found->second;
}

DataFile JobFiles::Load(const std::string& folder, const std::string& name,
                        DataFileKind kind) const {
  if (!held_) {
    DataFile file = LoadDataFile(folder, name, kind);
    // A script named with its path may have its files beside it: an update copied to a stick.
    if (file.read == TextFileRead::Missing && file.why.empty() && !scriptFolder_.empty() &&
        scriptFolder_ != folder) {
      DataFile beside = LoadDataFile(scriptFolder_, name, kind);
      if (beside.read != TextFileRead::Missing) {
        beside.foundAt = scriptFolder_ + name;
        return beside;
      }
    }
    return file;
  }
  const auto file = held_->files.find(name);
  if (file == held_->files.end()) {
    DataFile missing;
    missing.why = "the update package holds no file of that name";
    return missing;
  }
  return DataFileFromText(file->second.text, kind);
}

DataFileLoader JobFiles::Loader() {
  return [this](const std::string& folder, const std::string& name, DataFileKind kind) {
    return Read(folder, name, kind);
  };
}

bool Playable(const DataFile& file) {
  return file.read == TextFileRead::Read && !file.lines.empty() && !file.problem;
}
