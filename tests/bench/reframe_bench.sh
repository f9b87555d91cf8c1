#!/usr/bin/env bash
# Benchmark (prints figures; not a test): kavoro360 reframe of 10 s of a double-fisheye
# camera video in Tile mode, against FFmpeg's v360 filter making a flat view of the
# same stretch with libx264 "fast" at the same rate (10 Mbit/s, as the recording
# pipeline) and the sound copied, in the same run. Best of two runs each, alternately;
# wall time and peak memory (maximum resident set) with their ratios. Run from the
# repository after a build, under an X display (xvfb-run for none). Targets: time at
# most 0.90x, memory at most 1.0x of the v360 chain.
#
# Two forms of the comparison:
# - ours moving (yaw 0 -> 120 -> 240, pitch 0 -> 10 -> -10) against v360 held still,
#   for 3840x1920 to 1920x1080, 5760x2880 to 1920x1080 and 3840x1920 to 1080x1920;
# - both panning the same way (yaw 0 -> 120 -> 240 in two smooth steps), v360 turned
#   every frame through its yaw command (sendcmd), for 3840x1920 to 1920x1080.
# A moving picture costs the encoder more than a still one, and Tile shows a wider
# view than v360's flat 90-degree one, so the first form also weighs the encoder's
# work on two different pictures; the second compares the same job.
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
printf '%-36s | %-18s | %-18s | %s\n' "case" "reframe: s, MB" "v360: s, MB" "ratio time, memory"
run_case() {  # label sample width height [pan]
  local label=$1 sample=$2 w=$3 h=$4 pan=${5:-}
  # v360's flat view with the same vertical field of view (90 degrees) and the
  # horizontal one of the frame's aspect.
  local hfov
  hfov=$(awk "BEGIN{printf \"%.2f\", 2 * atan2($w * sin(45 * 3.14159265 / 180), $h * cos(45 * 3.14159265 / 180)) * 180 / 3.14159265}")
  local views=(--view 0:0,0,90 --view 5:120,10,90 --view 10:240,-10,90)
  local filter="v360=input=dfisheye:output=flat:ih_fov=200:iv_fov=200:h_fov=$hfov:v_fov=90:w=$w:h=$h"
  if [ -n "$pan" ]; then
    views=(--view 0:0,0,90 --view 5:120,0,90 --view 10:240,0,90)
    # The same path for v360, one absolute yaw a frame (reset_rot), eased as our
    # "smooth" keys are: u^2 (3 - 2u) between keys.
    local fps
    fps=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 \
      "$samples/$sample" | awk -F/ '{print $1 / ($2 ? $2 : 1)}')
    awk -v fps="$fps" 'BEGIN{for (i = 0; i < 10 * fps; i++) {t = i / fps; k = t < 5 ? 0 : 1; u = (t - 5 * k) / 5;
      y = 120 * k + 120 * u * u * (3 - 2 * u); if (y > 180) y -= 360; printf "%.4f v360 yaw %.3f;\n", t, y}}' \
      >"$work/pan.cmd"
    filter="sendcmd=f=$work/pan.cmd,$filter:reset_rot=1"
  fi
  local best_r="" best_rkb="" best_v="" best_vkb=""
  for round in 1 2; do
    read -r s kb < <(measure "$bin/kavoro360" reframe "$samples/$sample" "$work/reframe.mp4" --mode tile \
      --size "${w}x$h" --length 10 "${views[@]}" --force)
    if [ -z "$best_r" ] || awk "BEGIN{exit !($s < $best_r)}"; then best_r=$s; fi
    if [ -z "$best_rkb" ] || [ "$kb" -lt "$best_rkb" ]; then best_rkb=$kb; fi
    read -r s kb < <(measure ffmpeg -v error -y -t 10 -i "$samples/$sample" -vf "$filter" \
      -c:v libx264 -preset fast -b:v 10M -c:a copy "$work/v360.mp4")
    if [ -z "$best_v" ] || awk "BEGIN{exit !($s < $best_v)}"; then best_v=$s; fi
    if [ -z "$best_vkb" ] || [ "$kb" -lt "$best_vkb" ]; then best_vkb=$kb; fi
  done
  printf '%-36s | %7.2f s %6d MB | %7.2f s %6d MB | %s, %s\n' "$label" "$best_r" $((best_rkb / 1024)) "$best_v" \
    $((best_vkb / 1024)) "$(ratio "$best_r" "$best_v")" "$(ratio "$best_rkb" "$best_vkb")"
}
run_case "3840x1920 -> 1920x1080, v360 still" sample_double_fisheye.mp4 1920 1080
run_case "5760x2880 -> 1920x1080, v360 still" bench_double_fisheye_5760.mp4 1920 1080
run_case "3840x1920 -> 1080x1920, v360 still" sample_double_fisheye.mp4 1080 1920
run_case "3840x1920 -> 1920x1080, both pan" sample_double_fisheye.mp4 1920 1080 pan
