#pragma once
// A fresh folder for the files a manager test loads, removed with everything in it when the
// test ends. Path() carries the trailing separator, as a manager's program folder does.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Every byte of a file, as written; empty when it cannot be read.
inline std::string FileContents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "updater_managers_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path() const { return dir_.string() + "/"; }

  // Writes the lines, each ended by CR LF, as the files of the program are.
  void Write(const std::string& name, const std::vector<std::string>& lines) const {
    std::ofstream file(dir_ / name, std::ios::binary);
    for (const std::string& line : lines) file << line << "\r\n";
  }

 private:
  std::filesystem::path dir_;
};
