#!/usr/bin/env bash
# Builds the project twice and runs the whole test suite in both:
#  - a normal build (g++), whose tests run one per process through CTest (a test
#    that only passes after another, or only alone, shows here), then each test
#    program whole in a random order (a test that leans on what an earlier one
#    left behind shows there);
#  - a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer), whose
#    test programs run whole in a random order. With clang the same build also
#    carries the fuzzer's coverage and links the libFuzzer targets of fuzz/, so
#    that one sanitizer build serves the tests and the fuzzing.
# A test program that fails when run whole is run again one test per process,
# so that every failing test is named. Then every fuzzing target runs over a
# fixed number of inputs from a fixed seed (clang only).
# The normal suite runs under a virtual X server when no display is set, so the
# tests that open real windows run too; they skip where no display exists.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
jobs=$(nproc)

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

per_test() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

# Runs one test program whole, in a random order; its output goes to a log
# beside it, and a failure leaves a mark there and names the seed, so that the
# order can be run again.
whole_program() {
  local dir=$1 program=$2 name seed status=0
  name=$(basename "$program")
  seed=$((RANDOM % 99999 + 1))
  (cd "$dir" && BRANTHOLME_TEST_TMP="$dir/test-tmp" timeout 1200 \
     "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) >"$dir/test-logs/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED in a random order (status $status): $program --gtest_shuffle --gtest_random_seed=$seed"
    touch "$dir/test-logs/$name.failed"
    return 1
  fi
  echo "$name: $(grep -E '^\[  (PASSED|SKIPPED) ' "$dir/test-logs/$name.log" | tr '\n' ' ')"
}

# Every test program of a build whole and shuffled, several at once; the
# whole-program viewer session (it reads the screen) runs alone afterwards.
# Each program that fails has the end of its output printed and its tests run
# again one per process, so that every failing test is named.
shuffled() {
  local dir mark name status=0
  dir=$(cd "$1" && pwd)
  rm -rf "$dir/test-logs"
  mkdir -p "$dir/test-logs"
  export -f whole_program
  find "$dir/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x ! -name test_viewer_session -print0 |
    xargs -0 -r -n 1 -P "$jobs" bash -c 'whole_program "$0" "$1"' "$dir" || status=1
  if [ -x "$dir/tests/test_viewer_session" ]; then
    whole_program "$dir" "$dir/tests/test_viewer_session" || status=1
  fi
  for mark in "$dir"/test-logs/*.failed; do
    [ -e "$mark" ] || continue
    name=$(basename "$mark" .failed)
    echo "---- $name, run whole: the end of its output"
    tail -n 60 "$dir/test-logs/$name.log"
    echo "---- $name, one test per process"
    ctest --test-dir "$dir" -L "^${name#test_}\$" --output-on-failure -j "$jobs" --timeout 600 || true
  done
  return $status
}

under_x() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  else
    "$@"
  fi
}

step() { echo "== $(date +%T) $*"; }

# Line tables only for the libraries: enough for a backtrace, and a quarter
# off their compile time.
step "normal build"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
step "normal build: one test per process"
under_x bash -c "$(declare -f per_test); jobs=$jobs; per_test build"
step "normal build: each test program whole, shuffled"
under_x bash -c "$(declare -f whole_program shuffled); jobs=$jobs; shuffled build"

# The sanitizer build: with clang, its libraries also carry the fuzzer's
# coverage and its fuzz targets are linked. Optimised a little (-O1), which
# keeps every check and runs the suite and the fuzzers several times faster
# than unoptimised code.
sanitize_flags="-O1 -gline-tables-only"
fuzz=0
if command -v clang++ >/dev/null 2>&1; then
  fuzz=1
  step "sanitizer build (clang, with the fuzz targets)"
  CC=clang CXX=clang++ build build-asan -DCMAKE_BUILD_TYPE=Debug -DBRANTHOLME_FUZZ=ON -DBRANTHOLME_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="$sanitize_flags" -DCMAKE_CXX_FLAGS_DEBUG="$sanitize_flags"
else
  step "sanitizer build"
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DBRANTHOLME_SANITIZE=ON -DBRANTHOLME_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
fi
step "sanitizer build: each test program whole, shuffled"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  shuffled build-asan

# ThreadSanitizer stage, where clang is installed: the test programs of the
# decodes that run side by side (the frames of a multi-frame file, the JPEG
# codec, the JPEG-2000 library's threads), whole and shuffled; a data race
# fails.
if [ "$fuzz" -eq 1 ]; then
  step "thread sanitizer build (clang) of the threaded decodes"
  threaded=(test_dicomframes test_jpegcodec test_codecs_jpeg)
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRANTHOLME_THREAD_SANITIZE=ON \
    -DBRANTHOLME_BENCH=OFF -DCMAKE_C_FLAGS_DEBUG="$sanitize_flags" -DCMAKE_CXX_FLAGS_DEBUG="$sanitize_flags"
  cmake --build build-tsan -j "$jobs" --target "${threaded[@]}"
  step "thread sanitizer build: the threaded decodes' test programs whole, shuffled"
  rm -rf build-tsan/test-logs
  mkdir -p build-tsan/test-logs
  tsan_status=0
  for program in "${threaded[@]}"; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 whole_program "$(pwd)/build-tsan" \
      "$(pwd)/build-tsan/tests/$program" || tsan_status=1
  done
  if [ "$tsan_status" -ne 0 ]; then
    for mark in build-tsan/test-logs/*.failed; do
      [ -e "$mark" ] || continue
      echo "---- $(basename "$mark" .failed): the end of its output"
      tail -n 80 "${mark%.failed}.log"
    done
    exit 1
  fi
fi

# Fuzz stage, where clang is installed: the libFuzzer targets of fuzz/ run
# over their seeds with a fixed random seed and a fixed number of inputs, so
# that a run is the same sequence of inputs on every machine (a slow machine
# stops at the time cap, on a prefix of that sequence); a crash, leak or
# sanitizer report fails. Longer campaigns with fresh seeds are run by hand
# (fuzz/run.sh TARGET SECONDS). A failing target's report is printed last.
if [ "$fuzz" -eq 1 ]; then
  step "fuzz targets"
  mkdir -p build-asan/logs
  fuzz_one() {
    local entry=$1 target runs log
    target=${entry%%:*} runs=${entry#*:}
    log=build-asan/logs/fuzz-$target.log
    if bash fuzz/run.sh -b build-asan "$target" 60 -seed=1 -runs="$runs" >"$log" 2>&1; then
      echo "fuzz target $target: $(grep -E '^Done ' "$log" | tail -n 1)"
    else
      echo "FAILED: fuzz target $target (its input is in build-asan/fuzz/artifacts/$target/)"
      return 1
    fi
  }
  export -f fuzz_one
  fuzz_status=0
  printf '%s\n' dicom_memory:2000 whole_file:2000 rules:50000 rle:1000000 inflate:50000 jpeg:1500 vendor:20000 |
    xargs -r -n 1 -P "$jobs" bash -c 'fuzz_one "$0"' || fuzz_status=1
  if [ "$fuzz_status" -ne 0 ]; then
    for log in build-asan/logs/fuzz-*.log; do
      if ! grep -q -E '^Done ' "$log"; then
        echo "---- $(basename "$log" .log): the end of its report"
        grep -v -E '^#[0-9]+' "$log" | tail -n 80
      fi
    done
    exit 1
  fi
fi
step "done"
