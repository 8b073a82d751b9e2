#pragma once
// Files for the simulated device: HEX images and effect files consistent with its JTAG chain,
// and the demo script that uses every command. updater-make-demo writes the demo; the benchmark
// makes heavier files with the same routines.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using TextLines = std::vector<std::string>;

// Data records of `size` bytes from `start`, `bytesPerRecord` to a record, then the end record.
TextLines HexImage(uint16_t start, unsigned size, unsigned seed, unsigned bytesPerRecord = 16);

// An effect file as a PROM programmer would write it for the simulated chain of two PROMs:
// both IDCODEs checked, then `words` 64-bit words written through the user registers, each
// read back by the next scan, the last one through a scan split over three lines.
TextLines EffectFile(const std::string& title, unsigned words, unsigned seed);

// The demo script: every command of the script language, for the demo files below.
TextLines DemoScript();
// "readid.ini": the identifiers of the keyboard controller and of the PROMs.
TextLines DemoReadId();

// Writes the lines, each ended by CR LF. False when the file cannot be written.
bool WriteTextLines(const std::filesystem::path& path, const TextLines& lines);

struct NamedFile {
  std::string name;
  TextLines lines;
};
// The demo script, "readid.ini" and every file they name.
std::vector<NamedFile> DemoFiles();

// Writes DemoFiles() into `folder`, which must exist, replacing files of the same names. False
// when a file cannot be written.
bool WriteDemo(const std::filesystem::path& folder);
