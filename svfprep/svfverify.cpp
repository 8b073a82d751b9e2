/*
 * Checks converted output by reading each output line back through TranslateLine and rebuilding
 * Operations from the resulting hex records. These are then compared in order with the expected
 * non-comment operations. Scan records come as pieces with begin and end flags; open_ gathers
 * pieces until one ends the scan. Each difference carries the input line, found through
 * lineOperation, and the output line. Recording stops at maxDifferences.
 */
#include "svfprep/svfverify.h"

#include <algorithm>
#include <optional>

#include "hex/hex.h"
#include "managers/svf.h"
#include "managers/text.h"

namespace {

// An operation rebuilt from records, with the output line it begins at.
struct Rebuilt {
  Operation operation;
  int outputLine = 0;
};

std::string KindName(const Operation& operation) {
  switch (operation.kind) {
    case OperationKind::Comment: return "comment";
    case OperationKind::EndIr: return "ENDIR";
    case OperationKind::EndDr: return "ENDDR";
    case OperationKind::State: return "STATE";
    case OperationKind::RunTest: return "RUNTEST";
    case OperationKind::Scan: return operation.scan.instruction ? "SIR" : "SDR";
  }
  return "?";
}

class Verifier {
 public:
  Verifier(const std::vector<Operation>& operations, const std::vector<size_t>& lineOperation,
           size_t maxDifferences)
      : operations_(operations), lineOperation_(lineOperation), max_(maxDifferences) {}

  Verification Run(const std::vector<std::string>& lines) {
    // Lines stop being read once the difference list is full.
    for (size_t k = 0; k < lines.size() && !Full(); ++k) Line(lines[k], static_cast<int>(k + 1));
    if (open_) {
      Differ(InputLineOf(open_->outputLine), open_->outputLine, "scan not closed by the end");
    }
    // Compare runs even when the list is full; Differ then drops what it finds.
    Compare(static_cast<int>(lines.size()));
    return std::move(result_);
  }

 private:
  bool Full() const { return result_.differences.size() >= max_; }

  void Differ(int inputLine, int outputLine, std::string reason) {
    if (!Full()) result_.differences.push_back({inputLine, outputLine, std::move(reason)});
  }

  // The input line an output line was written for; past the lines written, the last one's.
  int InputLineOf(int outputLine) const {
    if (outputLine < 1 || lineOperation_.empty()) return 0;
    const size_t k = std::min(static_cast<size_t>(outputLine) - 1, lineOperation_.size() - 1);
    const size_t operation = lineOperation_[k];
    return operation < operations_.size() ? operations_[operation].line : 0;
  }

  void Line(const std::string& line, int number) {
    SvfStatement statement;
    // TranslateLine also fills statement, whose TDI, TDO and MASK text Piece reads for scan
    // records.
    const std::string record = TranslateLine(line, statement);
    if (record == kTranslateError) {
      Differ(InputLineOf(number), number, "the effect-file reader gives \"Error\"");
      return;
    }
    if (record.empty()) {
      // A line that gives no record is accepted only when it is a "//" comment.
      if (!TrimLeft(line).starts_with("//")) {
        Differ(InputLineOf(number), number, "the effect-file reader passes the line over");
      }
      return;
    }
    ++result_.recordsOut;
    const std::optional<HexRecord> parsed = ParseHexRecord(record);
    if (!parsed) {
      Differ(InputLineOf(number), number, "unreadable record " + record);
      return;
    }
    const uint8_t type = parsed->type;
    const uint8_t statementType = type & kRecordKindBits;
    // Only the kind bits pick out scan pieces, so their flag bits may vary; every other record
    // must match a type below whole.
    if (statementType == kRecordSir || statementType == kRecordSdr) {
      Piece(*parsed, statement, number);
      return;
    }
    // Any other record ends an open scan: it is reported and dropped.
    if (open_) {
      Differ(InputLineOf(number), number,
             "scan of line " + std::to_string(open_->outputLine) + " not closed before this line");
      open_.reset();
    }
    Rebuilt rebuilt;
    rebuilt.outputLine = number;
    Operation& operation = rebuilt.operation;
    operation.states.assign(parsed->data.begin(), parsed->data.end());
    switch (type) {
      case kRecordEndIr: operation.kind = OperationKind::EndIr; break;
      case kRecordEndDr: operation.kind = OperationKind::EndDr; break;
      case kRecordState: operation.kind = OperationKind::State; break;
      case kRecordRunTest:
        operation.kind = OperationKind::RunTest;
        operation.states.clear();
        if (parsed->data.size() != 4) {
          Differ(InputLineOf(number), number, "RUNTEST record without a 4-byte count");
          return;
        }
        for (char byte : parsed->data) {
          // The count is big-endian: bytes 00 00 03 E8 give 1000.
          operation.clocks = (operation.clocks << 8) | static_cast<uint8_t>(byte);
        }
        break;
      default: Differ(InputLineOf(number), number, "record of unknown type"); return;
    }
    rebuilt_.push_back(std::move(rebuilt));
  }

  // The bits of a prepared value (byte 0 first) for a piece of `bits` bits.
  std::optional<ScanValue> Bits(const std::string& digits, size_t bits, const char* what,
                                int number) {
    const auto bytes = DecodeHexPairs(digits);
    std::optional<ScanValue> value;
    // FromBytes also refuses digits of the wrong byte count or with bits set past the length.
    if (bytes)
      value = ScanValue::FromBytes(std::vector<uint8_t>(bytes->begin(), bytes->end()), bits);
    if (!value) {
      Differ(InputLineOf(number), number,
             std::string(what) + " does not fit the length " + std::to_string(bits));
    }
    return value;
  }

  void Piece(const HexRecord& record, const SvfStatement& statement, int number) {
    const bool instruction = (record.type & kRecordKindBits) == kRecordSir;
    // The record's offset field holds the piece's length in bits.
    const size_t bits = record.offset;
    std::optional<ScanValue> tdi;
    if (!instruction && (record.type & kFlagRepeat)) {
      // The device repeats the one byte over the whole length.
      const uint8_t byte = record.data.empty() ? 0 : static_cast<uint8_t>(record.data[0]);
      // The one byte fills every byte, so its top bits must fit the last byte: 0xFF is refused for
      // 12 bits.
      tdi = ScanValue::FromBytes(std::vector<uint8_t>((bits + 7) / 8, byte), bits);
      if (!tdi || record.data.size() != 1) {
        Differ(InputLineOf(number), number, "repeated TDI byte does not fit the length");
        return;
      }
    } else if (!instruction) {
      // Other data pieces take their TDI from the statement's pending data block; its last two
      // characters are a checksum.
      if (!statement.DataPending || statement.Tdi.size() < 2) {
        Differ(InputLineOf(number), number, "data scan without its data block");
        return;
      }
      std::string block = statement.Tdi.substr(0, statement.Tdi.size() - 2);
      std::string summed = block;
      // The checksum is recomputed over the block and the whole text compared.
      AppendChecksum(summed);
      if (summed != statement.Tdi) {
        Differ(InputLineOf(number), number, "data block with a wrong checksum");
        return;
      }
      tdi = Bits(block, bits, "TDI", number);
    } else {
      std::string digits;
      // Instruction bits travel inside the record; turning them back into hex pairs lets Bits
      // check them like the others.
      for (char byte : record.data) digits += ByteToHex(static_cast<uint8_t>(byte));
      tdi = Bits(digits, bits, "TDI", number);
    }
    if (!tdi) return;

    Scan piece;
    piece.instruction = instruction;
    piece.tdi = *tdi;
    piece.smask = ScanValue::Ones(bits);  // the record's TDI already went through SMASK
    piece.hasTdo = (record.type & kFlagReadBack) != 0;
    if (piece.hasTdo) {
      const auto tdo = Bits(statement.Tdo, bits, "TDO", number);
      if (!tdo) return;
      piece.tdo = *tdo;
      // An empty MASK compares every bit.
      if (statement.Mask.empty()) {
        piece.mask = ScanValue::Ones(bits);
      } else {
        const auto mask = Bits(statement.Mask, bits, "MASK", number);
        if (!mask) return;
        piece.mask = *mask;
      }
    } else {
      // Zeros, as the converter fills parts without TDO.
      piece.tdo = ScanValue::Zeros(bits);
      piece.mask = ScanValue::Zeros(bits);
    }

    const bool begins = (record.type & kFlagScanBegins) != 0;
    const bool ends = (record.type & kFlagScanEnds) != 0;
    if (begins) {
      // A new beginning while a scan is open is reported, and the open scan is replaced.
      if (open_) {
        Differ(
            InputLineOf(number), number,
            "scan of line " + std::to_string(open_->outputLine) + " not closed before this line");
      }
      open_ = Rebuilt{};
      open_->outputLine = number;
      open_->operation.kind = OperationKind::Scan;
      open_->operation.scan = std::move(piece);
    } else if (!open_) {
      Differ(InputLineOf(number), number, "scan piece without an open scan");
      return;
    } else if (open_->operation.scan.instruction != instruction) {
      Differ(InputLineOf(number), number, "scan piece of the other kind");
      // Pieces of different kinds cannot join; the open scan is dropped.
      open_.reset();
      return;
    } else {
      Scan& scan = open_->operation.scan;
      scan.tdi.Append(piece.tdi);
      scan.smask.Append(piece.smask);
      scan.tdo.Append(piece.tdo);
      scan.mask.Append(piece.mask);
      scan.hasTdo = scan.hasTdo || piece.hasTdo;
    }
    // A piece that both begins and ends makes a whole scan by itself.
    if (ends) {
      rebuilt_.push_back(std::move(*open_));
      open_.reset();
    }
  }

  // The first difference between a rebuilt operation and the one it should say, if any.
  static std::optional<std::string> Mismatch(const Operation& expected, const Operation& got) {
    if (expected.kind != got.kind || (expected.kind == OperationKind::Scan &&
                                      expected.scan.instruction != got.scan.instruction)) {
      return KindName(got) + " where the input has " + KindName(expected);
    }
    const std::string name = KindName(expected);
    switch (expected.kind) {
      case OperationKind::RunTest:
        if (expected.clocks != got.clocks) {
          return "RUNTEST of " + std::to_string(got.clocks) + " clocks instead of " +
                 std::to_string(expected.clocks);
        }
        return std::nullopt;
      case OperationKind::Scan: {
        const Scan& want = expected.scan;
        const Scan& have = got.scan;
        if (want.Length() != have.Length()) {
          return name + " of " + std::to_string(have.Length()) + " bits instead of " +
                 std::to_string(want.Length());
        }
        // The output carries TDI already masked by SMASK, so the input's TDI is masked before
        // comparing.
        if (want.tdi.And(want.smask) != have.tdi) return name + " shifts other TDI bits";
        if (want.hasTdo != have.hasTdo) return name + (want.hasTdo ? " lost" : " gained") + " TDO";
        if (!want.hasTdo) return std::nullopt;
        // The masks must match exactly; TDO is then compared only on the masked bits.
        if (want.mask != have.mask) return name + " compares other bits";
        if (want.tdo.And(want.mask) != have.tdo.And(have.mask)) {
          return name + " expects other TDO bits";
        }
        return std::nullopt;
      }
      default:
        if (expected.states != got.states) return name + " with other states";
        return std::nullopt;
    }
  }

  void Compare(int lastLine) {
    std::vector<const Operation*> expected;
    for (const Operation& operation : operations_) {
      // Comments give no records, so they are left out of the expected list.
      if (operation.kind != OperationKind::Comment) expected.push_back(&operation);
    }
    size_t k = 0;
    // Pairs are taken by position, so one operation missing in the middle makes every later pair
    // differ.
    for (; k < expected.size() && k < rebuilt_.size(); ++k) {
      if (const auto reason = Mismatch(*expected[k], rebuilt_[k].operation)) {
        Differ(expected[k]->line, rebuilt_[k].outputLine, *reason);
      }
    }
    for (; k < expected.size(); ++k) {
      // Operations the output never reached are reported at its last line.
      Differ(expected[k]->line, lastLine, KindName(*expected[k]) + " missing from the output");
    }
    for (; k < rebuilt_.size(); ++k) {
      Differ(InputLineOf(rebuilt_[k].outputLine), rebuilt_[k].outputLine,
             KindName(rebuilt_[k].operation) + " not in the input");
    }
  }

  // Both vectors are held by reference and must outlive the Verifier; VerifySubset keeps them for
  // its one call.
  const std::vector<Operation>& operations_;
  const std::vector<size_t>& lineOperation_;
  size_t max_;
  Verification result_;
  std::vector<Rebuilt> rebuilt_;
  std::optional<Rebuilt> open_;
};

}  // namespace

Verification VerifySubset(const std::vector<Operation>& operations,
                          const std::vector<std::string>& lines,
                          const std::vector<size_t>& lineOperation, size_t maxDifferences) {
  return Verifier(operations, lineOperation, maxDifferences).Run(lines);
}
