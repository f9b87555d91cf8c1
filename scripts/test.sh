#!/usr/bin/env bash
# Builds everything and runs every test. Window and OpenGL tests need an X display:
# they run on a virtual X server with Mesa's software OpenGL, so no GPU is needed. The
# server must not reset when its last client leaves: a test starting at that moment
# would find no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
