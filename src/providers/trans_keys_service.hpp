#pragma once
// Provider keys from the account server: fetched per key channel with their
// app id and key decrypted, and reported back when a provider refused them.
// Holds only how it reaches the server. No key text is ever written to a log.
#include <optional>
#include <string>
#include <vector>

#include "providers/account_server.hpp"
#include "providers/trans_key.hpp"
#include "utils/result.hpp"

namespace providers {

class TransKeysService {
 public:
  explicit TransKeysService(AccountLink link) : link_(std::move(link)) {}

  // GET /trans/keys?channel=<channel>&limit=<limit>; the keys in reply order
  // with AppId and AppKey decrypted. Empty on any failure (logged).
  std::vector<providers::TransKey> SyncKeys(const std::string& channel, const std::string& token, int limit) const;

  // POST /trans/key with the record; nothing is sent without a record. The
  // failure text is the transport error or the status line.
  utils::Status UpdateKeyInfo(const providers::TransKey* key, const std::string& token) const;

 private:
  AccountLink link_;  // its token is not used: callers pass the one to send
};

// Base64, then AES-128-CBC with `cipherKey` (16 bytes) as key and IV, then
// PKCS#7 padding removed; the empty text for an empty input and on any
// failure.
std::string Decrypt(const std::string& text, const std::string& cipherKey);

}  // namespace providers
