/*
 * Turns the device's JTAG records into calls on a JtagChain. Play handles non-scan records itself
 * and passes scans to Scan, except an SDR whose TDI comes later, which it parks in pendingType_
 * and pendingBits_ for PlayData. Scan shifts, moves the TAP state to the end or pause state and,
 * when asked, packs the output bits for ScanReply. Each Play and PlayData call first clears the
 * previous read-back.
 */
#include "sim/jtagplayer.h"

namespace sim {

namespace {

uint8_t Byte(const std::string& bytes, size_t i) {
  return static_cast<uint8_t>(bytes[i]);
}

uint8_t ByteSum(std::string_view bytes) {
  unsigned sum = 0;
  for (const char c : bytes) sum += static_cast<uint8_t>(c);
  return static_cast<uint8_t>(sum);
}

// `count` bits taken from `bytes`, first-shifted bit in bit 0 of the first byte; missing bytes
// give 0 bits.
Bits BitsOf(const std::string& bytes, size_t count) {
  Bits bits(count);
  for (size_t i = 0; i < count; ++i) {
    // With count 12 and a one-byte string, bits 0 to 7 come from that byte and bits 8 to 11 are 0.
    bits[i] = i / 8 < bytes.size() && ((Byte(bytes, i / 8) >> (i % 8)) & 1);
  }
  return bits;
}

std::string BytesOf(const Bits& bits) {
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] = static_cast<char>(Byte(bytes, i / 8) | 1 << (i % 8));
  }
  return bytes;
}

bool KnownEndState(uint8_t type, uint8_t code) {
  if (code == TapReset || code == TapIdle) return true;
  return code == (type == kRecordEndIr ? TapIrPause : TapDrPause);
}

}  // namespace

JtagPlayer::Result JtagPlayer::Play(const HexRecord& record) {
  readBack_ = false;
  captured_.clear();
  const std::string& data = record.data;
  switch (record.type) {
    case kRecordRunTest:
      // A RUNTEST must carry exactly four data bytes at offset 0; their value is not used.
      if (data.size() != 4 || record.offset != 0) return Result::Failed;
      state_ = TapIdle;  // the clocks themselves change nothing in this chain
      return Result::Done;
    case kRecordState:
      // All states are checked before any is applied, so a bad STATE changes nothing.
      for (const char c : data) {
        if (static_cast<uint8_t>(c) >= kTapStateCount) return Result::Failed;
      }
      for (const char c : data) {
        state_ = static_cast<uint8_t>(c);
        if (state_ == TapReset) chain_.Reset();
      }
      return Result::Done;
    case kRecordEndIr:
    case kRecordEndDr:
      if (data.size() != 1 || !KnownEndState(record.type, Byte(data, 0))) return Result::Failed;
      (record.type == kRecordEndIr ? endIr_ : endDr_) = Byte(data, 0);
      return Result::Done;
    default: break;
  }
  const uint8_t scan = record.type & kRecordKindBits;
  // An SIR carries its TDI bytes in the record and its bit count in offset; a repeated SIR fails
  // below.
  if (scan == kRecordSir && !(record.type & kFlagRepeat)) {
    return Scan(record.type, BitsOf(data, record.offset));
  }
  if (scan != kRecordSdr || data.size() != 1) return Result::Failed;
  if (record.type & kFlagRepeat) {
    // A repeated SDR fills offset bits with its one byte: offset 20 makes three copies, of which
    // BitsOf takes 20 bits.
    const std::string repeated((record.offset + 7) / 8, data[0]);
    return Scan(record.type, BitsOf(repeated, record.offset));
  }
  dataLength_ = Byte(data, 0);
  // The block length counts hex characters, so it must be even and hold at least the checksum
  // pair.
  if (dataLength_ < 2 || dataLength_ % 2 != 0) return Result::Failed;
  pendingType_ = record.type;
  pendingBits_ = record.offset;
  return Result::WantsData;
}

JtagPlayer::Result JtagPlayer::PlayData(std::string_view block) {
  readBack_ = false;
  captured_.clear();
  const auto bytes = DecodeHexPairs(block);
  if (!bytes || bytes->empty()) return Result::DamagedData;
  // A block that does not decode or decodes to nothing is damaged; otherwise the last byte is the
  // checksum, the low eight bits of the sum of the TDI bytes before it.
  const std::string tdi = bytes->substr(0, bytes->size() - 1);
  if (ByteSum(tdi) != Byte(*bytes, bytes->size() - 1)) return Result::DamagedData;
  return Scan(pendingType_, BitsOf(tdi, pendingBits_));
}

JtagPlayer::Result JtagPlayer::Scan(uint8_t type, const Bits& tdi) {
  const bool ir = (type & kRecordKindBits) == kRecordSir;
  const bool capture = type & kFlagScanBegins;
  const bool update = type & kFlagScanEnds;
  const Bits out = ir ? chain_.ScanIr(tdi, capture, update) : chain_.ScanDr(tdi, capture, update);
  if (update) {
    state_ = ir ? endIr_ : endDr_;
    if (state_ == TapReset) chain_.Reset();
  } else {
    state_ = ir ? TapIrPause : TapDrPause;
  }
  readBack_ = type & kFlagReadBack;
  if (readBack_) captured_ = BytesOf(out);
  return Result::Done;
}

std::string ScanReply(std::string_view bytes, bool escape, bool damaged) {
  std::string reply;
  reply.reserve(bytes.size() * 2 + 4);
  auto pair = [&](uint8_t byte) {
    if (escape && byte == kEsc) {
      reply += {kEsc, kEsc};
    } else if (escape && byte == 0x00) {
      reply += {kEsc, '0'};
    } else {
      reply += ByteToHex(byte);
    }
  };
  for (const char c : bytes) pair(static_cast<uint8_t>(c));
  // The checksum pair goes through the same escaping; with damaged, a sum of 0xFF goes out as
  // 0x00.
  pair(static_cast<uint8_t>(ByteSum(bytes) + (damaged ? 1 : 0)));
  reply += kDataGoAhead;
  return reply;
}

}  // namespace sim
