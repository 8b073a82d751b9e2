/*
 * Builds the demo's files as lines of text and writes them into a folder. HexImage and EffectFile
 * derive every data byte from a seed, so each file differs from the others yet comes out the same
 * on every run. DemoScript takes PROM 2's version from DemoDeviceOptions, so its T5 and V5 lines
 * name what the demo device already holds. DemoFiles pairs each file the scripts name with its
 * contents, and WriteDemo writes them in that order.
 */
#include "sim/demofiles.h"

#include <fstream>

#include "hex/hex.h"
#include "sim/demo.h"
#include "sim/jtagchain.h"

namespace {

std::string Hex64(uint64_t value) {
  // The high 32 bits' digits come before the low 32 bits', so the text reads most significant
  // first.
  return LongToHex(static_cast<uint32_t>(value >> 32)) + LongToHex(static_cast<uint32_t>(value));
}

// The user instruction: any opcode but IDCODE and BYPASS selects the PROM's user register.
constexpr uint8_t kUserOpcode = 0x02;

}  // namespace

TextLines HexImage(uint16_t start, unsigned size, unsigned seed, unsigned bytesPerRecord) {
  TextLines lines;
  // With size 0x800 and 16 bytes a record this makes 128 data records; a size that is not a
  // multiple of bytesPerRecord leaves a shorter last record.
  for (unsigned offset = 0; offset < size; offset += bytesPerRecord) {
    std::string data;
    for (unsigned i = 0; i < bytesPerRecord && offset + i < size; ++i) {
      // Byte k of the image is k * 7 + seed: with seed 3 the first record begins 03, 0A, 11.
      data += ByteToHex((offset + i) * 7 + seed);
    }
    lines.push_back(MakeHexRecord(kRecordData, static_cast<uint16_t>(start + offset), data));
  }
  lines.push_back(MakeHexRecord(kRecordEndOfFile, 0, ""));
  return lines;
}

TextLines EffectFile(const std::string& title, unsigned words, unsigned seed) {
  const std::string idcode = ByteToHex(sim::JtagChain::kIdcode);
  const std::string user = ByteToHex(kUserOpcode);
  const std::string capture = ByteToHex(sim::JtagChain::kIrCapture);
  TextLines svf = {
      "// " + title + " (made for the simulated device)",
      "TRST OFF;",
      "ENDIR IDLE;",
      "ENDDR IDLE;",
      "STATE RESET IDLE;",
      "// Both PROMs answer with their IDCODE; the instruction registers capture " + capture + ".",
      "SIR 16 TDI (" + idcode + idcode + ") TDO (" + capture + capture + ");",
      "SDR 64 TDI (0000000000000000) TDO (" + Hex64(sim::JtagChain::ChainIdCode()) +
          ") MASK (0FFFFFFF0FFFFFFF);",
      "// Each word goes in through the user registers and comes back with the next scan.",
      "SIR 16 TDI (" + user + user + ");",
      "RUNTEST 1000 TCK;",
  };
  std::string previous;
  for (unsigned word = 0; word < words; ++word) {
    std::string digits;
    // Eight bytes make sixteen digits, the 64 bits that each SDR below shifts.
    for (unsigned i = 0; i < 8; ++i) digits += ByteToHex(word * 37 + i * 11 + seed);
    // The first word expects no TDO, since nothing was shifted in before it; each later word
    // expects the word before it.
    svf.push_back("SDR 64 TDI (" + digits + ")" +
                  (previous.empty() ? std::string() : " TDO (" + previous + ")") + ";");
    svf.push_back("RUNTEST 50 TCK;");
    previous = digits;
  }
  if (!previous.empty()) {
    svf.push_back("// The last word comes back through a scan split over three lines.");
    // The last four digits go first: the split scan shifts the low 16 bits, then the middle 32,
    // then the high 16, so together the three lines read back the whole last word.
    svf.push_back("SDRS 16 TDI (FFFF) TDO (" + previous.substr(12, 4) + ");");
    svf.push_back("SDRC 32 TDI (FFFFFFFF) TDO (" + previous.substr(4, 8) + ");");
    svf.push_back("SDRE 16 TDI (FFFF) TDO (" + previous.substr(0, 4) + ");");
  }
  svf.push_back("SIR 16 TDI (FFFF) TDO (" + capture + capture + ");");
  svf.push_back("STATE IDLE;");
  return svf;
}

TextLines DemoScript() {
  // at() would throw if the demo device had no version for '5'; DemoDeviceOptions sets one.
  const std::string prom2Version = sim::DemoDeviceOptions().versions.at('5');
  return {
      "rem Demo update for the simulated device (written by updater-make-demo).",
      "rem The boot loader handshake comes first, before the first line.",
      "prompt Updating the extended boot area",
      "PB boot.hex",
      "RS",
      "rem The keyboard controller: its identification, four banks, its F command, its version.",
      "D0",
      "P0 keyb0.hex",
      "P1 keyb1.hex",
      "P2 keyb2.hex",
      "P3 keyb3.hex",
      "F1",
      "V0 0105",
      "rem PROM 2 is current on the simulated device already: in Auto mode its lines are skipped.",
      "T5 " + prom2Version,
      "P5 prom2.svf",
      "V5 " + prom2Version,
      "rem PROM 1: its effect file plays at the slow speed too.",
      "P4 prom1.svf",
      "V4 0200",
      "D4",
      "UV 0417",
      "NP",
      "wait 500",
      "prompt Demo update done",
  };
}

TextLines DemoReadId() {
  return {"rem Read the identifiers of the keyboard controller and of the PROMs.", "D0", "D4"};
}

bool WriteTextLines(const std::filesystem::path& path, const TextLines& lines) {
  std::ofstream file(path, std::ios::binary);
  for (const std::string& line : lines) file << line << "\r\n";
  // False when the file could not be opened or a write failed.
  return static_cast<bool>(file);
}

std::vector<NamedFile> DemoFiles() {
  std::vector<NamedFile> files = {
      {"script.ini", DemoScript()},
      {"readid.ini", DemoReadId()},
      {"boot.hex", HexImage(0x4000, 0x800, 3)},
  };
  for (unsigned bank = 0; bank < 4; ++bank) {
    // Bank 0 sits at 0x0000 and banks 1 to 3 share 0x8000, each 0x400 bytes with its own seed, 11
    // to 14.
    const uint16_t start = bank == 0 ? 0x0000 : 0x8000;
    files.push_back({"keyb" + std::to_string(bank) + ".hex", HexImage(start, 0x400, 11 + bank)});
  }
  files.push_back({"prom1.svf", EffectFile("PROM 1", 16, 5)});
  files.push_back({"prom2.svf", EffectFile("PROM 2", 16, 9)});
  return files;
}

bool WriteDemo(const std::filesystem::path& folder) {
  for (const NamedFile& file : DemoFiles()) {
    // Stops at the first file that cannot be written; files written before it stay in the folder.
    if (!WriteTextLines(folder / file.name, file.lines)) return false;
  }
  return true;
}
