# The desktop entry, MIME types, icons, AppStream metadata, manual pages and
# documents, and the two Debian packages built by one CPack run: "kalkulation"
# (the program and kalk-tool) and "kalkulation-testhost" (the substitute
# exchange service). scripts/build-package.sh builds them with Debian's
# hardening flags; "cpack -G DEB" in any build folder works too.
# The executables and data files install themselves from their folders.

if(NOT UNIX OR APPLE)
  return()
endif()

set(KX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KX_PACKAGE_MAINTAINER "Kalkulation <kalkulation@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(KX_PROJECT_URL "https://kalkulation.example.org" CACHE STRING
    "Home page named by the packages and the AppStream metadata (screenshots below it)")
# AppStream IDs never change once published.
set(KX_APPSTREAM_ID org.example.kalkulation)

# The release date of this version, from the changelog's newest heading; the
# manual pages and the AppStream release carry it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md KX_RELEASE_HEADING REGEX "^## \\[[^]]+\\] - " LIMIT_COUNT 1)
if(NOT KX_RELEASE_HEADING MATCHES "^## \\[([^]]+)\\] - ([0-9]+-[0-9]+-[0-9]+)")
  message(FATAL_ERROR "CHANGELOG.md: keine Version der Form \"## [X.Y.Z] - JJJJ-MM-TT\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md: die neueste Version ist ${CMAKE_MATCH_1}, das Projekt hat ${PROJECT_VERSION}")
endif()
set(KX_RELEASE_DATE ${CMAKE_MATCH_2})

find_program(KX_GZIP gzip REQUIRED)
find_program(KX_RSVG_CONVERT rsvg-convert)
if(NOT KX_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert fehlt (Debian-Paket librsvg2-bin; scripts/install-deps.sh installiert es)")
endif()
set(KX_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# Desktop entry and icons: PNGs at 48 and 256 pixels made from the SVG, for
# menus and software centres that do not draw SVG.
install(FILES ${KX_PACKAGING_DIR}/kalkulation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The GAEB tenders' MIME types the desktop entry opens; shared-mime-info's
# file trigger rebuilds the database, so the package needs no scripts.
install(FILES ${KX_PACKAGING_DIR}/kalkulation-gaeb.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${KX_PACKAGING_DIR}/kalkulation.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(KX_PACKAGING_OUTPUTS)
foreach(size 48 256)
  set(png ${KX_PACKAGING_OUT}/icons/${size}x${size}/kalkulation.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_PACKAGING_OUT}/icons/${size}x${size}
    COMMAND ${KX_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KX_PACKAGING_DIR}/kalkulation.svg
    DEPENDS ${KX_PACKAGING_DIR}/kalkulation.svg
    COMMENT "Symbol ${size}x${size}"
    VERBATIM)
  list(APPEND KX_PACKAGING_OUTPUTS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${KX_PACKAGING_DIR}/kalkulation.metainfo.xml.in
  ${KX_PACKAGING_OUT}/${KX_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${KX_PACKAGING_OUT}/${KX_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, English in man1 and German in de/man1, with the version and
# release date, compressed as Debian keeps them. The service's pages go with
# its package.
foreach(lang en de)
  if(lang STREQUAL en)
    set(dir man1)
  else()
    set(dir ${lang}/man1)
  endif()
  foreach(page kalkulation kalk-tool kx-exchange-service)
    set(plain ${CMAKE_BINARY_DIR}/man/${dir}/${page}.1)
    configure_file(${KX_PACKAGING_DIR}/man/${lang}/${page}.1.in ${plain} @ONLY)
    add_custom_command(OUTPUT ${plain}.gz
      COMMAND ${KX_GZIP} -9 -n -f -k ${plain}
      DEPENDS ${plain}
      COMMENT "Handbuchseite ${dir}/${page}.1"
      VERBATIM)
    list(APPEND KX_PACKAGING_OUTPUTS ${plain}.gz)
    if(page STREQUAL kx-exchange-service)
      set(component testhost)
    else()
      set(component kalkulation)
    endif()
    install(FILES ${plain}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${dir} COMPONENT ${component})
  endforeach()
endforeach()

# /usr/share/doc/<package>/ of both packages: the copyright file, and the
# changelog in Debian's format made from CHANGELOG.md; the program's package
# has the administrators' guide too.
set(KX_DEBIAN_CHANGELOG ${KX_PACKAGING_OUT}/changelog)
add_custom_command(OUTPUT ${KX_DEBIAN_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${KX_DEBIAN_CHANGELOG}
    -DSOURCE=kalkulation -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${KX_PACKAGE_MAINTAINER}
    -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMAND ${KX_GZIP} -9 -n -f -k ${KX_DEBIAN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Debian-Changelog aus CHANGELOG.md"
  VERBATIM)
list(APPEND KX_PACKAGING_OUTPUTS ${KX_DEBIAN_CHANGELOG}.gz)
add_custom_target(kx_packaging_files ALL DEPENDS ${KX_PACKAGING_OUTPUTS})

foreach(component kalkulation testhost)
  if(component STREQUAL kalkulation)
    set(package kalkulation)
  else()
    set(package kalkulation-${component})
  endif()
  install(FILES ${KX_PACKAGING_DIR}/copyright ${KX_DEBIAN_CHANGELOG}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/Verwaltung.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalkulation)

# Stripped programs (CPack strips) lose the compiler's ".comment" note too, as
# Debian's own packages do.
if(CMAKE_OBJCOPY)
  foreach(program kalkulation kalk-tool kx-exchange-service)
    if(program STREQUAL kx-exchange-service)
      set(component testhost)
    else()
      set(component kalkulation)
    endif()
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          RESULT_VARIABLE result)
        if(result)
          message(FATAL_ERROR \"objcopy ${program}: \${result}\")
        endif()
      endif()" COMPONENT ${component})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalkulation)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KX_PROJECT_URL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# One package per component, both from the source "kalkulation".
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL kalkulation testhost)
set(CPACK_DEBIAN_PACKAGE_SOURCE kalkulation)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_KALKULATION_PACKAGE_NAME kalkulation)
# Qt loads the SQLite driver as a plug-in, so it is named here; the templates
# ask for Arial, which only Liberation Sans stands in for with the same
# metrics. PostgreSQL's driver serves an office's shared memory, xdg-open
# opens an exported PDF, and the translations only translate Qt's own dialogs.
set(CPACK_DEBIAN_KALKULATION_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-liberation2")
set(CPACK_DEBIAN_KALKULATION_PACKAGE_RECOMMENDS "libqt6sql6-psql, qt6-translations-l10n, xdg-utils")
# The first line is the synopsis; the others are kept below 80 columns, and an
# empty line separates paragraphs.
set(CPACK_DEBIAN_KALKULATION_DESCRIPTION [=[calculation add-on for the order-management program Tarvex
Kalkulation ist die Kalkulation zum Auftragsprogramm Tarvex. Für den in
Tarvex geöffneten Auftrag baut sie den Einheitspreis jeder Position aus
Löhnen, Stoffen, Geräten und Sonstigem auf, merkt sich jede Kalkulation für
spätere Aufträge, gibt die Preise an Tarvex zurück und druckt die Kalkulation
oder speichert sie als PDF. Dazu gehört kalk-tool für Administratoren.

Kalkulation is the calculation add-on of the order-management program Tarvex.
For the order open in Tarvex it builds each position's unit price from wages,
materials, equipment and other costs, remembers every calculation for later
orders, hands the prices back to Tarvex and prints the calculation or exports
it as PDF. It comes with kalk-tool for administrators.]=])

set(CPACK_DEBIAN_TESTHOST_PACKAGE_NAME kalkulation-testhost)
set(CPACK_DEBIAN_TESTHOST_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_TESTHOST_PACKAGE_RECOMMENDS "kalkulation")
set(CPACK_DEBIAN_TESTHOST_DESCRIPTION [=[stand-in for the exchange service of Tarvex, for Kalkulation
kx-exchange-service steht für den Austauschdienst von Tarvex, damit
Kalkulation ohne Tarvex läuft: zum Vorführen, zum Ausprobieren von
Druckvorlagen und für Tests. Auf Arbeitsplätzen mit Tarvex wird es nicht
gebraucht.

kx-exchange-service stands in for the exchange service of Tarvex, so that
Kalkulation runs without Tarvex: for demonstrations, for trying printout
templates and for tests. Workstations with Tarvex do not need it.]=])

include(CPack)

# The packages built, checked with lintian and appstreamcli, installed into a
# throw-away root and run there (scripts/install-deps.sh installs the tools).
find_program(KX_DPKG_DEB dpkg-deb)
if(KX_BUILD_TESTS AND KX_PACKAGE_CHECK AND KX_DPKG_DEB)
  add_test(NAME package_deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-package.sh ${CMAKE_BINARY_DIR})
  # The check builds the packages in a hardened build folder of its own.
  set_tests_properties(package_deb PROPERTIES
    ENVIRONMENT "KX_VERSION=${PROJECT_VERSION};CMAKE_COMMAND=${CMAKE_COMMAND};CPACK_COMMAND=${CMAKE_CPACK_COMMAND}"
    LABELS package TIMEOUT 2400)
endif()
