#!/bin/sh
# Runs a window test program on a virtual X server of its own with the openbox window
# manager. Skipped (77) where openbox, xdotool or Xvfb is missing.
for tool in openbox xdotool xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # The manager owns the screen once it has set its check window.
  i=0
  while [ $i -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do
    sleep 0.1; i=$((i + 1))
  done
  "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status
' sh "$@"
