# Manual pages and the Debian package, included from the top-level
# CMakeLists.txt after the install rules of the programs.
#
#   cmake --install <build> --prefix /usr/local   programs and manual pages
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

# The Debian package. Its dependencies are computed by dpkg-shlibdeps (from
# dpkg-dev) from the libraries that the installed programs link, so the
# package depends on exactly those (the C and C++ run-time libraries: the
# language names are a table built into modsurvey, not ICU).
set(CPACK_PACKAGE_NAME pe32-survey)
set(CPACK_PACKAGE_VENDOR "pe32-survey developers")
set(CPACK_PACKAGE_CONTACT "modsurvey developer <dev@modsurvey.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspect 32-bit Windows executable images (PE32)")
set(CPACK_PACKAGE_DESCRIPTION
"Two console programs that read 32-bit Windows executable images (PE32
programs, DLLs, drivers) in place, without running them, and print what
they find as plain text.

modsurvey prints the full report of each file: DOS stub and signature,
file header with every flag in words, optional header, every section with
its flags, the data directories (exports, imports, resources, base
relocations, bound imports, description string) and the version
information.

dllneeds lists the modules that each file imports from and the functions
imported from each, by hint and name or by ordinal.

Every read is checked against the end of the file, so damaged or hostile
images end a report with a line that says what could not be read.")
set(CPACK_DEBIAN_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
