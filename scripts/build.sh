#!/usr/bin/env bash
# Configures and builds ZEPRIN into build/ (or $ZEPRIN_BUILD_DIR) with the tests, the desktop and
# the cameras (where Aravis is found).
# Arguments name the targets to build; without any, everything is built. ZEPRIN_WERROR=ON (as CI
# sets it) turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${ZEPRIN_BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_BUILD_TESTS=ON \
  -DZEPRIN_BUILD_DESKTOP=ON -DZEPRIN_BUILD_PYTHON=ON -DZEPRIN_CAMERAS=ON -DZEPRIN_WERROR="${ZEPRIN_WERROR:-OFF}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
