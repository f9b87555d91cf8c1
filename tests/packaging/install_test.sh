#!/bin/sh
# Installs the build into a temporary prefix, checks the desktop's files with their
# validators and the licence they name, and starts the installed programs from there.
# usage: install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

for f in bin/kavoro360-player bin/kavoro360 lib/kavoro360/libconvert.so lib/kavoro360/kavoro360-view.so \
         share/applications/kavoro360-player.desktop share/metainfo/io.github.kavoro360.Player.metainfo.xml \
         share/icons/hicolor/48x48/apps/kavoro360-player.png share/icons/hicolor/256x256/apps/kavoro360-player.png \
         share/man/man1/kavoro360-player.1.gz share/man/man1/kavoro360.1.gz \
         share/doc/kavoro360-player/copyright share/doc/kavoro360-player/changelog.gz; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/kavoro360-player.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.kavoro360.Player.metainfo.xml"
# The manual pages format without warnings.
for page in kavoro360-player kavoro360; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$out" ] || { echo "$page.1: $out"; exit 1; }
done
# The package's copyright file, the AppStream file and the manual pages name the same licence.
for f in share/doc/kavoro360-player/copyright share/metainfo/io.github.kavoro360.Player.metainfo.xml \
         share/man/man1/kavoro360-player.1.gz share/man/man1/kavoro360.1.gz; do
  zgrep -q 'GPL-2\.0-or-later' "$prefix/$f" || { echo "$f does not name GPL-2.0-or-later"; exit 1; }
done

# The installed tool finds its view module and the companion library in lib/kavoro360/.
cd "$prefix"
env_json=$("$prefix/bin/kavoro360" env)
echo "$env_json"
echo "$env_json" | grep -q '"companion": true' || { echo "the installed programs do not find libconvert.so"; exit 1; }
echo "$env_json" | grep -q '"libvlc": "' || { echo "the installed programs do not find libvlc"; exit 1; }
"$prefix/bin/kavoro360-player" --version | grep -q '^kavoro360-player ' || exit 1
"$prefix/bin/kavoro360" --version | grep -q '^kavoro360 ' || exit 1
echo "installed and started from $prefix"
