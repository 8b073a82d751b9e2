// make-demo FOLDER: writes the demo script, "readid.ini" and the HEX and SVF files they name,
// consistent with the simulated device. The files in examples/ are its output.

#include <cstdio>
#include <filesystem>

#include "examples/demofiles.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo FOLDER\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  if (!WriteDemo(argv[1])) {
    std::fprintf(stderr, "make-demo: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
