#!/usr/bin/env bash
# Configures and builds ZEPRIN into build/ (or $ZEPRIN_BUILD_DIR). Arguments name the targets to
# build; without any, everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${ZEPRIN_BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
