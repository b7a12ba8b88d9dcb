#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Lumidex into build/ and runs its tests. With --sanitize, builds and runs them with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/; with --no-ui, builds and runs
# them without the window (-DLUMIDEX_BUILD_UI=OFF) in build-noui/. Safe to run again.
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"

build_dir="$LUMIDEX_ROOT/build"
options=()
if [ "${1:-}" = "--sanitize" ]; then
    build_dir="$LUMIDEX_ROOT/build-asan"
    options=(-DLUMIDEX_SANITIZE=ON)
    shift
elif [ "${1:-}" = "--no-ui" ]; then
    build_dir="$LUMIDEX_ROOT/build-noui"
    options=(-DLUMIDEX_BUILD_UI=OFF)
    shift
fi

lumidex_require_packages "${LUMIDEX_BUILD_PACKAGES[@]}" "${LUMIDEX_TEST_PACKAGES[@]}"
lumidex_build "$build_dir" "${options[@]}"

export QT_QPA_PLATFORM=offscreen
# The suite is the build's proof: a test that cannot run (a tool missing) fails it, as under CI.
export CI=true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$LUMIDEX_ROOT/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build_dir"
ctest --output-on-failure -j 2 "$@"
