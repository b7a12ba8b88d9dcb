# SPDX-License-Identifier: MIT
# Shared by run.sh and test.sh: makes sure the Debian packages the build and the tests need are
# installed. As root it installs what is missing; otherwise it prints the one command needed.
# Usage: lumidex_require_packages pkg...

lumidex_require_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        if [ -z "${LUMIDEX_APT_UPDATED:-}" ]; then
            apt-get update -qq >&2 || return 1
            export LUMIDEX_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2 || return 1
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

# What building and testing need on a fresh Debian machine.
# qt6-tools-dev brings the CMake side of qt6-l10n-tools (lupdate, lrelease); rsvg-convert
# draws the icon's sizes; dpkg-dev, fakeroot and file make the Debian package.
# libwayland-dev lets the dialogs ask a Wayland compositor whether it draws their frames.
LUMIDEX_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libgl-dev
    qt6-tools-dev qt6-l10n-tools librsvg2-bin dpkg-dev fakeroot file libwayland-dev)
# The tests drive the real program under a virtual X display, as a person would, read its
# accessibility tree as a screen reader does (at-spi2-core, python3-pyatspi), and stand in
# for the desktop's notification server and file manager on a session bus of their own;
# lintian checks the Debian package and systemd-analyze the user unit; faketime stops or moves
# the programs' clock and strace checks the order of their system calls; a FUSE mount (fuse3,
# python3-fusepy) plays a drive that hangs until the test lets it go; dosfstools and fusefat
# make and mount a FAT stick, a file system without unnamed files; xcb closes a window.
# weston (with Qt's Wayland plugin) plays the Wayland desktop; wl-clipboard reads and takes its
# clipboard. python3 also plays another program that edits the settings file while the window
# writes it. clang-format checks the sources' layout; util-linux's setpriv runs cases as an
# unprivileged user.
LUMIDEX_TEST_PACKAGES=(clang-format util-linux xvfb xauth xdotool fonts-noto-cjk dbus-daemon python3 python3-dbus python3-gi
    weston wl-clipboard qt6-wayland desktop-file-utils appstream groff-base qt6-translations-l10n
    lintian systemd faketime strace fuse3 python3-fusepy at-spi2-core python3-pyatspi dbus orca
    speech-dispatcher libxcb1-dev dosfstools fusefat)
# Japanese status texts need a CJK font; the demo shows the window on a virtual display
# when no display is there.
LUMIDEX_RUN_PACKAGES=(fonts-noto-cjk xvfb xauth xdotool)
# bench/run measures against ffmpeg, cat and a minimal window, counts system calls with strace
# times window mapping with xev and takes peak memory from GNU time.
LUMIDEX_BENCH_PACKAGES=(python3 ffmpeg strace x11-utils time)

# Configures (once) and builds the given build folder with the given extra CMake options; with
# LUMIDEX_TARGETS set (names separated by blanks), only those targets and what they need.
lumidex_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$LUMIDEX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2 || return 1
    fi
    local targets=() target
    for target in ${LUMIDEX_TARGETS:-}; do targets+=(--target "$target"); done
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >&2
}

# A scratch folder in $scratch, and the background processes whose ids go into $pids: both
# are removed when the script exits, however it exits.
lumidex_scratch() {
    scratch=$(mktemp -d)
    pids=()
    trap lumidex_remove_scratch EXIT
}
lumidex_remove_scratch() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}

# A virtual X display of the given size (WIDTHxHEIGHTxDEPTH) for a script's windows, whose frame
# buffer Xvfb keeps as $scratch/fb/Xvfb_screen0 for screenshots; it becomes $DISPLAY. Needs
# lumidex_scratch first.
lumidex_virtual_display() {
    mkdir -p "$scratch/fb"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -fbdir "$scratch/fb" 3>"$scratch/display" 2>/dev/null &
    pids+=($!)
    local _
    for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
    [ -s "$scratch/display" ] || { echo "the virtual display did not start" >&2; return 1; }
    export DISPLAY=":$(head -n 1 "$scratch/display")"
    unset XAUTHORITY
}

# Waits for the Lumidex window to be mapped and sets $window to it. A window is named before it
# is mapped: clicked then, the click would go to the root window.
lumidex_wait_for_window() {
    window=""
    local _
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --name Lumidex2 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the Lumidex window did not appear" >&2; return 1; }
}
