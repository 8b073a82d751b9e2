#pragma once
// Opening an update package for a run, as updater-cli and the window do: read it, verify it
// against the trusted keys (the machine's and the user's folders, and the files the operator
// names), and hand the run what it plays from memory.

#include <memory>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "sequencer/heldupdate.h"

struct PackageChoice {
  std::string path;
  std::vector<std::string> trustFiles;  // --trust
  bool allowUnsigned = false;           // --allow-unsigned, the open dialog's box
  // Where trusted keys are looked for; the default folders when empty (tests give their own).
  std::vector<std::string> keyFolders;
};

// The package's script and files with what the run's account says of it, or why it is refused:
// "the update package X is refused: keyb0.hex: its SHA-256 differs from the manifest's".
Expected<std::shared_ptr<const HeldUpdate>> OpenUpdatePackage(const PackageChoice& choice);

// Whether a script argument names an update package rather than a script: it ends in ".upd".
bool IsPackageName(const std::string& path);
