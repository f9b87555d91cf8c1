#!/usr/bin/env bash
# Open plus the full sample index of a two-hour MP4 (30 fps H.264 + AAC, made by
# concatenating a 10-second clip with stream copy), beside ffprobe listing every
# packet of the same file. Prints both times and the ratio; figures only, no verdict.
# usage: tests/bench/mp4_index_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build="${1:?usage: mp4_index_bench.sh BUILD_DIR [WORK_DIR]}"
work="${2:-$(mktemp -d)}"
bench="$build/bench/mp4_index_bench"
mkdir -p "$work"
file="$work/two_hours.mp4"
if [ ! -f "$file" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=22050 \
    -t 10 -c:v libx264 -preset ultrafast -g 60 -pix_fmt yuv420p -c:a aac -b:a 32k "$work/clip.mp4"
  for _ in $(seq 720); do echo "file '$work/clip.mp4'"; done > "$work/list.txt"
  ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy "$file"
fi
now() { date +%s%N; }
echo "file: $file ($(stat -c %s "$file") bytes)"
cat "$file" > /dev/null  # warm cache for both

best_ours=""
for _ in 1 2 3; do
  line=$("$bench" "$file" --open-only)
  ms=$(echo "$line" | sed 's/.*"open_ms": \([0-9.]*\).*/\1/')
  if [ -z "$best_ours" ] || awk "BEGIN{exit !($ms < $best_ours)}"; then best_ours=$ms; fi
done
echo "ours, open + sample index: $line"
echo "ours, open + every sample read: $("$bench" "$file")"

best_probe=""
for _ in 1 2 3; do
  t0=$(now)
  ffprobe -v error -show_packets -of compact "$file" > /dev/null
  ms=$(( ($(now) - t0) / 1000000 ))
  if [ -z "$best_probe" ] || [ "$ms" -lt "$best_probe" ]; then best_probe=$ms; fi
done
packets=$(ffprobe -v error -show_entries packet=size -of csv=p=0 "$file" | wc -l)
echo "ffprobe -show_packets: ${best_probe} ms for $packets packets"
echo "ours (best of 3): ${best_ours} ms"
awk "BEGIN{printf \"ratio ffprobe/ours: %.1f\n\", $best_probe / $best_ours}"
