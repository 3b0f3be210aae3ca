# Makes the Debian package's documents in OUT_DIR (run with cmake -P):
#   changelog.gz       from CHANGELOG.md, one Debian entry per release
#   <page>.1.gz        each manual page of docs/man
#   copyright          machine-readable (DEP-5): the project's own notice,
#                      then each collected licence notice (NOTICES, a list of
#                      "name|file") as a paragraph of its own
# Compressed with gzip -9n: the smallest form, with no name or time inside,
# so the package is the same from build to build.
# Variables: SOURCE_DIR, OUT_DIR, CONTACT, NOTICES (its items joined by "^^").
string(REPLACE "^^" ";" NOTICES "${NOTICES}")
file(MAKE_DIRECTORY ${OUT_DIR})

function(gzip_to source target)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()

# changelog.gz
# One list item per line; a ";" of the text stands as "^^" meanwhile.
file(READ ${SOURCE_DIR}/CHANGELOG.md lines)
string(REPLACE ";" "^^" lines "${lines}")
string(REPLACE "\n" ";" lines "${lines}")
set(out "")
set(in_entry OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) — ([0-9]+-[0-9]+-[0-9]+)$")
    set(version ${CMAKE_MATCH_1})
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE when
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(in_entry)
      string(APPEND out "\n -- ${CONTACT}  ${stamp}\n\n")
    endif()
    string(APPEND out "lintavo (${version}) unstable; urgency=medium\n\n")
    set(stamp ${when})
    set(in_entry ON)
  elseif(in_entry AND line MATCHES "^- (.*)$")
    string(APPEND out "  * ${CMAKE_MATCH_1}\n")
  elseif(in_entry AND line MATCHES "^  (.+)$")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT in_entry)
  message(FATAL_ERROR "CHANGELOG.md has no release entry")
endif()
string(APPEND out "\n -- ${CONTACT}  ${stamp}\n")
string(REPLACE "^^" ";" out "${out}")
file(WRITE ${OUT_DIR}/changelog "${out}")
gzip_to(${OUT_DIR}/changelog ${OUT_DIR}/changelog.gz)

# The manual pages.
file(GLOB pages ${SOURCE_DIR}/docs/man/*.1)
foreach(page IN LISTS pages)
  get_filename_component(name ${page} NAME)
  gzip_to(${page} ${OUT_DIR}/${name}.gz)
endforeach()

# copyright
set(out "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: lintavo
Upstream-Contact: ${CONTACT}

Files: *
Copyright: 2026-2027 lintavo developers
License: proprietary
 All rights reserved by the lintavo developers. Use of lintavo_backend and
 lintavo_repair is granted to users of the lintavo desktop client; no other
 licence is granted.
")
foreach(notice IN LISTS NOTICES)
  string(REPLACE "|" ";" fields "${notice}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  file(READ ${file} text)
  # A DEP-5 field continues on lines that start with a blank; an empty line
  # of the notice becomes " .".
  string(REGEX REPLACE "[ \t\r\n]+$" "" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
  string(APPEND out "
Files: third-party/${name}/*
Copyright: the holders named in the notice below
License: ${name}-notice
 ${text}
Comment: ${name} is part of what the programs are built from or link; its
 notice as its own package supplies it, also installed as licenses/${name}.txt.
")
endforeach()
file(WRITE ${OUT_DIR}/copyright "${out}")
