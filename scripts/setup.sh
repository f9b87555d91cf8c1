#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the player needs.
# Only packages that are missing are installed; safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config
  # user interface and OpenGL
  qt6-base-dev libqt6svg6 libgl-dev libglx-dev libegl-dev libx11-dev libglew-dev
  # media engine (loaded at run time) and its plugins
  libvlc-dev libvlccore-dev libvlc5 libvlccore9 vlc-plugin-base vlc-plugin-video-output
  # picture size of media files
  libmediainfo-dev libmediainfo0v5
  # encoding, transcoding, JPEG, AES, XML
  libx264-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libssl-dev libtinyxml2-dev nlohmann-json3-dev
  # tests: GoogleTest, a virtual X server with Mesa's software OpenGL, fixtures made by ffmpeg
  libgtest-dev googletest xvfb xauth libgl1-mesa-dri mesa-utils ffmpeg
  # window tests under a real window manager, the pointer driven through the X server
  openbox xdotool x11-utils
  # benchmarks: a program's time and peak memory
  time
  # installing and packaging: the validators of the desktop files, the Debian packager
  # and its checker
  desktop-file-utils appstream dpkg-dev file strace lintian
  # fonts: Latin and CJK, so that the Chinese texts render
  fonts-dejavu-core fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
