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
# 3. HEVC and pictures above 4K, one run each: the same 4K video to HEVC at Medium,
#    and 5 seconds of a 5760x2880 camera video to H.264 and to HEVC, each against the
#    v360 chain (x265 at its preset's own lookahead) and the plain re-encode with the
#    transcoder's settings; for HEVC also the chain at the transcoder's lookahead.
#    Targets: at most 0.85x the v360 chain's wall time and 0.80x its peak memory.
# 4. Matching and turning ("lens"): the 10-second 4K video with its second lens darker
#    and tinted, converted at Medium with the lenses as recorded (--no-match), matched
#    (the default) and matched and turned (--yaw 30 --pitch 10 --roll 5), best of two
#    each, alternately. Target: matching and turning cost at most 3 % of the conversion.
# The camera videos are made once by the sample generator and kept in BUILD_DIR/bench/.
# KV_BENCH_PARTS picks parts (default "h264 join hevc lens").
set -euo pipefail
parts=" ${KV_BENCH_PARTS:-h264 join hevc lens} "
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
data="$build/bench/convert"
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A double-fisheye camera video of SIZE and SECONDS, made once; prints its path.
camera_video() {  # size seconds [second-lens R,G,B]
  local path="$data/camera_$1_$2s${3:+_lens_$3}.mp4"
  if [ ! -s "$path" ]; then
    echo "making the $2-second $1 camera video (once) ..." >&2
    QT_QPA_PLATFORM=offscreen "$bin/kavoro360-samplegen" camera-video "$path" --type 2 --size "$1" \
      --seconds "$2" ${3:+--second-lens "$3"} >/dev/null 2>&1
  fi
  echo "$path"
}
camera=$(camera_video 3840x1920 10)

# The Medium row in each codec. The v360 chain runs x265 at the preset's own rate-control
# lookahead; the transcoder (and the plain re-encode, which measures what the stitch
# adds) looks 10 pictures ahead.
encoder=(-c:v libx264 -preset veryfast -b:v 10000k -profile:v main -refs 2 -bf 1 -pix_fmt yuv420p -c:a copy)
hevc=(-c:v libx265 -preset veryfast -b:v 6500k -profile:v main -x265-params log-level=error:ref=2:bframes=1
      -tag:v hvc1 -pix_fmt yuv420p -c:a copy)
hevc_ours=(-c:v libx265 -preset veryfast -b:v 6500k -profile:v main
           -x265-params log-level=error:ref=2:bframes=1:rc-lookahead=10 -tag:v hvc1 -pix_fmt yuv420p -c:a copy)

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

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
if [[ $parts == *" h264 "* ]]; then
echo "convert at Medium, 3840x1920, 10 s ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
for round in 1 2; do
  echo " round $round"
  run ours "$bin/kavoro360" convert "$camera" "$work/ours.mp4" --quality medium --force
  run v360 ffmpeg -v error -y -i "$camera" -vf v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920 "${encoder[@]}" \
    "$work/v360.mp4"
  run plain ffmpeg -v error -y -i "$camera" "${encoder[@]}" "$work/plain.mp4"
done
echo "best of two:"
printf "  ours   %6.2f s %5d MB\n" "${best_s[ours]}" $((best_kb[ours] / 1024))
printf "  v360   %6.2f s %5d MB\n" "${best_s[v360]}" $((best_kb[v360] / 1024))
printf "  plain  %6.2f s %5d MB\n" "${best_s[plain]}" $((best_kb[plain] / 1024))
echo "  ours / v360 chain:   time $(ratio "${best_s[ours]}" "${best_s[v360]}") (target <= 0.80)," \
  "memory $(ratio "${best_kb[ours]}" "${best_kb[v360]}") (target <= 0.75)"
echo "  ours / plain encode: time $(ratio "${best_s[ours]}" "${best_s[plain]}") (target <= 1.15)"
fi

if [[ $parts == *" join "* ]]; then
# The join: three 1-minute 4K stitched files, made from our 10-second output.
[ -s "$work/ours.mp4" ] || "$bin/kavoro360" convert "$camera" "$work/ours.mp4" --quality medium --force >/dev/null 2>&1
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
fi

if [[ $parts == *" hevc "* ]]; then
camera57=$(camera_video 5760x2880 5)
compare() {  # label camera width height codec(h264|hevc) chain-encoder-array ours-encoder-array
  local label=$1 in=$2 w=$3 h=$4 codec=$5
  local -n enc=$6 own=$7
  echo "$label ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
  run "ours_$label" "$bin/kavoro360" convert "$in" "$work/o.mp4" --quality medium --codec "$codec" --force
  run "v360_$label" ffmpeg -v error -y -i "$in" -vf "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=$w:h=$h" "${enc[@]}" \
    "$work/v.mp4"
  run "plain_$label" ffmpeg -v error -y -i "$in" "${own[@]}" "$work/p.mp4"
  echo "  ours / v360 chain:   time $(ratio "${best_s[ours_$label]}" "${best_s[v360_$label]}") (target <= 0.85)," \
    "memory $(ratio "${best_kb[ours_$label]}" "${best_kb[v360_$label]}") (target <= 0.80)"
  if [ "$6" != "$7" ]; then
    run "v360own_$label" ffmpeg -v error -y -i "$in" -vf "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=$w:h=$h" \
      "${own[@]}" "$work/v.mp4"
    echo "  ours / v360 chain at our lookahead: time $(ratio "${best_s[ours_$label]}" "${best_s[v360own_$label]}")," \
      "memory $(ratio "${best_kb[ours_$label]}" "${best_kb[v360own_$label]}")"
  fi
  echo "  ours / plain encode: time $(ratio "${best_s[ours_$label]}" "${best_s[plain_$label]}")," \
    "memory $(ratio "${best_kb[ours_$label]}" "${best_kb[plain_$label]}")"
}
compare hevc_3840x1920_10s "$camera" 3840 1920 hevc hevc hevc_ours
compare h264_5760x2880_5s "$camera57" 5760 2880 h264 encoder encoder
compare hevc_5760x2880_5s "$camera57" 5760 2880 hevc hevc hevc_ours
fi

if [[ $parts == *" lens "* ]]; then
tinted=$(camera_video 3840x1920 10 0.86,0.78,0.7)
echo "matching and turning at Medium, 3840x1920, 10 s, second lens darker and tinted ($(nproc) cores, load" \
  "$(cut -d' ' -f1-3 /proc/loadavg))"
for round in 1 2; do
  echo " round $round"
  run as_recorded "$bin/kavoro360" convert "$tinted" "$work/recorded.mp4" --quality medium --no-match --force
  run matched "$bin/kavoro360" convert "$tinted" "$work/matched.mp4" --quality medium --force
  run turned "$bin/kavoro360" convert "$tinted" "$work/turned.mp4" --quality medium --yaw 30 --pitch 10 --roll 5 \
    --force
done
echo "best of two:"
for name in as_recorded matched turned; do
  printf "  %-12s %6.2f s %5d MB\n" "$name" "${best_s[$name]}" $((best_kb[$name] / 1024))
done
echo "  matched / as recorded:            time $(ratio "${best_s[matched]}" "${best_s[as_recorded]}")," \
  "memory $(ratio "${best_kb[matched]}" "${best_kb[as_recorded]}") (target: time <= 1.03)"
echo "  matched and turned / as recorded: time $(ratio "${best_s[turned]}" "${best_s[as_recorded]}")," \
  "memory $(ratio "${best_kb[turned]}" "${best_kb[as_recorded]}") (target: time <= 1.03)"
fi
