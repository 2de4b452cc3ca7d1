#!/usr/bin/env bash
# One command-line process measures the sample image 1,000 times (tables included), twice:
#   1. built with AddressSanitizer (build-leak/, a folder of its own): LeakSanitizer must find
#      nothing left allocated at the end, also after images that fail;
#   2. the ordinary build (build/): its peak memory must be the same for 1,000 images as for
#      10, within a small allowance for the allocator.
#
#   bash scripts/leakcheck.sh        (ZEPRIN_LEAK_IMAGES sets the number of images)
set -euo pipefail
cd "$(dirname "$0")/.."
count="${ZEPRIN_LEAK_IMAGES:-1000}"
allowance_kb=4096

ZEPRIN_SETUP_EXTRA="time ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh
bash scripts/build.sh
asan="${ZEPRIN_LEAK_BUILD_DIR:-build-leak}"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_SANITIZE=address,undefined,float-cast-overflow \
  -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_BUILD_TESTS=OFF -DZEPRIN_CLI_OVERLAY=OFF \
  -DZEPRIN_WERROR="${ZEPRIN_WERROR:-OFF}" >/dev/null
cmake --build "$asan" --target zeprin-cli

# Tables are replaced after every image: keep them in memory where the system allows.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
tmp=$(mktemp -d "$base/zeprin-leakcheck-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

images=()
for ((i = 0; i < count; i++)); do images+=(samples/image.bmp); done
params=(--params samples/zeprin-params.txt --diag "$tmp/diag" --json)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== $count images under LeakSanitizer"
"$asan/cli/zeprin-cli" measure "${params[@]}" "${images[@]}" >"$tmp/out.jsonl"
lines=$(wc -l <"$tmp/out.jsonl")
# Every result but its time: the same.
distinct=$(sed -E 's/"time": "[^"]*", //' "$tmp/out.jsonl" | sort -u | wc -l)
if [ "$lines" -ne "$count" ] || [ "$distinct" -ne 1 ]; then
  echo "leakcheck: expected $count identical results, got $lines lines, $distinct distinct" >&2
  exit 1
fi

# Images that fail, between good ones: each failure path must free what it took too.
head -c 1000 samples/image.bmp >"$tmp/truncated.bmp"
# A 4 × 4 image, smaller than the templates: read, then refused before the search.
{ printf 'BM\x66\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x04\0\0\0\x04\0\0\0\x01\0\x18\0'
  head -c 72 /dev/zero; } >"$tmp/tiny.bmp"
mixed=()
for ((i = 0; i < 50; i++)); do
  mixed+=(samples/image.bmp "$tmp/truncated.bmp" "$tmp/missing.bmp" "$tmp/tiny.bmp" samples/template1.bmp)
done
echo "== 250 good and failing images under LeakSanitizer"
status=0
"$asan/cli/zeprin-cli" measure "${params[@]}" "${mixed[@]}" >"$tmp/mixed.jsonl" 2>"$tmp/mixed.err" || status=$?
if [ "$status" -ne 1 ] || [ "$(grep -c '"error"' "$tmp/mixed.jsonl")" -ne 150 ]; then
  tail -n 40 "$tmp/mixed.err"
  echo "leakcheck: expected status 1 and 150 failed images, got status $status" >&2
  exit 1
fi

peak() {  # peak resident memory in kilobytes of a measurement of N images
  local n=$1
  /usr/bin/time -f %M -o "$tmp/rss" "${ZEPRIN_BUILD_DIR:-build}/cli/zeprin-cli" measure "${params[@]}" "${images[@]:0:$n}" >/dev/null
  cat "$tmp/rss"
}
small=$(peak 10)
large=$(peak "$count")
echo "== peak memory: $small kB for 10 images, $large kB for $count"
if [ "$large" -gt $((small + allowance_kb)) ]; then
  echo "leakcheck: memory grows with the number of images ($small kB → $large kB)" >&2
  exit 1
fi
echo "leakcheck: no leak, constant memory over $count images"
