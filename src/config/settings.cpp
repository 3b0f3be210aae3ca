#include "config/settings.hpp"

#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "platform/env.hpp"

#ifndef LNV_DEFAULT_ACCOUNT_URL
#error "LNV_DEFAULT_ACCOUNT_URL is a build setting (see CMakeLists.txt)"
#endif

namespace config {
namespace {

// An empty value counts as unset, so a default cannot be blanked out through the environment.
std::string Setting(const char* name, const char* fallback) {
  auto value = platform::GetEnv(name);
  return value.empty() ? fallback : value;
}

// Digits only, above zero, within int.
std::optional<int> PositiveDecimal(const std::string& text) {
  // Ten digits are enough for the largest int and keep stoll from throwing on overflow. 2147483648
  // still passes this line and is refused by the range check below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const long long value = std::stoll(text);
  if (value < 1 || value > std::numeric_limits<int>::max()) return {};
  return static_cast<int>(value);
}

// A positive whole number of milliseconds from `name`, or `fallback` when it
// is unset; anything else is refused.
int Milliseconds(Settings& s, const char* name, int fallback) {
  const auto text = Setting(name, "");
  if (text.empty()) return fallback;
  if (auto ms = PositiveDecimal(text)) return *ms;
  s.refused.push_back(std::string(name) + " must be a positive whole number of milliseconds, not \"" + text + "\"");
  return fallback;
}

}  // namespace

Settings LoadSettings() {
  Settings s;
  s.signingKey = Setting("LNV_SIGNING_KEY", "Tq3mRx8LpZc2Vn6K");
  s.dbPassphrase = Setting("LNV_DB_PASSPHRASE", "MapleHarborKite1187?Zqwx");
  s.keyCipherKey = Setting("LNV_KEY_CIPHER_KEY", "k4ws7q!mh#ebn2uc");
  s.accountUrl = Setting("LNV_ACCOUNT_URL", LNV_DEFAULT_ACCOUNT_URL);
  s.accountTestUrl = Setting("LNV_ACCOUNT_TEST_URL", LNV_DEFAULT_ACCOUNT_TEST_URL);
  for (const auto& name : platform::EnvNames()) {
    const bool address = name.size() > 8 && name.starts_with("LNV_") && name.ends_with("_URL");
    if (auto value = platform::GetEnv(name.c_str()); address && !value.empty()) s.urls[name] = std::move(value);
  }
  s.proxyDaemonUrl = Setting("LNV_PROXY_DAEMON_URL", "http://127.0.0.1:52890");
  s.accountTimeoutMs = Milliseconds(s, "LNV_ACCOUNT_TIMEOUT_MS", s.accountTimeoutMs);
  s.settlementPeriod = std::chrono::milliseconds(
      Milliseconds(s, "LNV_SETTLEMENT_PERIOD_MS", static_cast<int>(s.settlementPeriod.count())));
  s.workerIdleLimit =
      std::chrono::milliseconds(Milliseconds(s, "LNV_WORKER_IDLE_MS", static_cast<int>(s.workerIdleLimit.count())));
  // AES-128 takes a 16-byte key; any other length would decrypt every
  // provider key to nothing.
  if (s.keyCipherKey.size() != 16)
    s.refused.push_back("LNV_KEY_CIPHER_KEY must be exactly 16 bytes, not " + std::to_string(s.keyCipherKey.size()));
  // The outgoing client reads the file at each call; a file it could never
  // use stops the start rather than every TLS call later.
  s.caFile = Setting("LNV_CA_FILE", "");
  if (!s.caFile.empty()) {
    std::ifstream in(s.caFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
      s.refused.push_back("LNV_CA_FILE must name a readable PEM file of certificates: " + s.caFile);
  }
  return s;
}

}  // namespace config
