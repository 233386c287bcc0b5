# SPDX-License-Identifier: MIT
# The native Windows build (cmake --preset windows: MinGW-w64 through
# cmake/toolchain-mingw64.cmake), included from the top-level CMakeLists.txt
# in place of packaging.cmake, after the programs' targets and install rules.
#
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
# (the windows preset sets CMAKE_INSTALL_BINDIR to ".").
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${CMAKE_SOURCE_DIR}/windows/README.txt DESTINATION .)
set(CPACK_PACKAGE_NAME pe32-survey)
set(CPACK_PACKAGE_VENDOR "pe32-survey developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspect 32-bit Windows executable images (PE32)")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
