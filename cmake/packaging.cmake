# The Debian package: `cpack -G DEB` in the build folder. Its dependencies are
# computed from the binaries (dpkg-shlibdeps); it carries the program, the engine
# module, the desktop entry, the hicolor icons, the AppStream metainfo and the
# Debian copyright and changelog files.
set(CPACK_PACKAGE_NAME lanling-radio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "砾川坊")
set(CPACK_PACKAGE_CONTACT "Lanling Radio maintainers <radio@lanling-soft.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tiny always-on-top receiver for one internet radio station")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small always-on-top window that plays one internet radio station (MMS or
plain HTTP audio). Parked at the top or right screen edge it hides, and comes
back when the pointer touches the edge; it lives in the system tray, answers
the media keys, and wears its own skin.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binaries do not name: Qt's X11 platform plugin, loaded at run time;
# the whole CJK face for text the program does not know in advance (a stream's
# title); a sound server to hear anything.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

install(FILES ${PROJECT_SOURCE_DIR}/resources/example.lanling_soft.lanling_radio.metainfo.xml
        DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright
        DESTINATION share/doc/lanling-radio)
# The changelog, compressed reproducibly, as Debian keeps it.
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${CHANGELOG_GZ}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${CHANGELOG_GZ})
install(FILES ${CHANGELOG_GZ} DESTINATION share/doc/lanling-radio)

include(CPack)
