# What the Windows build takes in place of the Linux packages: the
# header-only libraries (fmt in its header-only form, nlohmann, Boost's Asio
# and Beast), zlib, and for HTTP and cryptography Windows itself.
#
# Cross-built on Debian, the headers are Debian's own: only their folders are
# put on the include path (linked into the build folder), never the rest of
# /usr/include. Built on Windows (MSYS2), LNV_HEADER_ROOT names the MinGW
# include folder, which holds them beside the system's headers.
set(LNV_HEADER_ROOT /usr/include CACHE PATH "the folder holding fmt/, nlohmann/ and boost/")
if(LNV_HEADER_ROOT STREQUAL "/usr/include")
  set(LNV_DEBIAN_HEADERS ${CMAKE_BINARY_DIR}/debian-headers)
  file(MAKE_DIRECTORY ${LNV_DEBIAN_HEADERS})
  foreach(library fmt nlohmann boost)
    file(CREATE_LINK /usr/include/${library} ${LNV_DEBIAN_HEADERS}/${library} SYMBOLIC)
  endforeach()
else()
  set(LNV_DEBIAN_HEADERS ${LNV_HEADER_ROOT})
endif()

find_package(Threads REQUIRED)
# Linked into the program, like everything else: no DLL beside it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${LNV_DEBIAN_HEADERS})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${LNV_DEBIAN_HEADERS})

# Asio on Windows 10 and later, over Winsock.
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${LNV_DEBIAN_HEADERS})
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

if(LNV_BUILD_TESTS AND EXISTS /usr/src/googletest)
  # No GoogleTest for MinGW in Debian: built here from its sources, before
  # our warning flags.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
elseif(LNV_BUILD_TESTS)
  find_package(GTest REQUIRED)  # MSYS2's package
endif()
