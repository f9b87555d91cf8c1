#!/usr/bin/env bash
# Benchmark (prints figures; not a test): kavoro360 reframe of 10 s of a double-fisheye
# camera video in Tile mode with a moving view, against FFmpeg's v360 filter making a
# flat view of the same stretch (a fixed view: v360 has none that moves) with libx264
# "fast" at the same rate (10 Mbit/s, as the recording pipeline) and the sound copied,
# in the same run. Three cases: 3840x1920 to 1920x1080, 5760x2880 to 1920x1080 and
# 3840x1920 to 1080x1920. Best of two runs each, alternately; wall time and peak
# memory (maximum resident set) with their ratios. Run from the repository after a
# build, under an X display (xvfb-run for none). Targets: time at most 0.90x, memory
# at most 1.0x of the v360 chain.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=build/samples
mkdir -p "$samples"
make_sample() {  # name size
  [ -s "$samples/$1" ] || "$bin/kavoro360-samplegen" camera-video "$samples/$1" --type 2 --size "$2" --seconds 12 \
    >/dev/null
}
make_sample sample_double_fisheye.mp4 3840x1920
make_sample bench_double_fisheye_5760.mp4 5760x2880
export LIBGL_ALWAYS_SOFTWARE=1

# Runs a command; prints "seconds peak_kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s | %-18s | %-18s | %s\n' "case" "reframe: s, MB" "v360: s, MB" "ratio time, memory"
run_case() {  # label sample width height
  local label=$1 sample=$2 w=$3 h=$4
  # v360's flat view with the same vertical field of view (90 degrees) and the
  # horizontal one of the frame's aspect.
  local hfov
  hfov=$(awk "BEGIN{printf \"%.2f\", 2 * atan2($w * sin(45 * 3.14159265 / 180), $h * cos(45 * 3.14159265 / 180)) * 180 / 3.14159265}")
  local best_r="" best_rkb="" best_v="" best_vkb=""
  for round in 1 2; do
    read -r s kb < <(measure "$bin/kavoro360" reframe "$samples/$sample" "$work/reframe.mp4" --mode tile \
      --size "${w}x$h" --length 10 --view 0:0,0,90 --view 5:120,10,90 --view 10:240,-10,90 --force)
    if [ -z "$best_r" ] || awk "BEGIN{exit !($s < $best_r)}"; then best_r=$s; fi
    if [ -z "$best_rkb" ] || [ "$kb" -lt "$best_rkb" ]; then best_rkb=$kb; fi
    read -r s kb < <(measure ffmpeg -v error -y -t 10 -i "$samples/$sample" \
      -vf "v360=input=dfisheye:output=flat:ih_fov=200:iv_fov=200:h_fov=$hfov:v_fov=90:w=$w:h=$h" \
      -c:v libx264 -preset fast -b:v 10M -c:a copy "$work/v360.mp4")
    if [ -z "$best_v" ] || awk "BEGIN{exit !($s < $best_v)}"; then best_v=$s; fi
    if [ -z "$best_vkb" ] || [ "$kb" -lt "$best_vkb" ]; then best_vkb=$kb; fi
  done
  printf '%-26s | %7.2f s %6d MB | %7.2f s %6d MB | %s, %s\n' "$label" "$best_r" $((best_rkb / 1024)) "$best_v" \
    $((best_vkb / 1024)) "$(ratio "$best_r" "$best_v")" "$(ratio "$best_rkb" "$best_vkb")"
}
run_case "3840x1920 -> 1920x1080" sample_double_fisheye.mp4 1920 1080
run_case "5760x2880 -> 1920x1080" bench_double_fisheye_5760.mp4 1920 1080
run_case "3840x1920 -> 1080x1920" sample_double_fisheye.mp4 1080 1920
