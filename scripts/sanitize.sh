#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and run with CTest. Any out-of-bounds access, use after free, undefined
# behaviour or leak (LeakSanitizer, when each test program ends) fails the run.
#
#   bash scripts/sanitize.sh        (ZEPRIN_SANITIZE_DESKTOP=OFF leaves the desktop out)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir="${ZEPRIN_SANITIZE_BUILD_DIR:-build-asan}"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_SANITIZE=address,undefined,float-cast-overflow \
  -DZEPRIN_BUILD_TESTS=ON -DZEPRIN_BUILD_DESKTOP="${ZEPRIN_SANITIZE_DESKTOP:-ON}" \
  -DZEPRIN_WERROR="${ZEPRIN_WERROR:-OFF}" >/dev/null
cmake --build "$dir"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Leaks inside the system's font and graphics libraries are theirs, not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 900
