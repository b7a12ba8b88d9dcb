#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Lumidex and runs it on the built-in device simulator: the simulator serves pictures
# on a pseudo-terminal that a demo settings folder maps to "COM1" (your own settings are never
# touched). On a desktop the window opens and you press Start. Without a display the window
# runs on a virtual display, Start is pressed for you, one picture arrives, and the saved
# picture and a screenshot of the window are printed. Safe to run again.
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"

lumidex_require_packages "${LUMIDEX_BUILD_PACKAGES[@]}" "${LUMIDEX_RUN_PACKAGES[@]}"
# Only what runs here: the window, the simulator and their translations (./test.sh builds the rest).
LUMIDEX_TARGETS="lumidex lumidex-sim lumidex_translations" lumidex_build "$LUMIDEX_ROOT/build"
bin="$LUMIDEX_ROOT/build/bin"

demo="$LUMIDEX_ROOT/demo"
pictures="$demo/pictures"
config="$demo/config"
mkdir -p "$pictures" "$config/lumidex"
lumidex_scratch

wait_for_line() { # file: waits until the file has a first line
    local _
    for _ in $(seq 200); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    echo "timed out waiting for $1" >&2
    return 1
}

desktop=0
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    desktop=1
fi

# On a desktop the simulator keeps sending at the real rate of 115200 bit/s, so the picture
# builds up line by line; on the virtual display one picture comes as fast as the line takes.
if [ $desktop -eq 1 ]; then
    "$bin/lumidex-sim" --pty --pace --baud 115200 >"$scratch/sim" 2>"$scratch/sim.log" &
else
    "$bin/lumidex-sim" --pty --full-speed --count 1 --hold >"$scratch/sim" 2>"$scratch/sim.log" &
fi
pids+=($!)
wait_for_line "$scratch/sim"
device=$(head -n 1 "$scratch/sim")

cat >"$config/lumidex/LUMIDEX.INI" <<INI
; The demo's own settings, written by run.sh: COM1 is the device simulator.
[File]
SaveDir=$pictures/
[Serial]
PortIdx=0
BaudRateIdx=0
[Flags]
AutoSave=1
[Ports]
COM1=$device
INI
export XDG_CONFIG_HOME="$config"
echo "Device simulator on $device (mapped to COM1); pictures go to $pictures/"

if [ $desktop -eq 1 ]; then
    echo "Press Start in the Lumidex window; close the window to end."
    "$bin/lumidex"
    exit 0
fi

# No display: a virtual one, whose frame buffer Xvfb keeps as a file for the screenshot.
lumidex_virtual_display 1024x768x24

before=$(ls "$pictures" | grep -c '\.BMP$' || true)
QT_QPA_PLATFORM=xcb "$bin/lumidex" 2>"$scratch/lumidex.log" &
lumidex_pid=$!
pids+=($lumidex_pid)
lumidex_wait_for_window || { cat "$scratch/lumidex.log" >&2; exit 1; }
# Start sits at 368,16 (73 x 33) in the window.
xdotool mousemove --window "$window" 404 32 click 1

saved=""
for _ in $(seq 600); do
    saved=$(ls -t "$pictures" | grep '\.BMP$' | head -n 1 || true)
    [ "$(ls "$pictures" | grep -c '\.BMP$' || true)" -gt "$before" ] && break
    saved=""
    sleep 0.1
done
[ -n "$saved" ] || { echo "no picture arrived" >&2; cat "$scratch/sim.log" >&2; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
screenshot="$pictures/${saved%.BMP}-window.png"
python3 "$LUMIDEX_ROOT/scripts/xwd2png.py" "$scratch/fb/Xvfb_screen0" "$screenshot" "$X" "$Y" "$WIDTH" "$HEIGHT"
kill -TERM "$lumidex_pid"
wait "$lumidex_pid" || true

echo
echo "The received picture went to: $pictures/$saved"
echo "A screenshot of the window:   $screenshot"
