#!/usr/bin/env bash
# Benchmarks of the template search, the symmetry method and the diagnostic tables beside the
# peer (OpenCV's matchTemplate), the whole measurement of a camera frame through the API, its
# peak memory, and a 16384 × 16384 grey frame whole and in search windows: installs what they
# need, builds into build-bench/, runs, and prints every figure as a ratio. Extra arguments go
# to the benchmark programs (for example --benchmark_filter=coarse).
set -euo pipefail
cd "$(dirname "$0")/.."
ZEPRIN_SETUP_EXTRA="libbenchmark-dev libopencv-dev ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_BUILD_BENCH=ON \
  -DZEPRIN_BUILD_TESTS=OFF -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_CAMERAS=ON >/dev/null
cmake --build build-bench --target zeprin_bench zeprin_engine_bench zeprin_peak_memory zeprin_cli_process_bench \
  zeprin_big_frame
echo "CPU: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p')"
./build-bench/bench/zeprin_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
./build-bench/bench/zeprin_engine_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
for run in "1 1 1" "1 1 2" "4 2 1"; do
  # shellcheck disable=SC2086
  ./build-bench/bench/zeprin_peak_memory $run
done
./build-bench/bench/zeprin_cli_process_bench "$@"
./build-bench/bench/zeprin_big_frame 3
# The camera's frames measured as they come, where the library has cameras.
if ninja -C build-bench -t targets all | grep '^zeprin_camera_bench:' >/dev/null; then
  cmake --build build-bench --target zeprin_camera_bench
  ./build-bench/bench/zeprin_camera_bench "$@"
fi
