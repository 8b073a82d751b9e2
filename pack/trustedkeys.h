#pragma once
// The public keys a package may be signed by: every ".pub" file of the trusted-key folders,
// /etc/updater/trusted-keys/ for the machine and $XDG_CONFIG_HOME/updater/trusted-keys/ (by
// default ~/.config/updater/trusted-keys/) for the user, and the files named with --trust.

#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "pack/minisign.h"

struct TrustedKey {
  MinisignPublicKey key;
  std::string source;  // the file it was read from
};

// The two folders, the machine's first.
std::vector<std::string> DefaultTrustedKeyFolders();

// The keys of every ".pub" file in `folders` (a folder that does not exist holds none), then
// those of `files`. A file that cannot be read or is not a minisign public key is refused,
// naming it: a key meant to be trusted that is silently left out would be a puzzle.
Expected<std::vector<TrustedKey>> LoadTrustedKeys(const std::vector<std::string>& folders,
                                                  const std::vector<std::string>& files);

// Reads one public key file.
Expected<MinisignPublicKey> ReadPublicKeyFile(const std::string& path);
