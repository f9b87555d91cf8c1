#!/bin/sh
# Builds the Debian package from the build tree into a temporary folder and checks it
# with lintian: any error or warning fails; pedantic and informational tags are only
# listed. Exits 77 (skipped) where lintian is not installed.
# usage: lintian_test.sh BUILD_DIR
set -eu
build=$1
if ! command -v lintian > /dev/null 2>&1; then
  echo "lintian is not installed (scripts/setup.sh installs it): the package is not checked"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)

# What lintian does not check: the changelog's latest entry is for this version, the
# dependencies worked out from the binaries are there, and no maintainer script is
# left to run ldconfig for the private libraries.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -x "$deb" "$out/root"
head=$(zcat "$out/root/usr/share/doc/kavoro360-player/changelog.gz" | head -n 1)
case $head in
  "kavoro360-player ($version) "*) ;;
  *) echo "packaging/changelog: the latest entry is not for version $version: $head"; exit 1 ;;
esac
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libx264- libavcodec libvlc5; do
  case $depends in
    *"$lib"*) ;;
    *) echo "Depends lacks $lib: $depends"; exit 1 ;;
  esac
done
dpkg-deb -e "$deb" "$out/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$out/control/$script" ] || { echo "unexpected maintainer script $script:"; cat "$out/control/$script"; exit 1; }
done

# (As root, lintian adds a warning about it on standard error; shown only on failure.)
lintian --fail-on error,warning --display-info --pedantic "$deb" 2> "$out/lintian.err" \
  || { cat "$out/lintian.err"; exit 1; }
echo "lintian: no errors or warnings in $(basename "$deb")"
