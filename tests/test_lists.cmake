# The sources of the unit and integration test programs, each listed once for
# both builds: the Linux build (tests/CMakeLists.txt) builds them all into
# lnv_unit_tests and lnv_integration_tests, the Windows build (tests/windows)
# the portable ones into lnv_windows_unit_tests, run under wine.

# Unit tests both builds run.
set(LNV_PORTABLE_UNIT_TESTS
  unit/merge_test.cpp
  unit/options_test.cpp
  unit/rotating_file_test.cpp
  unit/logger_test.cpp
  unit/directories_test.cpp
  unit/configuration_test.cpp
  unit/url_json_test.cpp
  unit/session_test.cpp
  unit/sqlcipher_test.cpp
  unit/jwt_test.cpp
  unit/dialect_test.cpp
  unit/records_test.cpp
  unit/binding_test.cpp
  unit/channel_test.cpp
  unit/provider_signing_test.cpp
  unit/crypto_test.cpp
  unit/gpt_text_test.cpp)

# Unit tests of the Linux build only.
set(LNV_LINUX_UNIT_TESTS
  unit/log_format_test.cpp
  unit/time_test.cpp
  unit/registry_test.cpp
  unit/channel_plan_test.cpp
  unit/notify_test.cpp
  unit/proxy_test.cpp
  unit/worker_test.cpp
  unit/sandbox_crypto_test.cpp)

# Integration tests both builds run: the store and the outgoing client (the
# Windows build runs them in its unit test program).
set(LNV_PORTABLE_INTEGRATION_TESTS
  integration/client_test.cpp
  integration/store_test.cpp
  integration/migrator_test.cpp)

# Integration tests of the Linux build only.
set(LNV_LINUX_INTEGRATION_TESTS
  integration/web_front_test.cpp
  integration/server_limits_test.cpp
  integration/auth_test.cpp
  integration/balance_test.cpp
  integration/channels_test.cpp
  integration/providers_test.cpp
  integration/trans_api_test.cpp
  integration/settlement_test.cpp
  integration/init_test.cpp
  integration/gpt_test.cpp
  integration/proxy_test.cpp
  integration/differential_test.cpp
  integration/openapi_routes_test.cpp
  integration/status_test.cpp
  integration/tls_test.cpp)

foreach(list IN ITEMS LNV_PORTABLE_UNIT_TESTS LNV_LINUX_UNIT_TESTS LNV_PORTABLE_INTEGRATION_TESTS
                      LNV_LINUX_INTEGRATION_TESTS)
  list(TRANSFORM ${list} PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
