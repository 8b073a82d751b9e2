/*
 * Runs SVF text through reading, conversion and writing, then checks the subset lines, the
 * counters or the refusal that comes out. Most tests hand a table of cases to ExpectConversions,
 * which calls Prepared for each text and compares the whole list of written lines in order. Other
 * tests call ConvertText directly to look at Conversion.counts or at the refusal's line and
 * reason. Options stay at their defaults unless a test sets tckHz or maxScanBits.
 */
#include "svfprep/svfconvert.h"

#include <gtest/gtest.h>

#include "svfprep_helpers.h"

namespace {

using Lines = std::vector<std::string>;

// One table row. name labels a failure, svf is the input text, and subset is the exact list of
// written lines, in order.
struct ConvertCase {
  std::string name;
  std::string svf;
  Lines subset;
};

// Every case uses the same options. EXPECT_EQ rather than ASSERT lets a mismatch report its case
// name and still go on to the next case.
void ExpectConversions(const std::vector<ConvertCase>& cases, ConvertOptions options = {}) {
  for (const ConvertCase& c : cases) EXPECT_EQ(Prepared(c.svf, options), c.subset) << c.name;
}

// Expected lines spell out the remembered values in full. In the first case the second SDR 16 gets
// TDI (1234) and SMASK (FF00) but no MASK, because it has no TDO. The third SDR gets MASK (0F0F)
// back because TDO is given again. In the third case the first SIR's MASK (0F) is not written
// without TDO, yet it is still remembered for the next SIR.
TEST(SvfConvertTest, CarriesForwardAsSvfDoes) {
  ExpectConversions({
      {"same length reuses TDI, MASK and SMASK; TDO is never carried",
       "SDR 16 TDI (1234) TDO (00FF) MASK (0F0F) SMASK (FF00);\nSDR 16;\nSDR 16 TDO (0001);",
       {"SDR 16 TDI (1234) TDO (00FF) MASK (0F0F) SMASK (FF00);", "SDR 16 TDI (1234) SMASK (FF00);",
        "SDR 16 TDI (1234) TDO (0001) MASK (0F0F) SMASK (FF00);"}},
      {"a new length resets MASK and SMASK",
       "SDR 16 TDI (1234) TDO (00FF) MASK (0F0F) SMASK (FF00);\nSDR 8 TDI (AA) TDO (01);",
       {"SDR 16 TDI (1234) TDO (00FF) MASK (0F0F) SMASK (FF00);", "SDR 8 TDI (AA) TDO (01);"}},
      {"a given value replaces the remembered one",
       "SIR 8 TDI (01) MASK (0F);\nSIR 8 TDI (02) TDO (00);\nSIR 8 TDO (11);",
       {"SIR 8 TDI (01);", "SIR 8 TDI (02) TDO (00) MASK (0F);",
        "SIR 8 TDI (02) TDO (11) MASK (0F);"}},
      {"SIR and SDR remember apart",
       "SIR 8 TDI (FE);\nSDR 8 TDI (01);\nSIR 8;\nSDR 8;",
       {"SIR 8 TDI (FE);", "SDR 8 TDI (01);", "SIR 8 TDI (FE);", "SDR 8 TDI (01);"}},
  });
}

// Three values are carried. The second SDR takes TDI and MASK from the first; SMASK was never
// given. The third SDR gives its own TDI and takes MASK. statementsIn counts input statements, not
// written lines.
TEST(SvfConvertTest, CountsCarriedValues) {
  const Conversion conversion =
      ConvertText("SDR 16 TDI (1234) MASK (0F0F);\nSDR 16 TDO (0000);\nSDR 16 TDI (1);");
  ASSERT_FALSE(conversion.refusal);
  EXPECT_EQ(conversion.counts.valuesCarried, 3U);  // TDI and MASK, then MASK
  EXPECT_EQ(conversion.counts.statementsIn, 3U);
}

// Headers go below the scan and trailers above it. HIR 4 (F), SIR 8 (12) and TIR 4 (A) make 16
// bits reading A|12|F. For HDR 1 TDI (1) with SDR 8 TDI (00) TDO (81), everything shifts up by one
// bit: TDI is 0x001, TDO is 0x81<<1 = 0x102, and MASK is 0xFF<<1 = 0x1FE, so the header bit is not
// compared.
TEST(SvfConvertTest, FoldsHeadersAndTrailers) {
  ExpectConversions({
      {"IR header low, trailer high",
       "HIR 4 TDI (F);\nTIR 4 TDI (A);\nSIR 8 TDI (12);",
       {"SIR 16 TDI (A12F);"}},
      {"DR header without TDO into a scan with TDO: not compared",
       "HDR 1 TDI (1);\nSDR 8 TDI (00) TDO (81);",
       {"SDR 9 TDI (0001) TDO (0102) MASK (01FE);"}},
      {"DR trailer with TDO into a scan without TDO: only the trailer compared",
       "TDR 4 TDI (0) TDO (5);\nSDR 4 TDI (3);",
       {"SDR 8 TDI (03) TDO (50) MASK (F0);"}},
      {"both with TDO, trailer MASK kept",
       "TDR 4 TDI (0) TDO (5) MASK (4);\nSDR 4 TDI (3) TDO (C);",
       {"SDR 8 TDI (03) TDO (5C) MASK (4F);"}},
      {"SMASK of a part without SMASK is all ones",
       "HDR 4 TDI (F) SMASK (3);\nSDR 4 TDI (F);",
       {"SDR 8 TDI (FF) SMASK (F3);"}},
      {"zero-length frames dropped",
       "HIR 0;\nTIR 0;\nHDR 0;\nTDR 0 TDO ();\nSIR 8 TDI (FE);\nSDR 8 TDI (01);",
       {"SIR 8 TDI (FE);", "SDR 8 TDI (01);"}},
      {"a header stays until replaced; header carry-forward",
       "HIR 2 TDI (3);\nSIR 2 TDI (0);\nHIR 2;\nSIR 2 TDI (1);\nHIR 0;\nSIR 2 TDI (1);",
       {"SIR 4 TDI (03);", "SIR 4 TDI (07);", "SIR 2 TDI (01);"}},
  });
  // Only the SDR that gets the 8-bit HDR is expected to count. HIR 0 adds nothing to the SIR, so
  // headersFolded is 1.
  const Conversion conversion =
      ConvertText("HIR 0;\nSIR 8 TDI (1);\nHDR 8 TDI (0);\nSDR 8 TDI (1);");
  EXPECT_EQ(conversion.counts.headersFolded, 1U);
}

TEST(SvfConvertTest, RunTestInEveryForm) {
  ExpectConversions({
      {"plain", "RUNTEST 1000 TCK;", {"RUNTEST 1000 TCK;"}},
      {"zero stays", "RUNTEST 0 TCK;", {"RUNTEST 0 TCK;"}},
      {"time at 1 MHz", "RUNTEST 2.00E-03 SEC;", {"RUNTEST 2000 TCK;"}},
      {"time rounds up", "RUNTEST 1.5E-6 SEC;", {"RUNTEST 2 TCK;"}},
      {"count above time", "RUNTEST 5000 TCK 1E-3 SEC;", {"RUNTEST 5000 TCK;"}},
      {"time above count", "RUNTEST 10 TCK 1E-3 SEC MAXIMUM 1 SEC;", {"RUNTEST 1000 TCK;"}},
      {"run state and end state",
       "RUNTEST DRPAUSE 100 TCK ENDSTATE IRPAUSE;",
       {"STATE DRPAUSE;", "RUNTEST 100 TCK;", "STATE IRPAUSE;"}},
      {"run state sticky, end state the run state when never given",
       "RUNTEST DRPAUSE 1 TCK;\nRUNTEST 2 TCK;\nRUNTEST IDLE 3 TCK;",
       {"STATE DRPAUSE;", "RUNTEST 1 TCK;", "STATE DRPAUSE;", "STATE DRPAUSE;", "RUNTEST 2 TCK;",
        "STATE DRPAUSE;", "RUNTEST 3 TCK;"}},
      {"end state sticky once given",
       "RUNTEST 1 TCK ENDSTATE RESET;\nRUNTEST DRPAUSE 2 TCK;",
       {"RUNTEST 1 TCK;", "STATE RESET;", "STATE DRPAUSE;", "RUNTEST 2 TCK;", "STATE RESET;"}},
      {"lower case, plus sign, plain reals", "runtest idle +1e2 tck;", {"RUNTEST 100 TCK;"}},
      {"split above the largest count",
       "RUNTEST 4294967296 TCK;",
       {"RUNTEST 2147483647 TCK;", "RUNTEST 2147483647 TCK;", "RUNTEST 2 TCK;"}},
      {"exactly the largest count", "RUNTEST 2147483647 TCK;", {"RUNTEST 2147483647 TCK;"}},
  });
  // At 250 kHz, 2E-3 s gives 500 clocks, and 1E-5 s gives 2.5, rounded up to 3.
  ConvertOptions slow;
  slow.tckHz = 250e3;
  ExpectConversions({{"time at another clock", "RUNTEST 2.00E-03 SEC;", {"RUNTEST 500 TCK;"}},
                     {"fractional clock", "RUNTEST 1E-5 SEC;", {"RUNTEST 3 TCK;"}}},
                    slow);
}

TEST(SvfConvertTest, NamesTheWaitsThatNowClockInIdle) {
  // Four RUNTESTs with the run state going IDLE, DRPAUSE, IDLE, then carried; waitsInIdle is
  // expected to hold the single entry 2.
  const Conversion conversion =
      ConvertText("RUNTEST 5 TCK;\nRUNTEST DRPAUSE 1 TCK;\nRUNTEST IDLE 2 TCK;\nRUNTEST 3 TCK;");
  EXPECT_EQ(conversion.counts.waitsInIdle, (std::vector<int>{2}));
}

// Statements that need no device action write no line: FREQUENCY and TRST OFF, Z or ABSENT. Both
// comment markers come out as // comments in their input order.
TEST(SvfConvertTest, PassesStatesAndDropsWhatTheDeviceDoesNotNeed) {
  ExpectConversions({
      {"states upper-cased; a STATE naming none dropped",
       "state reset idle;\nSTATE DRSELECT DRCAPTURE DRSHIFT;\nSTATE;",
       {"STATE RESET IDLE;", "STATE DRSELECT DRCAPTURE DRSHIFT;"}},
      {"end states",
       "ENDIR IRPAUSE;\nENDDR drpause;\nENDIR RESET;\nENDDR IDLE;",
       {"ENDIR IRPAUSE;", "ENDDR DRPAUSE;", "ENDIR RESET;", "ENDDR IDLE;"}},
      {"dropped", "FREQUENCY 1E6 HZ;\nTRST OFF;\nTRST Z;\nTRST ABSENT;\nFREQUENCY;", {}},
      {"comments in order", "! one\nSTATE IDLE; // two\n", {"// one", "STATE IDLE;", "// two"}},
  });
}

// line is the 1-based input line the refusal must name, and reason is the exact message.
struct RefusalCase {
  std::string svf;
  int line;
  std::string reason;
};

TEST(SvfConvertTest, RefusesWithLineAndReason) {
  const RefusalCase cases[] = {
      {"STATE IDLE;\n\nPIO (HLX);", 3, "PIO cannot be converted"},
      {"PIOMAP (IN A);", 1, "PIOMAP cannot be converted"},
      {"STATE IDLE;\nTRST ON;", 2, "TRST ON cannot be converted (the device drives no TRST line)"},
      {"TRST MAYBE;", 1, "TRST MAYBE is not a TRST mode"},
      {"RUNTEST 100 SCK;", 1, "RUNTEST with SCK cannot be converted"},
      {"RUNTEST DRSHIFT 100 TCK;", 1, "RUNTEST cannot run in DRSHIFT"},
      {"RUNTEST 100 TCK ENDSTATE DREXIT1;", 1, "RUNTEST ENDSTATE needs a stable state"},
      {"RUNTEST 1.5 TCK;", 1, "RUNTEST clock count is not whole"},
      {"RUNTEST -1 TCK;", 1, "RUNTEST without a clock count or time"},
      {"RUNTEST 1E300 SEC;", 1, "RUNTEST too long to convert"},
      {"RUNTEST 10 TCK FOO;", 1, "unexpected FOO in RUNTEST"},
      {"ENDIR DRPAUSE;", 1,
       "ENDIR DRPAUSE cannot be converted (ENDIR takes IRPAUSE, RESET or IDLE)"},
      {"ENDDR IRPAUSE;", 1,
       "ENDDR IRPAUSE cannot be converted (ENDDR takes DRPAUSE, RESET or IDLE)"},
      {"STATE IDLE FOO;", 1, "unknown state FOO"},
      {"FOO 1;", 1, "unknown statement FOO"},
      {"SIR 8;", 1, "SIR of a new length 8 without TDI"},
      {"SIR 8 TDI (1);\nSIR 16 TDO (1);", 2, "SIR of a new length 16 without TDI"},
      {"HDR 4 TDO (1);", 1, "HDR of a new length 4 without TDI"},
      {"SDR 4 TDI (10);", 1, "SDR TDI has bits set past the length 4"},
      {"SDR 8 TDI (1) MASK (1FF);", 1, "SDR MASK has bits set past the length 8"},
      {"SDR 8 TDI (XY);", 1, "SDR TDI is not a hex value"},
      {"SDR TDI (1);", 1, "SDR without a length"},
      {"SDR 8 TDI (1) TDI (2);", 1, "SDR TDI given twice"},
      {"SDR 8 TDI;", 1, "SDR TDI without a value"},
      {"SDR 8 TDI (1) FOO (2);", 1, "unexpected FOO in SDR"},
      {"SIR 0;", 1, "SIR of length 0"},
      {"STATE IDLE;\nSIR 8 TDI\n(FE", 2, "statement SIR not ended by \";\" at the end of the file"},
  };
  // ASSERT stops at a text that was wrongly accepted, because the next lines dereference the
  // refusal.
  for (const RefusalCase& c : cases) {
    const Conversion conversion = ConvertText(c.svf);
    ASSERT_TRUE(conversion.refusal) << c.svf;
    EXPECT_EQ(conversion.refusal->line, c.line) << c.svf;
    EXPECT_EQ(conversion.refusal->reason, c.reason) << c.svf;
  }
}

// maxScanBits applies after headers are folded in, so HDR 1 plus SDR 64 makes 65 bits, which is
// over 64. A length too large for any integer is refused even with default options.
TEST(SvfConvertTest, RefusesScansLongerThanTheLimit) {
  ConvertOptions small;
  small.maxScanBits = 64;
  EXPECT_FALSE(ConvertText("SDR 64 TDI (0);", small).refusal);
  EXPECT_TRUE(ConvertText("SDR 65 TDI (0);", small).refusal);
  EXPECT_TRUE(ConvertText("HDR 1 TDI (0);\nSDR 64 TDI (0);", small).refusal);
  EXPECT_TRUE(ConvertText("SDR 99999999999999999999999 TDI (0);").refusal);
}

// An optional plus, digits, a point and an exponent are accepted. Negatives, comma decimals, a
// bare E, INF, NAN, doubled signs and trailing blanks are rejected.
TEST(SvfConvertTest, RealsIgnoreTheLocaleAndRefuseNonNumbers) {
  EXPECT_EQ(ParseSvfReal("2.00E-03"), 2.00e-03);
  EXPECT_EQ(ParseSvfReal("1E6"), 1e6);
  EXPECT_EQ(ParseSvfReal("100"), 100.0);
  EXPECT_EQ(ParseSvfReal("+5"), 5.0);
  for (const char* bad : {"", "-1", "1,5", "1E", "INF", "NAN", "++1", "1 "}) {
    EXPECT_FALSE(ParseSvfReal(bad)) << bad;
  }
}

}  // namespace
