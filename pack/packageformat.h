#pragma once
// What an update package is: one tar archive holding manifest.json first, then the script and
// the data files it names, then manifest.json.minisig when it is signed. The names of its
// entries, the size limits a reader keeps to, and what a name inside a package may be.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kSignatureName = "manifest.json.minisig";
inline constexpr int kPackageFormat = 1;

// A reader stops as soon as one of these is passed; the tests make them small.
struct PackageLimits {
  uint64_t manifest = uint64_t{1} << 20;    // 1 MiB
  uint64_t signature = uint64_t{4} << 10;   // 4 KiB
  uint64_t file = uint64_t{256} << 20;      // each file: 256 MiB, an effect file's own limit
  uint64_t package = uint64_t{512} << 20;   // the whole package file
};

// Why `name` cannot name a file of a package; nothing when it can. A name is relative, its
// parts separated by "/", none of them empty, "." or "..", and holds no NUL nor backslash, so
// that extracting it cannot leave the folder it is extracted into, on any system.
std::optional<std::string> EntryNameProblem(std::string_view name);

// A name in double quotes as a message shows it: control characters escaped, cut after 200
// characters.
std::string QuotedName(std::string_view name);
