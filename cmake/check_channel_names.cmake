# Fails when a channel name is written as a string literal outside the
# channel names table: every name lives in the table, which every layer reads.
# The names are the string literals of the table; a literal elsewhere that
# equals one of them, whole, is refused. Line comments are not read.
# Run with -DSOURCE_DIR=<src> -DTABLE=<path of the table below SOURCE_DIR>.
cmake_policy(VERSION 3.25)

# The lines of `file`, one per line of the file, without their line comments
# (a "//" inside a literal ends the line too: the scan then reads less, never
# more). Semicolons and brackets, which a CMake list would read, are dropped.
function(code_lines file out)
  file(READ ${file} text)
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REPLACE "\n" ";" code "${text}")
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

code_lines(${SOURCE_DIR}/${TABLE} table)
string(REGEX MATCHALL "\"[^\"\\\\]*\"" names "${table}")
list(FILTER names EXCLUDE REGEX "^\"[^\"]*\\.hpp\"$")  # the table's own includes
list(REMOVE_DUPLICATES names)
if(NOT names)
  message(FATAL_ERROR "no channel names in ${TABLE}")
endif()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
set(violations "")
foreach(source IN LISTS sources)
  if(source STREQUAL TABLE)
    continue()
  endif()
  code_lines(${SOURCE_DIR}/${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "\"")
      continue()
    endif()
    string(REGEX MATCHALL "\"[^\"\\\\]*\"" literals "${line}")
    foreach(literal IN LISTS literals)
      if(literal IN_LIST names)
        list(APPEND violations "${source}:${number}: ${literal}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " listed)
  message(FATAL_ERROR "channel names written outside ${TABLE} (use its constants):\n  ${listed}")
endif()
