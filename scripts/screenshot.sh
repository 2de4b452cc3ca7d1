#!/usr/bin/env bash
# Takes docs/zeprin-window.png, the README's picture: the real window on a virtual X display
# (Xvfb, with the openbox window manager for the caption), worked from its menus by simulated
# keys (xdotool) to measure the bundled samples twice, with the list of results open and a
# tolerance of 250,200 µm, then photographed. ZEPRIN_SCREENSHOT_PRECISE=1 starts the program
# with its precise mode on (as a ticked "高精度モード" leaves it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/zeprin-window.png}

ZEPRIN_SETUP_EXTRA="xvfb xauth xdotool openbox ${ZEPRIN_SETUP_EXTRA:-}" bash scripts/setup.sh
bash scripts/build.sh
cmake --build build --target zeprin-grab-screen >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=91
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/Local AppWizard-Generated Applications"
{
  printf '[Settings]\nResultsList=true\nTolerance="250,200"\n'
  [ "${ZEPRIN_SCREENSHOT_PRECISE:-0}" = 1 ] && printf 'PreciseMode=true\n'
} >"$XDG_CONFIG_HOME/Local AppWizard-Generated Applications/ZEPRIN.conf"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The parameter file names its templates relative to the working folder; the diagnostic tables
# land there too, so the program works in a scratch folder that sees the samples.
ln -s "$root/samples" "$work/samples"
(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$root/build/app/zeprin") >/dev/null 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name 'ZEPRIN' | head -n1)
xdotool windowmove "$window" 40 40
xdotool windowactivate --sync "$window"
sleep 1

step() { xdotool key --clearmodifiers "$@"; sleep 0.8; }
# The menu bar: Alt+F opens ﾌｧｲﾙ, Right moves to ﾍﾙﾌﾟ, パラメータ, 操作.
step alt+f
step Right Right          # パラメータ
step Down Return          # パラメータ入力
xdotool type --delay 20 "$root/samples/zeprin-params.txt"
step Return               # open the file
step Return               # パラメータを設定しますか？ OK
step alt+f
step Right Right Right    # 操作
step Down Down Return     # 画像処理
step Return               # the prompt for the image
xdotool type --delay 20 "$root/samples/image.bmp"
step Return
sleep 2
step F5                   # 画像処理 again, from its key
step Return
xdotool type --delay 20 "$root/samples/image.bmp"
step Return
sleep 2

# The window alone with its frame: the bare screen around it is trimmed away.
build/app/zeprin-grab-screen "$out" --trim
echo "wrote $out"
