# SPDX-License-Identifier: MIT
# Manual pages and the Debian package, included from the top-level
# CMakeLists.txt after the install rules of the programs.
#
#   cmake --install <build> --prefix /usr/local   programs, manual pages, JSON schemas
#   cd <build> && cpack -G DEB                     pe32-survey_<version>_<arch>.deb

# The manual pages go to share/man/man1, compressed with gzip -9n as Debian
# expects (the -n keeps the name and time stamp out, so the result does not
# change from build to build). Without gzip they are installed as they are.
set(PE32_MANPAGES modsurvey.1 dllneeds.1)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(compressed_pages)
  foreach(page ${PE32_MANPAGES})
    set(source ${CMAKE_SOURCE_DIR}/man/${page})
    set(target ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${target}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${target}
      DEPENDS ${source}
      COMMENT "Compressing the manual page ${page}")
    list(APPEND compressed_pages ${target})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${compressed_pages})
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  list(TRANSFORM PE32_MANPAGES PREPEND ${CMAKE_SOURCE_DIR}/man/ OUTPUT_VARIABLE plain_pages)
  install(FILES ${plain_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The JSON Schemas of the objects that --json writes, for the users' own
# checks of the JSON Lines: share/pe32-survey/, named in the manual pages.
install(FILES ${CMAKE_SOURCE_DIR}/schema/modsurvey.schema.json ${CMAKE_SOURCE_DIR}/schema/dllneeds.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pe32-survey)

# The licence goes with every install, as Debian's machine-readable copyright
# file (share/doc/pe32-survey/copyright).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its dependencies are computed by dpkg-shlibdeps (from
# dpkg-dev) from the libraries that the installed programs link, so the
# package depends on exactly those (none when they are linked statically, the
# default; the language names are a table built into modsurvey, not ICU).
#
# The maintainer is whoever builds the package: PE32_PACKAGE_MAINTAINER,
# "Name <address>", by default taken from DEBFULLNAME and DEBEMAIL as Debian's
# own tools do. Without one, cpack stops and says so.
set(pe32_default_maintainer "")
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(pe32_default_maintainer "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(pe32_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
endif()
set(PE32_PACKAGE_MAINTAINER "${pe32_default_maintainer}" CACHE STRING
    "Maintainer of the Debian package, as 'Name <address>' (default: DEBFULLNAME <DEBEMAIL>)")
if(PE32_PACKAGE_MAINTAINER STREQUAL "")
  message(STATUS "Debian package: no maintainer set; to build it with cpack, configure with "
                 "-DPE32_PACKAGE_MAINTAINER='Name <address>' (or set DEBFULLNAME and DEBEMAIL)")
elseif(NOT PE32_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(WARNING "PE32_PACKAGE_MAINTAINER is '${PE32_PACKAGE_MAINTAINER}', not 'Name <address>'")
endif()

# What only the package holds: the Debian changelog (signed by the
# maintainer, compressed as Debian expects) and lintian's overrides, each
# with its reason. They belong to the install component "debian", which only
# cpack installs (EXCLUDE_FROM_ALL; CPACK_COMPONENTS_ALL below).
set(pe32_deb ${CMAKE_BINARY_DIR}/deb)
configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/changelog.in ${pe32_deb}/changelog @ONLY)
file(READ ${CMAKE_SOURCE_DIR}/packaging/deb/lintian-overrides pe32_overrides)
if(pe32_link STREQUAL "static")
  file(READ ${CMAKE_SOURCE_DIR}/packaging/deb/lintian-overrides.static pe32_static_overrides)
  string(APPEND pe32_overrides "${pe32_static_overrides}")
endif()
file(WRITE ${pe32_deb}/pe32-survey "${pe32_overrides}")
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${pe32_deb}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${pe32_deb}/changelog > ${pe32_deb}/changelog.gz
    DEPENDS ${pe32_deb}/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(debian_changelog ALL DEPENDS ${pe32_deb}/changelog.gz)
  install(FILES ${pe32_deb}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()
install(FILES ${pe32_deb}/pe32-survey DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME pe32-survey)
set(CPACK_PACKAGE_VENDOR "The pe32-survey developers")
set(CPACK_PACKAGE_CONTACT "${PE32_PACKAGE_MAINTAINER}")
# One package of both install components: the default one and "debian".
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspect Windows executable images (PE32 and PE32+)")
set(CPACK_PACKAGE_DESCRIPTION
"Two console programs that read Windows executable images, 32-bit (PE32)
and 64-bit (PE32+: x86-64, ARM64, Itanium): programs, DLLs, drivers and EFI
images, in place, without running them, and print what they find as plain
text or, with --json, as JSON Lines (one object a file; JSON Schemas in
/usr/share/pe32-survey).

modsurvey prints the full report of each file: DOS stub and signature,
file header with every flag in words, optional header, every section with
its flags, the data directories (exports, imports, resources, base
relocations, bound imports, description string) and the version
information.

dllneeds lists the modules that each file imports from and the functions
imported from each, by hint and name or by ordinal.

Every read is checked against the end of the file, so damaged or hostile
images end a report with a line that says what could not be read; -k goes
on past files that cannot be read.")
set(CPACK_DEBIAN_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
