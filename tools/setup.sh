# Sourced by ./run and ./test: installs the Debian packages that are missing,
# then configures and builds incrementally in build/.

UPDATER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins
  libgtest-dev libgmock-dev
  xvfb xauth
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
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# updater_build [extra cmake options...]: configure once, then build what changed.
updater_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  if [ ! -f "$root/build/build.ninja" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DUPDATER_WERROR=$werror "$@"
  fi
  cmake --build "$root/build" --parallel "$(nproc)"
}
