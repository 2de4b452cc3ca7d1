#!/usr/bin/env bash
# Installs what building and testing ZEPRIN needs, from Debian's packages. Safe to run again:
# it only installs what is missing. Run as root (or with sudo available).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libfftw3-dev libpng-dev libtiff-dev
  qt6-base-dev libgl-dev qt6-translations-l10n qt6-svg-dev
  fonts-noto-cjk
  python3-dev python3-numpy pybind11-dev python3-pytest python3-dask python3-distributed
  libaravis-dev libusb-1.0-0-dev zlib1g-dev iproute2 libxxhash-dev
)
if [ "${ZEPRIN_SETUP_EXTRA:-}" != "" ]; then
  read -r -a extra <<<"$ZEPRIN_SETUP_EXTRA"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
