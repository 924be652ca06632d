# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest built from Debian's sources (googletest package) for the target of a cross-build.
include_guard(GLOBAL)

set(RW_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross-builds")
if(NOT EXISTS ${RW_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${RW_GTEST_SOURCE_DIR} (package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${RW_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
# Not our code: built without our warning flags.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "-w")
foreach(t gtest gtest_main)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()
