/*
 * Checks that the verifier accepts a correct write and pinpoints deliberate damage by both input
 * and output line. The fixture converts a text once and keeps the conversion and the written
 * result. Check then verifies any edited copy of the lines against the operations and the
 * line-to-operation map. Convert must run before Check, because Check reads conversion_ and
 * written_, which Convert fills.
 */
#include "svfprep/svfverify.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "svfprep_helpers.h"

namespace {

// A converted and written file, ready to be broken before the check.
class SvfVerifyTest : public ::testing::Test {
 protected:
  // Only chunkBits varies; ConvertOptions stay at their defaults. The ASSERT ends only this
  // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Convert(const std::string& svf, size_t chunkBits = kDefaultChunkBits) {
    conversion_ = ConvertText(svf);
    ASSERT_FALSE(conversion_.refusal) << conversion_.refusal->reason;
    written_ = WriteSubset(conversion_.operations, chunkBits);
  }
  // lineOperation always comes from the unbroken write, so edited lines are checked against where
  // the original lines belonged.
  Verification Check(const std::vector<std::string>& lines) {
    return VerifySubset(conversion_.operations, lines, written_.lineOperation);
  }

  Conversion conversion_;
  WrittenSvf written_;
};

// Input lines 1-9 of a small file whose output lines are, in order:
// 1 "// header", 2 ENDIR, 3 SIR, 4-6 SDRS/SDRC/SDRE, 7 SDR (repeated byte), 8 STATE, 9 RUNTEST.
const char kSample[] =
    "! header\n"
    "ENDIR IRPAUSE;\n"
    "SIR 8 TDI (FE) TDO (01) MASK (03);\n"
    "SDR 20 TDI (ABCDF)\n"
    "  TDO (12345) MASK (FFF0F) SMASK (FFFFE);\n"
    "SDR 8 TDI (00);\n"
    "STATE DRPAUSE;\n"
    "RUNTEST 1000 TCK;\n";

// Nine lines but eight records, because the comment line is not a record.
TEST_F(SvfVerifyTest, ACorrectConversionPasses) {
  ASSERT_NO_FATAL_FAILURE(Convert(kSample, 8));
  ASSERT_EQ(written_.lines.size(), 9U);
  const Verification check = Check(written_.lines);
  EXPECT_TRUE(check.differences.empty()) << check.differences.front().reason;
  EXPECT_EQ(check.recordsOut, 8U);
}

// inputLine and outputLine are the 1-based lines the first difference must name.
struct Breakage {
  std::string name;
  std::function<void(std::vector<std::string>&)> change;
  int inputLine;
  int outputLine;
};

TEST_F(SvfVerifyTest, ABrokenWriterIsCaughtWithBothLineNumbers) {
  ASSERT_NO_FATAL_FAILURE(Convert(kSample, 8));
  // replace works on a 0-based line index k. The function it returns finds from in that line and
  // puts to in its place; the ASSERT fails the case when from is missing.
  const auto replace = [](size_t k, std::string from, std::string to) {
    return [=](std::vector<std::string>& lines) {
      const size_t at = lines[k].find(from);
      ASSERT_NE(at, std::string::npos) << lines[k];
      lines[k].replace(at, from.size(), to);
    };
  };
  const Breakage cases[] = {
      {"SIR TDI digit", replace(2, "TDI (FE)", "TDI (FF)"), 3, 3},
      {"SIR TDO digit", replace(2, "TDO (01)", "TDO (02)"), 3, 3},
      {"SIR MASK dropped", replace(2, " MASK (03)", ""), 3, 3},
      {"middle piece TDI digit", replace(4, "TDI (BC)", "TDI (BD)"), 4, 4},
      {"last piece TDO digit", replace(5, "TDO (01)", "TDO (03)"), 4, 4},
      {"SMASK dropped", replace(3, " SMASK (FE)", ""), 4, 4},
      {"piece length", replace(5, "SDRE 4 ", "SDRE 5 "), 4, 4},
      {"repeat byte", replace(6, "TDI (00)", "TDI (11)"), 6, 7},
      {"missing middle piece", [](auto& lines) { lines.erase(lines.begin() + 4); }, 4, 4},
      {"missing first piece", [](auto& lines) { lines.erase(lines.begin() + 3); }, 4, 4},
      {"missing last piece", [](auto& lines) { lines.erase(lines.begin() + 5); }, 4, 6},
      {"piece of the other kind", replace(4, "SDRC", "SIRC"), 4, 5},
      {"extra statement at the end", [](auto& lines) { lines.push_back("STATE IDLE;"); }, 8, 10},
      {"missing statement", [](auto& lines) { lines.erase(lines.begin() + 7); }, 7, 8},
      {"state changed", replace(7, "DRPAUSE", "IRPAUSE"), 7, 8},
      {"end state changed", replace(1, "IRPAUSE", "RESET"), 2, 2},
      {"clock count changed", replace(8, "1000", "999"), 8, 9},
      {"translator Error", replace(8, "TCK", "SEC"), 8, 9},
      {"line passed over", replace(7, ";", ""), 7, 8},
      {"blank line", [](auto& lines) { lines[6] = ""; }, 6, 7},
  };
  for (const Breakage& c : cases) {
    std::vector<std::string> lines = written_.lines;
    c.change(lines);
    const Verification check = Check(lines);
    ASSERT_FALSE(check.differences.empty()) << c.name;
    const Difference& first = check.differences.front();
    EXPECT_EQ(first.inputLine, c.inputLine) << c.name << ": " << first.reason;
    EXPECT_EQ(first.outputLine, c.outputLine) << c.name << ": " << first.reason;
  }
}

// The last argument caps the differences: fifty unknown lines are far more than that, yet only
// four come back.
TEST_F(SvfVerifyTest, DifferencesAreBounded) {
  ASSERT_NO_FATAL_FAILURE(Convert("SIR 8 TDI (1);\nSIR 8 TDI (2);\nSIR 8 TDI (3);"));
  std::vector<std::string> lines(50, "FOO;");
  EXPECT_EQ(
      VerifySubset(conversion_.operations, lines, written_.lineOperation, 4).differences.size(),
      4U);
}

// A long file of every kind of statement, values drawn at random with a fixed seed.
std::string GeneratedSvf(size_t statements) {
  // A fixed seed makes the same file on every run, so a failure can be reproduced.
  std::mt19937 random(20260915);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // hex builds a value of exactly bits bits, at most 8 random bits at a time. For 13 bits it takes
  // 8, then 5, masking the second byte with (1<<5)-1 = 31.
  const auto hex = [&](size_t bits) {
    ScanValue value = ScanValue::Zeros(0);
    while (value.Length() < bits) {
      const size_t take = std::min<size_t>(8, bits - value.Length());
      const auto byte = static_cast<uint8_t>(random());
      value.Append(*ScanValue::FromBytes({static_cast<uint8_t>(byte & ((1U << take) - 1U))}, take));
    }
    // Minimal digits, as tools write them.
    const std::string digits = value.ToHex();
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
  };
  // The lengths straddle the chunk sizes used below, such as 511, 512, 513 and 4099, so scans
  // split at every size.
  const size_t lengths[] = {1, 5, 8, 13, 32, 100, 511, 512, 513, 1000, 4099};
  // lastSdrLength stays 0 until an SDR is written. Until then case 2 writes nothing, because an
  // SDR of a new length without TDI is refused.
  size_t lastSdrLength = 0;
  std::string svf = "! generated\nTRST OFF;\nFREQUENCY 1E6 HZ;\n";
  for (size_t k = 0; k < statements; ++k) {
    const size_t length = lengths[pick(std::size(lengths))];
    switch (pick(9)) {
      case 0:
      case 1: {
        std::string line = std::string(pick(2) ? "SDR " : "sdr ") + std::to_string(length);
        line += " TDI (" + hex(length) + ")";
        if (pick(2)) line += "\n  TDO (" + hex(length) + ")";
        if (pick(2)) line += " MASK (" + hex(length) + ")";
        if (pick(3) == 0) line += "\tSMASK (" + hex(length) + ")";
        svf += line + " ;\n";
        lastSdrLength = length;
        break;
      }
      case 2:  // relies on carry-forward: the same length as the SDR before
        if (lastSdrLength == 0) break;
        svf += "SDR " + std::to_string(lastSdrLength);
        if (pick(2)) svf += " TDO (" + hex(lastSdrLength) + ")";
        svf += ";\n";
        break;
      case 3:
        // length % 64 + 1 keeps SIR lengths between 1 and 64 bits.
        svf += "SIR " + std::to_string(length % 64 + 1) + " TDI (" + hex(length % 64 + 1) +
               ") TDO (" + hex(length % 64 + 1) + ");\n";
        break;
      // Frames are 0 to 7 bits long. TDI is given whenever the frame is not empty, because a frame
      // of a new length without TDI is refused.
      case 4: {
        const char* frames[] = {"HDR", "TDR", "HIR", "TIR"};
        const size_t frameLength = pick(8);
        svf += std::string(frames[pick(4)]) + " " + std::to_string(frameLength);
        if (frameLength > 0) svf += " TDI (" + hex(frameLength) + ")";
        if (pick(2)) svf += " TDO (0)";
        svf += ";\n";
        break;
      }
      case 5: svf += "RUNTEST " + std::to_string(pick(100000)) + " TCK;\n"; break;
      case 6: svf += "RUNTEST DRPAUSE 2.00E-03 SEC ENDSTATE IDLE;\n"; break;
      case 7: svf += "STATE RESET IDLE; ! back\n"; break;
      case 8:
        svf += pick(2) ? "ENDIR IRPAUSE;\nENDDR DRPAUSE;\n" : "ENDIR IDLE;\nENDDR IDLE;\n";
        break;
    }
  }
  return svf;
}

// Each chunk size converts the same text again. The counter checks show that the random file
// really did split scans, fold headers and carry values.
TEST_F(SvfVerifyTest, ALargeGeneratedFilePassesAtSeveralChunkSizes) {
  const std::string svf = GeneratedSvf(3000);
  for (size_t chunk : {512, 256, 8}) {
    ASSERT_NO_FATAL_FAILURE(Convert(svf, chunk));
    const Verification check = Check(written_.lines);
    EXPECT_TRUE(check.differences.empty())
        << chunk << ": line " << check.differences.front().outputLine << ": "
        << check.differences.front().reason;
    EXPECT_GT(written_.scansSplit, 0U);
    EXPECT_GT(conversion_.counts.headersFolded, 0U);
    EXPECT_GT(conversion_.counts.valuesCarried, 0U);
  }
}

}  // namespace
