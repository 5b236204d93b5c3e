# The Debian package: one package with the window program, verup-cli and the simulator tools.
# Its library dependencies come from the binaries (dpkg-shlibdeps); what Qt loads at run time
# and the binaries do not name is added by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "verup maintainers <verup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ISDN TA バージョンアップ ユーティリティ: firmware update of an ISDN terminal adapter")
set(CPACK_PACKAGE_DESCRIPTION
    "Replaces the firmware of an ISDN terminal adapter attached by a serial line and carries
the adapter's user settings across the replacement, with a Japanese interface: the window
program verup and the terminal program verup-cli. The adapter simulator verup-sim and the
image maker verup-mkimage allow a rehearsal without an adapter.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VERUP_BUILD_GUI)
  # Qt's platform plugins (xcb for a desktop, offscreen), the Japanese face the windows are
  # drawn in, and Qt's Japanese button texts.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, qt6-translations-l10n")
endif()

include(CPack)
