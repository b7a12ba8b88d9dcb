#!/usr/bin/env bash
# Builds Lumidex and runs its main job on the built-in device simulator: the simulator serves
# one picture on a pseudo-terminal, Lumidex receives it and saves it as a 24-bit BMP, and the
# path of the saved picture is printed. Safe to run again.
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"

lumidex_require_packages "${LUMIDEX_BUILD_PACKAGES[@]}" "${LUMIDEX_RUN_PACKAGES[@]}"
lumidex_build "$LUMIDEX_ROOT/build"
bin="$LUMIDEX_ROOT/build/bin"

out="$LUMIDEX_ROOT/demo/pictures"
mkdir -p "$out"

sim_out=$(mktemp)
"$bin/lumidex-sim" --pty --count 1 >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT
for _ in $(seq 100); do
    [ -s "$sim_out" ] && break
    sleep 0.05
done
device=$(head -n 1 "$sim_out")
echo "Device simulator on $device"

"$bin/lumidex-capture" --port "$device" --count 1 --dir "$out" | tee "$out/last-run.log"
saved=$(grep -E '\.BMP$' "$out/last-run.log" | tail -n 1)
echo
echo "The received picture went to: $saved"
