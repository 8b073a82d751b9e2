/*
 * Turns updater-devsim's command line into DeviceOptions. AddDeviceOptions declares the options on
 * a QCommandLineParser; after a successful parse, ReadDeviceOptions starts from a default or demo
 * device and applies each option, checking its value with the helpers here; ParseDeviceOptions
 * does both for a bare word list. A bad value stops the reading, gives no options and leaves its
 * message in error when error is not null.
 */
#include "sim/options.h"

#include <QCommandLineParser>

#include <charconv>
#include <string_view>

#include "sim/demo.h"

namespace sim {

namespace {

// Accepts only a whole, non-negative number in the base: "12" gives 12, while "", "12x", "-3" and
// values past int range give nothing.
std::optional<int> ParseNumber(std::string_view text, int base) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<uint16_t> ParseWord(std::string_view text) {
  // Exactly four hex digits: "6A1B" gives 0x6A1B, "A1B" gives nothing; four digits never exceed
  // 0xFFFF, so the cast keeps the value.
  if (text.size() != 4) return std::nullopt;
  const auto value = ParseNumber(text, 16);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::optional<FailRule> ParseFailRule(std::string_view text) {
  struct Named {
    std::string_view name;
    FailPoint point;
    bool numbered;
  };
  static constexpr Named kPoints[] = {
      {"type", FailPoint::DeviceType, false},
      {"erase", FailPoint::Erase, false},
      {"line", FailPoint::Line, true},
      {"checksum", FailPoint::Checksum, false},
      {"write-version", FailPoint::WriteVersion, false},
      {"read-version", FailPoint::ReadVersion, false},
      {"record", FailPoint::Record, true},
  };
  // The name is everything before the first colon, or the whole text when there is none.
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const Named& named : kPoints) {
    if (named.name != name) continue;
    if (!named.numbered) {
      // An unnumbered point takes no colon at all, so "type:" and "type:1" both fail.
      if (colon != std::string_view::npos) return std::nullopt;
      return FailRule{named.point, 0};
    }
    if (colon == std::string_view::npos) return std::nullopt;
    const auto line = ParseNumber(text.substr(colon + 1), 10);
    // Numbered points need a line from 1: "record:3" gives {Record, 3}; "line:", "line:0" and
    // "line" give nothing.
    if (!line || *line == 0) return std::nullopt;
    return FailRule{named.point, *line};
  }
  return std::nullopt;
}

// "name", "name:N" or "command[:CMD]", as --inject names a reply.
std::optional<Injection> ParseReplyPoint(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const bool qualified = colon != std::string_view::npos;
  // Walks the enum values from Call through ScanAccepted, the last point, matching each by
  // ReplyPointName.
  for (uint8_t p = 0; p <= static_cast<uint8_t>(ReplyPoint::ScanAccepted); ++p) {
    const auto point = static_cast<ReplyPoint>(p);
    if (ReplyPointName(point) != name) continue;
    Injection injection;
    injection.point = point;
    if (NumberedReplyPoint(point)) {
      if (!qualified) return std::nullopt;
      const auto line = ParseNumber(text.substr(colon + 1), 10);
      if (!line || *line == 0) return std::nullopt;
      injection.line = *line;
    } else if (qualified) {
      // Of the unnumbered points only command takes a qualifier, and it must be non-empty:
      // "command:PB" names PB, "command" alone matches any command, "command:" fails.
      if (point != ReplyPoint::Command || colon + 1 == text.size()) return std::nullopt;
      injection.command = std::string(text.substr(colon + 1));
    }
    return injection;
  }
  return std::nullopt;
}

// Resolves \\, \0, \e, \r, \n and \xHH; nothing for any other escape or a lone backslash.
std::optional<std::string> Unescape(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    // A backslash at the end of the text has nothing to escape and fails.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': bytes += '\\'; break;
      case '0': bytes += '\0'; break;
      case 'e': bytes += '\x1B'; break;
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      case 'x': {
        const std::string_view digits = text.substr(i + 1, 2);
        // \x needs exactly two hex digits after it: "\x41" gives one byte and skips both digits,
        // while "\x4" at the end fails.
        const auto value = digits.size() == 2 ? ParseNumber(digits, 16) : std::nullopt;
        if (!value) return std::nullopt;
        bytes += static_cast<char>(*value);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return bytes;
}

bool ParseVersions(std::string_view text, std::map<char, std::string>& versions) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // Each item is one key character, '=', then the text, which may be empty: "0=0105,4=0200" sets
    // keys '0' and '4'; a later item for the same key overwrites it.
    if (item.size() < 2 || item[1] != '=') return false;
    versions[item[0]] = std::string(item.substr(2));
    // A trailing comma leaves an empty rest, which ends the loop as success; an empty item between
    // commas fails above.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

// These names must match the --inject help in AddDeviceOptions; "?" is reached only for a value
// outside the enum.
std::string_view ReplyPointName(ReplyPoint point) {
  switch (point) {
    case ReplyPoint::Call: return "call";
    case ReplyPoint::Answer: return "answer";
    case ReplyPoint::Type: return "type";
    case ReplyPoint::Ident: return "ident";
    case ReplyPoint::Command: return "command";
    case ReplyPoint::Erase: return "erase";
    case ReplyPoint::Line: return "line";
    case ReplyPoint::Checksum: return "checksum";
    case ReplyPoint::Text: return "text";
    case ReplyPoint::Version: return "version";
    case ReplyPoint::KeyboardId: return "keyboard-id";
    case ReplyPoint::PromIds: return "prom-ids";
    case ReplyPoint::Record: return "record";
    case ReplyPoint::Block: return "block";
    case ReplyPoint::ScanAccepted: return "scan-accepted";
  }
  return "?";
}

// These four points take a :N line in --inject; the rest take none, except command's optional
// :CMD.
bool NumberedReplyPoint(ReplyPoint point) {
  return point == ReplyPoint::Line || point == ReplyPoint::Record || point == ReplyPoint::Block ||
         point == ReplyPoint::ScanAccepted;
}

void AddDeviceOptions(QCommandLineParser& parser) {
  // A value name makes an option that takes a value; without one the option is a plain flag.
  const auto add = [&parser](const char* name, const char* help, const char* value = nullptr) {
    parser.addOption(value != nullptr ? QCommandLineOption(name, help, value)
                                      : QCommandLineOption(name, help));
  };
  add("demo",
      "Start from the demo device that --simulate of updater and updater-cli uses: PROM 2 "
      "holds version 0102 and the line is paced; the other options apply on top of it.");
  add("noise", "Send TEXT before the boot loader's first call.", "TEXT");
  add("resend-offer", "Answer R to the device type offer 19 (the program then offers 20).");
  add("resend-line", "Answer R to line N of a transfer (repeatable).", "N");
  add("fail",
      "Answer X at POINT: type, erase, line:N, checksum, write-version, read-version, record:N "
      "(repeatable).",
      "POINT");
  add("unknown", "Answer I to the command word CMD, e.g. PB, V3 (repeatable).", "CMD");
  add("damage-scan", "Send the first scan reply to record line N with a wrong checksum.", "N");
  add("no-escape", "Never write ESC ESC or ESC 0 inside scan replies.");
  add("boot-checksum", "Raw boot checksum (default 6A1B).", "HHHH");
  add("id", "Device identifier (default 0417).", "HHHH");
  add("keyboard-id", "Keyboard identification number, two characters (default 5A).", "XX");
  add("versions", "Initial version store, e.g. 0=0105,4=0200 (repeatable).", "k=TEXT,...");
  add("user-bits", "Length of each PROM's user data register, 1 to 4096 (default 32).", "N");
  add("silent", "Never write anything.");
  add("split", "Write replies one byte at a time, 5 ms apart.");
  add("nul", "Write a NUL byte after every reply.");
  add("pace", "Pace bytes at the line's speed (57600 bit/s, 19200 after S4/S5).");
  add("strict-speed", "Garble what crosses while the program's speed is not the device's.");
  add("inject",
      "Write TEXT just before the reply at WHERE, once: call, answer, type, ident, "
      "command[:CMD], erase, line:N, checksum, text, version, keyboard-id, prom-ids, record:N, "
      "block:N, scan-accepted:N; TEXT may hold the escapes \\\\ \\0 \\e \\r \\n \\xHH "
      "(repeatable).",
      "WHERE=TEXT");
  add("hang-up", "Close the device's end on receiving line N of a transfer.", "N");
}

std::optional<DeviceOptions> ReadDeviceOptions(const QCommandLineParser& parser,
                                               std::string* error) {
  // Every option below applies on top of the chosen base, so --demo's values stay unless an option
  // replaces them.
  DeviceOptions options = parser.isSet("demo") ? DemoDeviceOptions() : DeviceOptions();
  auto fail = [&](const std::string& message) -> std::optional<DeviceOptions> {
    if (error) *error = message;
    return std::nullopt;
  };
  const auto values = [&parser](const char* name) {
    std::vector<std::string> words;
    for (const QString& value : parser.values(name))
      words.push_back(value.toLocal8Bit().toStdString());
    return words;
  };
  const auto bad = [](const char* name, const std::string& value) {
    return std::string("bad value for --") + name + ": " + value;
  };
  // A value given more than once counts once, the last time it was given, unless it adds up.
  const auto last = [&values](const char* name) -> std::optional<std::string> {
    const std::vector<std::string> given = values(name);
    if (given.empty()) return std::nullopt;
    return given.back();
  };

  // Flags only ever switch a behaviour on (or escaping off); an absent flag keeps the base's
  // value.
  if (parser.isSet("resend-offer")) options.resendTypeOffer = true;
  if (parser.isSet("no-escape")) options.escapeScanReplies = false;
  if (parser.isSet("silent")) options.silent = true;
  if (parser.isSet("split")) options.split = true;
  if (parser.isSet("nul")) options.nul = true;
  if (parser.isSet("pace")) options.pace = true;
  if (parser.isSet("strict-speed")) options.strictSpeed = true;

  // noise takes the last --noise given; --boot-checksum, --id, --keyboard-id, --hang-up and
  // --user-bits are read the same way.
  if (const auto noise = last("noise")) options.noise = *noise;
  const std::pair<const char*, std::set<int>*> lineSets[] = {
      {"resend-line", &options.resendLines}, {"damage-scan", &options.damagedScanReplies}};
  for (const auto& [name, lines] : lineSets) {
    for (const std::string& value : values(name)) {
      const auto line = ParseNumber(value, 10);
      if (!line || *line == 0) return fail(bad(name, value));
      lines->insert(*line);
    }
  }
  for (const std::string& value : values("fail")) {
    const auto rule = ParseFailRule(value);
    if (!rule) return fail(bad("fail", value));
    options.failures.push_back(*rule);
  }
  // Command words are taken as given, without checking that the device knows them.
  for (const std::string& value : values("unknown")) options.unknownCommands.insert(value);
  const std::pair<const char*, uint16_t*> words[] = {{"boot-checksum", &options.bootChecksum},
                                                     {"id", &options.identifier}};
  // A boot checksum or identifier must be exactly four hex digits, as ParseWord checks.
  for (const auto& [name, word] : words) {
    if (const auto value = last(name)) {
      const auto number = ParseWord(*value);
      if (!number) return fail(bad(name, *value));
      *word = *number;
    }
  }
  if (const auto value = last("keyboard-id")) {
    // Exactly two characters, of any kind: "5A" passes, "5" and "5AB" fail.
    if (value->size() != 2) return fail(bad("keyboard-id", *value));
    options.keyboardId = *value;
  }
  for (const std::string& value : values("versions")) {
    // Versions merge into the base's store, so --demo's entries remain unless a key is given
    // again.
    if (!ParseVersions(value, options.versions)) return fail(bad("versions", value));
  }
  for (const std::string& value : values("inject")) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos) return fail(bad("inject", value));
    auto injection = ParseReplyPoint(std::string_view(value).substr(0, equals));
    const auto burst = Unescape(std::string_view(value).substr(equals + 1));
    // Both halves must parse and the burst must hold at least one byte; an empty TEXT fails.
    if (!injection || !burst || burst->empty()) return fail(bad("inject", value));
    injection->burst = *burst;
    options.injections.push_back(std::move(*injection));
  }
  if (const auto value = last("hang-up")) {
    const auto line = ParseNumber(*value, 10);
    if (!line || *line == 0) return fail(bad("hang-up", *value));
    options.hangUpAtLine = *line;
  }
  if (const auto value = last("user-bits")) {
    const auto bits = ParseNumber(*value, 10);
    // 4096 passes, while 0 and 4097 fail; the value becomes each PROM's user register length.
    if (!bits || *bits == 0 || *bits > 4096) return fail(bad("user-bits", *value));
    options.userRegisterBits = *bits;
  }
  return options;
}

std::optional<DeviceOptions> ParseDeviceOptions(const std::vector<std::string>& args,
                                                std::string* error) {
  QCommandLineParser parser;
  AddDeviceOptions(parser);
  // QCommandLineParser::parse takes the first word as the program name, so one is put in front of
  // the arguments.
  QStringList words{"updater-devsim"};
  for (const std::string& arg : args) words << QString::fromLocal8Bit(arg);
  if (!parser.parse(words)) {
    if (error) *error = parser.errorText().toStdString();
    return std::nullopt;
  }
  // A word that is no option is refused here rather than ignored.
  if (!parser.positionalArguments().isEmpty()) {
    if (error) *error = "unexpected argument " + parser.positionalArguments().front().toStdString();
    return std::nullopt;
  }
  return ReadDeviceOptions(parser, error);
}

}  // namespace sim
