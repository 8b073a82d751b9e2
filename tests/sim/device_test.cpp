/*
 * Drives the simulated device byte for byte, with no port in between: each test feeds what the
 * program would send and compares the device's reply exchange by exchange through Play. Sync
 * brings a fresh device past the boot loader's call and the type offer, which the command, upload,
 * version and JTAG tests need first. Line, Data, Rec and Upload build the lines the program sends,
 * and ProgramSum gives the checksum the program would send, so a test can match it against the
 * device's AreaSum. DeviceOptions add failures, resends, injected bytes, hang-ups and speed
 * changes; many cases then send NP and expect "." to show the device is still in step.
 */
#include "sim/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex/hex.h"
#include "sync_reply.h"

namespace sim {
namespace {

// Ends a scan reply and asks for a data block in the JTAG tests; an ESC followed by "." cannot be
// confused with the escaped bytes ESC ESC and ESC "0" inside a reply.
const std::string kGoAhead = "\x1B.";

// One exchange on the wire: what the program sends, and what the device must answer.
struct Exchange {
  std::string send;
  std::string reply;
};

// EXPECT rather than ASSERT: a wrong reply is reported with the caller's label and the exchange's
// index, and the remaining exchanges are still played.
void Play(Device& device, const std::vector<Exchange>& dialogue, const std::string& what = "") {
  for (size_t i = 0; i < dialogue.size(); ++i) {
    EXPECT_EQ(device.FeedAll(dialogue[i].send), dialogue[i].reply)
        << what << ", exchange " << i << ": " << testing::PrintToString(dialogue[i].send);
  }
}

// Brings a device past the boot loader's call and the type offer.
void Sync(Device& device) {
  Play(device, {{"%", "."}, {"19", kSyncReply}});
}

std::string Line(std::string_view record) {
  return std::string(record) + "\r\n";
}
std::string Data(uint16_t offset, std::string_view digits) {
  return Line(MakeHexRecord(kRecordData, offset, digits));
}
std::string ChecksumLine(uint16_t sum) {
  return Line(MakeHexRecord(kRecordChecksum, 0, WordToHex(sum)));
}
// The sum the program puts in its checksum record for these lines (line ends left off).
uint16_t ProgramSum(const std::vector<std::string>& lines, uint16_t first, uint16_t last) {
  std::vector<std::string> bare;
  // Each line is cut at its first CR, so the CR LF added by Line plays no part in the sum; a line
  // with no CR is kept whole, since find then gives npos.
  for (const std::string& line : lines) bare.push_back(line.substr(0, line.find('\r')));
  return HexImageSum(bare, first, last);
}

// The upload as the program carries it out: command, first line twice, the rest, checksum.
std::vector<Exchange> Upload(const std::string& command, const std::vector<std::string>& lines,
                             uint16_t sum) {
  // The command gets two dots, the second one answering the erase (see "X to the erase"); the
  // first line then goes out once here and once more in the loop, each answered ".".
  std::vector<Exchange> dialogue = {{command, ".."}, {lines.at(0), "."}};
  for (const std::string& line : lines) dialogue.push_back({line, "."});
  dialogue.push_back({ChecksumLine(sum), "."});
  return dialogue;
}

TEST(DeviceSyncTest, BootLoaderCallsWithNoiseFirstAndIgnoresOtherBytes) {
  DeviceOptions options;
  options.noise = "x\x01y";
  Device device(options);
  ASSERT_TRUE(device.Calling());
  // The noise goes out only in front of the first call of a start; later calls are the bare "%".
  EXPECT_EQ(device.Call(), "x\x01y%");
  EXPECT_EQ(device.Call(), "%");
  // While calling, the device answers only "%", so bytes that could be a type offer draw no reply
  // and leave it calling.
  EXPECT_EQ(device.FeedAll("ab19"), "");  // not the answer to the call
  EXPECT_TRUE(device.Calling());
  EXPECT_EQ(device.FeedAll("%"), ".");
  EXPECT_FALSE(device.Calling());
  device.Restart();
  EXPECT_TRUE(device.Calling());
  EXPECT_EQ(device.Call(), "x\x01y%");
}

TEST(DeviceSyncTest, TypeOffers) {
  struct Case {
    const char* what;
    DeviceOptions options;
    std::vector<Exchange> dialogue;
    bool commandsAfter;  // whether the device then takes commands
  };
  // With resendTypeOffer the device answers R to type 19 each time, and the offer of 20 is then
  // accepted.
  DeviceOptions resend;
  resend.resendTypeOffer = true;
  DeviceOptions failType;
  failType.failures = {{FailPoint::DeviceType}};
  DeviceOptions ids;
  // The sync reply carries these two values as four hex digits each, between dots, as the
  // "checksum and id" case shows.
  ids.bootChecksum = 0x0000;
  ids.identifier = 0xBEEF;
  const Case cases[] = {
      {"19 accepted", {}, {{"19", kSyncReply}}, true},
      {"20 accepted", {}, {{"20", kSyncReply}}, true},
      {"R to 19, then 20", resend, {{"19", "R"}, {"19", "R"}, {"20", kSyncReply}}, true},
      {"X to the type", failType, {{"19", "X"}, {"20", "X"}}, false},
      {"unknown type", {}, {{"21", "X"}}, false},
      {"checksum and id", ids, {{"19", ".0000BEEF."}}, true},
  };
  for (const Case& c : cases) {
    Device device(c.options);
    Play(device, {{"%", "."}}, c.what);
    Play(device, c.dialogue, c.what);
    // Still at the type offer, a device takes NP as another offer.
    EXPECT_EQ(device.FeedAll("NP"), c.commandsAfter ? "." : "X") << c.what;
  }
}

TEST(DeviceCommandTest, ShortCommands) {
  std::string ids;  // the chain's IDCODEs, low byte first
  for (int i = 0; i < 8; ++i) ids += ByteToHex((JtagChain::ChainIdCode() >> (8 * i)) & 0xFF);
  // D0 and D3 answer with a keyboard identifier, D4 and D5 with the chain's IDCODEs; P6, D6, F9
  // and the lower-case pb get I, and a CR LF ahead of a command is passed over.
  const Exchange cases[] = {
      {"RS", "."},
      {"NP", "."},
      {"F0", "."},
      {"F3", "."},
      {"F4", "."},
      {"F5", "."},
      {"D0", ".5A."},
      {"D3", ".5A."},
      {"D4", "." + ids + "."},
      {"D5", "." + ids + "."},
      {"ZZ", "I"},
      {"P6", "I"},
      {"D6", "I"},
      {"F9", "I"},
      {"pb", "I"},
      {"\r\nNP", "."},
  };
  for (const Exchange& c : cases) {
    Device device;
    Sync(device);
    Play(device, {c});
    EXPECT_EQ(device.FeedAll("NP"), ".") << "after " << c.send;  // in step with the program
  }
}

TEST(DeviceCommandTest, ProgramShowsPromIdentifiersAsIdcodes) {
  Device device;
  Sync(device);
  const std::string reply = device.FeedAll("D4");
  // A dot, eight bytes as sixteen hex digits and a closing dot: 1 + 16 + 1 = 18, with the closing
  // dot at index 17.
  ASSERT_EQ(reply.size(), 18u);
  ASSERT_EQ(reply.find('.', 1), 17u);
  // The program reverses the digit pairs for display: PROM 2's IDCODE, then PROM 1's.
  std::string shown;
  // The pair index starts at the last digit pair, 15, and steps down to 1; subtracting 2 from 1
  // wraps the unsigned index far past 16, which ends the loop after eight pairs.
  for (size_t pair = 15; pair < 16; pair -= 2) shown += reply.substr(pair, 2);
  EXPECT_EQ(shown, LongToHex(JtagChain::kIdCodes[1]) + LongToHex(JtagChain::kIdCodes[0]));
}

TEST(DeviceCommandTest, UnknownCommandsOptionAndFinish) {
  DeviceOptions options;
  options.unknownCommands = {"RS", "V3", "P4"};
  options.keyboardId = "Q7";
  Device device(options);
  Sync(device);
  // Only the listed commands get I: NP, not listed, still gets ".", and D1 answers with the
  // keyboardId option.
  Play(device, {{"RS", "I"}, {"NP", "."}, {"V3", "I"}, {"P4", "I"}, {"D1", ".Q7."}});
  Play(device, {{"FI", "."}});
  EXPECT_TRUE(device.Calling());  // the run is over: the boot loader calls for the next one
  EXPECT_EQ(device.Call(), "%");
}

TEST(DeviceUploadTest, BootAreaVerifiedAgainstWhatWasReceived) {
  const std::vector<std::string> lines = {Data(0x4000, "0102"), Data(0x5FFF, "10"),
                                          Data(0x6000, "AA"),  // the last one is outside
                                          Data(0x3FFF, "00"), Line(":00000001FF")};
  const uint16_t sum = ProgramSum(lines, 0x4000, 0x5FFF);
  // The boot area 0x4000 to 0x5FFF holds 0x2000 bytes of 0xFF, which sum to 0xE000 in sixteen
  // bits; the three bytes inside it (01 and 02 at 0x4000, 10 at 0x5FFF) each replace one 0xFF,
  // while 0x6000 and 0x3FFF lie outside and change nothing.
  ASSERT_EQ(sum, static_cast<uint16_t>(0xE000 - 3 * 0xFF + 0x01 + 0x02 + 0x10));

  Device device;
  Sync(device);
  Play(device, Upload("PB", lines, sum), "good sum");
  EXPECT_EQ(device.AreaSum(Device::kBootArea), sum);
  // The same upload with a sum the device does not hold.
  std::vector<Exchange> wrong = Upload("PB", lines, static_cast<uint16_t>(sum + 1));
  wrong.back().reply = "X";
  Play(device, wrong, "wrong sum");
  // After refusing the checksum, the device is back at commands.
  EXPECT_EQ(device.FeedAll("NP"), ".");
  // Erasing sets the area back to 0xFF: an empty upload sums to E000.
  Play(device, {{"PB", ".."}, {ChecksumLine(0xE000), "."}}, "erased");
}

TEST(DeviceUploadTest, ResendsAndFailures) {
  const std::string l0 = Data(0x4000, "0102");
  const std::string l1 = Data(0x4010, "0304");
  const uint16_t sum = ProgramSum({l0, l1}, 0x4000, 0x5FFF);
  std::string damaged = l0;
  // With CR LF at the end, size - 3 is the low digit of the record checksum; switching it between
  // "0" and another digit always changes it.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';  // checksum
  std::string lowerCase = l0;
  // Index 2 is the second digit of the byte count; the device answers R to a record written with a
  // lower-case hex digit.
  lowerCase[2] = 'a';

  struct Case {
    const char* what;
    DeviceOptions options;
    std::vector<Exchange> dialogue;
  };
  auto with = [](auto set) {
    DeviceOptions options;
    set(options);
    return options;
  };
  const Case cases[] = {
      {"damaged line",
       {},
       {{"PB", ".."}, {damaged, "R"}, {l0, "."}, {l0, "."}, {l1, "."}, {ChecksumLine(sum), "."}}},
      {"lower-case digits", {}, {{"PB", ".."}, {lowerCase, "R"}}},
      {"R on line 2",
       with([](DeviceOptions& o) { o.resendLines = {2}; }),
       {{"PB", ".."}, {l0, "."}, {l0, "R"}, {l0, "."}, {l1, "."}, {ChecksumLine(sum), "."}}},
      {"R on the checksum record",
       with([](DeviceOptions& o) { o.resendLines = {4}; }),
       {{"PB", ".."},
        {l0, "."},
        {l0, "."},
        {l1, "."},
        {ChecksumLine(sum), "R"},
        {ChecksumLine(sum), "."}}},
      {"X on line 3",
       with([](DeviceOptions& o) {
         o.failures = {{FailPoint::Line, 3}};
       }),
       {{"PB", ".."}, {l0, "."}, {l0, "."}, {l1, "X"}, {"NP", "."}}},
      {"X to the erase",
       with([](DeviceOptions& o) { o.failures = {{FailPoint::Erase}}; }),
       {{"PB", ".X"}, {"NP", "."}}},
      {"X to a right checksum",
       with([](DeviceOptions& o) { o.failures = {{FailPoint::Checksum}}; }),
       {{"PB", ".."}, {l0, "."}, {l0, "."}, {l1, "."}, {ChecksumLine(sum), "X"}, {"NP", "."}}},
      {"I to PB",
       with([](DeviceOptions& o) { o.unknownCommands = {"PB"}; }),
       {{"PB", "I"}, {"NP", "."}}},
      {"lines that are not records",
       {},
       {{"PB", ".."}, {"\r\n", "."}, {"hello\r\n", "."}, {ChecksumLine(0xE000), "."}}},
      {"checksum record of odd length",
       {},
       {{"PB", ".."}, {Line(MakeHexRecord(kRecordChecksum, 0, "E000E0")), "X"}, {"NP", "."}}},
  };
  for (const Case& c : cases) {
    Device device(c.options);
    Sync(device);
    Play(device, c.dialogue, c.what);
  }
}

TEST(DeviceUploadTest, DataPastTheImageEndIsDropped) {
  Device device;
  Sync(device);
  Play(device, {{"P1", ".."}, {Data(0xFFFF, "0102"), "."}});
  // Bank 1 starts as 0x8000 bytes of 0xFF, summing to 0x8000; the 01 at 0xFFFF replaces one 0xFF,
  // and the 02, which would fall at 0x10000, is dropped.
  EXPECT_EQ(device.AreaSum(1), static_cast<uint16_t>(0x8000 - 0xFF + 0x01));
}

TEST(DeviceUploadTest, KeyboardBanksCoverTheirHalfOfTheImage) {
  struct Case {
    int bank;
    uint16_t offset;
    bool inRange;
  };
  const Case cases[] = {{0, 0x0000, true}, {0, 0x7FFF, true},  {0, 0x8000, false},
                        {1, 0x8000, true}, {2, 0x7FFF, false}, {3, 0xFFFF, true}};
  for (const Case& c : cases) {
    Device device;
    Sync(device);
    const std::string command = {'P', HexDigit(c.bank)};
    const std::vector<std::string> lines = {Data(c.offset, "55")};
    // Bank 0 covers 0x0000 to 0x7FFF; the cases show banks 1 and 3 covering 0x8000 to 0xFFFF,
    // while bank 2 at 0x7FFF is out of range.
    const uint16_t first = c.bank == 0 ? 0x0000 : 0x8000;
    const uint16_t sum = ProgramSum(lines, first, static_cast<uint16_t>(first + 0x7FFF));
    // In range, one 0xFF of the bank's 0x8000 sum is replaced by 0x55; out of range, the record is
    // dropped and the untouched sum stays 0x8000.
    EXPECT_EQ(sum, c.inRange ? 0x8000 - 0xFF + 0x55 : 0x8000) << command;
    Play(device, Upload(command, lines, sum), command);
    EXPECT_EQ(device.AreaSum(c.bank), sum) << command;
    // Each bank is a memory of its own; the boot area is untouched.
    for (int other = 0; other < 4; ++other) {
      if (other != c.bank) {
        EXPECT_EQ(device.AreaSum(other), 0x8000) << command << " " << other;
      }
    }
    EXPECT_EQ(device.AreaSum(Device::kBootArea), 0xE000);
  }
}

TEST(DeviceVersionTest, WriteReadAndGeneralVersion) {
  DeviceOptions options;
  options.versions = {{'4', "0200"}};
  Device device(options);
  Sync(device);
  // T9 reads 0000 when no version is stored for it; V3 gets "." for the command and another once
  // four digits of text have arrived, and T3 then reads them back.
  Play(device, {{"T4", ".0200."}, {"T9", ".0000."}, {"V3", "."}, {"0105", "."}, {"T3", ".0105."}});

  // A shorter text ends with the idle gap; the device pads it when read back.
  Play(device, {{"V2", "."}});
  EXPECT_FALSE(device.CollectingText());
  EXPECT_EQ(device.EndText(), "");  // nothing has come yet: no end
  Play(device, {{"01", ""}});
  EXPECT_TRUE(device.CollectingText());
  EXPECT_EQ(device.EndText(), ".");
  // The two-digit text comes back padded with blanks to four characters.
  Play(device, {{"T2", ".01  ."}});

  // The general version has no fixed length, so like the short text it waits for the idle gap and
  // draws no reply yet.
  Play(device, {{"UV", "."}, {"1.2.3-beta", ""}});
  EXPECT_EQ(device.EndText(), ".");
  EXPECT_EQ(device.GeneralVersion(), "1.2.3-beta");
  EXPECT_EQ(device.FeedAll("NP"), ".");
}

TEST(DeviceVersionTest, FailuresLeaveTheStoreAlone) {
  DeviceOptions options;
  options.failures = {{FailPoint::WriteVersion}, {FailPoint::ReadVersion}};
  options.versions = {{'1', "0001"}};
  Device device(options);
  Sync(device);
  // The written text is refused with X and the read with ".X", and the stored 0001 for component 1
  // stays as it was.
  Play(device, {{"V1", "."}, {"0105", "X"}, {"T1", ".X"}, {"NP", "."}});
  EXPECT_EQ(device.Version('1'), "0001");
}

// Records as the program builds them.
std::string Rec(uint8_t type, uint16_t offset, std::string_view data) {
  return Line(MakeHexRecord(type, offset, data));
}
const std::string kEndRecord = Line(":00000001FF");

TEST(DeviceJtagTest, RecordStreamWithDataBlocksAndScanReplies) {
  Device device;
  Sync(device);
  std::string ids;
  for (int i = 0; i < 8; ++i) ids += ByteToHex((JtagChain::ChainIdCode() >> (8 * i)) & 0xFF);
  // The IDCODE read is answered with the eight IDCODE bytes, low byte first, then one byte of
  // their sum, then kGoAhead.
  unsigned idSum = 0;
  for (int i = 0; i < 8; ++i) idSum += (JtagChain::ChainIdCode() >> (8 * i)) & 0xFF;
  const std::string idReply = ids + ByteToHex(idSum) + kGoAhead;

  // TDI bytes 1B 00 11 22 33 44 55 66 (first-shifted first), sum 0x80.
  const std::string block = "1B0011223344556680";
  const std::string escEsc = "\x1B\x1B";
  const std::string escZero =
      "\x1B"
      "0";
  // The 0x73 scan shifts out what the 0x63 block shifted in: bytes 1B and 00 go out escaped as ESC
  // ESC and ESC "0", the rest and the sum 80 as they are. The zero block it shifts in is what the
  // following 0xF3 read returns.
  const std::string escapedReply = escEsc + escZero + "11223344556680" + kGoAhead;
  std::string zerosReply;  // eight 00 bytes and their sum 00, each pair escaped
  for (int i = 0; i < 9; ++i) zerosReply += escZero;
  zerosReply += kGoAhead;
  // After each scan reply the program answers "." to accept it, or R to have the same reply sent
  // again, as the IDCODE read shows.
  Play(device, {
                   {"P4", "."},
                   {Rec(0x06, 0, "01"), "."},                     // ENDIR IDLE
                   {Rec(0x05, 0, "0001"), "."},                   // STATE RESET IDLE
                   {Rec(0x04, 0, "000003E8"), "."},               // RUNTEST 1000 TCK
                   {Rec(0x72, 16, "FEFE"), "010102" + kGoAhead},  // SIR with TDO
                   {".", "."},
                   {Rec(0xF3, 64, "00"), idReply},  // IDCODEs read back
                   {"R", idReply},                  // the program asks again
                   {".", "."},
                   {Rec(0x62, 16, "0101"), "."},     // user registers
                   {Rec(0x63, 64, "12"), kGoAhead},  // SDR with a data block
                   {block, "."},
                   {Rec(0x73, 64, "12"), kGoAhead},  // data block and TDO
                   {"0000000000000000"
                    "00",
                    escapedReply},
                   {".", "."},
                   {Rec(0xF3, 64, "00"), zerosReply},
                   {".", "."},
                   {kEndRecord, "."},
                   {"NP", "."},
               });
  EXPECT_EQ(device.Player().State(), TapIdle);
}

TEST(DeviceJtagTest, RecordFaultsAndOptions) {
  const std::string sirTdo = Rec(0x72, 16, "FEFE");
  const std::string captureReply = "010102" + kGoAhead;
  std::string damaged = Rec(0x06, 0, "01");
  damaged[damaged.size() - 3] = '0';
  auto with = [](auto set) {
    DeviceOptions options;
    set(options);
    return options;
  };
  struct Case {
    const char* what;
    DeviceOptions options;
    std::vector<Exchange> dialogue;
  };
  // Records are counted from 1 after P5, and the end record counts like any other. The damaged
  // scan reply carries sum 03 for bytes 01 01, where 02 is right; after R the right reply follows.
  const Case cases[] = {
      {"damaged record", {}, {{damaged, "R"}, {Rec(0x06, 0, "01"), "."}}},
      {"line without a record", {}, {{"hello\r\n", "R"}}},
      {"unknown record type", {}, {{Rec(0x08, 0, "00"), "X"}, {Rec(0x06, 0, "01"), "."}}},
      {"R on record 2",
       with([](DeviceOptions& o) { o.resendLines = {2}; }),
       {{Rec(0x06, 0, "01"), "."}, {Rec(0x07, 0, "01"), "R"}, {Rec(0x07, 0, "01"), "."}}},
      {"X on record 2",
       with([](DeviceOptions& o) {
         o.failures = {{FailPoint::Record, 2}};
       }),
       {{Rec(0x06, 0, "01"), "."}, {Rec(0x07, 0, "01"), "X"}}},
      {"X on the end record",
       with([](DeviceOptions& o) {
         o.failures = {{FailPoint::Record, 1}};
       }),
       {{kEndRecord, "X"}}},
      {"damaged scan reply",
       with([](DeviceOptions& o) { o.damagedScanReplies = {1}; }),
       {{sirTdo, "010103" + kGoAhead}, {"R", captureReply}, {".", "."}}},
      {"damaged data block",
       {},
       {{Rec(0x63, 16, "06"), kGoAhead},
        {"A5C369", "R"},  // the sum of A5 C3 is 68
        {Rec(0x63, 16, "06"), kGoAhead},
        {"A5C368", "."}}},
      {"no escaping",
       with([](DeviceOptions& o) { o.escapeScanReplies = false; }),
       {{Rec(0x62, 16, "0101"), "."}, {Rec(0xF3, 16, "00"), "000000" + kGoAhead}, {".", "."}}},
      {"bytes other than . and R after a scan reply",
       {},
       {{sirTdo, captureReply}, {"\r\nx", ""}, {".", "."}}},
  };
  for (const Case& c : cases) {
    Device device(c.options);
    Sync(device);
    Play(device, {{"P5", "."}}, c.what);
    Play(device, c.dialogue, c.what);
  }
}

TEST(DeviceJtagTest, SlowTransferSwitchesSpeedAndTakesTheSecondCommandSilently) {
  Device device;
  Sync(device);
  EXPECT_EQ(device.BitRate(), uint32_t{kFastSpeed});
  // S alone is not a full command yet: it draws no reply and leaves the speed as it is.
  EXPECT_EQ(device.FeedAll("S"), "");
  EXPECT_EQ(device.BitRate(), uint32_t{kFastSpeed});  // the "." to S4 still goes out fast
  EXPECT_EQ(device.FeedAll("4"), ".");
  EXPECT_EQ(device.BitRate(), uint32_t{kSlowSpeed});
  Play(device, {{"P4", ""}, {Rec(0x06, 0, "01"), "."}});
  EXPECT_EQ(device.BitRate(), uint32_t{kSlowSpeed});
  const std::string end = kEndRecord;
  // Everything but the final LF of the end record: the record is not complete yet, so it draws no
  // reply and the speed stays slow.
  EXPECT_EQ(device.FeedAll(end.substr(0, end.size() - 1)), "");
  EXPECT_EQ(device.BitRate(), uint32_t{kSlowSpeed});  // the end record's "." goes out slow
  EXPECT_EQ(device.FeedAll("\n"), ".");
  EXPECT_EQ(device.BitRate(), uint32_t{kFastSpeed});

  // Anything but the matching P after S is not the slow transfer.
  Play(device, {{"S5", "."}, {"P4", "I"}});
  EXPECT_EQ(device.BitRate(), uint32_t{kFastSpeed});
  EXPECT_EQ(device.FeedAll("NP"), ".");
}

TEST(DeviceFaultTest, InjectionsGoOutOnceInFrontOfTheirReply) {
  auto injecting = [](ReplyPoint point, std::string burst, int line = 0, std::string command = "") {
    DeviceOptions options;
    options.injections = {{point, std::move(command), line, std::move(burst)}};
    return options;
  };
  struct Case {
    const char* what;
    DeviceOptions options;
    std::vector<Exchange> dialogue;  // after the sync
  };
  const std::string line = Data(0x4000, "0102");
  // Each burst goes out in front of the reply at its point, and only the first time, so the next
  // exchange of the case gets the bare reply. Where a reply has two dots, the erase and version
  // bursts land after the first one.
  const Case cases[] = {
      {"any command", injecting(ReplyPoint::Command, "R"), {{"RS", "R."}, {"NP", "."}}},
      {"a named command",
       injecting(ReplyPoint::Command, std::string("\0", 1), 0, "NP"),
       {{"RS", "."}, {"NP", std::string("\0.", 2)}, {"NP", "."}}},
      {"an unknown command", injecting(ReplyPoint::Command, "ab"), {{"ZZ", "abI"}}},
      {"erase and lines",
       injecting(ReplyPoint::Line, "X", 2),
       {{"PB", ".."}, {line, "."}, {line, "X."}, {line, "."}}},
      {"erase", injecting(ReplyPoint::Erase, "I"), {{"P0", ".I."}}},
      {"checksum",
       injecting(ReplyPoint::Checksum, "\x1B"),
       {{"PB", ".."}, {ChecksumLine(0xE000), "\x1B."}, {"NP", "."}}},
      {"version and text",
       injecting(ReplyPoint::Version, "R"),
       {{"T1", ".R0000."}, {"T1", ".0000."}}},
      {"text", injecting(ReplyPoint::Text, "I"), {{"V1", "."}, {"0105", "I."}}},
      {"keyboard id", injecting(ReplyPoint::KeyboardId, "?"), {{"D0", ".?5A."}}},
      {"record and end record",
       injecting(ReplyPoint::Record, "ab", 2),
       {{"P4", "."}, {Rec(0x06, 0, "01"), "."}, {kEndRecord, "ab."}, {"NP", "."}}},
      {"data block",
       injecting(ReplyPoint::Block, "X", 1),
       {{"P4", "."}, {Rec(0x63, 16, "06"), kGoAhead}, {"A5C368", "X."}}},
      {"scan accepted",
       injecting(ReplyPoint::ScanAccepted, "Q", 1),
       {{"P4", "."}, {Rec(0x72, 16, "FEFE"), "010102" + kGoAhead}, {".", "Q."}}},
  };
  for (const Case& c : cases) {
    Device device(c.options);
    Sync(device);
    Play(device, c.dialogue, c.what);
  }

  // The call, the answer, the type offer and the identifier; each again after a restart.
  DeviceOptions options;
  options.injections = {{ReplyPoint::Call, "", 0, "c"},
                        {ReplyPoint::Answer, "", 0, "a"},
                        {ReplyPoint::Type, "", 0, "t"},
                        {ReplyPoint::Ident, "", 0, "i"}};
  options.noise = "n";
  Device device(options);
  // Two starts with a Restart between them: the four start-up bursts come back on each start, and
  // the noise and call burst still come before only the first call.
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(device.Call(), "nc%");
    EXPECT_EQ(device.Call(), "%");
    Play(device, {{"%", "a."}, {"19", "t.i6A1B0417."}});
    device.Restart();
  }
}

TEST(DeviceFaultTest, HangsUpOnTheChosenLineOfATransfer) {
  DeviceOptions options;
  options.hangUpAtLine = 3;
  const std::string line = Data(0x4000, "0102");
  Device device(options);
  Sync(device);
  Play(device, {{"PB", ".."}, {line, "."}, {line, "."}});
  EXPECT_FALSE(device.HungUp());
  // The third line after PB, counting the doubled first line twice, draws no reply, and from then
  // on the device answers nothing, not even NP.
  Play(device, {{line, ""}, {"NP", ""}});
  EXPECT_TRUE(device.HungUp());

  Device jtag(options);
  Sync(jtag);
  Play(jtag, {{"P4", "."}, {Rec(0x06, 0, "01"), "."}, {Rec(0x07, 0, "01"), "."}});
  EXPECT_FALSE(jtag.HungUp());
  // In a record stream the third record, here the end record, is where the device hangs up.
  Play(jtag, {{kEndRecord, ""}});
  EXPECT_TRUE(jtag.HungUp());
}

TEST(DeviceTest, LineStartsFollowTheDialogue) {
  Device device;
  EXPECT_TRUE(device.AtLineStart());
  Sync(device);
  EXPECT_TRUE(device.AtLineStart());
  device.Feed('N');
  EXPECT_FALSE(device.AtLineStart());
  device.Feed('P');
  // A two-letter command is complete at its second letter, which puts the device back at a line
  // start; a record needs its CR LF for that.
  EXPECT_TRUE(device.AtLineStart());
  device.FeedAll("PB");
  device.FeedAll(":0100");
  EXPECT_FALSE(device.AtLineStart());
  device.FeedAll("00000000\r\n");
  EXPECT_TRUE(device.AtLineStart());
}

}  // namespace
}  // namespace sim
