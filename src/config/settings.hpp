#pragma once
// Secrets and peer addresses, read once at start from environment variables.
// An unset or empty variable takes the shipped default.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace config {

struct Settings {
  std::string SigningKey;      // LNV_SIGNING_KEY: key of the user tokens
  std::string DbPassphrase;    // LNV_DB_PASSPHRASE: passphrase of the encrypted store
  std::string KeyCipherKey;    // LNV_KEY_CIPHER_KEY: decrypts provider keys
  std::string AccountUrl;      // LNV_ACCOUNT_URL: production account server, ends in /api/v1
  std::string AccountTestUrl;  // LNV_ACCOUNT_TEST_URL: test account server, ends in /api/v1
  // Every LNV_*_URL variable set at start, by name: the providers'
  // addresses (each provider names its variables and their defaults).
  std::map<std::string, std::string> Urls;
  std::string ProxyDaemonUrl;  // LNV_PROXY_DAEMON_URL
  // LNV_ACCOUNT_TIMEOUT_MS: the limit of one account-server call, so that a
  // hung server cannot hold a request thread for ever (default 30 000). The
  // settlement's call has none (see SyncBillList).
  int AccountTimeoutMs = 30000;
  // LNV_CA_FILE: a PEM file of roots the outgoing client trusts beside the
  // system's (the Linux build; the Windows build takes the system store).
  // The client reads it at each call, as it reads the proxy variables; here
  // it is only checked, and refused when it cannot be read or holds no
  // certificate.
  std::string CaFile;
  // Why a value set in the environment cannot be used (a timeout that is not
  // a positive whole number, a cipher key that is not 16 bytes); the start
  // refuses to run with any. Secrets are never quoted here.
  std::vector<std::string> Refused;

  // LNV_SETTLEMENT_PERIOD_MS: between settlement passes (default 10 000).
  std::chrono::milliseconds SettlementPeriod{10000};
  // LNV_WORKER_IDLE_MS: how long an idle pooled worker thread waits for the
  // next task before it ends (default 5 000).
  std::chrono::milliseconds WorkerIdleLimit{5000};

  // Fixed by the service, not read from the environment; tests shorten them.
  std::chrono::milliseconds TextDeadline{8000};    // one single-text attempt
  std::chrono::milliseconds ImageDeadline{15000};  // one picture translation
  std::chrono::milliseconds ProbeDeadline{5000};   // one channel probe at initialisation
};

Settings LoadSettings();

}  // namespace config
