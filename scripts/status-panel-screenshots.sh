#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the status panel in the cases where its parts compete for room, under the C
# locale, Japanese and English: COM1 assigned to lumidex-sim's pseudo-terminal (the saved name
# beside the waiting text) and a save that fails in a long folder path (the folder's last part,
# the hint giving way). The built window runs on a virtual display. Needs a built build/.
# Usage: status-panel-screenshots.sh [FOLDER]
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"
bin="$LUMIDEX_ROOT/build/bin"
out="${1:-$LUMIDEX_ROOT/build/status-panel}"
mkdir -p "$out"
lumidex_scratch
lumidex_virtual_display 1024x768x24

# shot NAME: the panel, the bottom 24 pixels of the window's client area.
shot() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    python3 "$LUMIDEX_ROOT/scripts/xwd2png.py" "$scratch/fb/Xvfb_screen0" "$out/$1.png" "$X" $((Y + HEIGHT - 24)) "$WIDTH" 24
    echo "$out/$1.png"
}

# run LANGUAGE CASE: two pictures received on COM1; with CASE=failure the pictures folder is a
# file, so that the saves fail.
run() {
    local language=$1 case=$2 home="$scratch/$1-$2/home/a-rather-long-folder-of-the-user/kim"
    mkdir -p "$home" "$scratch/$1-$2/config/lumidex"
    [ "$case" = failure ] && : >"$home/Pictures"
    exec 4< <("$bin/lumidex-sim" --pty --full-speed --count 2 --hold)
    local simpid=$! device
    pids+=("$simpid")
    read -r device <&4
    printf '[Serial]\nPortIdx=0\n[Flags]\nAutoSave=1\n[Ports]\nCOM1=%s\n' "$device" \
        >"$scratch/$1-$2/config/lumidex/LUMIDEX.INI"
    HOME="$home" XDG_CONFIG_HOME="$scratch/$1-$2/config" \
        LANGUAGE="$language" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$bin/lumidex" 2>/dev/null &
    local pid=$!
    pids+=("$pid")
    lumidex_wait_for_window || exit 1
    # Start, then the first picture's end and the next one's.
    xdotool mousemove --window "$window" 404 32 click 1
    sleep 4
    shot "$language-$case"
    kill "$pid" "$simpid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

for language in C ja en; do
    run "$language" saved
    run "$language" failure
done
