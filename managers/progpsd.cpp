/*
 * Runs the keyboard controller's script lines for banks 0 to 3 as a state machine on the inherited
 * state_. Step lets StepUpload handle the upload's states first, and the switch handles the rest.
 * In Idle, AcceptLine reads the current line and either starts the base's upload for a "P" line or
 * moves to the send-and-wait states of "D" and "F". The "D" path ends by reading two characters
 * and a "." and reporting them. Both the "D" and "F" paths end in Finish.
 */
#include "managers/progpsd.h"

#include <utility>

#include "hex/hex.h"
#include "managers/scriptline.h"

namespace {

constexpr UploadRules kKeyboardUpload = {
    .states = UploadStatesOf<TProgPsd>(),
    .emptyFile = kKeybFileEmpty,
    .eraseIsAStep = false,
    .reportWriteFailureFirst = false,
    .checksumAnswersResend = true,
};

}  // namespace

TProgPsd::TProgPsd(std::string programFolder)
    : THexUploader(kKeyboardUpload), programFolder_(std::move(programFolder)) {}

void TProgPsd::Step() {
  if (StepUpload()) return;  // "P" from LoadFile to WaitSum, and Finish
  switch (State()) {
    case Idle: AcceptLine(); break;
    case AskId:
      // The state moves on only when SendText returns true; otherwise the next Step sends again
      // from the same state.
      if (SendText(CommandWord(kIdentifyLetter))) state_ = WaitIdAccepted;
      break;
    case WaitIdAccepted: WaitForIdAccepted(); break;
    case WaitId: ReadId(); break;
    case SendFCommand:
      if (SendText(CommandWord(kFLetter))) state_ = WaitFCommandAccepted;
      break;
    case WaitFCommandAccepted:
      if (TakeAck(kUnknown, kInstructionUnknown)) state_ = Finish;
      break;
    case Parked: break;
    default: break;  // the upload's, stepped above
  }
}

void TProgPsd::AcceptLine() {
  if (Busy()) return;
  const ScriptLine line = ParseScriptLine(Command);
  // A PROM's line is the JTAG manager's.
  if (!IsComponentCommand(line.kind) || !IsKeyboardBank(line.component)) return;
  // IsKeyboardBank has let through only '0' to '3', so bank_ is 0 to 3: for example, '2' gives 2.
  bank_ = HexValue(line.component);
  StartBusy();
  switch (line.kind) {
    case CommandKind::IdentifyComponent: state_ = AskId; break;
    case CommandKind::ComponentFCommand: state_ = SendFCommand; break;
    default:
      // Only "P" lines reach here, since the other two component kinds are handled above. Bank 0
      // uses the lower image area, and banks 1, 2 and 3 all use the upper one.
      BeginUpload({
          .word = CommandWord(kProgramLetter),
          .folder = programFolder_,
          .name = line.file,
          .shownAs = programFolder_ + line.file,
          .eraseInfo = WithBank("Erase Bank"),
          .uploadInfo = WithBank("Upload Bank"),
          .verifyInfo = WithBank("Verify Bank"),
          .area = bank_ == 0 ? kLowerBankArea : kUpperBankArea,
          .sumText = {},
          .component = HexDigit(bank_),
      });
  }
}

void TProgPsd::WaitForIdAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  Info("Extract ID Keyb");  // before the "." is consumed
  Consume();
  state_ = WaitId;
}

void TProgPsd::ReadId() {
  Receive();
  switch (DataReplyState(kKeyboardIdChars)) {
    case DataReply::Incomplete: return;
    case DataReply::Malformed: return UnexpectedReply(BufIn(), "2 characters and \".\"");
    case DataReply::Complete: break;
  }
  const std::string id = BufIn().substr(0, kKeyboardIdChars);
  Info("ID Number : " + id);
  Tell(ManagerFact::Of(ManagerFact::Kind::KeyboardIdentified, id));
  // Removes the id together with its ".": a reply "A7." consumes all three characters.
  ConsumeBufIn(BufIn().substr(0, kKeyboardIdChars + 1));
  state_ = Finish;
}

std::string TProgPsd::CommandWord(char letter) const {
  return {letter, HexDigit(bank_)};
}

std::string TProgPsd::WithBank(std::string_view text) const {
  // No space is put between the text and the digit: "Erase Bank" with bank 1 gives "Erase Bank1".
  return std::string(text) + HexDigit(bank_);
}
