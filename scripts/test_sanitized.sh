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
# intercept_tls_get_addr=0: the sanitizer's record of each thread's dynamic TLS guesses
# a block's bounds from the 16 bytes before it whenever the block starts 16 bytes into a
# page, and under ASan those bytes are the allocator's own chunk header; the leak check
# then scans a range starting near address zero and its tracer faults ("Tracer caught
# signal 11"). Modules loaded with dlopen (the command-line tool's view module and the
# GL, Qt and media libraries it brings) use dynamic TLS, so whether a run hits it depends
# only on where the heap happens to put one small block. Without the record, those blocks
# are still scanned: they are heap blocks reachable from each thread's TLS vector.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
run_ctest() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600 "$@"
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if run_ctest "$@" 2>&1 | tee "$log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then exit 0; fi
# Three kinds of report come from outside our code and from timing alone, and only when
# every failure is of these kinds are the failed tests run once more (a leak of ours
# would be reported again; any other report fails at once):
# - the leak checker's tracer faults for some other reason: it reports "LeakSanitizer
#   has encountered a fatal error" without having checked anything;
# - x264 loses one of its own pictures (the picture and its buffer, allocated by
#   x264_malloc): its lookahead thread updates a picture's reference count without a
#   lock, and a lost update leaves the picture on no list at close. A suppression
#   cannot name it alone, since the stack ends inside x264, and suppressing it would
#   also hide an encoder we forgot to close;
# - Qt's own thread record (QThreadData, 152 bytes, and a small array it holds) of one
#   of its internal threads: the record is freed by that thread's exit handler, which
#   can still be running when the leak check starts at the end of the process. The
#   stack holds nothing but Qt Core (built without frame pointers, so the unwinder
#   stops there), and a suppression of Qt Core would hide every leak made under Qt's
#   event loop.
failed=$(grep -cE '^[[:space:]]*[0-9]+ - .*\((Failed|Subprocess aborted|SEGFAULT|Timeout|Child aborted|Exception)\)' "$log" || true)
tracer=$(grep -c 'LeakSanitizer has encountered a fatal error' "$log" || true)
leaks=$(grep -c 'ERROR: LeakSanitizer: detected memory leaks' "$log" || true)
# Leaked blocks that are not x264's or Qt Core's own: the first frame past the
# allocator must lie in one of those libraries (a block our code allocates has our
# frame there, and one it leaks would be reported again on the second run).
foreign=$(awk '/leak of [0-9]+ byte/ {block = 1; next}
               block && /^[[:space:]]*#1 / {if ($0 !~ /libx264\.so|libQt6Core\.so/) n++; block = 0}
               END {print n + 0}' "$log")
if [ "$failed" -gt 0 ] && [ $((tracer + leaks)) -ge "$failed" ] && [ "$foreign" -eq 0 ] &&
   ! grep -qE 'ERROR: AddressSanitizer|runtime error:' "$log"; then
  echo "sanitizer: $failed test(s) failed on a tracer fault or a leak inside x264 or Qt Core alone; running them again"
  run_ctest --rerun-failed
else
  exit 1
fi
