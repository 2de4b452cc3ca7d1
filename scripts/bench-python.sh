#!/usr/bin/env bash
# The Python module's costs as ratios: its cost per call against the C++ API's, and
# zeprin.dask.measure_many with 1 and 2 workers against a plain loop. Installs what they need,
# builds the module and the C++ timing into build-bench/ (or $ZEPRIN_BENCH_DIR), runs
# bench/python_bench.py with the interpreter the module is built for. Extra arguments go to the
# script (for example --frames 80 --size 2448x2048).
set -euo pipefail
cd "$(dirname "$0")/.."
ZEPRIN_SETUP_EXTRA="libbenchmark-dev ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh
dir="${ZEPRIN_BENCH_DIR:-build-bench}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_BUILD_BENCH=ON \
  -DZEPRIN_BUILD_TESTS=OFF -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_BUILD_PYTHON=ON >/dev/null
cmake --build "$dir" --target zeprin_python zeprin_python_overhead_bench
python="$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$dir/CMakeCache.txt")"
echo "CPU: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p')"
PYTHONPATH="$PWD/$dir/python" "$python" bench/python_bench.py "$dir/bench/zeprin_python_overhead_bench" "$@"
