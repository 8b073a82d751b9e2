#pragma once
// What the boot loader manager and the keyboard manager share when they write a memory area
// from an Intel HEX file: the file's lines, loaded whole, the walk through them line by line,
// the resend budget and the messages of a failed upload.
//
// The walk: the device acknowledges each text with "."; line 0 goes out on the erase
// acknowledgement (Start) and again on the acknowledgement of that first sending, then one line
// per acknowledgement (Next), so N lines take N + 1 sendings. "R" asks for the text last sent
// again (Last). Every line goes out exactly as it was read, record or not, followed by "\r\n".
// Used from one thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "managers/gestionnaire.h"

constexpr std::string_view kEraseFailed = "Error while erasing !!!";
constexpr std::string_view kWriteFailed = "Error while writing!!!";
constexpr std::string_view kChecksumError = "Checksum Error";

class HexUpload {
 public:
  // Replaces the lines by those of the file at `path`. False, with no lines, when the file cannot
  // be read (missing, a folder, no permission).
  bool Load(const std::string& path);
  // Forgets the lines.
  void Clear();

  const std::vector<std::string>& HexLines() const { return hexLines_; }
  bool Empty() const { return hexLines_.empty(); }
  int32_t LineCount() const { return static_cast<int32_t>(hexLines_.size()); }
  // Index of the next line Next gives; 0 from Start until the first acknowledgement.
  int32_t LineIndex() const { return lineIndex_; }

  // Begins the walk: the text of line 0, whose acknowledgement brings line 0 once more.
  // Requires lines.
  std::string Start();
  // On an acknowledgement: the next text to send, or nothing once every line is acknowledged.
  std::optional<std::string> Next();
  // The text last sent, for a resend: line 0 while LineIndex is still 0.
  std::string Last() const;

 private:
  std::string Sending(int32_t index) const { return hexLines_[index] + "\r\n"; }

  std::vector<std::string> hexLines_;
  int32_t lineIndex_ = 0;
};
