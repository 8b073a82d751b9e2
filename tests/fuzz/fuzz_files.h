#pragma once
// What the dialogue and sequencer fuzz targets give the managers to read besides their
// known-good files: files that are empty, malformed or hold NUL bytes, folders where files are
// expected, and the script lines that name them and every command, each one pick away.

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace fuzz_files {

using namespace std::string_view_literals;

// Odd line ends, records that do not parse, addresses out of every area, bytes that are no
// digits, an extended address, statements cut short.
inline constexpr RawFile kOddFiles[] = {
    {"empty.hex", ""},
    {"junk.hex",
     ":FF000000\r\n:10FFF800000102030405060708090A0B0C0D0E0F00\r\nno record\r\n\r\n:0000000\r\n"
     ":02400000abcdXX\n:0\0\0\0\0\0\0\0\0\0\0\r:01400000\0"sv},
    {"wide.hex",
     ":020000040001F9\r\n:20FFF000000102030405060708090A0B0C0D0E0F101112131415161718191A1B"
     "1C1D1E1F00\r\n:00000001FF\r\n:0180000055AA\r\n"},
    {"empty.svf", ""},
    {"comments.svf", "// one\r\n  // two\r\nTRST OFF;\r\n"},
    {"bad.svf", "ENDIR IDLE;\nSIR 8 TDI (FE;\nSDR 8 TDI (GG) TDO (1);\nHDR 0;\n"},
    {"big.svf",
     "STATE RESET IDLE;\rSIRS 8 TDI (F) SMASK (0F);\rSDRC 512 TDI (FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFF);\rSDRE 16 TDI (abc) TDO (12) MASK (F0F);\rSDR 16 TDI (A5C3) "
     "TDO (0102) MASK (FFFF);\rSTATE IDLE\rENDDR DRPAUSE;\rRUNTEST 5 TCK;\rSDR 8 TDI (00);\r"},
    {"nul.svf", "ENDIR IDLE;\0\nSIR 8\0 TDI (FE);\nSIR 8 TDI (\0\0);\n"sv},
};
inline constexpr const char* kFolders[] = {"folder.hex", "folder.svf"};

}  // namespace fuzz_files

// Writes the odd files and folders into `folder` (a path ending in a separator).
inline void WriteOddFiles(const std::string& folder) {
  for (const RawFile& file : fuzz_files::kOddFiles) WriteRawFile(folder, file);
  for (const char* name : fuzz_files::kFolders) std::filesystem::create_directory(folder + name);
}

// Every command, with the known-good files (boot.hex, keyb0.hex, p.svf), the odd ones and files
// that are missing.
inline constexpr const char* kCommandLines[] = {
    "SYN",
    "PB boot.hex",
    "P B boot.hex E000",
    "PBboot.hex 12",
    "PB junk.hex",
    "PB empty.hex",
    "PB nofile.hex",
    "PB folder.hex",
    "P0 keyb0.hex",
    "P1 wide.hex",
    "P2 junk.hex",
    "P3 empty.hex",
    "P0 folder.hex",
    "D1",
    "F2",
    "prompt hello",
    "wait 20",
    "wait 0",
    "wait x",
    "RS",
    "NP",
    "FI",
    "V3 0105",
    "T3 0105",
    "T3",
    "V",
    "UV 12",
    "P4 p.svf",
    "P5 bad.svf",
    "P4 empty.svf",
    "P5 comments.svf",
    "P4 big.svf",
    "P5 nul.svf",
    "P4 nofile.svf",
    "P5 folder.svf",
    "D4",
    "F5",
};

// A line the fuzzer picks by number: arbitrary text of at most `maxLength` characters, one of
// kCommandLines, or one of `more`.
inline std::string ChooseLine(FuzzedDataProvider& in, size_t maxLength,
                              std::span<const char* const> more = {}) {
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kCommandLines) + more.size());
  if (pick == 0) return in.ConsumeRandomLengthString(maxLength);
  if (pick <= std::size(kCommandLines)) return kCommandLines[pick - 1];
  return more[pick - 1 - std::size(kCommandLines)];
}
