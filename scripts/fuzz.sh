#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, seeds each from the files zeprin-fuzz-seeds and the samples give,
# and runs each for a bounded time. Any crash, sanitizer report, leak, timeout or broken rule
# fails the script; the input that found it is kept in the build folder's artifacts/.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 60, or ZEPRIN_FUZZ_SECONDS)
#
# The corpus grows in build-fuzz/corpus/ and is reused by the next run on the same machine.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${ZEPRIN_FUZZ_SECONDS:-60}}"
dir="${ZEPRIN_FUZZ_BUILD_DIR:-build-fuzz}"

ZEPRIN_SETUP_EXTRA="clang libclang-rt-dev ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEPRIN_BUILD_FUZZ=ON -DZEPRIN_SANITIZE=address,undefined \
  -DZEPRIN_BUILD_TESTS=OFF -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_CLI_OVERLAY=OFF \
  -DZEPRIN_WERROR="${ZEPRIN_WERROR:-OFF}" >/dev/null
targets=(bitmap params sjis image log journal)
# The settings file's target needs Qt's core library.
if ninja -C "$dir" -t targets all | grep '^settings_fuzzer:' >/dev/null; then targets+=(settings); fi
cmake --build "$dir" --target "${targets[@]/%/_fuzzer}" zeprin-fuzz-seeds zeprin-image-seeds

rm -rf "$dir/seeds"
"$dir/fuzz/zeprin-fuzz-seeds" "$dir/seeds"
cp samples/template1.bmp samples/template2.bmp "$dir/seeds/bitmap/"
"$dir/fuzz/zeprin-image-seeds" "$dir/seeds/image"
cp samples/zeprin-params.txt "$dir/seeds/params/"
cp samples/zeprin-params.txt "$dir/seeds/sjis/"
mkdir -p "$dir/artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

summary=""
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  # Pictures need room for a few rows of pixels, logs for a few results; the texts are short.
  max_len=4096
  case "$target" in bitmap | image) max_len=65536 ;; log | journal) max_len=16384 ;; esac
  echo "== fuzzing $target for ${seconds}s"
  log="$dir/artifacts/$target.log"
  status=0
  # Leaks are found by LeakSanitizer when the run ends (a non-zero status); checking after each input
  # instead would scan the targets' 17 MB record each time and cut the executions tenfold.
  "$dir/fuzz/${target}_fuzzer" "$corpus" "$dir/seeds/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: $target found a fault (status $status); the input is in $dir/artifacts/" >&2
    exit 1
  fi
  summary+="$target: ${runs:-?} executions, corpus $(ls "$corpus" | wc -l) files"$'\n'
done
printf 'fuzz: no findings\n%s' "$summary"
