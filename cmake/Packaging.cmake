# Install rules and the Debian package (bash scripts/package.sh): the program,
# its desktop entry and icon, the session's start unit and the example
# installation file. Only the bridge itself is installed, none of the test
# or build tools.
include(GNUInstallDirs)
# The package needs the program only; package.sh builds what it installs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS pelmoravelnar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${_pkg}/pelmoravelnar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/pelmoravelnar.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# systemd looks for user units under the prefix's lib/systemd/user.
install(FILES ${_pkg}/pelmoravelnar.service DESTINATION lib/systemd/user)
# The example beside the program's data, not under /usr/share/doc: the
# package's configure step copies it, and slim systems leave the
# documentation out.
install(FILES ${_pkg}/install.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/pelmoravelnar
        RENAME install.conf.example)
install(FILES ${_pkg}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants a compressed changelog in every package's documentation, and
# a manual page for every program.
set(_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
file(WRITE ${_changelog}
     "pelmoravelnar (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Packaged for the restaurants' workstations.\n\n"
     " -- pelmoravelnar developers <packaging@pelmoravelnar.invalid>  Tue, 15 Dec 2026 00:00:00 +0000\n")
add_custom_command(OUTPUT ${_changelog}.gz
  COMMAND gzip -n -9 -c ${_changelog} > ${_changelog}.gz
  DEPENDS ${_changelog} VERBATIM)
set(_manpage ${CMAKE_CURRENT_BINARY_DIR}/pelmoravelnar.1.gz)
add_custom_command(OUTPUT ${_manpage}
  COMMAND gzip -n -9 -c ${_pkg}/pelmoravelnar.1 > ${_manpage}
  DEPENDS ${_pkg}/pelmoravelnar.1 VERBATIM)
add_custom_target(pelmora_changelog ALL DEPENDS ${_changelog}.gz ${_manpage})
install(FILES ${_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmoravelnar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pelmoravelnar developers <packaging@pelmoravelnar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "order bridge between a POS database and an ordering platform")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "For every store listed in the POS database it polls the ordering platform\n"
    "for new orders, imports them into the POS tables, prints a kitchen ticket\n"
    "through CUPS, approves the order on the platform and shows everything on\n"
    "an order board.")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside what the binary links: the board's and the tickets' faces, and the
# system's trust store (without it no platform certificate verifies).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-crosextra-carlito, fonts-open-sans, adduser, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_pkg}/debian/postinst;${_pkg}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
