// Bad input end to end: for each kind of bad script, data file or device the operator can
// give updater-cli, what the run ends with: exit status, the last log line and error line, and
// what the simulated device received. Each row's name is its identifier in docs/bad-input.md;
// rows that other tests already check are listed there with those tests.

#include <sys/stat.h>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "hex/hex.h"
#include "managers/gestionnaire.h"
#include "managers/text.h"

namespace {

constexpr const char* kCompleted = "Program operation completed";
constexpr const char* kTooManyResends = "Too Many Transmission Error !!!";
constexpr const char* kAfterHandshake = "Device ID : 0417";  // the simulated device's identifier
constexpr const char* kFolderMark = "{folder}";  // stands for the program folder in a message

// A file the row puts into the program folder.
struct RowFile {
  enum Kind { Text, Folder, Unreadable, Fifo, Link, Sparse } kind = Text;
  std::string name;
  std::vector<std::string> lines;  // Text only; each written with CR LF
  std::string target = {};         // Link: what it points to
  uint64_t size = 0;               // Sparse: its size, taking no room on the disk
};

RowFile TextFile(std::string name, std::vector<std::string> lines) {
  return {RowFile::Text, std::move(name), std::move(lines)};
}
RowFile Script(std::vector<std::string> lines) {
  return TextFile("script.ini", std::move(lines));
}
RowFile FolderNamed(std::string name) {
  return {RowFile::Folder, std::move(name), {}};
}
// Exists, opens, and fails on the first read, for root too: the reading process's own memory
// at address 0, which is never mapped.
RowFile UnreadableNamed(std::string name) {
  return {RowFile::Unreadable, std::move(name), {}};
}
// Files a reader would block on, never finish, or run out of memory with.
RowFile FifoNamed(std::string name) {
  return {RowFile::Fifo, std::move(name), {}};
}
RowFile LinkNamed(std::string name, std::string target) {
  return {RowFile::Link, std::move(name), {}, std::move(target)};
}
RowFile SparseNamed(std::string name, uint64_t size) {
  return {RowFile::Sparse, std::move(name), {}, {}, size};
}

enum class Ending {
  Error,      // status 1; the message is the last log line and the only error line
  Completed,  // status 0; "Program operation completed" last, nothing on standard error
  TimeOut,    // status 3 from --timeout 1; the message is the last log line, the step it stopped
};

// Standard error without the line after the error that says what the device now holds (a
// script naming components has one; the component states' own tests check it).
std::string WithoutHoldings(const std::string& err) {
  const std::string holds = "the device now holds: ";
  const size_t last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
  const size_t start = last == std::string::npos ? 0 : last + 1;
  return err.compare(start, holds.size(), holds) == 0 ? err.substr(0, start) : err;
}

struct Row {
  std::string id;
  std::vector<RowFile> files;
  QStringList args;  // after --port
  bool device;       // false: nothing behind the port, so the run must end before opening it
  Ending ending;
  std::string message;                 // see Ending; for Completed a line the log must hold
  std::vector<std::string> deviceSaw;  // the command words the device received, in order
  // Error: what the error line adds after the message. TimeOut: what it adds after the step.
  std::string detail = {};
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.id;
}

const QStringList kTimeOutArgs = {"--timeout", "1"};

Row ScriptRow(std::string id, std::vector<std::string> script, Ending ending, std::string message,
              std::vector<std::string> deviceSaw, QStringList args = {}, std::string detail = {}) {
  return {std::move(id), {Script(std::move(script))}, std::move(args),      true,
          ending,        std::move(message),          std::move(deviceSaw), std::move(detail)};
}

// A program line whose data file holds `lines`.
Row DataRow(std::string id, std::string command, std::string file, std::vector<std::string> lines,
            Ending ending, std::string message, std::vector<std::string> deviceSaw,
            std::string detail = {}) {
  return {std::move(id),
          {TextFile(file, std::move(lines)), Script({command + " " + file})},
          {},
          true,
          ending,
          std::move(message),
          std::move(deviceSaw),
          std::move(detail)};
}

// A HEX file the run refuses before its command goes out: the device sees nothing.
Row HexErrorRow(std::string id, std::string command, std::string file,
                std::vector<std::string> lines, std::string problem) {
  return DataRow(std::move(id), std::move(command), file, std::move(lines), Ending::Error,
                 kFolderMark + file + problem, {});
}

// An effect file whose first statement is good and whose later lines are the row's.
Row SvfRow(std::string id, std::vector<std::string> laterLines, Ending ending, std::string message,
           std::vector<std::string> deviceSaw = {"P4"}, std::string detail = {}) {
  std::vector<std::string> lines{"STATE RESET IDLE;"};
  lines.insert(lines.end(), laterLines.begin(), laterLines.end());
  return DataRow(std::move(id), "P4", "e.svf", std::move(lines), ending, std::move(message),
                 std::move(deviceSaw), std::move(detail));
}
// Line 2 cannot be played: the run ends before "P4" goes out, the line quoted after the message
// and, for a form vendor tools write, the tool that prepares the file.
constexpr const char* kPrepare =
    ", as vendor tools write SVF; prepare the file with updater-svfprep";
Row SvfErrorRow(std::string id, std::string badLine, std::string why = {}) {
  const std::string quoted =
      "\"" + (badLine.size() > 60 ? badLine.substr(0, 60) + "..." : badLine) + "\"";
  return SvfRow(std::move(id), {std::move(badLine)}, Ending::Error, "Error in Effect file line : 2",
                {}, quoted + why);
}
std::string VendorForm(const std::string& form) {
  return ": " + form + kPrepare;
}

// A "PB" line whose checksum text is not four hex digits.
Row BootSumRow(std::string id, const std::string& sum) {
  return ScriptRow(std::move(id), {"PB boot.hex " + sum}, Ending::Error,
                   "Bad checksum in script : \"" + sum + "\"", {}, {},
                   "four hex digits (0-9, A-F) expected");
}

std::string Digits(size_t count, std::string_view pattern) {
  std::string digits;
  while (digits.size() < count) digits += pattern[digits.size() % pattern.size()];
  return digits;
}

std::vector<Row> Rows() {
  using E = Ending;
  const std::string boot = MakeHexRecord(kRecordData, 0x4000, "00112233");
  std::string badSum = boot;
  badSum.replace(badSum.size() - 2, 2, "00");
  const std::vector<std::string> noDevice;
  return {
      // The script itself.
      {"MissingDefaultScript",
       {},
       {},
       false,
       E::Error,
       "{folder}script.ini File not found !!!",
       noDevice,
       "no script was named, so the run looked for script.ini in {folder}; name a script, an "
       "update package (.upd) or the folder of an update"},
      {"ScriptIsAFolder",
       {FolderNamed("dir.ini")},
       {"dir.ini"},
       false,
       E::Error,
       "dir.ini File not found !!!",
       noDevice},
      {"ScriptUnreadable",
       {UnreadableNamed("locked.ini")},
       {"locked.ini"},
       false,
       E::Error,
       "locked.ini File not found !!!",
       noDevice},
      ScriptRow("EmptyScript", {}, E::Completed,
                "the script holds no command: the device was identified, nothing was written",
                {"FI"}),

      // Script lines.
      ScriptRow("LineForNoComponent", {"rem first", "", "RS", "D7"}, E::Error,
                "Syntax Error in script file line : 4", {}, {}, "\"D7\""),
      ScriptRow("BankOutOfRange", {"P9 keyb.hex"}, E::Error, "Syntax Error in script file line : 1",
                {}, {}, "\"P9 keyb.hex\""),
      ScriptRow("TrailingLetters", {"RSX"}, E::Completed, "Reset", {"RS", "FI"}),
      ScriptRow("BootWithoutFileName", {"PB"}, E::Error, "{folder} File not found !!!", {}),
      ScriptRow("PromWithoutFileName", {"P4"}, E::Error, "{folder} File not found !!!", {}),
      ScriptRow("WaitEmpty", {"wait"}, E::Error, "Bad wait time in script : \"\"", {}),
      ScriptRow("WaitNegative", {"wait -5"}, E::Error, "Bad wait time in script : \"-5\"", {}),
      ScriptRow("WaitTooLarge", {"wait 2147483648"}, E::Error,
                "Bad wait time in script : \"2147483648\"", {}),
      ScriptRow("WriteVersionWithoutComponent", {"V"}, E::Error,
                "Missing component in script line : \"V\"", {}),
      ScriptRow("ReadVersionWithoutComponent", {"T  "}, E::Error,
                "Missing component in script line : \"T\"", {}),
      ScriptRow("ComponentNotADigit", {"Vx 0105"}, E::Completed, kAfterHandshake, {"Vx", "FI"}),
      ScriptRow("WriteVersionWithoutText", {"V3"}, E::Error,
                "Missing version in script line : \"V3\"", {}),
      ScriptRow("GeneralVersionWithoutText", {"UV"}, E::Error,
                "Missing version in script line : \"UV\"", {}),
      // The device starts again after "FI": its boot loader's call is no answer to "RS".
      ScriptRow("FinishInScript", {"FI", "RS"}, E::Error, "Unexpected reply from the device !!!",
                {"FI"}, {}, "the device's boot loader called (\"%\"): the device has started again"),

      // Data files that cannot be used.
      {"KeybHexMissing",
       {Script({"P0 missing.hex"})},
       {},
       true,
       E::Error,
       "{folder}missing.hex File not found !!!",
       {}},
      {"HexIsAFolder",
       {FolderNamed("dir.hex"), Script({"PB dir.hex"})},
       {},
       true,
       E::Error,
       "{folder}dir.hex File not found !!!",
       {}},
      {"HexUnreadable",
       {UnreadableNamed("locked.hex"), Script({"P0 locked.hex"})},
       {},
       true,
       E::Error,
       "{folder}locked.hex File not found !!!",
       {}},
      {"SvfIsAFolder",
       {FolderNamed("dir.svf"), Script({"P4 dir.svf"})},
       {},
       true,
       E::Error,
       "{folder}dir.svf File not found !!!",
       {}},
      {"SvfUnreadable",
       {UnreadableNamed("locked.svf"), Script({"P4 locked.svf"})},
       {},
       true,
       E::Error,
       "{folder}locked.svf File cannot be read !!!",
       {}},
      // Nothing to write: found before the area is erased or the PROM programmed.
      DataRow("EmptyBootHex", "PB", "empty.hex", {}, E::Error, "Boot File Empty !!!", {}),
      DataRow("EmptyKeybHex", "P0", "empty.hex", {}, E::Error, "Keyb File Empty !!!", {}),
      DataRow("EmptySvf", "P4", "empty.svf", {}, E::Error, "Effect File Empty !!!", {}),

      // HEX file contents: every line is judged before the command word goes out, so a line the
      // device would not write as the program reads it leaves the area as it was.
      HexErrorRow("HexLineTooShort", "PB", "boot.hex", {boot, ":0000", boot},
                  " line 2: too short for a record: 5 characters"),
      HexErrorRow("HexNonHexDigits", "PB", "boot.hex", {boot, ":04400400GG1122334F"},
                  " line 2: \"G\" at position 10 is not a hex digit (0-9, A-F)"),
      HexErrorRow("HexBadChecksum", "PB", "boot.hex", {badSum},
                  " line 1: checksum 00, the record's bytes give 56"),
      HexErrorRow("HexLineWithoutColon", "PB", "boot.hex", {boot, boot.substr(1)},
                  " line 2: not a record: it does not begin with \":\""),
      HexErrorRow("HexWithoutRecords", "PB", "boot.hex", {"hello world"},
                  " line 1: not a record: it does not begin with \":\""),
      HexErrorRow("HexDataPastFFFF", "P0", "keyb.hex",
                  {MakeHexRecord(kRecordData, 0xFFFE, "AABBCCDD")},
                  " line 1: data from FFFE to 10001 reach past FFFF"),
      HexErrorRow("HexExtendedAddress", "P1", "keyb.hex",
                  {":020000040001F9", MakeHexRecord(kRecordData, 0x8000, "0011")},
                  " line 1: extended linear address 0001: the program places data at their "
                  "16-bit offsets only, so the data after it would land at the wrong addresses"),
      // Blank lines, extended address records of address 0 and the end record pass.
      DataRow(
          "HexAllowedLines", "P1", "keyb.hex",
          {"", ":020000040000FA", MakeHexRecord(kRecordData, 0x8000, "0011"), "", ":00000001FF"},
          E::Completed, "Verify Bank1", {"P1", "FI"}),

      // Effect file lines: each way a line is refused, then values the device judges.
      SvfErrorRow("SvfLowerCaseKeyword", "sir 8 tdi (fe);", VendorForm("a keyword in lower case")),
      SvfErrorRow("SvfBangComment", "! a comment", VendorForm("a \"!\" comment")),
      SvfErrorRow("SvfHeaderStatement", "HIR 0;",
                  VendorForm("a header or trailer statement (HIR)")),
      SvfRow("SvfBlankLine", {"", "RUNTEST 10 TCK;"}, E::Error, "Error in Effect file line : 2", {},
             "\"\""),
      SvfRow("SvfContinuationLine", {"SIR 16 TDI (FFFF)", "TDO (0101);"}, E::Error,
             "Error in Effect file line : 2", {},
             "\"SIR 16 TDI (FFFF)\"" + VendorForm("a statement written over several lines")),
      SvfErrorRow("SvfEndIrWithoutSemicolon", "ENDIR IDLE"),
      SvfErrorRow("SvfValueWithoutClosingParenthesis", "SIR 8 TDI (FE) TDO (;"),
      SvfErrorRow("SvfEndDrOtherPause", "ENDDR IRPAUSE;"),
      SvfErrorRow("SvfStateUnknownName", "STATE IDLE FOO;"),
      SvfErrorRow("SvfRunTestNegative", "RUNTEST -1 TCK;"),
      SvfErrorRow("SvfRunTestTooLarge", "RUNTEST 2147483648 TCK;"),
      SvfErrorRow("SvfRunTestRunState", "RUNTEST IDLE 1000 TCK;",
                  VendorForm("a RUNTEST with a state or a longest time")),
      SvfErrorRow("SvfRunTestNoBlank", "RUNTEST 1000TCK;"),
      SvfErrorRow("SvfRunTestSeconds", "RUNTEST 1000 SEC;", VendorForm("a RUNTEST in seconds")),
      SvfErrorRow("SvfRunTestWithoutSemicolon", "RUNTEST 1000 TCK"),
      SvfErrorRow("SvfScanKeywordAlone", "SIR",
                  VendorForm("a statement written over several lines")),
      SvfErrorRow("SvfScanLengthMissing", "SIR TDI (FF);"),
      SvfErrorRow("SvfScanLengthWithoutBlank", "SIR 8;"),
      SvfErrorRow("SvfScanLengthNegative", "SIR -8 TDI (FF);"),
      SvfErrorRow("SvfScanLengthTooLarge", "SDR 513 TDI (FF);"),
      SvfErrorRow("SvfScanUnknownWord", "SIR 8 TDX (FF);"),
      SvfErrorRow("SvfScanUnclosedParenthesis", "SIR 8 TDI (FF;"),
      SvfErrorRow("SvfSdrWithoutTdi", "SDR 8 TDO (FF);"),
      SvfErrorRow("SvfSdrEmptyTdi", "SDR 8 TDI ();"),
      // A value holds at most the digits its scan length needs: 128 for the longest scan.
      SvfErrorRow("SvfSirTdiTooLong", "SIR 8 TDI (" + Digits(511, "A") + ");"),
      SvfRow("SvfSirTdiLongest", {"SIR 512 TDI (" + Digits(128, "A") + ");"}, E::Completed,
             "Updating Prom Devices", {"P4", "FI"}),
      SvfErrorRow("SvfSdrTdiTooLong", "SDR 512 TDI (" + Digits(129, "12") + ");"),
      SvfRow("SvfSdrTdiLongest", {"SDR 512 TDI (" + Digits(128, "12") + ");"}, E::Completed,
             "Updating Prom Devices", {"P4", "FI"}),
      // The PROMs' instruction registers capture 01 01: an odd value reads with a leading "0"
      // (101 is 0101), and the comparison is real (102 is not).
      SvfRow("SvfOddDigits", {"SIR 16 TDI (FFF) TDO (101);"}, E::Completed, "Updating Prom Devices",
             {"P4", "FI"}),
      SvfRow("SvfOddDigitsMismatch", {"SIR 16 TDI (FFF) TDO (102);"}, E::Error,
             "Error while executing Effect file line : 2", {"P4"},
             "TDO expected 0102, read 0101, no MASK: bits 0, 1 differ"),
      SvfErrorRow("SvfStatementWithoutSemicolon", "SIR 8 TDI (FF)",
                  VendorForm("a statement written over several lines")),
      // What goes out for a line must be hex digits: its record and its data block.
      SvfErrorRow("SvfNonHexDigit", "SIR 16 TDI (GGGG);",
                  ": what it sends would carry \"G\", which is not a hex digit"),
      SvfErrorRow("SvfNonHexInDataBlock", "SDR 16 TDI (12GG);",
                  ": what it sends would carry \"G\", which is not a hex digit"),
      SvfErrorRow("SvfBlankInValue", "SIR 16 TDI (FF FF);",
                  ": what it sends would carry a blank, which is not a hex digit"),
      // A statement is played as written or not at all: nothing cut, padded, replaced or
      // dropped, and nothing of the file goes to the device first.
      SvfErrorRow("SvfSecondStatement", "SDR 8 TDI (FF); SIR 8 TDI (FF);"),
      SvfErrorRow("SvfTextAfterSemicolon", "SIR 8 TDI (FE); x"),
      SvfErrorRow("SvfBitsBeyondLength", "SIR 6 TDI (7F);"),
      SvfErrorRow("SvfMoreDigitsThanLength", "SIR 8 TDI (00FE);"),
      SvfErrorRow("SvfMaskBeyondLength", "SDR 4 TDI (5) MASK (1F);"),
      SvfErrorRow("SvfValueTwice", "SIR 8 TDI (FE) TDI (01);"),
      SvfErrorRow("SvfScanOfNoBits", "SDR 0 TDI (0);"),
      SvfErrorRow("SvfStateWithoutStates", "STATE;"),
      // HEX files: after the end record, and the program's own checksum record.
      HexErrorRow("HexRecordAfterEnd", "P1", "keyb.hex",
                  {MakeHexRecord(kRecordData, 0x8000, "0011"), ":00000001FF", "",
                   MakeHexRecord(kRecordData, 0x8002, "2233")},
                  " line 4: a record after the end record of line 2: the program's sum stops "
                  "there, while the device would write it"),
      HexErrorRow("HexChecksumRecordInside", "PB", "boot.hex",
                  {boot, MakeHexRecord(kRecordChecksum, 0x0000, "E000"), boot},
                  " line 2: a checksum record (type 0C), which the program sends itself after "
                  "the file: the device would judge the area's sum here, before the rest is "
                  "written"),
      // A checksum text the device could not answer as a sum: nothing erased.
      BootSumRow("BootChecksumNotHex", "ZZZZ"),
      BootSumRow("BootChecksumThreeDigits", "123"),
      BootSumRow("BootChecksumFiveDigits", "12345"),
      BootSumRow("BootChecksumWithWords", "E000 extra words"),
      // Versions the device would wait for the rest of, or store control characters of.
      ScriptRow("VersionNotFourCharacters", {"V0 999"}, E::Error,
                "Bad version in script line : \"V0\"", {}, {},
                "\"999\" has 3 characters, the device takes 4"),
      ScriptRow("VersionWithControlCharacter", {"UV 4\x1b[31m"}, E::Error,
                "Bad version in script line : \"UV\"", {}, {},
                "\"4\\e[31m\" holds a control character"),

      // Data files looked at, never read: each would block, spin or exhaust the memory.
      {"HexIsAFifo",
       {FifoNamed("pipe.hex"), Script({"P1 pipe.hex"})},
       {},
       true,
       E::Error,
       "{folder}pipe.hex File not found !!!",
       {},
       "a FIFO, not a regular file"},
      {"HexIsADevice",
       {LinkNamed("zero.hex", "/dev/zero"), Script({"P1 zero.hex"})},
       {},
       true,
       E::Error,
       "{folder}zero.hex File not found !!!",
       {},
       "a character device, not a regular file"},
      {"HexTooLarge",
       {SparseNamed("huge.hex", (uint64_t{16} << 20) + 1), Script({"PB huge.hex"})},
       {},
       true,
       E::Error,
       "{folder}huge.hex File not found !!!",
       {},
       "16777217 bytes, more than the 16 MB such a file may hold"},
      {"SvfTooLarge",
       {SparseNamed("huge.svf", uint64_t{4} << 30), Script({"P4 huge.svf"})},
       {},
       true,
       E::Error,
       "{folder}huge.svf File cannot be read !!!",
       {},
       "4294967296 bytes, more than the 256 MB such a file may hold"},
      {"SvfIsAFifo",
       {FifoNamed("pipe.svf"), Script({"P5 pipe.svf"})},
       {},
       true,
       E::Error,
       "{folder}pipe.svf File cannot be read !!!",
       {},
       "a FIFO, not a regular file"},
      {"ScriptIsAFifo",
       {FifoNamed("pipe.ini")},
       {"pipe.ini"},
       false,
       E::Error,
       "pipe.ini File not found !!!",
       noDevice},
      // Names that lead out of the data folder.
      ScriptRow("DataFileOutOfFolder", {"P4 ../../etc/passwd"}, E::Error,
                "{folder}../../etc/passwd File not found !!!", {}, {},
                "\"..\" in the name leads out of the data folder, where the files a script names "
                "must be"),

      // What files hold reaches the terminal shown, never acting on it.
      {"ScriptNameWithEscape",
       {},
       {"no\x1b[31m.ini"},
       false,
       E::Error,
       "no\\e[31m.ini File not found !!!",
       noDevice},
      ScriptRow("ScriptLineWithEscapes", {"D7 \a\x1b[31mred"}, E::Error,
                "Syntax Error in script file line : 1", {}, {},
                "\"D7 \\x07\\e[31mred\" holds byte 07 at column 4"),
      SvfRow("SvfLineWithEscape", {"SIR 8 TDI (\x1b" "F);"}, E::Error,
             "Error in Effect file line : 2", {},
             "\"SIR 8 TDI (\\eF);\": what it sends would carry \"\\e\", which is not a hex digit; the "
             "line holds byte 1B at column 12"),
      SvfRow("SvfLineWithNul", {std::string("SIR 8 TDI (\0F);", 15)}, E::Error,
             "Error in Effect file line : 2", {},
             "\"SIR 8 TDI (\\0F);\": what it sends would carry a NUL, which is not a hex digit; "
             "the line holds byte 00 at column 12"),

      // A byte-order mark in front of a file is dropped; any other byte that is no printable
      // text is named by its code and column where a line is refused, and only there.
      ScriptRow("ScriptWithByteOrderMark", {"\xEF\xBB\xBFRS", "rem caf\xE9"}, E::Completed, "Reset",
                {"RS", "FI"}),
      DataRow("HexWithByteOrderMark", "P1", "keyb.hex",
              {"\xEF\xBB\xBF" + MakeHexRecord(kRecordData, 0x8000, "0011"), ":00000001FF"},
              E::Completed, "Verify Bank1", {"P1", "FI"}),
      ScriptRow("ScriptLineWithUnprintableByte", {"RS", "\xEF\xBB\xBFRS"}, E::Error,
                "Syntax Error in script file line : 2", {}, {},
                "\"\xEF\xBB\xBFRS\" holds byte EF at column 1"),
      HexErrorRow("HexLineWithUnprintableByte", "PB", "boot.hex", {boot, "\xEF\xBB\xBF" + boot},
                  " line 2: not a record: it does not begin with \":\"; the line holds byte EF at "
                  "column 1"),
      {"DataFileNameWithUnprintableByte",
       {TextFile("keyb.hex", {":00000001FF"}), Script({"P0 keyb.hex\xA0"})},
       {},
       true,
       E::Error,
       "{folder}keyb.hex\xA0 File not found !!!",
       {},
       "the name holds byte A0 at column 9"},
      SvfErrorRow("SvfLineWithUnprintableByte", "SIR 8 TDI (F\xA0);",
                  ": what it sends would carry \"\xA0\", which is not a hex digit; the line holds "
                  "byte A0 at column 13"),
  };
}

std::string WithFolder(std::string text, const std::string& folder) {
  for (size_t at = text.find(kFolderMark); at != std::string::npos;
       at = text.find(kFolderMark, at + folder.size())) {
    text.replace(at, std::string_view(kFolderMark).size(), folder);
  }
  return text;
}

class BadInputTest : public CliTest, public ::testing::WithParamInterface<Row> {
 protected:
  void WriteFiles(const std::vector<RowFile>& files) {
    const std::filesystem::path folder = folder_.Path();
    for (const RowFile& file : files) {
      switch (file.kind) {
        case RowFile::Text: folder_.Write(file.name, file.lines); break;
        case RowFile::Folder: std::filesystem::create_directory(folder / file.name); break;
        case RowFile::Unreadable:
          std::filesystem::create_symlink("/proc/self/mem", folder / file.name);
          break;
        case RowFile::Fifo:
          ASSERT_EQ(::mkfifo((folder / file.name).c_str(), 0600), 0) << file.name;
          break;
        case RowFile::Link: std::filesystem::create_symlink(file.target, folder / file.name); break;
        case RowFile::Sparse:
          std::ofstream(folder / file.name, std::ios::binary).close();
          std::filesystem::resize_file(folder / file.name, file.size);
          break;
      }
    }
  }
};

TEST_P(BadInputTest, OperatorSees) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteFiles(row.files));
  const std::string message = WithFolder(row.message, folder_.Path());
  const QString transcript = Folder() + "transcript.txt";

  CliOutcome outcome;
  if (row.device) {
    DevSim device({"--transcript", transcript});
    ASSERT_FALSE(device.Path().isEmpty());
    outcome = Run(row.args, device.Path());
    device.Stop();
    EXPECT_EQ(FileLines(transcript), row.deviceSaw);
  } else {
    // Were the port opened, the run would end with "Error while opening " instead.
    outcome = Run(row.args, Folder() + "no-device");
  }

  ASSERT_FALSE(outcome.out.empty());
  switch (row.ending) {
    case Ending::Error:
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out.back(), message);
      // A run refused before its first command lists the script's problems first (as --check).
      EXPECT_TRUE(WithoutHoldings(outcome.err)
                      .ends_with(RecordLine() + "error: " + message +
                                 (row.detail.empty()
                                      ? ""
                                      : ": " + WithFolder(row.detail, Folder().toStdString())) +
                                 "\n"))
          << outcome.err;
      break;
    case Ending::Completed:
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out.back(), kCompleted);
      EXPECT_TRUE(Has(outcome.out, message)) << message;
      EXPECT_EQ(outcome.err, RecordLine());
      break;
    case Ending::TimeOut:
      EXPECT_EQ(outcome.status, 3);
      EXPECT_EQ(outcome.out.back(), message);
      EXPECT_EQ(WithoutHoldings(outcome.err), RecordLine() + "error: time-out after 1 s during \"" +
                                                  message + "\"" + row.detail + "\n");
      break;
  }
}

// The table in docs/bad-input.md names this test for exactly the rows above, by their ids.
TEST(BadInputDoc, ListsEveryRowOfThisTestAndNoOther) {
  std::ifstream doc(BAD_INPUT_DOC);
  ASSERT_TRUE(doc) << BAD_INPUT_DOC;
  std::multiset<std::string> documented;
  for (std::string line; std::getline(doc, line);) {
    if (!line.starts_with("| ") || line.find("`bad_input_test`") == std::string::npos) continue;
    documented.insert(Trim(line.substr(1, line.find('|', 1) - 1)));
  }
  std::multiset<std::string> tested;
  for (const Row& row : Rows()) tested.insert(row.id);
  std::vector<std::string> onlyDocumented, onlyTested;
  std::ranges::set_difference(documented, tested, std::back_inserter(onlyDocumented));
  std::ranges::set_difference(tested, documented, std::back_inserter(onlyTested));
  EXPECT_EQ(onlyDocumented, std::vector<std::string>{}) << "rows without a test case";
  EXPECT_EQ(onlyTested, std::vector<std::string>{}) << "test cases without a row";
}

INSTANTIATE_TEST_SUITE_P(Row, BadInputTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.id; });

}  // namespace
