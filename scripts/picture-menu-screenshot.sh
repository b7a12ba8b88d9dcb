#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/picture-menu.png, the user's guide's picture of the picture view's menu: the built
# window on a virtual display receives three pictures from the device simulator, then the
# menu is opened by a right-click on the picture, with "Recent pictures" open. Needs a built
# build/.
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"
bin="$LUMIDEX_ROOT/build/bin"
out="${1:-$LUMIDEX_ROOT/docs/picture-menu.png}"
lumidex_scratch

"$bin/lumidex-sim" --pty --full-speed --count 3 --hold >"$scratch/sim" 2>"$scratch/sim.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/sim" ] && break; sleep 0.05; done
device=$(head -n 1 "$scratch/sim")
mkdir -p "$scratch/config/lumidex" "$scratch/fb" "$scratch/pictures"
printf '[File]\nSaveDir=%s/\n[Serial]\nBaudRateIdx=0\n[Ports]\nCOM1=%s\n' "$scratch/pictures" "$device" \
    >"$scratch/config/lumidex/LUMIDEX.INI"

lumidex_virtual_display 1600x900x24

XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb LANGUAGE=en "$bin/lumidex" 2>/dev/null &
pids+=($!)
lumidex_wait_for_window || exit 1
# Start sits at 368,16 (73 x 33).
xdotool mousemove --window "$window" 404 32 click 1
for _ in $(seq 600); do
    [ "$(ls "$scratch/pictures" | grep -c '\.BMP$' || true)" -ge 3 ] && break
    sleep 0.1
done
sleep 0.5
# The menu opens at the pointer on the picture (24,24, 320 x 240).
xdotool mousemove --window "$window" 120 90 click 3
sleep 0.5
xdotool key r
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
python3 "$LUMIDEX_ROOT/scripts/xwd2png.py" "$scratch/fb/Xvfb_screen0" "$out" "$X" "$Y" 700 "$HEIGHT"
echo "$out"
