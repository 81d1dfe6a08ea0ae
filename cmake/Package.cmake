# The Debian package: `cmake --build build --target package` (or
# scripts/package.sh) writes build/corvane-rizu_<version>_<arch>.deb with the
# plug-ins in the folders Debian's hosts search, the Standalone and `rizu` on
# the PATH, a desktop entry with its icon, the man page and the copyright file.

include(GNUInstallDirs)

set(RIZU_PACKAGE_NAME corvane-rizu)
set(docDir "share/doc/${RIZU_PACKAGE_NAME}")

# The plug-in bundles as whole folders, the way JUCE lays them out.
set(artefacts "${PROJECT_BINARY_DIR}/src/plugin/CorvaneRizu_artefacts/$<CONFIG>")
install(DIRECTORY "${artefacts}/VST3/Corvane Rizu.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${artefacts}/LV2/Corvane Rizu.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
# A command name without a space, as desktop programs on Linux have.
install(PROGRAMS "${artefacts}/Standalone/Corvane Rizu" DESTINATION bin RENAME corvane-rizu)
install(TARGETS rizu RUNTIME DESTINATION bin)

install(FILES packaging/org.corvane.rizu.desktop DESTINATION share/applications)
install(FILES packaging/org.corvane.rizu.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES packaging/org.corvane.rizu.metainfo.xml DESTINATION share/metainfo)

# Debian keeps manual pages gzipped with -9n, and each package's copyright
# file in its documentation folder.
install(FILES "${PROJECT_BINARY_DIR}/man/rizu.1.gz" DESTINATION share/man/man1)
install(FILES packaging/copyright DESTINATION "${docDir}")
# The typefaces embedded in the binaries travel with their licence.
set(fontPackages "${PROJECT_BINARY_DIR}/fonts/node_modules/@expo-google-fonts")
install(FILES "${fontPackages}/dm-sans/LICENSE_FONT" DESTINATION "${docDir}" RENAME OFL-DM-Sans.txt)
install(FILES "${fontPackages}/geist-mono/LICENSE_FONT" DESTINATION "${docDir}" RENAME OFL-Geist-Mono.txt)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RIZU_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane Rizu developers <dev@corvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time pitch correction for a live voice (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION "Corvane Rizu tracks the pitch of a singing or speaking voice and pulls it
toward the allowed notes (a key and scale, notes picked on its keyboard, or
held MIDI notes) at a chosen speed, keeps or moves the formants, and sends
the sung notes out as MIDI, with no look-ahead latency.
.
This package holds the VST3 and LV2 plug-ins, the standalone program and the
rizu command-line tuner.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.org")
# The run-time dependencies come from the shared libraries actually linked
# (dpkg-shlibdeps), not from a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ardour | lv2-host, jackd2")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
include(CPack)
