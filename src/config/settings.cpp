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

std::string Setting(const char* name, const char* fallback) {
  auto value = platform::GetEnv(name);
  return value.empty() ? fallback : value;
}

// Digits only, above zero, within int.
std::optional<int> PositiveDecimal(const std::string& text) {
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
  s.Refused.push_back(std::string(name) + " must be a positive whole number of milliseconds, not \"" + text + "\"");
  return fallback;
}

}  // namespace

Settings LoadSettings() {
  Settings s;
  s.SigningKey = Setting("LNV_SIGNING_KEY", "Tq3mRx8LpZc2Vn6K");
  s.DbPassphrase = Setting("LNV_DB_PASSPHRASE", "MapleHarborKite1187?Zqwx");
  s.KeyCipherKey = Setting("LNV_KEY_CIPHER_KEY", "k4ws7q!mh#ebn2uc");
  s.AccountUrl = Setting("LNV_ACCOUNT_URL", LNV_DEFAULT_ACCOUNT_URL);
  s.AccountTestUrl = Setting("LNV_ACCOUNT_TEST_URL", LNV_DEFAULT_ACCOUNT_TEST_URL);
  for (const auto& name : platform::EnvNames()) {
    const bool address = name.size() > 8 && name.starts_with("LNV_") && name.ends_with("_URL");
    if (auto value = platform::GetEnv(name.c_str()); address && !value.empty()) s.Urls[name] = std::move(value);
  }
  s.ProxyDaemonUrl = Setting("LNV_PROXY_DAEMON_URL", "http://127.0.0.1:52890");
  s.AccountTimeoutMs = Milliseconds(s, "LNV_ACCOUNT_TIMEOUT_MS", s.AccountTimeoutMs);
  s.SettlementPeriod = std::chrono::milliseconds(
      Milliseconds(s, "LNV_SETTLEMENT_PERIOD_MS", static_cast<int>(s.SettlementPeriod.count())));
  s.WorkerIdleLimit =
      std::chrono::milliseconds(Milliseconds(s, "LNV_WORKER_IDLE_MS", static_cast<int>(s.WorkerIdleLimit.count())));
  // AES-128 takes a 16-byte key; any other length would decrypt every
  // provider key to nothing.
  if (s.KeyCipherKey.size() != 16)
    s.Refused.push_back("LNV_KEY_CIPHER_KEY must be exactly 16 bytes, not " + std::to_string(s.KeyCipherKey.size()));
  // The outgoing client reads the file at each call; a file it could never
  // use stops the start rather than every TLS call later.
  s.CaFile = Setting("LNV_CA_FILE", "");
  if (!s.CaFile.empty()) {
    std::ifstream in(s.CaFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
      s.Refused.push_back("LNV_CA_FILE must name a readable PEM file of certificates: " + s.CaFile);
  }
  return s;
}

}  // namespace config
