#include "sim/options.h"

#include <charconv>
#include <string_view>

namespace sim {

const char* const kDeviceOptionsUsage =
    "  --noise TEXT          send TEXT before the boot loader's first call\n"
    "  --resend-offer        answer R to the device type offer 19 (the program offers 20)\n"
    "  --resend-line N       answer R to line N of a transfer (repeatable)\n"
    "  --fail POINT          answer X at POINT: type, erase, line:N, checksum,\n"
    "                        write-version, read-version, record:N (repeatable)\n"
    "  --unknown CMD         answer I to the command word CMD, e.g. PB, V3 (repeatable)\n"
    "  --damage-scan N       first scan reply to record line N has a wrong checksum\n"
    "  --no-escape           never write ESC ESC / ESC 0 inside scan replies\n"
    "  --boot-checksum HHHH  raw boot checksum (default 6A1B)\n"
    "  --id HHHH             device identifier (default 0417)\n"
    "  --keyboard-id XX      keyboard identification number (default 5A)\n"
    "  --versions k=TEXT,... initial version store, e.g. 0=0105,4=0200\n"
    "  --user-bits N         length of each PROM's user data register (default 32)\n"
    "  --silent              never write anything\n"
    "  --split               write replies one byte at a time, 5 ms apart\n"
    "  --nul                 a NUL byte after every reply\n"
    "  --pace                pace bytes at the line's speed (57600, 19200 after S4/S5)\n"
    "  --strict-speed        garble what crosses while the program's speed is not the device's\n"
    "  --inject WHERE=TEXT   write TEXT just before the reply at WHERE, once: call, answer,\n"
    "                        type, ident, command[:CMD], erase, line:N, checksum, text,\n"
    "                        version, keyboard-id, prom-ids, record:N, block:N,\n"
    "                        scan-accepted:N; escapes \\\\ \\0 \\e \\r \\n \\xHH (repeatable)\n"
    "  --hang-up N           close the device's end on receiving line N of a transfer\n";

namespace {

std::optional<int> ParseNumber(std::string_view text, int base) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<uint16_t> ParseWord(std::string_view text) {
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
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const Named& named : kPoints) {
    if (named.name != name) continue;
    if (!named.numbered) {
      if (colon != std::string_view::npos) return std::nullopt;
      return FailRule{named.point, 0};
    }
    if (colon == std::string_view::npos) return std::nullopt;
    const auto line = ParseNumber(text.substr(colon + 1), 10);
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
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': bytes += '\\'; break;
      case '0': bytes += '\0'; break;
      case 'e': bytes += '\x1B'; break;
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      case 'x': {
        const std::string_view digits = text.substr(i + 1, 2);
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
    if (item.size() < 2 || item[1] != '=') return false;
    versions[item[0]] = std::string(item.substr(2));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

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

bool NumberedReplyPoint(ReplyPoint point) {
  return point == ReplyPoint::Line || point == ReplyPoint::Record || point == ReplyPoint::Block ||
         point == ReplyPoint::ScanAccepted;
}

std::optional<DeviceOptions> ParseDeviceOptions(const std::vector<std::string>& args,
                                                std::string* error) {
  DeviceOptions options;
  auto fail = [&](const std::string& message) -> std::optional<DeviceOptions> {
    if (error) *error = message;
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Flags first; every other option takes the next word as its value.
    if (word == "--resend-offer")
      options.resendTypeOffer = true;
    else if (word == "--no-escape")
      options.escapeScanReplies = false;
    else if (word == "--silent")
      options.silent = true;
    else if (word == "--split")
      options.split = true;
    else if (word == "--nul")
      options.nul = true;
    else if (word == "--pace")
      options.pace = true;
    else if (word == "--strict-speed")
      options.strictSpeed = true;
    else {
      if (i + 1 >= args.size()) return fail("missing value after " + word);
      const std::string& value = args[++i];
      const std::string bad = "bad value for " + word + ": " + value;
      if (word == "--noise") {
        options.noise = value;
      } else if (word == "--resend-line" || word == "--damage-scan") {
        const auto line = ParseNumber(value, 10);
        if (!line || *line == 0) return fail(bad);
        (word == "--resend-line" ? options.resendLines : options.damagedScanReplies).insert(*line);
      } else if (word == "--fail") {
        const auto rule = ParseFailRule(value);
        if (!rule) return fail(bad);
        options.failures.push_back(*rule);
      } else if (word == "--unknown") {
        options.unknownCommands.insert(value);
      } else if (word == "--boot-checksum" || word == "--id") {
        const auto number = ParseWord(value);
        if (!number) return fail(bad);
        (word == "--id" ? options.identifier : options.bootChecksum) = *number;
      } else if (word == "--keyboard-id") {
        if (value.size() != 2) return fail(bad);
        options.keyboardId = value;
      } else if (word == "--versions") {
        if (!ParseVersions(value, options.versions)) return fail(bad);
      } else if (word == "--inject") {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) return fail(bad);
        auto injection = ParseReplyPoint(std::string_view(value).substr(0, equals));
        const auto burst = Unescape(std::string_view(value).substr(equals + 1));
        if (!injection || !burst || burst->empty()) return fail(bad);
        injection->burst = *burst;
        options.injections.push_back(std::move(*injection));
      } else if (word == "--hang-up") {
        const auto line = ParseNumber(value, 10);
        if (!line || *line == 0) return fail(bad);
        options.hangUpAtLine = *line;
      } else if (word == "--user-bits") {
        const auto bits = ParseNumber(value, 10);
        if (!bits || *bits == 0 || *bits > 4096) return fail(bad);
        options.userRegisterBits = *bits;
      } else {
        return fail("unknown option " + word);
      }
    }
  }
  return options;
}

}  // namespace sim
