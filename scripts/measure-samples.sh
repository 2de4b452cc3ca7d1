#!/usr/bin/env bash
# The main job on the bundled samples: install, build, and measure samples/image.bmp.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh zeprin-cli
./build/cli/zeprin-cli measure --params samples/zeprin-params.txt samples/image.bmp
