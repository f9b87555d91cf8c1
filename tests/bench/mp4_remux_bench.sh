#!/usr/bin/env bash
# Remux throughput: `kavoro360 remux` of a file of about 1 GB (H.264 + AAC, made by
# concatenating a high-rate clip with stream copy), on a warm cache. Prints MB/s.
# usage: tests/bench/mp4_remux_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build="${1:?usage: mp4_remux_bench.sh BUILD_DIR [WORK_DIR]}"
work="${2:-$(mktemp -d)}"
tool="$build/bin/kavoro360"
mkdir -p "$work"
file="$work/one_gigabyte.mp4"
if [ ! -f "$file" ]; then
  # Noise does not compress: a few seconds give a clip of tens of megabytes.
  ffmpeg -nostdin -v error -y -f lavfi -i "nullsrc=size=1280x720:rate=30,geq=random(1)*255:128:128" \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 5 \
    -c:v libx264 -preset ultrafast -qp 8 -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k "$work/clip.mp4"
  clip=$(stat -c %s "$work/clip.mp4")
  copies=$(( (1000000000 + clip - 1) / clip ))
  for _ in $(seq "$copies"); do echo "file '$work/clip.mp4'"; done > "$work/list.txt"
  ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy "$file"
fi
size=$(stat -c %s "$file")
echo "file: $file ($size bytes)"
cat "$file" > /dev/null
"$tool" remux "$file" "$work/out.mp4" --force > /dev/null  # warm-up run
best=""
for _ in 1 2 3; do
  t0=$(date +%s%N)
  "$tool" remux "$file" "$work/out.mp4" --force > /dev/null
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "remux: best of 3 ${best} ms"
awk "BEGIN{printf \"throughput: %.0f MB/s\n\", $size / 1e6 / ($best / 1000.0)}"
rm -f "$work/out.mp4"
