#include "managers/hexupload.h"

#include <algorithm>
#include <utility>

#include "hex/hex.h"
#include "managers/datafile.h"

void THexUploader::Reset() {
  hexLines_.clear();
  TGestionnaire::Reset();
  state_ = 0;
}

void THexUploader::Park() {
  hexLines_.clear();
  state_ = rules_.states.parked;
}

void THexUploader::BeginUpload(UploadCommand command) {
  command_ = std::move(command);
  state_ = rules_.states.loadFile;
}

bool THexUploader::StepUpload() {
  const UploadStates& states = rules_.states;
  const std::pair<uint8_t, void (THexUploader::*)()> steps[] = {
      {states.loadFile, &THexUploader::LoadHexFile},
      {states.waitAccepted, &THexUploader::WaitForAccepted},
      {states.waitErase, &THexUploader::WaitForErase},
      {states.waitLine, &THexUploader::WaitForLine},
      {states.sendSum, &THexUploader::SendChecksum},
      {states.waitSum, &THexUploader::WaitForChecksum},
      {states.finish, &THexUploader::FinishCommand},
  };
  for (const auto& [state, step] : steps) {
    if (state_ != state) continue;
    (this->*step)();
    return true;
  }
  return false;
}

// The whole file is judged before the command word goes out: the device erases the area as soon
// as it accepts it, and a line it cannot write would leave the area erased or part-written.
void THexUploader::LoadHexFile() {
  RetryCount = 0;
  if (!command_.sumText.empty() && !IsChecksumText(command_.sumText)) {
    return Error(std::string(kBadChecksumText) + QuotedLine(command_.sumText),
                 "four hex digits (0-9, A-F) expected");
  }
  DataFile file = LoadDataFile(command_.folder, command_.name, DataFileKind::Hex);
  if (file.read != TextFileRead::Read) {
    return Error(command_.shownAs + std::string(kFileNotFound), file.why);
  }
  if (file.lines.empty()) return Error(rules_.emptyFile);
  if (file.problem) {
    return Error(HexFileProblemMessage(command_.folder + command_.name, *file.problem));
  }
  hexLines_ = std::move(file.lines);
  sumText_ = command_.sumText;
  if (rules_.eraseIsAStep) SetMaxProgress(static_cast<int32_t>(hexLines_.size()) + 2);
  SendText(command_.word);
  state_ = rules_.states.waitAccepted;
}

void THexUploader::WaitForAccepted() {
  if (!TakeAck(kUnknown, kInstructionUnknown)) return;
  Info(command_.eraseInfo);
  state_ = rules_.states.waitErase;
}

void THexUploader::WaitForErase() {
  if (!AwaitAck(kFailed, kEraseFailed)) return;
  if (rules_.eraseIsAStep) StepProgress();
  Consume();
  if (!rules_.eraseIsAStep) SetMaxProgress(static_cast<int32_t>(hexLines_.size()));
  Info(command_.uploadInfo);
  lineIndex_ = 0;  // line 0 goes out now and again on its acknowledgement
  SendText(Sending(0));
  state_ = rules_.states.waitLine;
}

void THexUploader::WaitForLine() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    StepProgress();
    if (lineIndex_ < hexLines_.size()) {
      SendText(Sending(lineIndex_++));
    } else {
      state_ = rules_.states.sendSum;
    }
  } else if (BufInStartsWith(kFailed)) {
    if (rules_.reportWriteFailureFirst) {
      Error(kWriteFailed);
      Consume();
    } else {
      Consume();
      Error(kWriteFailed);
    }
  } else if (BufInStartsWith(kResend)) {
    Consume();
    if (CountResend()) SendText(Sending(lineIndex_ > 0 ? lineIndex_ - 1 : 0));
  }
}

// Built afresh at every sending. A checksum text in the script line (four digits, checked at
// loading) is sent as written: the device judges it.
void THexUploader::SendChecksum() {
  Info(command_.verifyInfo);
  const std::string sum =
      !sumText_.empty()
          ? sumText_
          : WordToHex(HexImageSum(hexLines_, command_.area.first, command_.area.last));
  SendText(MakeHexRecord(kRecordChecksum, 0x0000, sum) + std::string(kLineEnd));
  state_ = rules_.states.waitSum;
}

void THexUploader::WaitForChecksum() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    if (rules_.checksumAnswersResend) ClearBufIn();
    state_ = rules_.states.finish;
  } else if (BufInStartsWith(kFailed)) {
    Consume();
    Error(kChecksumError);
  } else if (BufInStartsWith(kResend) && rules_.checksumAnswersResend) {
    Consume();
    state_ = rules_.states.sendSum;
    CountResend();
  }
}

bool THexUploader::Writing() const {
  const UploadStates& states = rules_.states;
  return state_ == states.waitAccepted || state_ == states.waitErase || state_ == states.waitLine ||
         state_ == states.sendSum || state_ == states.waitSum;
}

void THexUploader::FinishCommand() {
  hexLines_.clear();
  StopBusy();
  state_ = 0;
}

bool IsChecksumText(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::string THexUploader::Sending(size_t index) const {
  return hexLines_[index] + std::string(kLineEnd);
}
