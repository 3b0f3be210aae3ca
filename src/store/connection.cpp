#include "store/connection.hpp"

#include <sqlite3.h>

namespace store {
namespace {

// Resets a statement when the call that used it ends, so that no statement
// keeps a read lock on the file between calls.
struct StatementUse {
  sqlite3_stmt* st;
  ~StatementUse() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

}  // namespace

utils::Result<std::unique_ptr<Connection>> Connection::Open(const std::string& path, std::string_view passphrase) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // The engine can hand out a handle even when opening fails. Its message has to be read before
    // the close, and the close is still needed to free it.
    utils::Error error{std::string("failed to connect database: ") + (db ? sqlite3_errmsg(db) : "out of memory"),
                       utils::ErrorKind::Store};
    sqlite3_close(db);
    return error;
  }
  // From here on the Connection owns the handle, so the error returns below close it.
  std::unique_ptr<Connection> conn(new Connection(db));
  sqlite3_busy_timeout(db, 5000);
  if (sqlite3_key(db, passphrase.data(), static_cast<int>(passphrase.size())) != SQLITE_OK)
    return utils::Error{"failed to connect database: " + conn->LastError().message, utils::ErrorKind::Store};
  // Setting the synchronous mode reads the file: with a wrong passphrase it
  // fails here with the engine's "file is not a database".
  for (const char* pragma :
       {"PRAGMA cipher_page_size = 4096", "PRAGMA locking_mode = NORMAL", "PRAGMA synchronous = NORMAL"}) {
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) return conn->LastError();
  }
  return conn;
}

Connection::~Connection() {
  // Must come before the close: sqlite3_close refuses a connection that still has unfinalised
  // statements.
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

bool Connection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

utils::Error Connection::LastError() const { return utils::Error{sqlite3_errmsg(db_), utils::ErrorKind::Store}; }

utils::Result<sqlite3_stmt*> Connection::Prepare(std::string_view sql, std::span<const Value> args) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      return LastError();
    it = statements_.emplace(std::string(sql), st).first;
  }
  sqlite3_stmt* st = it->second;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    if (auto* n = std::get_if<std::int64_t>(&args[i])) {
      rc = sqlite3_bind_int64(st, index, *n);
    } else if (auto* s = std::get_if<std::string>(&args[i])) {
      rc = sqlite3_bind_text(st, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(st, index);
    }
    if (rc != SQLITE_OK) {
      sqlite3_clear_bindings(st);
      return LastError();
    }
  }
  return st;
}

utils::Result<ExecResult> Connection::Exec(std::string_view sql, std::span<const Value> args) {
  auto st = Prepare(sql, args);
  if (!st) return st.error();
  StatementUse use{*st};
  int rc;
  while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return LastError();
  // After a statement that inserts nothing, the insert id is still that of an earlier insert on
  // this connection.
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

utils::Result<std::vector<Row>> Connection::Query(std::string_view sql, std::span<const Value> args) {
  auto st = Prepare(sql, args);
  if (!st) return st.error();
  StatementUse use{*st};
  std::vector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
    Row row;
    const int columns = sqlite3_column_count(*st);
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(*st, c)) {
        case SQLITE_NULL:
          row.emplace_back(nullptr);
          break;
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(*st, c)));
          break;
        default: {
          // Floats and blobs are read as text too, 1.5 as "1.5". The text is fetched before its
          // byte count, since the conversion can change the length; the explicit count keeps zero
          // bytes inside the value.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*st, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(*st, c))));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return LastError();
  return rows;
}

}  // namespace store
