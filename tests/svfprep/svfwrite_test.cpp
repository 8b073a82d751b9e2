#include "svfprep/svfwrite.h"

#include <gtest/gtest.h>

#include "svfprep_helpers.h"

namespace {

TEST(SvfWriteTest, WritesTwoUpperCaseDigitsPerStartedByteAndABlankAfterTheLength) {
  EXPECT_EQ(Prepared("sir 5 tdi (1f);"), (std::vector<std::string>{"SIR 5 TDI (1F);"}));
  EXPECT_EQ(Prepared("SDR 32 TDI (0) TDO (a1c5035) MASK (fffffff);"),
            (std::vector<std::string>{"SDR 32 TDI (00000000) TDO (0A1C5035) MASK (0FFFFFFF);"}));
  EXPECT_EQ(Prepared("SDR 16 TDI (1) TDO (1FF) MASK (FFFF);"),
            (std::vector<std::string>{"SDR 16 TDI (0001) TDO (01FF);"}));  // all-ones MASK left out
  // Not whole bytes: the mask keeps the reply's padding bits out of the comparison.
  EXPECT_EQ(Prepared("SDR 9 TDI (1) TDO (1FF);"),
            (std::vector<std::string>{"SDR 9 TDI (0001) TDO (01FF) MASK (01FF);"}));
  EXPECT_EQ(Prepared("SDR 12 TDI (ABC) SMASK (FFF);"),
            (std::vector<std::string>{"SDR 12 TDI (0ABC);"}));  // all-ones SMASK left out
  EXPECT_EQ(Prepared("SDR 8 TDI (12) MASK (0F);"),
            (std::vector<std::string>{"SDR 8 TDI (12);"}));  // MASK only with TDO
}

// The digits of one value in a written line, "" when it is not there.
std::string ValueIn(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + " (");
  if (at == std::string::npos) return "";
  const size_t open = at + name.size() + 3;
  return line.substr(open, line.find(')', open) - open);
}

struct ChunkCase {
  size_t length;
  size_t chunk;
  std::vector<std::string> heads;  // keyword and length of each line
};

TEST(SvfWriteTest, SplitsLongScansIntoPiecesFirstPieceLeastSignificant) {
  const ChunkCase cases[] = {
      {512, 512, {"SDR 512"}},
      {513, 512, {"SDRS 512", "SDRE 1"}},
      {1500, 512, {"SDRS 512", "SDRC 512", "SDRE 476"}},
      {1536, 512, {"SDRS 512", "SDRC 512", "SDRE 512"}},
      {20, 8, {"SDRS 8", "SDRC 8", "SDRE 4"}},
      {100, 32, {"SDRS 32", "SDRC 32", "SDRC 32", "SDRE 4"}},
  };
  for (const ChunkCase& c : cases) {
    // Bit k of TDI set when k % 3 == 0; TDO the complement; so every piece is distinct.
    ScanValue tdi = ScanValue::Zeros(0);
    ScanValue tdo = ScanValue::Zeros(0);
    for (size_t k = 0; k < c.length; ++k) {
      tdi.Append(k % 3 == 0 ? ScanValue::Ones(1) : ScanValue::Zeros(1));
      tdo.Append(k % 3 == 0 ? ScanValue::Zeros(1) : ScanValue::Ones(1));
    }
    const std::string svf =
        "SDR " + std::to_string(c.length) + " TDI (" + tdi.ToHex() + ") TDO (" + tdo.ToHex() + ");";
    const std::vector<std::string> lines = Prepared(svf, {}, c.chunk);
    ASSERT_EQ(lines.size(), c.heads.size()) << c.length << "/" << c.chunk;
    size_t from = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].substr(0, lines[k].find(' ', 5)), c.heads[k]) << lines[k];
      const size_t count = std::stoul(c.heads[k].substr(c.heads[k].find(' ') + 1));
      EXPECT_EQ(ValueIn(lines[k], "TDI"), tdi.Slice(from, count).ToHex()) << k;
      EXPECT_EQ(ValueIn(lines[k], "TDO"), tdo.Slice(from, count).ToHex()) << k;
      from += count;
    }
    EXPECT_EQ(from, c.length);
  }
}

TEST(SvfWriteTest, EachPieceCarriesItsOwnMaskSlices) {
  // MASK all ones in the first 8 bits only, SMASK all ones in the last 8 only.
  const auto lines = Prepared("SIR 16 TDI (ABCD) TDO (1234) MASK (00FF) SMASK (FF00);", {}, 8);
  EXPECT_EQ(lines, (std::vector<std::string>{"SIRS 8 TDI (CD) TDO (34) SMASK (00);",
                                             "SIRE 8 TDI (AB) TDO (12) MASK (00);"}));
}

TEST(SvfWriteTest, CountsSplitScansAndTellsEachLinesOperation) {
  const Conversion conversion = ConvertText("! c\nSIR 8 TDI (1);\nSDR 20 TDI (1);\nSTATE IDLE;");
  const WrittenSvf written = WriteSubset(conversion.operations, 8);
  EXPECT_EQ(written.scansSplit, 1U);
  EXPECT_EQ(written.lineOperation, (std::vector<size_t>{0, 1, 2, 2, 2, 3}));
}

TEST(SvfWriteTest, ChunkSizes) {
  EXPECT_TRUE(ValidChunkBits(8));
  EXPECT_TRUE(ValidChunkBits(512));
  EXPECT_TRUE(ValidChunkBits(256));
  EXPECT_FALSE(ValidChunkBits(0));
  EXPECT_FALSE(ValidChunkBits(12));
  EXPECT_FALSE(ValidChunkBits(520));
}

}  // namespace
