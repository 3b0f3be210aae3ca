# The sources of the unit and integration test programs, each listed once for
# both builds: the Linux build (tests/CMakeLists.txt) builds them all into
# lnv_unit_tests and lnv_integration_tests, the Windows build (tests/windows)
# the portable ones into lnv_windows_unit_tests, run under wine.

# Unit tests both builds run.
set(LNV_PORTABLE_UNIT_TESTS
  unit/app/account/jwt_test.cpp
  unit/app/account/session_test.cpp
  unit/app/forms/binding_test.cpp
  unit/app/startup/configuration_test.cpp
  unit/app/startup/directories_test.cpp
  unit/app/translate/channel_test.cpp
  unit/config/merge_test.cpp
  unit/config/options_test.cpp
  unit/http/url_json_test.cpp
  unit/logging/logger_test.cpp
  unit/logging/rotating_file_test.cpp
  unit/providers/openai/gpt_text_test.cpp
  unit/providers/provider_signing_test.cpp
  unit/store/dialect_test.cpp
  unit/store/records_test.cpp
  unit/store/sqlcipher_test.cpp
  unit/utils/encrypt/crypto_test.cpp)

# Unit tests of the Linux build only.
set(LNV_LINUX_UNIT_TESTS
  unit/app/translate/channel_plan_test.cpp
  unit/logging/log_format_test.cpp
  unit/platform/notify_test.cpp
  unit/providers/registry_test.cpp
  unit/providers/worker_test.cpp
  unit/proxy/proxy_test.cpp
  unit/tools/sandbox/sandbox_crypto_test.cpp
  unit/utils/time_test.cpp)

# Integration tests both builds run: the store and the outgoing client (the
# Windows build runs them in its unit test program).
set(LNV_PORTABLE_INTEGRATION_TESTS
  integration/http/client_test.cpp
  integration/store/migrator_test.cpp
  integration/store/store_test.cpp)

# Integration tests of the Linux build only.
set(LNV_LINUX_INTEGRATION_TESTS
  integration/app/account/auth_test.cpp
  integration/app/account/balance_test.cpp
  integration/app/billing/settlement_test.cpp
  integration/app/proxy_ports/proxy_test.cpp
  integration/app/status/status_test.cpp
  integration/app/translate/init_test.cpp
  integration/app/translate/trans_api_test.cpp
  integration/app/web/openapi_routes_test.cpp
  integration/app/web/web_front_test.cpp
  integration/http/differential_test.cpp
  integration/http/server_limits_test.cpp
  integration/http/tls_test.cpp
  integration/providers/channels_test.cpp
  integration/providers/openai/gpt_test.cpp
  integration/providers/providers_test.cpp)

foreach(list IN ITEMS LNV_PORTABLE_UNIT_TESTS LNV_LINUX_UNIT_TESTS LNV_PORTABLE_INTEGRATION_TESTS
                      LNV_LINUX_INTEGRATION_TESTS)
  list(TRANSFORM ${list} PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
