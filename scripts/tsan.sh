#!/usr/bin/env bash
# The threaded tests built with ThreadSanitizer into build-tsan/ and run: the engine's passes
# over several threads, the precise fit's two templates side by side, separate workspaces
# measuring at once through the API, watch and live (the real zeprin-cli, built with it too),
# the cameras' frame thread, and the Python module measuring from two threads (python3 with the
# sanitizer's runtime preloaded). Any data race, lock-order inversion or misuse of a lock fails
# the run: the report goes to build-tsan/tsan/, the test program that found it stops at once,
# and a report left there by a zeprin-cli that a test started fails the run as well.
#
#   bash scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir="${ZEPRIN_TSAN_BUILD_DIR:-build-tsan}"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPRIN_SANITIZE=thread \
  -DZEPRIN_BUILD_TESTS=ON -DZEPRIN_BUILD_DESKTOP=OFF -DZEPRIN_CLI_OVERLAY=OFF -DZEPRIN_CAMERAS=ON \
  -DZEPRIN_BUILD_PYTHON=ON -DZEPRIN_WERROR="${ZEPRIN_WERROR:-OFF}" >/dev/null
targets=(zeprin_tests zeprin_api_tests zeprin_cli_tests zeprin-cli zeprin_python)
cameras=OFF
# grep reads the whole list: with -q it would close the pipe early, and pipefail take ninja's
# broken pipe for no cameras.
if ninja -C "$dir" -t targets all | grep '^zeprin_camera_tests:' >/dev/null; then
  targets+=(zeprin_camera_tests)
  cameras=ON
fi
cmake --build "$dir" --target "${targets[@]}"

reports="$PWD/$dir/tsan"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:exitcode=66:log_path=$reports/report:suppressions=$PWD/scripts/tsan.supp}"
status=0
# The tests that run threads: the engine's passes and the precise fit on several threads,
# workspaces side by side, the watcher (its NG commands, its stop by a signal) and the cameras.
# The watcher's two tests of a thousand images are left out: they time the volume, which the
# sanitizer slows tenfold, and run the same code as the others.
tests='^(EngineSums\.OneTwoAndThreeThreads.*|PreciseMeasure\.TwoThreads.*|ApiMeasure\.SeparateWorkspaces.*|Watch\..*|NgCommand\..*'
[ "$cameras" = ON ] && tests+='|Live\..*|FakeCamera\..*|GigECamera\..*'
tests+=')$'
(cd "$dir" && ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 900 -R "$tests" \
  -E '^Watch\.(AThousandImagesAtOnceInArrivalOrder|SigtermInTheMiddleOfABatchLosesNothing)$') || status=1

# Python's interpreter and NumPy are not built with the sanitizer: its runtime is loaded first,
# and the module's own code is what it checks (measuring from two threads, the camera's thread).
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$dir/CMakeCache.txt")
if [ -d "$dir/python/zeprin" ] && [ -n "$python" ]; then
  LD_PRELOAD="$(${CXX:-g++} -print-file-name=libtsan.so)" PYTHONPATH="$dir/python" PYTHONDONTWRITEBYTECODE=1 \
    ZEPRIN_CLI="$dir/cli/zeprin-cli" ZEPRIN_BUILD_DIR="$dir" \
    "$python" -m pytest -q -p no:cacheprovider tests/python -k "thread or camera" || status=1
fi

if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report*
  echo "tsan: ThreadSanitizer reported the above (kept in $reports/)" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "tsan: no data race found"
exit "$status"
