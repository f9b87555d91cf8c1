#!/usr/bin/env bash
# Builds everything the tests run with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-asan and runs every test there; any report fails the test it comes
# from. Leaks inside the libraries we load but do not build (the media engine,
# Mesa, fontconfig, Qt's plugins) are listed with a reason in
# tests/sanitizers/lsan.supp; nothing of ours is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=address,undefined > /dev/null
cmake --build build-asan -j"$(nproc)"
export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600 "$@"
