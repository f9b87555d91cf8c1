#!/usr/bin/env bash
# Benchmark: opening 72-megapixel photos in the player on this machine's OpenGL. For
# a 12000 x 6000 panorama and an 11968 x 5984 double-fisheye camera photo (made here:
# drawn small and scaled up, the camera photo with its calibration block) it prints
# the time from starting the player to its first drawn picture, the player's peak
# memory, and the same figures for `kavoro360 render` of one view.
# Run from the repository after a build, under an X display (xvfb-run for none).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/bin
work=$(mktemp -d)
player=
cleanup() {
  if [ -n "$player" ]; then kill "$player" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/kavoro360-samplegen" panorama-photo "$work/panorama.jpg" --size 12000x6000 --upscale 8 >/dev/null
"$bin/kavoro360-samplegen" camera-photo "$work/camera.jpg" --type 2 --size 11968x5984 --upscale 8 >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# The player logs "first picture drawn N ms after start" with --verbose; it keeps the
# photo open, so it is ended here once the line is there and its memory was read. Its
# log is read through a pipe as it comes, so that waiting costs no CPU.
open_in_player() {
  local file=$1 log=$work/player.log fifo=$work/player.fifo ms="" peak line drain
  rm -f "$fifo" "$log"
  mkfifo "$fifo"
  "$bin/kavoro360-player" --verbose "$file" >/dev/null 2>"$fifo" &
  player=$!
  exec 3<"$fifo"
  while IFS= read -r -t 60 line <&3; do
    echo "$line" >>"$log"
    case $line in *"first picture drawn"*) ms=${line##*drawn }; ms=${ms%% ms*}; break ;; esac
  done
  cat <&3 >>"$log" &
  drain=$!
  sleep 1  # a few more redraws of the photo
  peak=$(awk '/^VmHWM/ {printf "%d", $2 / 1024}' "/proc/$player/status" 2>/dev/null || echo "?")
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  exec 3<&-
  player=
  grep -o "photo [0-9]*x[0-9]* shown at .*" "$log" | head -1 | sed "s/^/  /" || true
  if [ -z "$ms" ]; then
    echo "  player: no picture drawn"; sed 's/^/    /' "$log" | tail -5
  else
    echo "  player: first picture drawn ${ms} ms after start, peak memory ${peak} MB"
  fi
}

render_once() {
  local file=$1
  /usr/bin/time -o "$work/time" -f '%e %M' "$bin/kavoro360" render "$file" --out "$work/view.png" --force >/dev/null 2>&1
  echo "  kavoro360 render: $(awk '{printf "%.2f s, peak memory %d MB", $1, $2 / 1024}' "$work/time")"
}

for file in "$work/panorama.jpg" "$work/camera.jpg"; do
  echo "== $(basename "$file") ($(stat -c %s "$file") bytes)"
  open_in_player "$file"
  render_once "$file"
done
