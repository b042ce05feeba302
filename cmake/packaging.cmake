# Desktop integration and the Debian package.
# The two executables install themselves to bin/ (app/ and cli/); this adds the freedesktop
# entry and the icon beside them and lets CPack turn the install tree into vorrelin_<ver>_<arch>.deb.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/app/vorrelin.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/vorrelin.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorrelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vorrelin developers")
set(CPACK_PACKAGE_CONTACT "Vorrelin maintainers <maintainers@vorrelin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Scan a folder of video clips and update a SQLite database")
set(CPACK_PACKAGE_DESCRIPTION
  "Vorrelin walks a folder tree of recorded video clips, learns each clip's name, express
number, size, playing time and creation time, backs the SQLite database up and inserts every
clip whose path is new into table express, in one transaction.
The window is vorrelin; vorrelin-import does the same without a window, for scheduled imports.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the linked libraries (Qt 6 core, gui, widgets, sql; libavformat, libavutil);
# it cannot see the SQLite driver, which Qt SQL loads as a plugin, nor the font the Chinese
# window texts fall back to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-wqy-microhei")

include(CPack)
