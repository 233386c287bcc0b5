# SPDX-License-Identifier: MIT
# Writes the Windows ZIP's README.txt: the user part of README.md (the lines
# between its "<!-- user-part" and "<!-- user-part end -->" marks) as plain
# text, put in place of @README_USER_PART@ in windows/README.txt.in. So the
# ZIP says what the README says about the programs and their options.
#
#   cmake -DREADME=README.md -DTEMPLATE=windows/README.txt.in -DOUTPUT=README.txt -P readme-text.cmake
foreach(variable README TEMPLATE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "readme-text.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${README}" readme)
string(FIND "${readme}" "<!-- user-part:" begin)
string(FIND "${readme}" "<!-- user-part end -->" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "readme-text.cmake: ${README} has no user part between its marks")
endif()
string(SUBSTRING "${readme}" ${begin} -1 part)
# The part starts on the line after the opening mark.
string(FIND "${part}" "\n" first_line_end)
math(EXPR part_begin "${begin} + ${first_line_end} + 1")
math(EXPR part_length "${end} - ${part_begin}")
string(SUBSTRING "${readme}" ${part_begin} ${part_length} part)

# Markdown to text: the code marks go, a link keeps its words.
string(REPLACE "`" "" part "${part}")
string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" part "${part}")
string(STRIP "${part}" part)

file(READ "${TEMPLATE}" text)
string(REPLACE "@README_USER_PART@" "${part}" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
