# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings and sanitizers for every target of ours.
add_compile_options(-Wall -Wextra -Wpedantic)
if(RW_WERROR)
  add_compile_options(-Werror)
endif()
if(RW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# GCC 12 at -O3 reports -Wrestrict for std::string's replace and insert at position 0 where
# no overlap can be ("N" + std::to_string(i), name = "F"; GCC bugs 105329 and 105651, fixed in
# GCC 13). The program's own code is kept free of those spots; in test code, which uses that
# idiom throughout, the false warning is switched off for GCC 12 only.
function(rw_test_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()

# rw_add_gtest(NAME SOURCES... LIBS ... [GUI])
# One test executable, registered with ctest per test case. GUI tests run headless; every
# test program has a home of its own (tests/support/ScratchHome.cpp).
function(rw_add_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} rw_testhome GTest::gtest GTest::gtest_main)
  rw_test_warnings(${name})
  if(T_GUI AND WIN32)
    rw_windows_qt_test(${name})
  endif()
  rw_register_gtest(${name})
endfunction()

# rw_register_gtest(NAME)
# Registers a GoogleTest program with ctest, headless, with RW_SOURCE_DIR set. Natively each
# test case is a ctest entry (the list is read from the program after it is built); in a
# cross-build the program is one entry: listing its cases would run a foreign program at build
# time, and each start of the emulator costs more than most tests.
function(rw_register_gtest name)
  # The program's name is each test's label: `ctest -L paradox_tests` runs one folder's tests.
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION
            "RW_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}" LABELS ${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${props})
  else()
    # Parameterised tests are named by their name generators, never by a dump of the value.
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# Adds each listed folder. A folder without a CMakeLists.txt stops the configuration: a
# misspelt or vanished folder would otherwise take its tests out of the build unnoticed.
macro(rw_add_subdirs)
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "rw_add_subdirs: ${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endmacro()
