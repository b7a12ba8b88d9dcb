# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build folder makes lumidex_VERSION_ARCH.deb. Only
# what is installed goes in (the programs, the desktop files, the manual pages and the
# translations); tests and benchmarks are never installed.
set(CPACK_PACKAGE_NAME lumidex)
set(CPACK_PACKAGE_VENDOR "The Lumidex developers")
set(CPACK_PACKAGE_CONTACT "The Lumidex developers <lumidex@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "receive screen pictures from a capture device over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
  "Lumidex receives screen pictures (hard copies) from a capture device over a serial or USB-serial line, shows each one line by line while it arrives, puts it on the clipboard and saves it as a 24-bit BMP file. The package also holds lumidex-capture, the receiver without a window, and lumidex-sim, which plays the device.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://lumidex.github.io/lumidex/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries come from the binaries; the window also needs a platform plugin, which no
# binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(LUMIDEX_BUILD_UI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# Japanese texts need a CJK font; Qt's own dialogs are translated in qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")

include(CPack)
