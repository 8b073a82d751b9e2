# Sourced by ./run, ./test and tools/*: installs the Debian packages that are missing,
# then configures and builds incrementally in build/ (the product) or build-o2/ (with the tests).

UPDATER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins
  libgtest-dev libgmock-dev
  clang  # with its fuzzer and sanitizer runtime, whose package updater_clang_runtime names
  help2man librsvg2-bin desktop-file-utils  # man pages, icon sizes, the desktop entry's check
  dpkg-dev file lintian                     # the Debian package (tools/package) and its check
  libarchive-dev libsodium-dev minisign     # update packages (pack/); the tests sign with minisign
  libqt6sql6-sqlite libqt6sql6-psql         # the run history's databases (Qt SQL's drivers)
  postgresql                                # the server the history's tests start for themselves
  qt6-httpserver-dev qt6-websockets-dev     # the station page (Qt HTTP Server's CMake files need both)
  chromium                                  # the station page's test in a real browser
)

updater_install_missing() {
  updater_install "${UPDATER_PACKAGES[@]}"
  local runtime
  runtime="$(updater_clang_runtime)"
  [ -z "$runtime" ] || updater_install "$runtime"
}

# The package of clang's fuzzer and sanitizer runtime, named after the installed clang's major
# version (libclang-rt-16-dev beside clang 16); nothing when there is no such package, as on
# releases that ship the runtime inside libclang-common-<N>-dev, which clang brings anyway.
updater_clang_runtime() {
  local major
  major="$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)"
  [ -n "$major" ] || return 0
  if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    echo "libclang-rt-$major-dev"
  fi
}

# updater_install PACKAGE...: installs those of the packages that are missing.
updater_install() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # root installs directly (a container or a fresh CI machine often has no sudo); others ask sudo.
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages: ${missing[*]}; install them as root (no sudo here)." >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# updater_configure DIR [cmake options...]: configures the build folder DIR with Ninja and these
# options the first time, and again whenever the options differ from the last ones it was given
# (so an older folder follows the scripts). Under CI (CI set) warnings are errors.
updater_configure() {
  local root dir="$1"
  shift
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local options=("$@")
  [ -n "${CI:-}" ] && options+=(-DUPDATER_WERROR=ON)
  local stamp="$dir/updater-options"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${options[*]}" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    printf '%s' "${options[*]}" >"$stamp"
  fi
}

# Optimised as Debian builds its packages (-O2; gcc 12 warns wrongly inside std::string at
# -O3), without debug information: the package strips its programs anyway, and the sanitizer
# builds are the ones to debug in.
UPDATER_SHIPPED=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")

# updater_build [extra cmake options...]: the product in build/ (the programs, their man pages,
# icons and package, without any test), configured as updater_configure does, then built where
# it changed.
updater_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  updater_configure "$root/build" "${UPDATER_SHIPPED[@]}" -DBUILD_TESTING=OFF "$@"
  cmake --build "$root/build" --parallel "$(nproc)"
}

# updater_build_tested: the product optimised as updater_build builds it, with the test suites
# and the package test, in build-o2/: the suites then also run on the code as it ships. The
# tests' own code, which nothing ships, is compiled at -O0 (in about two thirds of the time -O2
# takes), and in a unity build (each target's files compiled as one).
updater_build_tested() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  updater_configure "$root/build-o2" "${UPDATER_SHIPPED[@]}" -DCMAKE_UNITY_BUILD=ON \
    -DUPDATER_TEST_COMPILE_OPTIONS=-O0
  cmake --build "$root/build-o2" --parallel "$(nproc)"
}

# updater_configure_sanitized: build-asan/, every test and the fuzz targets of tests/fuzz under
# AddressSanitizer and UndefinedBehaviorSanitizer (tools/run-asan runs the tests, tools/run-fuzz
# the fuzz targets; one build serves both). Compiled with clang, which the fuzz targets need: it
# also compiles this build in two thirds of gcc's time (139 s against 219 s from a fresh clone on
# 2 cores), and a second compiler sees what the first lets pass. The product, its package and
# the optimised suites stay with gcc. Line tables (-g1) are all a report's stack needs, and cost
# a third less to compile than -g; -O0 compiles in half the time of -O1, which more than pays
# for the slower tests. A unity build (each target's files compiled as one) parses the headers
# once a target instead of once a file. The flags are set whole (the sanitizers come from
# UPDATER_SANITIZE), so that a folder configured before keeps none of its own.
updater_configure_sanitized() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  # A folder that gcc configured cannot change its compiler in place.
  if [ -f "$root/build-asan/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$root/build-asan/CMakeCache.txt"; then
    rm -rf "$root/build-asan"
  fi
  updater_configure "$root/build-asan" -DCMAKE_CXX_COMPILER=clang++ -DUPDATER_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON \
    "-DUPDATER_SANITIZE=address;undefined" -DCMAKE_CXX_FLAGS=-O0 -DCMAKE_EXE_LINKER_FLAGS=
}
