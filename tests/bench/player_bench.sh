#!/usr/bin/env bash
# Benchmark: playback of double-fisheye camera videos (1920x960, 3840x1920 and
# 5760x2880, 30 fps) for 10 seconds each, in the player (--stats-after) and, one after
# the other on the same display, in the media engine's own OpenGL video output
# (build/bench/engine_gl_peer, a window of the player's video area size). Prints for
# each file the pictures drawn (player) and displayed (peer), the lost ones, the
# process CPU time, the time to the first picture, and the player/peer ratios. The
# player runs twice: as users start it (drawn smaller while it falls behind) and with
# --full-resolution (the row marked "whole").
# Run from the repository after a build, under an X display (xvfb-run for none).
# Targets on the 2-core machine, quiet and with one core kept busy: 3840x1920 drawn
# >= 0.95x with CPU <= 1.2x; 1920x960 drawn >= 0.97x with CPU <= 1.3x; 5760x2880 drawn
# >= 0.9x; first picture under 0.5 s.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/bin
samples=build/samples
seconds=${KV_BENCH_SECONDS:-10}
mkdir -p "$samples"
# The camera files are made once and kept beside the default sample.
make_sample() {  # name size
  [ -s "$samples/$1" ] || "$bin/kavoro360-samplegen" camera-video "$samples/$1" --type 2 --size "$2" --seconds 14 >/dev/null
}
make_sample bench_double_fisheye_1920.mp4 1920x960
make_sample bench_double_fisheye_5760.mp4 5760x2880
files=("$samples/bench_double_fisheye_1920.mp4" "$samples/sample_double_fisheye.mp4"
       "$samples/bench_double_fisheye_5760.mp4")

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), ${seconds} s of playback per run"
printf '%-11s | %-28s | %-28s | %s\n' "file" "player: drawn/lost CPU first" "peer: shown/lost CPU first" \
  "ratio drawn, CPU"
for file in "${files[@]}"; do
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$file")
  vShown= vLost= vCpu= vFirst=
  peer=$(build/bench/engine_gl_peer "$file" "$seconds" 2>/dev/null || true)
  read -r vShown vLost vCpu < <(sed -n 's/^playback:.*displayed \([0-9-]*\), lost \([0-9-]*\), process CPU \([0-9.]*\) s/\1 \2 \3/p' <<<"$peer") || true
  read -r vFirst < <(sed -n 's/^first picture displayed \([-0-9]*\) ms.*/\1/p' <<<"$peer") || true
  for variant in "$size" whole; do
    extra=()
    [ "$variant" = whole ] && extra=(--full-resolution)
    pDrawn= pLost= pCpu= pFirst=
    player=$("$bin/kavoro360-player" "${extra[@]}" --stats-after "$seconds" "$file" 2>/dev/null || true)
    # "playback: 10 s, pictures decoded D, drawn N, lost L, process CPU C s"
    read -r pDrawn pLost pCpu < <(sed -n 's/^playback:.*drawn \([0-9-]*\), lost \([0-9-]*\), process CPU \([0-9.]*\) s/\1 \2 \3/p' <<<"$player") || true
    read -r pFirst < <(sed -n 's/^first picture drawn \([0-9]*\) ms.*/\1/p' <<<"$player") || true
    awk -v f="${variant/#whole/  whole}" -v pd="${pDrawn:-0}" -v pl="${pLost:-0}" -v pc="${pCpu:-0}" -v pf="${pFirst:--1}" \
        -v vd="${vShown:-0}" -v vl="${vLost:-0}" -v vc="${vCpu:-0}" -v vf="${vFirst:--1}" 'BEGIN {
      printf "%-11s | %4d / %-4d %6.2f s %5d ms | %4d / %-4d %6.2f s %5d ms | %5.2fx, %5.2fx\n",
        f, pd, pl, pc, pf, vd, vl, vc, vf, (vd > 0 ? pd / vd : 0), (vc > 0 ? pc / vc : 0) }'
  done
done
