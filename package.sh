#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Lumidex into build/ and makes its Debian package, build/lumidex_<version>_amd64.deb;
# it runs no tests (./test.sh does, the package's own checks among them). Safe to run again.
set -euo pipefail
LUMIDEX_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$LUMIDEX_ROOT/scripts/deps.sh"

lumidex_require_packages "${LUMIDEX_BUILD_PACKAGES[@]}"
lumidex_build "$LUMIDEX_ROOT/build"
cd "$LUMIDEX_ROOT/build"
cpack -G DEB >&2
ls "$LUMIDEX_ROOT"/build/lumidex_*.deb
