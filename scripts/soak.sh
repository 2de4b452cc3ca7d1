#!/usr/bin/env bash
# The soak run: zeprin-cli live on Aravis's simulated camera and zeprin-cli watch over a folder,
# each for COUNT small pictures (default 100,000), their resident memory, threads and open
# descriptors sampled from /proc the whole time (bench/soak.cpp). Builds into build-bench/ as
# scripts/bench.sh does; not part of CI (each run takes a quarter of an hour or more).
#
#   bash scripts/soak.sh [live|watch|both] [COUNT]      (work files in build-bench/soak/)
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-both}"
count="${2:-100000}"
ZEPRIN_SETUP_EXTRA="libbenchmark-dev ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_BUILD_BENCH=ON \
  -DZEPRIN_BUILD_TESTS=OFF -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_CAMERAS=ON >/dev/null
cmake --build build-bench --target zeprin_soak
case "$mode" in
  live | watch) modes=("$mode") ;;
  both) modes=(live watch) ;;
  *) echo "usage: scripts/soak.sh [live|watch|both] [COUNT]" >&2; exit 2 ;;
esac
status=0
for m in "${modes[@]}"; do
  ./build-bench/bench/zeprin_soak "$m" "$count" build-bench/soak || status=1
done
exit "$status"
