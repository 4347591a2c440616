#!/usr/bin/env bash
# Runs one fuzz target for a while over its seeds and dictionary.
#
#   fuzz/run.sh [-b BUILD_DIR] TARGET SECONDS [libFuzzer options...]
#
# TARGET is dicom_memory, whole_file, rules, rle, inflate, jpeg or vendor (the program fuzz_TARGET of
# BUILD_DIR/fuzz, default build-fuzz, configured with -DBRANTHOLME_FUZZ=ON).
# Seeds are laid anew in BUILD_DIR/fuzz/seeds/TARGET from the shared corpus
# (BRANTHOLME_SHARED_DIR, default ../shared beside the repository), the
# fixture writers (fuzz_make_seeds) and fuzz/seeds/; what the run learns is
# kept in BUILD_DIR/fuzz/corpus/TARGET for the next run. An input that makes
# the target crash, leak, hang or run out of memory is written to
# BUILD_DIR/fuzz/artifacts/TARGET/ and the script exits non-zero.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-fuzz"
if [ "${1:-}" = "-b" ]; then
  build=$(cd "$2" && pwd)
  shift 2
fi
if [ $# -lt 2 ]; then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
target=$1
seconds=$2
shift 2
shared=${BRANTHOLME_SHARED_DIR:-$repo/../shared}
corpus_src="$shared/corpus"
program="$build/fuzz/fuzz_$target"
work="$build/fuzz"
seeds="$work/seeds/$target"
corpus="$work/corpus/$target"
artifacts="$work/artifacts/$target"
[ -x "$program" ] || { echo "run.sh: $program is not built" >&2; exit 2; }
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"

# Copies the corpus files of the given folders whose names match one of
# the patterns.
copy_corpus() {
  local dir
  for dir in "$@"; do
    [ -d "$corpus_src/$dir" ] || continue
    find "$corpus_src/$dir" -maxdepth 1 -type f \( -name '*.dcm' -o -name '*.acr' -o -name '*.IMA' -o -name '*.bin' \) \
      -exec cp -t "$seeds" {} +
  done
}

# One whole-file seed: the name byte (index into the target's name table),
# the file, and optionally the companion mark and the companion.
whole_seed() {
  local out=$1 index=$2 file=$3 companion=${4:-}
  {
    printf "\\$(printf '%03o' "$index")"
    cat "$file"
    if [ -n "$companion" ]; then
      printf '@@COMPANION@@'
      cat "$companion"
    fi
  } >"$seeds/$out"
}

# The name byte for a corpus file, from its extension.
name_index() {
  case "$1" in
    *.dcm) echo 0 ;; *.tif) echo 2 ;; *.jpg) echo 3 ;; *.png) echo 4 ;; *.bmp) echo 5 ;; *.gif) echo 6 ;;
    *.tiff) echo 19 ;; *.acr) echo 20 ;; *.IMA) echo 21 ;; *) echo 1 ;;
  esac
}

# Per target, so that two runs at once do not write over each other.
generated="$work/seeds/generated-$target"
if [ -x "$work/fuzz_make_seeds" ]; then
  rm -rf "$generated"
  mkdir -p "$generated"
  "$work/fuzz_make_seeds" "$generated"
fi

dict="$repo/fuzz/dicom.dict"
# Mutations pay off in the headers: longer inputs are cut (the readers meet
# cut files anyway), which keeps the runs fast.
max_len=16384
case "$target" in
  dicom_memory)
    copy_corpus dicom dicom-vendor regress
    [ -d "$generated" ] && cp -t "$seeds" "$generated"/dicom/* "$generated"/hostile/*.dcm
    ;;
  whole_file)
    # Whole files: many records and frames of small ones are what the
    # per-file budget holds, so they are kept whole up to 64 KiB.
    max_len=65536
    dict="$work/whole_file_combined.dict"
    cat "$repo/fuzz/dicom.dict" "$repo/fuzz/whole_file.dict" >"$dict"
    if [ -d "$corpus_src" ]; then
      n=0
      while IFS= read -r -d '' f; do
        case "$f" in */decoded/*|*.tsv|*.md|*.nhdr|*/BallBinary30x30x30.raw|*/interfile_stir/*) continue ;; esac
        whole_seed "corpus_$n" "$(name_index "$f")" "$f"
        n=$((n + 1))
      done < <(find "$corpus_src" -type f -print0 | sort -z)
      # Header files naming their data file, renamed to the target's companion.
      nrrd="$corpus_src/research/nrrd"
      if [ -f "$nrrd/BallBinary30x30x30.nhdr" ]; then
        sed 's/BallBinary30x30x30\.raw/image.raw/' "$nrrd/BallBinary30x30x30.nhdr" >"$work/image.nhdr"
        whole_seed nrrd_detached 10 "$work/image.nhdr" "$nrrd/BallBinary30x30x30.raw"
      fi
      inter="$corpus_src/research/interfile_stir"
      if [ -f "$inter/RPTsens_seg3_PM.hv" ]; then
        sed 's/RPTsens_seg3_PM\.v/image.v/' "$inter/RPTsens_seg3_PM.hv" >"$work/image.hv"
        whole_seed interfile 18 "$work/image.hv" "$inter/RPTsens_seg3_PM.v"
      fi
    fi
    if [ -d "$generated" ]; then
      for f in "$generated"/dicom/*; do whole_seed "generated_$(basename "$f")" 0 "$f"; done
      for f in "$generated"/hostile/*; do whole_seed "hostile_$(basename "$f")" "$(name_index "$f")" "$f"; done
    fi
    ;;
  rules)
    dict="$repo/fuzz/rules.dict"
    max_len=8192
    cp -t "$seeds" "$repo"/fuzz/seeds/rules/*.txt
    [ -f "$repo/tests/rules/site_rules.txt" ] && cp "$repo/tests/rules/site_rules.txt" "$seeds/"
    ;;
  rle|inflate|vendor)
    [ -d "$generated" ] && cp -t "$seeds" "$generated/$target"/*
    dict=""
    max_len=65536
    # The inflate decoder reports bad gzip headers on standard error;
    # sanitizer reports still come through.
    if [ "$target" = inflate ]; then set -- -close_fd_mask=2 "$@"; fi
    ;;
  jpeg)
    dict="$repo/fuzz/jpeg.dict"
    max_len=65536
    [ -d "$corpus_src/pictures" ] && find "$corpus_src/pictures" -maxdepth 1 -name '*.jpg' -exec cp -t "$seeds" {} +
    # The JPEG streams inside DICOM files, from their first start marker on
    # (what follows the stream's end is never read).
    for dir in dicom dicom-vendor; do
      [ -d "$corpus_src/$dir" ] || continue
      for f in "$corpus_src/$dir"/*.dcm; do
        at=$(LC_ALL=C grep -obUaP '\xFF\xD8\xFF' "$f" | head -n 1 | cut -d: -f1 || true)
        [ -n "$at" ] || continue
        # head stops reading early: tail's broken pipe is expected.
        tail -c +"$((at + 1))" "$f" | head -c "$max_len" >"$seeds/stream_$(basename "$f" .dcm).jpg" || true
      done
    done
    ;;
  *)
    echo "run.sh: unknown target $target" >&2
    exit 2
    ;;
esac

echo "run.sh: fuzz_$target for ${seconds}s over $(find "$seeds" -type f | wc -l) seeds and $(find "$corpus" -type f | wc -l) kept inputs"
# The targets write their inputs to files: a memory file system keeps that cheap.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
# The sanitizer keeps freed blocks aside (256 MB by default), and they and
# what they leave behind count in the process's memory: with 16 MB of them
# the memory cap below is about what the readers hold (the short run of
# whole_file peaked at 257 MB; with 256 MB aside its seeds alone reached 395
# MB while the readers held 28 MB, and with 64 MB it reached 393 MB).
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo/fuzz/known_leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$work"
# Memory caps, those of the size rule: an input that makes the process hold
# 384 MB, or asks for 256 MB in one allocation, is a finding (no input may
# make the readers allocate more than its image needs, and the targets'
# inputs are small: a reader that allocates before its claim, or a rule that
# lets a small input claim that much, is what such a finding shows). They
# come after the caller's options, so that every run has them.
empty_artifact="$artifacts/crash-da39a3ee5e6b4b0d3255bfef95601890afd80709"
rm -f "$empty_artifact"
status=0
"$program" -max_total_time="$seconds" ${dict:+-dict="$dict"} -max_len="$max_len" -timeout=60 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" -rss_limit_mb=384 -malloc_limit_mb=256 \
  "$corpus" "$seeds" || status=$?

# libFuzzer stops checking each input for leaks once a target has kept
# memory across many inputs without losing it (the DICOM targets fill their
# dictionaries' caches); the sanitizer's leak check at the process's end still
# covers every input the run executed, but it names none (its artifact is the
# empty input). Then the inputs the run kept and its seeds are run again, 64
# to a process and then one to a process within the group that leaked, and
# the first that leaks alone is kept as leak-NAME beside the other findings.
if [ "$status" -ne 0 ] && [ -f "$empty_artifact" ]; then
  echo "run.sh: memory lost by the run as a whole; looking for the input that loses it"
  leaks_alone() { "$program" -runs=1 "$@" >/dev/null 2>&1 && return 1 || return 0; }
  mapfile -t inputs < <(find "$corpus" "$seeds" -type f | sort)
  found=""
  for ((at = 0; at < ${#inputs[@]}; at += 64)); do
    group=("${inputs[@]:at:64}")
    leaks_alone "${group[@]}" || continue
    for f in "${group[@]}"; do
      if leaks_alone "$f"; then found=$f; break; fi
    done
    [ -z "$found" ] || break
  done
  if [ -n "$found" ]; then
    cp "$found" "$artifacts/leak-$(basename "$found")"
    echo "run.sh: $found loses memory alone; kept as $artifacts/leak-$(basename "$found")"
  else
    echo "run.sh: no kept input or seed loses memory alone; the leak report above names the allocation"
  fi
fi
exit "$status"
