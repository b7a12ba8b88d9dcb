# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build folder makes lumidex_VERSION_ARCH.deb. Only
# what is installed goes in (the programs, the desktop files, the manual pages, the
# translations, the documentation and the systemd user unit); tests and benchmarks are never
# installed.
set(CPACK_PACKAGE_NAME lumidex)
set(CPACK_PACKAGE_VENDOR "The Lumidex developers")
set(CPACK_PACKAGE_CONTACT "The Lumidex developers <lumidex@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "receive screen pictures from a capture device over a serial line")
# In lines that fit 80 columns, as the package's description is shown.
set(CPACK_PACKAGE_DESCRIPTION [[
Lumidex receives screen pictures (hard copies) from a capture device over a
serial or USB-serial line, shows each one line by line while it arrives, puts
it on the clipboard and saves it as a 24-bit BMP file.
The package also holds lumidex-capture, the receiver without a window (with a
systemd user unit that captures while the device is plugged in), and
lumidex-sim, which plays the device.]])
set(CPACK_PACKAGE_HOMEPAGE_URL "https://lumidex.github.io/lumidex/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Installed under the package's prefix itself, so that what is configured at install time
# (the unit's program path) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})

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

# The documentation folder: the licence in Debian's machine-readable form, made from LICENSE;
# the changelog, gzipped reproducibly; the README, and the user's guide with its pictures where
# the README's links find them; the examples for capture on plug-in.
set(lumidex_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumidex)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(LUMIDEX_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(LUMIDEX_LICENSE_TEXT " ${license_text}")
configure_file(packaging/copyright.in packaging/copyright @ONLY)
find_program(LUMIDEX_GZIP gzip REQUIRED)
add_custom_command(OUTPUT packaging/changelog.gz
  COMMAND ${LUMIDEX_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > packaging/changelog.gz
  DEPENDS packaging/changelog
  VERBATIM)
add_custom_target(lumidex_changelog ALL DEPENDS packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz README.md
  DESTINATION ${lumidex_docdir})
install(FILES docs/user-guide.md docs/window.png docs/picture-menu.png docs/port-popup.png docs/port-menu.png
  DESTINATION ${lumidex_docdir}/docs)
install(FILES packaging/70-lumidex-capture.rules packaging/capture.env DESTINATION ${lumidex_docdir}/examples)

# The user unit names the installed program, so it is made when it is installed.
install(CODE "
  set(LUMIDEX_CAPTURE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/lumidex-capture\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/lumidex-capture@.service.in\"
    \"${PROJECT_BINARY_DIR}/packaging/lumidex-capture@.service\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/packaging/lumidex-capture@.service DESTINATION lib/systemd/user)

include(CPack)
