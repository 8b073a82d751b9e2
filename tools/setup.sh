# Sourced by ./run and ./test: installs the Debian packages that are missing,
# then configures and builds incrementally in build/.

UPDATER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  help2man librsvg2-bin desktop-file-utils  # man pages, icon sizes, the desktop entry's check
  dpkg-dev file lintian                     # the Debian package (tools/package) and its check
)

updater_install_missing() {
  local missing=()
  local pkg
  for pkg in "${UPDATER_PACKAGES[@]}"; do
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

# updater_build [extra cmake options...]: the product in build/ (the programs, their man pages
# and the package test, without the test suites), configured as updater_configure does, then
# built where it changed. Optimised as Debian builds its packages (-O2; gcc 12 warns wrongly
# inside std::string at -O3), without debug information: the package strips its programs
# anyway, and the sanitizer builds are the ones to debug in.
updater_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  updater_configure "$root/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DUPDATER_TESTS=OFF "$@"
  cmake --build "$root/build" --parallel "$(nproc)"
}
