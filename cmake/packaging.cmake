# What `cpack` packs (scripts/package runs it): the Linux build makes a
# Debian package, the Windows build a zip. Both hold lintavo_backend and
# lintavo_repair (never the sandbox or a test program), the package README
# and the licence notices of what the programs link, copied from the Debian
# packages that supplied it (the SQLCipher one from its npm package). The
# Debian package also holds what Debian's lintian asks of one: a
# machine-readable copyright, changelog.gz (from CHANGELOG.md), the manual
# pages of docs/man, and an extended description.
set(LNV_NOTICES "")
macro(lnv_notice name file)
  if(EXISTS ${file})
    list(APPEND LNV_NOTICES "${name}|${file}")
  else()
    message(WARNING "licence notice of ${name} not found at ${file}: the package will lack it")
  endif()
endmacro()
lnv_notice(sqlcipher ${SQLCIPHER_DIR}/LICENSE)
lnv_notice(nlohmann-json /usr/share/doc/nlohmann-json3-dev/copyright)
lnv_notice(boost /usr/share/doc/libboost1.81-dev/copyright)
lnv_notice(fmt /usr/share/doc/libfmt-dev/copyright)
if(WIN32)
  lnv_notice(zlib /usr/share/doc/libz-mingw-w64/copyright)
  lnv_notice(gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright)
  lnv_notice(mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright)
  set(bin_dir .)
  set(doc_dir .)
else()
  lnv_notice(zlib /usr/share/doc/zlib1g/copyright)
  lnv_notice(openssl /usr/share/doc/libssl3/copyright)
  lnv_notice(curl /usr/share/doc/libcurl4/copyright)
  lnv_notice(libstdc++ /usr/share/doc/libstdc++6/copyright)
  if(LNV_WITH_PROFILER)
    lnv_notice(gperftools /usr/share/doc/libgoogle-perftools4/copyright)
  endif()
  set(bin_dir bin)
  set(doc_dir share/doc/lintavo)
endif()

set(LNV_PACKAGE_CONTACT "lintavo developers <dev@lintavo.invalid>")

# scripts/package builds the two programs (and the Debian documents) itself:
# installing needs nothing else.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS lintavo_backend lintavo_repair RUNTIME DESTINATION ${bin_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.md DESTINATION ${doc_dir})
if(NOT WIN32)
  # The Debian documents: copyright, changelog.gz and the manual pages
  # (packaging/debian_docs.cmake), made again when a source changes.
  set(debian_docs ${CMAKE_BINARY_DIR}/debian-docs)
  file(GLOB man_pages ${PROJECT_SOURCE_DIR}/docs/man/*.1)
  set(notice_files "")
  foreach(notice IN LISTS LNV_NOTICES)
    string(REPLACE "|" ";" fields "${notice}")
    list(GET fields 1 file)
    list(APPEND notice_files ${file})
  endforeach()
  set(man_outputs "")
  foreach(page IN LISTS man_pages)
    get_filename_component(name ${page} NAME)
    list(APPEND man_outputs ${debian_docs}/${name}.gz)
  endforeach()
  # A list cannot cross a custom command's line whole: "^^" stands for ";".
  list(JOIN LNV_NOTICES "^^" notices_arg)
  add_custom_command(
    OUTPUT ${debian_docs}/copyright ${debian_docs}/changelog.gz ${man_outputs}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT_DIR=${debian_docs}
            "-DCONTACT=${LNV_PACKAGE_CONTACT}" "-DNOTICES=${notices_arg}"
            -P ${PROJECT_SOURCE_DIR}/packaging/debian_docs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian_docs.cmake ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${man_pages}
            ${notice_files}
    COMMENT "Making the Debian package's documents"
    VERBATIM)
  add_custom_target(lnv_debian_docs ALL DEPENDS ${debian_docs}/copyright)
  install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz DESTINATION ${doc_dir})
  install(FILES ${man_outputs} DESTINATION share/man/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME lintavo)
endif()
foreach(notice IN LISTS LNV_NOTICES)
  string(REPLACE "|" ";" fields "${notice}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  install(FILES ${file} DESTINATION ${doc_dir}/licenses RENAME ${name}.txt)
endforeach()

set(CPACK_PACKAGE_NAME lintavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local back end of the lintavo chat-translation client")
set(CPACK_PACKAGE_CONTACT ${LNV_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION "lintavo_backend is the HTTP service the lintavo desktop client starts on the
loopback interface: it checks the user's token, translates chat messages,
batches, images and voice messages through the maker's relay or the
translation providers, keeps every charge as a bill in an encrypted local
store and settles the bills with the account server.
lintavo_repair resets the desktop client's per-user data folder, keeping the
user's avatars, data, Local Storage and Partitions folders, and starts the
client again.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME lintavo-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The libraries' packages, as dpkg-shlibdeps reads them off the programs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  # The desktop notifications load libnotify when it is there.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS libnotify4)
endif()
include(CPack)
