# Fails when a file includes a header of a higher layer. Compiling already
# refuses such an include in a source file (a layer cannot see the folders
# above it); this scan also covers headers that only higher layers compile.
# Run with -DSOURCE_DIR=<src> -DLAYERS="0:utils,logging|1:http|..." (rank:folders).
set(rank_of_folder "")
string(REPLACE "|" ";" layers "${LAYERS}")
foreach(layer IN LISTS layers)
  string(REPLACE ":" ";" fields "${layer}")
  list(GET fields 0 rank)
  list(GET fields 1 folders)
  string(REPLACE "," ";" folders "${folders}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
    list(APPEND rank_of_folder ${folder})
  endforeach()
endforeach()

set(violations "")
foreach(folder IN LISTS rank_of_folder)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.hpp" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^/\">]+)/.*" "\\1" top "${line}")
      # A path that climbs out of the folder ("../api/x.hpp") could reach any
      # layer: it is refused as well.
      if(line MATCHES "[\"<]\\.\\./" OR (DEFINED rank_${top} AND rank_${top} GREATER rank_${folder}))
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        list(APPEND violations "${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "a lower layer includes a higher one:\n  ${text}")
endif()
