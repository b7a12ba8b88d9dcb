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

# The devices as the system would list them: the window runs in a user and mount namespace of
# its own, over a tty class folder of sysfs, a udev database and a /dev made in a folder of the
# script's own; nothing of the machine's devices shows and nothing of the machine changes.
# Each line: name, major:minor, then udev's properties.
devices_setup='
set -e
own=$1; shift
mount -t tmpfs none "$own"
mkdir "$own/host" "$own/dev"
mount --rbind /dev "$own/host"
for entry in "$own"/host/*; do
  name=${entry##*/}
  case $name in ttyS*|ttyUSB*|ttyACM*|ttyAMA*|rfcomm*|serial) continue;; esac
  if [ -L "$entry" ]; then cp -P "$entry" "$own/dev/$name"
  elif [ -d "$entry" ]; then mkdir "$own/dev/$name"; mount --rbind "$entry" "$own/dev/$name"
  else touch "$own/dev/$name"; mount --bind "$entry" "$own/dev/$name"; fi
done
mkdir -p "$own/dev/serial/by-id"
mount -t tmpfs none /sys/class/tty
mount -t tmpfs none /run/udev/data
device() {
  name=$1; major=${2%:*}; minor=${2#*:}; shift 2
  mkdir /sys/class/tty/$name
  printf "MAJOR=%s\nMINOR=%s\nDEVNAME=%s\n" $major $minor $name >/sys/class/tty/$name/uevent
  ln -s ../../tty /sys/class/tty/$name/subsystem
  printf "%s\n" I:1 "$@" >/run/udev/data/c$major:$minor
  touch "$own/dev/$name"
}
device ttyUSB0 188:0 E:ID_VENDOR_ID=0403 E:ID_MODEL_ID=6001 E:ID_MODEL=FT232R_USB_UART E:ID_VENDOR=FTDI \
  E:ID_SERIAL_SHORT=A10K5XYZ
ln -s ../../ttyUSB0 "$own/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"
device ttyACM0 166:0 E:ID_VENDOR_ID=2e8a E:ID_MODEL_ID=000a E:ID_MODEL=Pico E:ID_VENDOR=Raspberry_Pi \
  E:ID_SERIAL_SHORT=E6614103E7
ln -s ../../ttyACM0 "$own/dev/serial/by-id/usb-Raspberry_Pi_Pico_E6614103E7-if00"
device ttyS0 4:64
mount --rbind "$own/dev" /dev
exec "$@"
'
mkdir "$scratch/machine"
mkdir -p "$scratch/config/lumidex" "$scratch/fb"
printf '[File]\nSaveDir=/home/kim/Pictures/\n[Serial]\nPortIdx=1\n[Ports]\nCOM2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0\n' \
    >"$scratch/config/lumidex/LUMIDEX.INI"

lumidex_virtual_display 1600x900x24

XDG_CONFIG_HOME="$scratch/config" SYSTEMD_DEVICE_VERIFY_SYSFS=0 QT_QPA_PLATFORM=xcb \
    unshare --user --map-root-user --mount sh -c "$devices_setup" sh "$scratch/machine" "$bin/lumidex" 2>/dev/null &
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
