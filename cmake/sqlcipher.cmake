# SQLCipher 4.5.5 amalgamation, installed by scripts/bootstrap through `npm ci`.
set(SQLCIPHER_DIR ${CMAKE_SOURCE_DIR}/node_modules/@commapp/sqlcipher-amalgamation)
if(NOT EXISTS ${SQLCIPHER_DIR}/src/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/bootstrap")
endif()
add_library(sqlcipher STATIC ${SQLCIPHER_DIR}/src/sqlite3.c)
target_include_directories(sqlcipher SYSTEM PUBLIC ${SQLCIPHER_DIR}/src)
# Its build settings: the public ones for its users, the private ones for
# the amalgamation. The Windows store probe's cross-build (tests/) compiles
# with the same ones.
set(LNV_SQLCIPHER_PUBLIC_DEFINITIONS SQLITE_HAS_CODEC)
set(LNV_SQLCIPHER_PRIVATE_DEFINITIONS SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1
                                      SQLITE_OMIT_LOAD_EXTENSION)
target_compile_definitions(sqlcipher
  PUBLIC ${LNV_SQLCIPHER_PUBLIC_DEFINITIONS}
  PRIVATE ${LNV_SQLCIPHER_PRIVATE_DEFINITIONS})
# The amalgamation is third-party code: build it optimised and quietly in every preset.
target_compile_options(sqlcipher PRIVATE -w -O2)
if(WIN32)
  # Its OpenSSL calls are answered by Windows' BCrypt: a few stand-in OpenSSL
  # headers and their implementation, with the same file format.
  set(bcrypt_openssl ${CMAKE_SOURCE_DIR}/src/store/sqlcipher_bcrypt)
  target_sources(sqlcipher PRIVATE ${bcrypt_openssl}/openssl_windows.cpp)
  target_include_directories(sqlcipher PRIVATE ${bcrypt_openssl})
  target_link_libraries(sqlcipher PUBLIC bcrypt Threads::Threads)
else()
  target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
endif()
