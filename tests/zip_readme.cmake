# SPDX-License-Identifier: MIT
# The Windows ZIP's README.txt, made from the user part of README.md: it
# names what a user of the ZIP looks for first (-k, --json, --help, 64-bit
# images, the Windows notes) and holds no Markdown of the README.
#
#   cmake -DSOURCE_DIR=<source tree> -DOUTPUT=<file> -P zip_readme.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -DREADME=${SOURCE_DIR}/README.md -DTEMPLATE=${SOURCE_DIR}/windows/README.txt.in
          -DOUTPUT=${OUTPUT} -P ${SOURCE_DIR}/cmake/readme-text.cmake
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the README.txt could not be made")
endif()
file(READ ${OUTPUT} text)
foreach(needed "-k " "--json" "--help" "--version" "64-bit (PE32+)" "modsurvey [-r] [-k] [--json] file"
               "C:\\Windows\\System32\\*.dll" "LICENSE.txt")
  string(FIND "${text}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not name \"${needed}\"")
  endif()
endforeach()
foreach(markup "`" "<!--" "](" "@README_USER_PART@" "\n#")
  string(FIND "${text}" "${markup}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "README.txt holds \"${markup}\"")
  endif()
endforeach()
