#pragma once
// Secrets and peer addresses, read once at start from environment variables.
// An unset or empty variable takes the shipped default.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace config {

struct Settings {
  std::string signingKey;      // LNV_SIGNING_KEY: key of the user tokens
  std::string dbPassphrase;    // LNV_DB_PASSPHRASE: passphrase of the encrypted store
  std::string keyCipherKey;    // LNV_KEY_CIPHER_KEY: decrypts provider keys
  std::string accountUrl;      // LNV_ACCOUNT_URL: production account server, ends in /api/v1
  std::string accountTestUrl;  // LNV_ACCOUNT_TEST_URL: test account server, ends in /api/v1
  // Every LNV_*_URL variable set at start, by name: the providers'
  // addresses (each provider names its variables and their defaults).
  std::map<std::string, std::string> urls;
  std::string proxyDaemonUrl;  // LNV_PROXY_DAEMON_URL
  // LNV_ACCOUNT_TIMEOUT_MS: the limit of one account-server call, so that a
  // hung server cannot hold a request thread for ever (default 30 000). The
  // settlement's call has none (see SyncBillList).
  int accountTimeoutMs = 30000;
  // LNV_CA_FILE: a PEM file of roots the outgoing client trusts beside the
  // system's (the Linux build; the Windows build takes the system store).
  // The client reads it at each call, as it reads the proxy variables; here
  // it is only checked, and refused when it cannot be read or holds no
  // certificate.
  std::string caFile;
  // Why a value set in the environment cannot be used (a timeout that is not
  // a positive whole number, a cipher key that is not 16 bytes); the start
  // refuses to run with any. Secrets are never quoted here.
  std::vector<std::string> refused;

  // LNV_SETTLEMENT_PERIOD_MS: between settlement passes (default 10 000).
  std::chrono::milliseconds settlementPeriod{10000};
  // LNV_WORKER_IDLE_MS: how long an idle pooled worker thread waits for the
  // next task before it ends (default 5 000).
  std::chrono::milliseconds workerIdleLimit{5000};

  // Fixed by the service, not read from the environment; tests shorten them.
  std::chrono::milliseconds textDeadline{8000};    // one single-text attempt
  std::chrono::milliseconds imageDeadline{15000};  // one picture translation
  std::chrono::milliseconds probeDeadline{5000};   // one channel probe at initialisation
};

Settings LoadSettings();

}  // namespace config
