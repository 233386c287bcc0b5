# SPDX-License-Identifier: MIT
# The native Windows build (cmake --preset windows: MinGW-w64 through
# cmake/toolchain-mingw64.cmake), included from the top-level CMakeLists.txt
# in place of packaging.cmake, after the programs' targets and install rules.
#
#   cmake --preset windows && cmake --build build-windows   the programs alone
#   cmake --workflow --preset test-windows       build, then the tests under Wine
#   cd build-windows && cpack                    pe32-survey-<version>-win64.zip

enable_language(RC)

# Both programs carry the manifest that makes UTF-8 their ANSI code page.
foreach(program modsurvey dllneeds)
  if(TARGET ${program})
    target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/windows/utf8.rc)
  endif()
endforeach()

# The ZIP: the two programs, the licence and a short README at its top level
# (the windows preset sets CMAKE_INSTALL_BINDIR to "."). The README.txt is
# made when the programs are built, from the user part of README.md and the
# Windows notes of windows/README.txt.in (cmake/readme-text.cmake), so both
# say the same about the programs and their options.
set(pe32_zip_readme ${CMAKE_BINARY_DIR}/README.txt)
add_custom_command(
  OUTPUT ${pe32_zip_readme}
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/windows/README.txt.in -DOUTPUT=${pe32_zip_readme}
          -P ${CMAKE_SOURCE_DIR}/cmake/readme-text.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/windows/README.txt.in
          ${CMAKE_SOURCE_DIR}/cmake/readme-text.cmake
  COMMENT "Writing the ZIP's README.txt from README.md")
add_custom_target(zip_readme ALL DEPENDS ${pe32_zip_readme})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${pe32_zip_readme} DESTINATION .)
set(CPACK_PACKAGE_NAME pe32-survey)
set(CPACK_PACKAGE_VENDOR "pe32-survey developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspect Windows executable images, 32-bit (PE32) and 64-bit (PE32+)")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
