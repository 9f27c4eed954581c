# The desktop entry, icon and manual pages, and the Debian package built by
# CPack ("cpack -G DEB" in the build folder, or scripts/check-package.sh).
# The executables and data files install themselves from their folders.

if(NOT UNIX OR APPLE)
  return()
endif()

set(KX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${KX_PACKAGING_DIR}/kalkulation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KX_PACKAGING_DIR}/kalkulation.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages carry the project's version and go compressed, as Debian
# keeps them.
find_program(KX_GZIP gzip REQUIRED)
set(KX_MAN_OUTPUTS)
foreach(page kalkulation.1 kalk-tool.1 kx-exchange-service.1)
  set(plain ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${KX_PACKAGING_DIR}/man/${page}.in ${plain} @ONLY)
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${KX_GZIP} -9 -n -f -k ${plain}
    DEPENDS ${plain}
    COMMENT "Handbuchseite ${page}"
    VERBATIM)
  list(APPEND KX_MAN_OUTPUTS ${plain}.gz)
endforeach()
add_custom_target(kx_man_pages ALL DEPENDS ${KX_MAN_OUTPUTS})
install(FILES ${KX_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(KX_PACKAGE_MAINTAINER "Kalkulation <kalkulation@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalkulation)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; Qt loads the SQLite driver as a
# plug-in and the German texts of its own dialogs at run time, so both are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-translations-l10n")
# An office's shared memory on a PostgreSQL server needs Qt's driver for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kalkulation für Tarvex / calculation add-on for Tarvex")
# One line a paragraph; CPack indents them and turns empty lines into " .".
set(CPACK_PACKAGE_DESCRIPTION [=[
Kalkulation ist die Kalkulation zum Auftragsprogramm Tarvex. Für den in Tarvex geöffneten Auftrag baut sie den Einheitspreis jeder Position aus Löhnen, Stoffen, Geräten und Sonstigem auf, merkt sich jede Kalkulation für spätere Aufträge, gibt die Preise an Tarvex zurück und druckt die Kalkulation oder speichert sie als PDF. Dazu gehören kalk-tool für Administratoren und kx-exchange-service, ein Ersatz für den Austauschdienst von Tarvex.

Kalkulation is the calculation add-on of the order-management program Tarvex. For the order open in Tarvex it builds each position's unit price from wages, materials, equipment and other costs, remembers every calculation for later orders, hands the prices back to Tarvex and prints the calculation or exports it as PDF. It comes with kalk-tool for administrators and kx-exchange-service, a stand-in for Tarvex's exchange service.]=])

include(CPack)

# The package built, listed, unpacked into a temporary root and run there
# (needs dpkg-deb; scripts/install-deps.sh installs it).
find_program(KX_DPKG_DEB dpkg-deb)
if(KX_BUILD_TESTS AND KX_PACKAGE_CHECK AND KX_DPKG_DEB)
  add_test(NAME package_deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES
    ENVIRONMENT "CPACK_COMMAND=${CMAKE_CPACK_COMMAND};KX_VERSION=${PROJECT_VERSION}"
    LABELS package TIMEOUT 600)
endif()
