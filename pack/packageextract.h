#pragma once
// Putting a verified package's files into a folder, for a run that reads them from there.

#include <optional>
#include <string>

#include "pack/packagereader.h"

// Writes every file of `package` under `folder`, which is made (mode 0700) if it is missing.
// Sub-folders a name holds are made as they are needed, and never followed when they are links;
// no file is overwritten: if any of the package's files exists already, nothing is written.
// Nothing on success; otherwise what failed.
std::optional<std::string> ExtractPackage(const Package& package, const std::string& folder);
