#!/usr/bin/env bash
# Builds the project twice (normal, and with AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs the whole test suite in both.
# The normal suite runs under a virtual X server when no display is set, so
# the tests that open real windows run too; they skip where no display exists.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

suite() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

# Each test program once more, whole and in a random order (ctest runs one test
# per process, which hides a test that leans on what an earlier one left
# behind). A failure names its seed, so that the order can be run again.
shuffled() {
  local dir status=0 program seed
  dir=$(cd "$1" && pwd)
  for program in "$dir"/tests/test_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    seed=$((RANDOM % 99999 + 1))
    if ! (cd "$dir" && BRANTHOLME_TEST_TMP="$dir/test-tmp" \
          "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1); then
      echo "FAILED in a random order: $program --gtest_shuffle --gtest_random_seed=$seed"
      status=1
    fi
  done
  return $status
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f shuffled); shuffled build"
else
  suite build
  shuffled build
fi

build build-asan -DCMAKE_BUILD_TYPE=Debug -DBRANTHOLME_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  suite build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  shuffled build-asan

# Fuzz stage, where clang is installed: the libFuzzer targets of fuzz/ run
# over their seeds with a fixed random seed and a fixed number of inputs, so
# that a run is the same sequence of inputs on every machine (a slow machine
# stops at the time cap, on a prefix of that sequence); a crash, leak or
# sanitizer report fails. Longer campaigns with fresh seeds are run by hand
# (fuzz/run.sh TARGET SECONDS). A failing target's report is printed last.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANTHOLME_FUZZ=ON
  cmake --build build-fuzz --target fuzz_all -j "$jobs"
  fuzz_passed=0 fuzz_failed=0 fuzz_failures=""
  mkdir -p build-fuzz/logs
  for entry in dicom_memory:2000 whole_file:2000 rules:50000 rle:1000000 inflate:50000 jpeg:1500 vendor:20000; do
    target=${entry%%:*} runs=${entry#*:}
    log=build-fuzz/logs/$target.log
    if bash fuzz/run.sh -b build-fuzz "$target" 60 -seed=1 -runs="$runs" >"$log" 2>&1; then
      fuzz_passed=$((fuzz_passed + 1))
      grep -E '^(run\.sh:|Done )' "$log" || true
    else
      echo "FAILED: fuzz target $target (its input is in build-fuzz/fuzz/artifacts/$target/)"
      fuzz_failed=$((fuzz_failed + 1))
      fuzz_failures="$fuzz_failures $target"
    fi
  done
  for target in $fuzz_failures; do
    echo "---- fuzz target $target: the end of its report"
    grep -v -E '^#[0-9]+' "build-fuzz/logs/$target.log" | tail -n 80
  done
  echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
  [ "$fuzz_failed" -eq 0 ]
fi
