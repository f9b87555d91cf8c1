#!/usr/bin/env bash
# Benchmark of the transcoder (prints figures; not a test).
#
#   tests/bench/convert_bench.sh [BUILD_DIR]      (default: build)
#
# 1. A 10-second 3840x1920 double-fisheye camera video at Medium: `kavoro360 convert`
#    against FFmpeg's v360 filter with the same encoder settings, and against the same
#    re-encode without any stitching (the limit). Best of two runs each, alternately;
#    wall time and peak memory (maximum resident set).
# 2. A join of three 1-minute 4K stitched files: `kavoro360 merge` against
#    `ffmpeg -f concat -c copy`.
# The camera video is made once by the sample generator and kept in BUILD_DIR/bench/.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
data="$build/bench/convert"
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

camera="$data/camera_3840x1920_10s.mp4"
if [ ! -s "$camera" ]; then
  echo "making the 10-second 4K camera video (once) ..."
  QT_QPA_PLATFORM=offscreen "$bin/kavoro360-samplegen" camera-video "$camera" --type 2 --size 3840x1920 \
    --seconds 10 >/dev/null 2>&1
fi

encoder=(-c:v libx264 -preset veryfast -b:v 10000k -profile:v main -refs 2 -bf 1 -pix_fmt yuv420p -c:a copy)

# Runs a command; prints "seconds peak_kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time"
}

declare -A best_s best_kb
run() {  # name command...
  local name=$1
  shift
  read -r s kb < <(measure "$@")
  echo "  $name: ${s} s, $((kb / 1024)) MB"
  if [ -z "${best_s[$name]:-}" ] || awk "BEGIN{exit !($s < ${best_s[$name]})}"; then best_s[$name]=$s; fi
  if [ -z "${best_kb[$name]:-}" ] || [ "$kb" -lt "${best_kb[$name]}" ]; then best_kb[$name]=$kb; fi
}

echo "convert at Medium, 3840x1920, 10 s ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
for round in 1 2; do
  echo " round $round"
  run ours "$bin/kavoro360" convert "$camera" "$work/ours.mp4" --quality medium --force
  run v360 ffmpeg -v error -y -i "$camera" -vf v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920 "${encoder[@]}" \
    "$work/v360.mp4"
  run plain ffmpeg -v error -y -i "$camera" "${encoder[@]}" "$work/plain.mp4"
done
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
echo "best of two:"
printf "  ours   %6.2f s %5d MB\n" "${best_s[ours]}" $((best_kb[ours] / 1024))
printf "  v360   %6.2f s %5d MB\n" "${best_s[v360]}" $((best_kb[v360] / 1024))
printf "  plain  %6.2f s %5d MB\n" "${best_s[plain]}" $((best_kb[plain] / 1024))
echo "  ours / v360 chain:   time $(ratio "${best_s[ours]}" "${best_s[v360]}") (target <= 0.80)," \
  "memory $(ratio "${best_kb[ours]}" "${best_kb[v360]}") (target <= 0.75)"
echo "  ours / plain encode: time $(ratio "${best_s[ours]}" "${best_s[plain]}") (target <= 1.15)"

# The join: three 1-minute 4K stitched files, made from our 10-second output.
echo "join of three 1-minute 4K files"
"$bin/kavoro360" merge "$work/minute1.mp4" "$work/ours.mp4" "$work/ours.mp4" "$work/ours.mp4" "$work/ours.mp4" \
  "$work/ours.mp4" "$work/ours.mp4" >/dev/null 2>&1
cp "$work/minute1.mp4" "$work/minute2.mp4"
cp "$work/minute1.mp4" "$work/minute3.mp4"
for i in 1 2 3; do printf "file '%s'\n" "$work/minute$i.mp4"; done > "$work/three.txt"
for round in 1 2; do
  echo " round $round"
  run merge "$bin/kavoro360" merge "$work/merged.mp4" "$work/minute1.mp4" "$work/minute2.mp4" "$work/minute3.mp4"
  rm -f "$work/merged.mp4"
  run concat ffmpeg -v error -y -f concat -safe 0 -i "$work/three.txt" -c copy "$work/concat.mp4"
done
printf "  ours   %6.2f s\n  ffmpeg %6.2f s\n" "${best_s[merge]}" "${best_s[concat]}"
echo "  ours / ffmpeg concat: time $(ratio "${best_s[merge]}" "${best_s[concat]}") (target <= 1.20)"
