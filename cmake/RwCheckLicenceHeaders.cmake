# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSOURCE_DIR=... -P RwCheckLicenceHeaders.cmake
# Fails naming every source file of ours whose first three lines carry no SPDX licence line.
set(tag "SPDX-License-Identifier: GPL-3.0-or-later")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/* ${SOURCE_DIR}/tests/* ${SOURCE_DIR}/tools/* ${SOURCE_DIR}/fuzz/*
     ${SOURCE_DIR}/bench/* ${SOURCE_DIR}/cmake/* ${SOURCE_DIR}/dist/* ${SOURCE_DIR}/scripts/*)
# The top-level build file on its own: a recursive pattern for it would reach into build trees
# (and the unpacked Qt for Windows) below the sources.
list(APPEND files CMakeLists.txt)
set(missing)
foreach(f IN LISTS files)
  if(f MATCHES "^scripts/" OR f MATCHES "(\\.(cpp|h|c|cmake|1)|CMakeLists\\.txt)$")
    file(STRINGS ${SOURCE_DIR}/${f} head LIMIT_COUNT 3)
    string(FIND "${head}" "${tag}" at)
    if(at EQUAL -1)
      list(APPEND missing ${f})
    endif()
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "without \"${tag}\" in their first lines:\n  ${text}")
endif()
