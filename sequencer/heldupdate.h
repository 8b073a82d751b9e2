#pragma once
// An update held in memory, read whole and verified before the run: an update package's script
// and data files, with what the run's account says of the package. A run from a held update reads
// no script and no data file from disk.

#include <map>
#include <string>

struct HeldFile {
  std::string text;
  std::string sha256;  // as the package's manifest gives it, verified
};

struct HeldUpdate {
  std::string origin;  // the package file, absolute
  std::string sha256;  // of the package file
  std::string release;
  std::string signer;  // the signing key's ID as minisign shows it, or "unsigned"
  std::string trustedComment;  // the signature's, which carries the release; empty if unsigned
  std::string manifestSha256;
  std::string scriptName;               // among `files`
  std::map<std::string, HeldFile> files;  // by the name the script gives

  // What the log says of it at the start of a run: "Release 4.2 from /x/r42.upd, signed by key
  // 08E85E799F041099", or "..., NOT SIGNED".
  std::string Description() const {
    return "Release " + release + " from " + origin +
           (signer == "unsigned" ? std::string(", NOT SIGNED") : ", signed by key " + signer);
  }
  // Where messages and records place the files: inside the package, "/x/release.upd/keyb0.hex".
  std::string Folder() const { return origin + "/"; }
};
