#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the user's guide's pictures of the port list: docs/port-popup.png, the open list with the
# device beside each port name, and docs/port-menu.png, its menu with "Assign device…" and the
# devices present. The built window runs on a virtual display, given a made-up list of devices
# (two USB adapters, a board port and a legacy port without a UART) and settings in which COM2
# stands for the first adapter. Needs a built build/. Usage: port-list-screenshots.sh [FOLDER]
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"
bin="$LUMIDEX_ROOT/build/bin"
out="${1:-$LUMIDEX_ROOT/docs}"
lumidex_scratch

cat >"$scratch/devices.json" <<'JSON'
[
  {"path": "/dev/ttyUSB0", "description": "FT232R USB UART", "manufacturer": "FTDI", "serialNumber": "A10K5XYZ",
   "vendorId": "0403", "productId": "6001",
   "stablePath": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"},
  {"path": "/dev/ttyACM0", "description": "Pico", "manufacturer": "Raspberry Pi", "serialNumber": "E6614103E7",
   "vendorId": "2e8a", "productId": "000a",
   "stablePath": "/dev/serial/by-id/usb-Raspberry_Pi_Pico_E6614103E7-if00"},
  {"path": "/dev/ttyS0"},
  {"path": "/dev/ttyS2", "noUart": true}
]
JSON
mkdir -p "$scratch/config/lumidex" "$scratch/fb"
printf '[File]\nSaveDir=/home/kim/Pictures/\n[Serial]\nPortIdx=1\n[Ports]\nCOM2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0\n' \
    >"$scratch/config/lumidex/LUMIDEX.INI"

lumidex_virtual_display 1600x900x24

XDG_CONFIG_HOME="$scratch/config" LUMIDEX_TEST_SERIAL_DEVICES="$scratch/devices.json" QT_QPA_PLATFORM=xcb \
    "$bin/lumidex" 2>/dev/null &
pids+=($!)
lumidex_wait_for_window || exit 1
eval "$(xdotool getwindowgeometry --shell "$window")"

# The port list sits at 368,120 (73 x 20); a click opens it below itself, wider than the list.
xdotool mousemove --window "$window" 404 130 click 1
sleep 1
python3 "$LUMIDEX_ROOT/scripts/xwd2png.py" "$scratch/fb/Xvfb_screen0" "$out/port-popup.png" "$X" "$Y" 700 "$HEIGHT"
xdotool key Escape
sleep 0.5

# The menu opens at the pointer, its submenu of devices to the right.
xdotool mousemove --window "$window" 404 130 click 3
sleep 0.5
xdotool mousemove_relative 30 10
sleep 1
python3 "$LUMIDEX_ROOT/scripts/xwd2png.py" "$scratch/fb/Xvfb_screen0" "$out/port-menu.png" "$X" "$Y" 975 "$HEIGHT"
echo "$out/port-popup.png"
echo "$out/port-menu.png"
