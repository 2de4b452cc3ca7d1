#!/usr/bin/env bash
# Accuracy of the standard measurement and of the precise mode on rendered scenes (marks at
# known sub-pixel centres, blur, noise, a gain change; fixed seed), then what each costs:
# installs what it needs, builds into build-accuracy/, runs. --quick renders half the scenes;
# other arguments go to the program (for example --no-accuracy, --benchmark_filter=cut).
set -euo pipefail
cd "$(dirname "$0")/.."
ZEPRIN_SETUP_EXTRA="libbenchmark-dev libopencv-dev ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh
cmake -S . -B build-accuracy -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_BUILD_BENCH=ON \
  -DZEPRIN_BUILD_TESTS=OFF -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_CLI_OVERLAY=OFF >/dev/null
cmake --build build-accuracy --target zeprin_accuracy_bench
./build-accuracy/bench/zeprin_accuracy_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
