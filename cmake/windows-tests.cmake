# SPDX-License-Identifier: MIT
# The test suite of the Windows build, included from tests/CMakeLists.txt:
# GoogleTest built for the target from Debian's sources, every test program
# run under Wine through cmake/wine-run.sh with one wineserver for the whole
# run, and the test groups that differ on Windows.

# GoogleTest for the target, from Debian's googletest package.
set(PE32_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
if(NOT EXISTS ${PE32_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are not in ${PE32_GOOGLETEST_SOURCE} (apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PE32_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# gmtime_r and asctime_r, against which the time stamps are checked.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)

# Every test program, and gtest_discover_tests at build time, runs under Wine
# in a prefix of this build tree.
set(PE32_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(PE32_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh --prefix ${PE32_WINEPREFIX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${PE32_WINE_RUN})

# The first test starts the wineserver that serves the whole run, the last
# one stops it.
add_test(NAME wine_start COMMAND ${PE32_WINE_RUN} --start)
add_test(NAME wine_stop COMMAND ${PE32_WINE_RUN} --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set(PE32_DISCOVERY_OPTIONS PROPERTIES FIXTURES_REQUIRED wine)
# The test programs are asked for their tests when ctest runs, not when they
# are built: building needs no Wine.
list(APPEND PE32_DISCOVERY_OPTIONS DISCOVERY_MODE PRE_TEST)

# The programs are started with CreateProcessA; the language names of the
# expected texts are the platform's.
set(PE32_RUN_PROGRAM_SOURCE windows/run_program_windows.cpp)
set(PE32_PLATFORM_NAMES_SOURCE windows/platform_names_windows.cpp)

# Left out, by name here and nowhere else: the groups that need what only
# POSIX systems have. The terminal filter (a pseudo-terminal and fork), the
# manual pages (not in the Windows package), the ICU table (the platform names
# languages here), the file that shrinks while it is read (signals; a mapped
# file cannot shrink here), the output faults (fork, rlimits, signals), the
# conventions and the command line (named pipes, sockets, symbolic links,
# devices), the file written while it is read and the pipelines (pipes,
# xargs, a pseudo-terminal, sparse files; the rewrite is refused here while
# the file is mapped), and the JSON groups (they parse with the host's python3 and
# python3-jsonschema, which the Windows programs under Wine do not reach).
# Their Windows counterparts, where there are any, are in windows/.
set(PE32_JSON_CHECK_SOURCE)
set(PE32_LEFT_OUT_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/test_json_writer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_resource_json_cuts.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_json_report.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_json_listing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_json_schema.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_terminal.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_manpages.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_locale_names.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_truncation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_output_faults.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_conventions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_command_line.cpp
  # The closure's folders need symbolic links and the JSON checks; the
  # Windows step runs dllneeds.exe -R on the closure sample instead.
  ${CMAKE_CURRENT_SOURCE_DIR}/test_closure.cpp
  # The export walk's memory tests fork a child with a limit set.
  ${CMAKE_CURRENT_SOURCE_DIR}/test_export_walk.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_file_state.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_pipelines.cpp)
file(GLOB PE32_EXTRA_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/test_*.cpp)

# modsurvey's version report alone, over the platform's version service and
# over the project's own reader (which modsurvey uses), for the version
# cross-check.
add_executable(version_report_platform windows/version_report.cpp windows/version_service_windows.cpp
               ${CMAKE_SOURCE_DIR}/modsurvey/versinfo.cpp)
target_link_libraries(version_report_platform PRIVATE pe32common modsurvey_walks modsurvey_printers modsurvey_locale version)
target_include_directories(version_report_platform PRIVATE ${CMAKE_SOURCE_DIR}/modsurvey ${CMAKE_CURRENT_SOURCE_DIR}/windows)
add_executable(version_report_reader windows/version_report.cpp windows/version_source_reader.cpp
               ${CMAKE_SOURCE_DIR}/modsurvey/versinfo.cpp)
target_link_libraries(version_report_reader PRIVATE pe32common modsurvey_walks modsurvey_printers modsurvey_locale version_reader)
target_include_directories(version_report_reader PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows)
foreach(service platform reader)
  set_target_properties(version_report_${service} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_sources(version_report_${service} PRIVATE ${CMAKE_SOURCE_DIR}/windows/utf8.rc)
endforeach()
add_compile_definitions(VERSION_REPORT_PLATFORM_PATH="$<TARGET_FILE:version_report_platform>"
                        VERSION_REPORT_READER_PATH="$<TARGET_FILE:version_report_reader>")

# The cached corpus of ../shared/corpus/fetch.sh, for the cross-check: where
# fetch.sh keeps it (CORPUS_CACHE, XDG_CACHE_HOME or ~/.cache).
if(DEFINED ENV{CORPUS_CACHE})
  set(PE32_CORPUS_DEFAULT $ENV{CORPUS_CACHE}/files)
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(PE32_CORPUS_DEFAULT $ENV{XDG_CACHE_HOME}/pe32-corpus/files)
else()
  set(PE32_CORPUS_DEFAULT $ENV{HOME}/.cache/pe32-corpus/files)
endif()
set(PE32_CORPUS_FILES ${PE32_CORPUS_DEFAULT} CACHE PATH "Images that the version cross-check reads too, when there")
add_compile_definitions(CORPUS_FILES_DIR="${PE32_CORPUS_FILES}")

# Links of the Windows test groups, once the loop of tests/CMakeLists.txt has
# made their targets.
function(pe32_windows_test_links)
  # The test programs run with UTF-8 as their ANSI code page, as the
  # programs do, so that the file names they make and pass are UTF-8 too.
  target_sources(pe32_test_support INTERFACE ${CMAKE_SOURCE_DIR}/windows/utf8.rc)
  if(TARGET test_locale_names_windows)
    target_link_libraries(test_locale_names_windows PRIVATE modsurvey_locale)
  endif()
  if(TARGET test_truncation_windows)
    target_sources(test_truncation_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/cut_run_windows.cpp)
  endif()
  if(TARGET test_version_crosscheck)
    add_dependencies(test_version_crosscheck version_report_platform version_report_reader)
  endif()
  if(TARGET test_utf8_names_windows)
    add_dependencies(test_utf8_names_windows version_report_platform)
  endif()
endfunction()
cmake_language(DEFER CALL pe32_windows_test_links)
