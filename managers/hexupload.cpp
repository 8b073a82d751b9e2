#include "managers/hexupload.h"

#include "managers/textfile.h"

bool HexUpload::Load(const std::string& path) {
  lineIndex_ = 0;
  return ReadTextLines(path, hexLines_);
}

void HexUpload::Clear() {
  hexLines_.clear();
  lineIndex_ = 0;
}

std::string HexUpload::Start() {
  lineIndex_ = 0;
  return Sending(0);
}

std::optional<std::string> HexUpload::Next() {
  if (lineIndex_ >= LineCount()) return std::nullopt;
  return Sending(lineIndex_++);
}

std::string HexUpload::Last() const {
  return Sending(lineIndex_ > 0 ? lineIndex_ - 1 : 0);
}
