#!/usr/bin/env bash
# Scale-out's costs before and after: builds the Python module of this tree into build-bench/
# (or $ZEPRIN_BENCH_DIR) and that of an earlier commit (default 0d3bd12, the last before the
# library kept its working memory) into build-before/, then runs bench/scale_out_bench.py with
# both, side by side. Extra arguments go to the script (for example --frames 80 --skip-big).
#
#   bash scripts/bench-scale-out.sh [--before REF] [script arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
before=0d3bd12
if [ "${1:-}" = "--before" ]; then
  before="$2"
  shift 2
fi
bash scripts/setup.sh
configure() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_BUILD_TESTS=OFF \
    -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_BUILD_PYTHON=ON -DZEPRIN_CAMERAS=OFF >/dev/null
  cmake --build "$2" --target zeprin_python
}
after_dir="${ZEPRIN_BENCH_DIR:-build-bench}"
configure . "$after_dir"
# The earlier commit's sources, as they were, beside this tree's build folders.
src="build-before/src"
rm -rf "$src"
mkdir -p "$src"
git archive "$before" | tar -x -C "$src"
configure "$src" "$src/build"
python="$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$after_dir/CMakeCache.txt")"
echo "CPU: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p'); before: $(git rev-parse --short "$before"), after: this tree"
"$python" bench/scale_out_bench.py "$PWD/$src/build/python" "$PWD/$after_dir/python" "$@"
