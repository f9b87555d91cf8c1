#!/usr/bin/env bash
# Builds everything and starts the player. With no argument it opens the sample
# camera file the build makes (when the build makes one); otherwise the given file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
sample="build/samples/sample_double_fisheye.mp4"
if [ $# -gt 0 ]; then
  exec build/bin/kavoro360-player "$@"
elif [ -f "$sample" ]; then
  exec build/bin/kavoro360-player "$sample"
else
  exec build/bin/kavoro360-player
fi
