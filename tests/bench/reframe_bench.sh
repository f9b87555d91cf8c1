#!/usr/bin/env bash
# Benchmark: kavoro360 reframe of 10 s of the 3840 x 1920 camera sample to 1920 x 1080
# in Tile mode with a moving view, against FFmpeg's v360 filter making a flat view of
# the same stretch (a fixed view: v360 has none that moves) with libx264 "fast" at
# 10 Mbit/s and the sound copied, in the same run. Prints both wall times and the
# ratio. Run from the repository after a build, under an X display (xvfb-run for none).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=build/samples/sample_double_fisheye.mp4
if [ ! -f "$sample" ]; then
  mkdir -p build/samples
  "$bin/kavoro360-samplegen" camera-video "$sample" --type 2 --size 3840x1920 --seconds 12 >/dev/null
fi
export LIBGL_ALWAYS_SOFTWARE=1
now() { date +%s.%N; }

t0=$(now)
"$bin/kavoro360" reframe "$sample" "$work/reframe.mp4" --mode tile --size 1920x1080 --length 10 \
  --view 0:0,0,90 --view 5:120,10,90 --view 10:240,-10,90 2>/dev/null >"$work/reframe.json"
t1=$(now)
ffmpeg -v error -y -t 10 -i "$sample" \
  -vf v360=input=dfisheye:output=flat:ih_fov=200:iv_fov=200:h_fov=100:v_fov=62:w=1920:h=1080 \
  -c:v libx264 -preset fast -b:v 10M -c:a copy "$work/v360.mp4"
t2=$(now)

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "kavoro360 reframe: $(awk "BEGIN{printf \"%.2f\", $t1 - $t0}") s  $(tr -d '\n ' <"$work/reframe.json")"
echo "ffmpeg v360:       $(awk "BEGIN{printf \"%.2f\", $t2 - $t1}") s  ($(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/v360.mp4") frames)"
echo "ratio reframe / v360: $(awk "BEGIN{printf \"%.2f\", ($t1 - $t0) / ($t2 - $t1)}")"
