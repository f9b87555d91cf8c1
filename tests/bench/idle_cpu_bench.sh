#!/usr/bin/env bash
# Benchmark: what an untouched still picture costs. The player shows a double-fisheye
# camera photo, a panorama photo and a paused double-fisheye video (1920x960, and the
# build's 3840x1920 sample); after it settles,
# the CPU time of the process over 10 idle seconds is printed (target: under 0.2 s,
# 2 % of a core). The same is measured for libvlc's own OpenGL output paused on the
# same video (build/bench/engine_gl_peer --pause-after, or PEER=another program that
# takes "--pause-after MS FILE").
# Run from the repository after a build, with nothing else running: it starts its own
# virtual X server.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$PWD/build/bin
work=$(mktemp -d)
display=:73
Xvfb $display -screen 0 1280x800x24 -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1
sleep 1

"$bin/kavoro360-samplegen" camera-photo "$work/camera.jpg" --type 2 >/dev/null
"$bin/kavoro360-samplegen" panorama-photo "$work/panorama.jpg" >/dev/null
"$bin/kavoro360-samplegen" camera-video "$work/video.mp4" --type 2 --size 1920x960 --seconds 30 >/dev/null

# CPU seconds (user + system) of a process so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }

# measure NAME PAUSE COMMAND...: starts the command, lets it settle, pauses it by a
# click on the play button when asked, then takes the CPU time of 10 idle seconds.
measure() {
  local name=$1 pause=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 5
  if [ "$pause" = click ]; then
    xdotool mousemove 494 576 click 1
    sleep 2
  fi
  local before after
  before=$(cpu $pid)
  sleep 10
  after=$(cpu $pid)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  awk -v n="$name" -v a="$before" -v b="$after" 'BEGIN { printf "%-44s %6.2f s CPU in 10 idle seconds (%.1f %% of a core)\n", n, b - a, (b - a) * 10 }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "player: double-fisheye camera photo" none "$bin/kavoro360-player" "$work/camera.jpg"
measure "player: panorama photo" none "$bin/kavoro360-player" "$work/panorama.jpg"
measure "player: double-fisheye video, paused" click "$bin/kavoro360-player" "$work/video.mp4"
video4k=build/samples/sample_double_fisheye.mp4
[ -s "$video4k" ] && measure "player: 3840x1920 video, paused" click "$bin/kavoro360-player" "$video4k"
PEER=${PEER:-build/bench/engine_gl_peer}
if [ -x "$PEER" ]; then
  measure "libvlc's own output: the video, paused" none "$PEER" --pause-after 3000 "$work/video.mp4"
  [ -s "$video4k" ] && measure "libvlc's own output: 3840x1920, paused" none "$PEER" --pause-after 3000 "$video4k"
fi
