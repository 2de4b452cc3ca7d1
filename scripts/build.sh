#!/usr/bin/env bash
# Configures and builds ZEPRIN into build/ (extra arguments go to CMake's configure step).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B "${ZEPRIN_BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "${ZEPRIN_BUILD_DIR:-build}"
