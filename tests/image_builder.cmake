# SPDX-License-Identifier: MIT
# The builder of crafted PE32 and PE32+ images (image_builder.h and the
# builders on it) and the scratch files it writes them to (run_program.h), as
# one library that the tests and the fuzz targets' seed writer link. Included
# by tests/CMakeLists.txt and by fuzz/CMakeLists.txt, whichever comes first.
if(NOT TARGET pe32_image_builder)
  if(NOT PE32_RUN_PROGRAM_SOURCE)
    set(PE32_RUN_PROGRAM_SOURCE run_program.cpp)
  endif()
  add_library(pe32_image_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/image_builder.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/${PE32_RUN_PROGRAM_SOURCE})
  target_include_directories(pe32_image_builder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(pe32_image_builder PUBLIC pe32_format)
  # The runner's header names the programs; the builder runs neither.
  target_compile_definitions(pe32_image_builder PRIVATE MODSURVEY_PATH="" DLLNEEDS_PATH="")
endif()
