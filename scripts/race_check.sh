#!/usr/bin/env bash
# Race check: builds the tests of playback, rendering, the player, recording and the
# transcoder with ThreadSanitizer into ./build-tsan and runs them. Races inside
# libraries we load but do not build (the media engine, Mesa, Qt's and glib's
# internals) are listed with a reason in tests/sanitizers/tsan.supp; a race in our
# code fails the run and is fixed, never suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=thread > /dev/null
targets=(playback_tests renderer_tests gui_tests convert_tests kavoro360 kavoro360-player)
# (The list is read whole first: grep -q leaving a pipe early would fail the pipeline.)
known=$(cmake --build build-tsan --target help)
for t in engine_tests transcode_tests; do
  if grep -q "^\.\.\. $t\$" <<<"$known"; then targets+=("$t"); fi
done
cmake --build build-tsan -j"$(nproc)" --target "${targets[@]}"
export LIBGL_ALWAYS_SOFTWARE=1
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
# ThreadSanitizer needs the address layout it was made for.
run=(setarch "$(uname -m)" -R)
passed=0
failed=0
for t in "${targets[@]}"; do
  [[ $t == *_tests ]] || continue
  echo "== $t"
  if "${run[@]}" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
       env KV_BIN_DIR="$PWD/build-tsan/bin" "build-tsan/tests/$t" --gtest_brief=1; then
    passed=$((passed + 1))
  else
    echo "race check: $t failed"
    failed=$((failed + 1))
  fi
done
# One line that counts the test programs, in the form CI reads.
echo "race_check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
