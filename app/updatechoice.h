#pragma once
// What File > Open update… opens, and what the window makes of it before a run: an update
// package, read whole and verified against the trusted keys, or a loose folder whose script
// START runs with the data files beside it. Nothing here shows anything: the window does.

#include <memory>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "sequencer/heldupdate.h"

struct UpdateChoice {
  std::string path;  // the package file, or the script ("DIR/script.ini") of a loose folder
  bool package = false;
  // The dialog's "Allow an unsigned package" box, or --allow-unsigned: for this opening only.
  bool allowUnsigned = false;
};

// The keys packages are verified against, besides the machine's and the user's folders.
struct UpdateTrust {
  std::vector<std::string> trustFiles;  // --trust
  std::vector<std::string> keyFolders;  // the default folders when empty (tests give their own)
};

// An update ready for START: a held package, or a loose script and its folder.
struct OpenedUpdate {
  std::shared_ptr<const HeldUpdate> held;  // none for a loose folder
  std::string folder;                      // a loose script's, with its trailing separator
  std::string script;                      // a loose script, absolute
  // What the log says of it once taken: the release and the signer, and the warning when a
  // package is let through unsigned.
  std::vector<std::string> logLines;
};

// A file named *.upd is a package; any other file is a script, and its folder holds its files.
UpdateChoice ChoiceOfFile(const std::string& path, bool allowUnsigned);

// Reads and verifies the package, or finds the loose script; otherwise why it is not opened:
// the package's refusal ("the update package X is refused: ..."), or "X File not found !!!".
Expected<OpenedUpdate> OpenUpdate(const UpdateChoice& choice, const UpdateTrust& trust);

// The title's words for an update: "Release 4.2, signed by key 08E85E799F041099" or
// "Release 4.2, NOT SIGNED"; empty for a loose folder.
std::string UpdateTitleText(const OpenedUpdate& update);
