# The version resource and the application manifest of a Windows program,
# compiled by windres (CMAKE_RC_COMPILER) and linked into the target:
# product and file version from the project's version, the given
# description, and cmake/windows/program.manifest.
enable_language(RC)
set(LNV_RC_COMPANY "Lintavo")
set(LNV_RC_COPYRIGHT "Copyright (C) Lintavo. All rights reserved.")

function(lnv_windows_resources target description)
  set(LNV_RC_NAME ${target})
  set(LNV_RC_DESCRIPTION "${description}")
  set(LNV_RC_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The test of the built program reads the description back.
  set_target_properties(${target} PROPERTIES LNV_DESCRIPTION "${description}")
  # windres does not see the manifest as an input of its own.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${LNV_RC_MANIFEST})
endfunction()
