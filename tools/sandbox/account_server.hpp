#pragma once
// The local stand-in for the account server: users and their tokens,
// provider keys (handed out AES-encrypted), bill settlement and the channel
// code tables. It checks tokens and bodies as the real server does, records
// what it received, and can be told to fail a path for tests.
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faults.hpp"
#include "http/router.hpp"

namespace sandbox {

struct SandboxUser {
  std::string id;
  std::string name;
  std::string email;
  std::int64_t status = 1;  // 2: disabled
  std::int64_t role = 0;
  std::int64_t package = 0;
  std::int64_t parentId = 0;
  std::int64_t balance = 0;
  std::int64_t mixed = 0;
};

struct SandboxKey {
  std::int32_t id = 0;
  std::string channel;
  std::string appId;        // plain; encrypted on the wire
  std::string appKey;       // plain; encrypted on the wire
  std::int64_t status = 1;  // 1: handed out; any other value after a report
  std::int64_t characterUsage = 0;
  std::int64_t characterLimit = 0;
  std::string comment;
};

class AccountServer {
 public:
  AccountServer(std::string signingKey, std::string keyCipherKey);

  // Adds GET /user, GET /trans/keys, POST /trans/key, POST /trans/bill and
  // GET /trans/chcode below `prefix` ("/api/v1").
  void Register(http::RouteTable& table, const std::string& prefix);

  void AddUser(SandboxUser user);  // replaces a user with the same id
  std::optional<SandboxUser> User(const std::string& id) const;
  // A token for a known user, signed with the signing key.
  std::string IssueToken(const std::string& userId, std::int64_t lifetimeSeconds = std::int64_t{30} * 24 * 3600) const;

  void AddKey(SandboxKey key);
  void RemoveKeys(const std::string& channel);
  void SetCodes(nlohmann::ordered_json names, nlohmann::ordered_json codes);

  // Faults by path below the prefix ("/user", "/trans/bill").
  void SetFault(const std::string& path, Fault fault) { faults_.Set(path, std::move(fault)); }
  void ClearFaults() { faults_.Clear(); }
  // Ends every delay in progress and makes later ones return at once.
  void Stop() { faults_.Stop(); }
  // Requests received per path (counted before any fault applies).
  int Calls(const std::string& path) const { return faults_.Calls(path); }
  // The User-Agent values of every request received ("" for none).
  std::set<std::string> Agents() const { return faults_.Agents(); }

  // Whether `token` is the relay token of an active key of `channel`.
  bool IsRelayToken(const std::string& channel, const std::string& token) const;
  // The key reports received so far, and the keys as they stand.
  std::vector<SandboxKey> Keys() const;
  // Every bill row received in a settlement that was answered 200.
  std::vector<nlohmann::ordered_json> Bills() const;
  // Of those, the rows whose "userId" is not the user of the token they came
  // with (charged to the wrong account).
  int ForeignBillRows() const;
  // Settlement bodies above this many bytes are refused with 413, as the
  // web servers in front of an account server do (default 1 MiB).
  void SetBillBodyLimit(std::size_t bytes);
  // Every key report received.
  std::vector<nlohmann::ordered_json> KeyReports() const;

 private:
  // The user a token belongs to, checked as the real server checks it.
  std::optional<std::string> UserOf(const std::string& token) const;

  void GetUser(http::Context& ctx);
  void GetKeys(http::Context& ctx);
  void PostKey(http::Context& ctx);
  void PostBill(http::Context& ctx);
  void GetCodes(http::Context& ctx);

  const std::string signingKey_;
  const std::string keyCipherKey_;

  Faults faults_;
  // Guards everything below; handlers hold it briefly.
  mutable std::mutex lock_;
  std::map<std::string, SandboxUser> users_;
  std::vector<SandboxKey> keys_;
  nlohmann::ordered_json names_, codes_;
  std::vector<nlohmann::ordered_json> bills_;
  int foreignBillRows_ = 0;
  std::size_t billBodyLimit_ = 1 << 20;
  std::vector<nlohmann::ordered_json> keyReports_;
};

}  // namespace sandbox
