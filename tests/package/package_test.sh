#!/usr/bin/env bash
# Builds the Debian package from a build tree (nothing is rebuilt), then checks its name, its
# control fields, the files it holds, lintian's verdict, the icons, the desktop entry and the
# man pages, and runs the demo update with the unpacked updater-cli against the unpacked
# simulated device. Each failed check is reported; the test fails if any did.
#   package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack="$1"
build="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
deb="$work/out/updater_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"), cpack wrote: $(ls "$work/out")" >&2; exit 1; }

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = updater ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
depends="$(field Depends)"
dependency_names="$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')"
# The libraries dpkg-shlibdeps must have found, the platform plugins Qt loads at run time and
# the icon theme the window's icon is looked up in.
for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
  libarchive13 libsodium23 qt6-qpa-plugins hicolor-icon-theme; do
  grep -qxF "$dependency" <<<"$dependency_names" || fail "Depends lacks $dependency: $depends"
done

# Every file the package holds, and nothing else.
cat >"$work/expected" <<'LIST'
./usr/bin/updater
./usr/bin/updater-cli
./usr/bin/updater-devsim
./usr/bin/updater-make-demo
./usr/bin/updater-pack
./usr/bin/updater-svfprep
./usr/share/applications/updater.desktop
./usr/share/doc/updater/changelog.gz
./usr/share/doc/updater/copyright
./usr/share/icons/hicolor/128x128/apps/updater.png
./usr/share/icons/hicolor/16x16/apps/updater.png
./usr/share/icons/hicolor/22x22/apps/updater.png
./usr/share/icons/hicolor/24x24/apps/updater.png
./usr/share/icons/hicolor/256x256/apps/updater.png
./usr/share/icons/hicolor/32x32/apps/updater.png
./usr/share/icons/hicolor/48x48/apps/updater.png
./usr/share/icons/hicolor/64x64/apps/updater.png
./usr/share/icons/hicolor/scalable/apps/updater.svg
./usr/share/man/man1/updater-cli.1.gz
./usr/share/man/man1/updater-devsim.1.gz
./usr/share/man/man1/updater-make-demo.1.gz
./usr/share/man/man1/updater-pack.1.gz
./usr/share/man/man1/updater-svfprep.1.gz
./usr/share/man/man1/updater.1.gz
./usr/share/updater/examples/boot.hex
./usr/share/updater/examples/keyb0.hex
./usr/share/updater/examples/keyb1.hex
./usr/share/updater/examples/keyb2.hex
./usr/share/updater/examples/keyb3.hex
./usr/share/updater/examples/prom1.svf
./usr/share/updater/examples/prom2.svf
./usr/share/updater/examples/readid.ini
./usr/share/updater/examples/script.ini
LIST
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort >"$work/actual"
diff -u "$work/expected" "$work/actual" >"$work/files.diff" ||
  fail "files differ (- expected, + in the package):"$'\n'"$(cat "$work/files.diff")"

# lintian: no error and no warning. It reads the package while the checks below run.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 &
lintian_pid=$!

root="$work/root"
dpkg-deb --extract "$deb" "$root"

# The icon sizes are what their folders say.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/updater.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  file "$png" | grep -qF "${size/x/ x }," || fail "$png is not $size: $(file -b "$png")"
done
desktop-file-validate "$root/usr/share/applications/updater.desktop" >"$work/desktop.log" 2>&1 ||
  fail "desktop entry:"$'\n'"$(cat "$work/desktop.log")"

# Each man page is the program's: its name and version, and every option its --help lists.
for program in updater updater-cli updater-devsim updater-svfprep updater-make-demo updater-pack; do
  page="$(gzip -dc "$root/usr/share/man/man1/$program.1.gz")"
  grep -q "^\.TH ${program^^} \"1\" .*\"$program $version\"" <<<"$page" ||
    fail "$program.1: $(grep '^\.TH' <<<"$page")"
  options="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help |
    sed -nE 's/^ +(-[a-z], )?--([a-z][a-z-]*).*/\2/p')"
  [ -n "$options" ] || fail "$program --help lists no option"
  for option in $options; do
    escaped="--$option"
    grep -qF -- "${escaped//-/\\-}" <<<"$page" || fail "$program.1 lacks --$option"
  done
done

# The unpacked updater-cli runs the demo from the unpacked examples against the unpacked
# simulator, which it starts from its own folder, and keeps its run record in the work folder;
# the pauses after "P4" and "P5" pass a hundred times faster. A guard in case it hangs.
if timeout 240 "$root/usr/bin/updater-cli" --simulate --clock-rate 100 --record-dir "$work/runs" \
  --folder "$root/usr/share/updater/examples" >"$work/run.log" 2>&1; then
  grep -qx "Program operation completed" "$work/run.log" ||
    fail "the demo run did not complete:"$'\n'"$(cat "$work/run.log")"
  grep -qx "outcome  *completed" "$work/runs/"*.log ||
    fail "the demo run left no record of its completion in $work/runs"
else
  fail "the demo run exited with $?:"$'\n'"$(cat "$work/run.log")"
fi

wait "$lintian_pid" || fail "lintian:"$'\n'"$(cat "$work/lintian.log")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): all checks passed"
