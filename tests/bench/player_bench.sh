#!/usr/bin/env bash
# Benchmark: playback of the double-fisheye samples in the player on this machine's
# OpenGL, 10 seconds each: pictures decoded, drawn and lost, and the process's CPU
# time; and the time from starting the player to its first drawn picture.
# Run from the repository after a build, under an X display (xvfb-run for none).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/kavoro360-samplegen" camera-video "$work/hd.mp4" --type 2 --size 1920x960 --seconds 14 >/dev/null
uhd=build/samples/sample_double_fisheye.mp4
for file in "$work/hd.mp4" "$uhd"; do
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate -of csv=p=0 "$file")
  echo "== $(basename "$file") ($size)"
  "$bin/kavoro360-player" --stats-after 10 "$file" 2>/dev/null | grep -E '^(first picture|playback)'
done
