/*
 * Carries one upload command through the states that UploadStates numbers. StepUpload finds the
 * step for the derived manager's current state number, and each step either moves state_ on or
 * returns with it unchanged, to run again at the next call. LoadHexFile judges the whole file
 * before the command word goes out. The erase acknowledgement, the lines and the checksum record
 * then follow one reply at a time, with hexLines_, lineIndex_ and sumText_ holding the command
 * between steps.
 */
#include "managers/hexupload.h"

#include <algorithm>
#include <utility>

#include "hex/hex.h"
#include "managers/datafile.h"
#include "managers/text.h"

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
  // A table rather than a switch, because the state numbers are runtime values in rules_ and case
  // labels must be constants. Parked is not in the table, so StepUpload returns false there.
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
  // An empty sumText means the area's own sum is sent; any other text must be four hex digits
  // before anything goes out.
  if (!command_.sumText.empty() && !IsChecksumText(command_.sumText)) {
    return Error(std::string(kBadChecksumText) + QuotedLine(command_.sumText),
                 "four hex digits (0-9, A-F) expected");
  }
  DataFile file = LoadFile(command_.folder, command_.name, DataFileKind::Hex);
  foundAt_ = file.foundAt;
  if (file.read != TextFileRead::Read) {
    return Error(command_.shownAs + std::string(kFileNotFound), file.why);
  }
  if (file.lines.empty()) return Error(rules_.emptyFile);
  if (file.problem) {
    return Error(HexFileProblemMessage(ShownPath(), *file.problem));
  }
  hexLines_ = std::move(file.lines);
  sumText_ = command_.sumText;
  if (rules_.eraseIsAStep) SetMaxProgress(static_cast<int32_t>(hexLines_.size()) + 2);
  if (!SendText(command_.word)) return;
  TellStep(command_.component, ComponentStep::WriteAsked);
  state_ = rules_.states.waitAccepted;
}

void THexUploader::WaitForAccepted() {
  Receive();
  if (BufInStartsWith(kUnknown)) TellStep(command_.component, ComponentStep::WriteRefused);
  if (!TakeAck(kUnknown, kInstructionUnknown)) return;
  Info(command_.eraseInfo);
  TellStep(command_.component, ComponentStep::EraseBegun);
  state_ = rules_.states.waitErase;
}

void THexUploader::WaitForErase() {
  if (!AwaitAck(kFailed, kEraseFailed)) return;
  if (rules_.eraseIsAStep) StepProgress();
  Consume();
  if (!rules_.eraseIsAStep) SetMaxProgress(static_cast<int32_t>(hexLines_.size()));
  TellStep(command_.component, ComponentStep::Erased);
  Info(command_.uploadInfo);
  lineIndex_ = 0;  // line 0 goes out now and again on its acknowledgement
  if (!SendText(Sending(0))) return;
  TellStep(command_.component, ComponentStep::UploadBegun);
  state_ = rules_.states.waitLine;
}

void THexUploader::WaitForLine() {
  Receive();
  if (BufIn().empty()) return;
  if (BufInStartsWith(kAck)) {
    Consume();
    StepProgress();
    // lineIndex_ is the next line to send; once it equals the line count, this acknowledgement was
    // for the last line.
    if (lineIndex_ < hexLines_.size()) {
      if (SendText(Sending(lineIndex_))) ++lineIndex_;
    } else if (NothingLeftOver()) {
      TellStep(command_.component, ComponentStep::UploadDone);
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
  } else {
    UnexpectedReply(BufIn(), "\".\", \"X\" or \"R\"");
  }
}

// Built afresh at every sending. A checksum text in the script line (four digits, checked at
// loading) is sent as written: the device judges it.
void THexUploader::SendChecksum() {
  Info(command_.verifyInfo);
  // Rebuilt on every entry, since an "R" to the checksum record comes back to sendSum.
  const std::string sum =
      !sumText_.empty()
          ? sumText_
          : WordToHex(HexImageSum(hexLines_, command_.area.first, command_.area.last));
  if (!SendText(MakeHexRecord(kRecordChecksum, 0x0000, sum) + std::string(kLineEnd))) return;
  state_ = rules_.states.waitSum;
}

// The verdict on the checksum record is the verdict on the whole upload: whatever follows it
// is a reply nobody asked for and ends the command (FinishCommand), never drops the verdict.
void THexUploader::WaitForChecksum() {
  Receive();
  if (BufIn().empty()) return;
  if (BufInStartsWith(kAck)) {
    Consume();
    TellStep(command_.component, ComponentStep::Verified);
    state_ = rules_.states.finish;
  } else if (BufInStartsWith(kFailed)) {
    Consume();
    Error(kChecksumError);
  } else if (BufInStartsWith(kResend) && rules_.checksumAnswersResend) {
    Consume();
    state_ = rules_.states.sendSum;
    CountResend();
  } else {
    UnexpectedReply(BufIn(), rules_.checksumAnswersResend ? "\".\", \"X\" or \"R\""
                                                          : "\".\" or \"X\"");
  }
}

bool THexUploader::Writing() const {
  const UploadStates& states = rules_.states;
  return state_ == states.waitAccepted || state_ == states.waitErase || state_ == states.waitLine ||
         state_ == states.sendSum || state_ == states.waitSum;
}

void THexUploader::FinishCommand() {
  // Returns with state_ unchanged while a reply is left over, so this step runs again.
  if (!NothingLeftOver()) return;
  hexLines_.clear();
  StopBusy();
  state_ = 0;
}

std::string THexUploader::SentStep() const {
  // The finish state also ends the manager's other commands, with no lines held; lines still held
  // there mean the checksum record was just accepted.
  const bool sumSent = state_ == rules_.states.finish && !hexLines_.empty();
  if (state_ == rules_.states.waitSum || sumSent) return "the checksum record";
  if (state_ != rules_.states.waitLine) return TGestionnaire::SentStep();
  // lineIndex_ counts the lines acknowledged after the first sending of line 0.
  const size_t line = lineIndex_ > 0 ? lineIndex_ : 1;
  return "line " + std::to_string(line) + " of " + ShownPath();
}

bool IsChecksumText(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::string THexUploader::Sending(size_t index) const {
  return hexLines_[index] + std::string(kLineEnd);
}

std::string THexUploader::ShownPath() const {
  return foundAt_.empty() ? command_.folder + command_.name : foundAt_;
}
