#pragma once
// One open connection to the encrypted SQLite file. Opening derives the page
// key from the passphrase (SQLCipher's key derivation, about 0.6 s of CPU), so
// a connection is opened once and kept. A connection is not shared between
// threads at the same time: its owner serialises the callers.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "utils/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A bound or read value: NULL, an integer or a text.
using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Row = std::vector<Value>;

struct ExecResult {
  std::int64_t changes = 0;       // rows changed by the statement
  std::int64_t lastInsertId = 0;  // row id of the last row inserted
};

class Connection {
 public:
  // Opens (or creates) the file in full-mutex mode with a busy timeout of
  // 5000 ms, applies the passphrase through the C API (never as SQL text),
  // then sets cipher page size 4096, locking mode NORMAL and synchronous
  // NORMAL. Fails with "failed to connect database: " and the engine's
  // reason when the file cannot be opened, and with the engine's text alone
  // when it cannot be read with this passphrase ("file is not a database").
  static utils::Result<std::unique_ptr<Connection>> Open(const std::string& path, std::string_view passphrase);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement with `args` bound to its "?" placeholders. Prepared
  // statements are kept per SQL text and reused. Failures carry the engine's
  // text ("file is not a database").
  utils::Result<ExecResult> Exec(std::string_view sql, std::span<const Value> args = {});
  utils::Result<std::vector<Row>> Query(std::string_view sql, std::span<const Value> args = {});

  // Whether a transaction is open (the engine may end one by itself after
  // an I/O, full-disk or busy failure).
  bool InTransaction() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  utils::Result<sqlite3_stmt*> Prepare(std::string_view sql, std::span<const Value> args);
  utils::Error LastError() const;

  // Looked up by the caller's text as it is, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
};

}  // namespace store
