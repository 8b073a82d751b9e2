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

# updater_build [extra cmake options...]: configure once, then build what changed. Under CI
# (CI set) warnings are errors, in a build/ configured before as well; extra options given
# configure again.
updater_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local options=("$@")
  [ -n "${CI:-}" ] && options=(-DUPDATER_WERROR=ON "${options[@]}")
  if [ ! -f "$root/build/build.ninja" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja "${options[@]}"
  elif [ ${#options[@]} -ne 0 ]; then
    cmake -S "$root" -B "$root/build" "${options[@]}" >/dev/null
  fi
  cmake --build "$root/build" --parallel "$(nproc)"
}
