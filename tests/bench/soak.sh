#!/usr/bin/env bash
# Soak run of the player (build/bench/soak_bench): 300 file switches among the sample
# videos, then 300 alternating between a photo and a video, each on its own virtual
# X server. Prints memory, descriptors, GL objects and warnings after 10, 100, 200
# and 300 switches. About 20 minutes. Run from the repository after a build.
set -euo pipefail
cd "$(dirname "$0")/../.."
switches=${SWITCHES:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gen=build/bin/kavoro360-samplegen
$gen camera-video "$work/double.mp4" --type 2 --size 1920x960 --seconds 6 >/dev/null
$gen camera-video "$work/single.mp4" --type 1 --size 1920x1080 --seconds 6 >/dev/null
$gen spherical-video "$work/spherical.mp4" --seconds 6 >/dev/null
$gen camera-photo "$work/photo.jpg" --type 2 >/dev/null
mkdir -p "$work/out"
export LIBGL_ALWAYS_SOFTWARE=1
echo "== videos: double fisheye, single fisheye, spherical"
xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/soak_bench "$switches" "$work/out" \
  "$work/double.mp4" "$work/single.mp4" "$work/spherical.mp4"
rm -f "$work"/out/*
echo "== a photo and a video in turn"
xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/soak_bench "$switches" "$work/out" \
  "$work/photo.jpg" "$work/double.mp4"
