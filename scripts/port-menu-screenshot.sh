#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/port-menu.png, the README's picture of the port list's "Assign device…" menu:
# the built window on a virtual display, given a made-up list of devices present (two USB
# adapters and a board port), with the menu opened by a right-click. Needs a built build/.
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"
bin="$LUMIDEX_ROOT/build/bin"
out="${1:-$LUMIDEX_ROOT/docs/port-menu.png}"
lumidex_scratch

cat >"$scratch/devices.json" <<'JSON'
[
  {"path": "/dev/ttyUSB0", "description": "FT232R USB UART", "manufacturer": "FTDI", "serialNumber": "A10K5XYZ",
   "vendorId": "0403", "productId": "6001",
   "stablePath": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"},
  {"path": "/dev/ttyACM0", "description": "Pico", "manufacturer": "Raspberry Pi", "serialNumber": "E6614103E7",
   "vendorId": "2e8a", "productId": "000a",
   "stablePath": "/dev/serial/by-id/usb-Raspberry_Pi_Pico_E6614103E7-if00"},
  {"path": "/dev/ttyS0"}
]
JSON
mkdir -p "$scratch/config/lumidex" "$scratch/fb"
printf '[File]\nSaveDir=/home/kim/Pictures/\n' >"$scratch/config/lumidex/LUMIDEX.INI"

Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -fbdir "$scratch/fb" 3>"$scratch/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$scratch/display")"
unset XAUTHORITY

XDG_CONFIG_HOME="$scratch/config" LUMIDEX_TEST_SERIAL_DEVICES="$scratch/devices.json" QT_QPA_PLATFORM=xcb \
    "$bin/lumidex" 2>/dev/null &
pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name Lumidex2 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the Lumidex window did not appear" >&2; exit 1; }
sleep 0.5
# The port list sits at 368,120 (73 x 20); the menu opens at the pointer, its first entry
# just below and to the right of it.
xdotool mousemove --window "$window" 404 130 click 3
sleep 0.5
xdotool mousemove_relative 30 10
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# The window and the menus that open to its right.
python3 "$LUMIDEX_ROOT/scripts/xwd2png.py" "$scratch/fb/Xvfb_screen0" "$out" "$X" "$Y" 975 "$HEIGHT"
echo "$out"
