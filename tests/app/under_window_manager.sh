#!/bin/sh
# Runs a window test program on a virtual X server of its own with the openbox window
# manager. Skipped (77) where openbox, xdotool or Xvfb is missing.
for tool in openbox xdotool xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # The manager owns the screen once it has set its check window; a busy machine may
  # take a while to start it, and a test without it would prove nothing.
  i=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do
    [ $i -lt 300 ] || { echo "openbox did not take the screen within 30 s" >&2; kill $wm 2>/dev/null; exit 1; }
    sleep 0.1; i=$((i + 1))
  done
  "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status
' sh "$@"
