#pragma once
// The encrypted store: one connection to the SQLCipher file, opened once and
// kept for the life of the process, and the record operations built on the
// record declarations. Every read and update carries the soft-delete
// condition; every write runs in its own transaction.
//
// Group commit: writes that arrive while a commit is in progress wait for it
// and then go out together in the next transaction. A write of several
// statements runs inside its own savepoint, so that when it fails it is
// undone alone while the others commit; a write of one statement (Create,
// Save, DeleteUnscoped) needs none, since the engine undoes a failing
// statement by itself. A write returns only after the transaction holding it
// has committed (or failed); one fsync serves every write of a batch.
//
// Locking: `lock_` serialises all use of the connection; `queueLock_` guards
// the queue of waiting writes and the leader mark. A writer takes
// `queueLock_`, queues itself and either becomes the leader or waits on its
// own mark (`Write::mark`) until a leader either has run its write (done) or
// hands it the lead. The leader runs the whole queue under `lock_`, never
// holding `queueLock_` meanwhile, hands the lead to the first writer queued
// meanwhile, if any, and then wakes each writer of its batch, under that
// writer's mark alone: every waiter is woken once, by name, and wakes to no
// lock held by anyone else. Request threads and the settlement task wait for
// each other only here; none of these locks is held while anything outside
// the store is called, so they are always the innermost locks (after the
// token gate's lock and a signed-in user's lock). Another process holding
// the file waits us up to the busy timeout (5 s).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/connection.hpp"
#include "store/migrator.hpp"
#include "store/record.hpp"
#include "store/schema.hpp"
#include "utils/mutex.hpp"
#include "utils/result.hpp"
#include "utils/time.hpp"

namespace store {

// Column equals value, joined by AND.
using Conditions = std::vector<std::pair<std::string, Value>>;

class TransDB {
 public:
  static utils::Result<std::unique_ptr<TransDB>> Open(const std::string& path, std::string_view passphrase);

  // For each table in order that does not exist: create it and its indexes
  // in one transaction. Existing tables are left as they are. Stops at the
  // first failure.
  utils::Status CreateMissingTables(std::initializer_list<const Table*> tables);
  bool HasTable(const std::string& table);
  utils::Status DropTable(const Table& table);

  // Runs schema work on the connection, outside any transaction, while no
  // other use of the store can start.
  utils::Status Migrate(const std::function<utils::Status(Migrator&)>& step);

  // Runs `step` inside a transaction (shared with writes that arrive at the
  // same time, see above); its changes are undone when it fails.
  utils::Status Transaction(const std::function<utils::Status(Connection&)>& step) { return Write(step, false); }
  // A read outside any explicit transaction.
  utils::Result<std::vector<Row>> Query(const std::string& sql, const std::vector<Value>& args);

  // Inserts the record. An id of 0 is left to the store and the new id set;
  // zero creation and update times become now.
  template <class R>
  utils::Status Create(const store::Record<R>& record, R& r);

  // Writes every column of the live row with the record's id (update time
  // now); inserts the record when no row changed, with a zero creation time
  // stamped as Create does.
  template <class R>
  utils::Status Save(const store::Record<R>& record, R& r);

  // Live rows matching `where` whose id is not in `exceptIds`, ascending id,
  // at most `limit` (0: all) after skipping `offset`.
  template <class R>
  utils::Result<std::vector<R>> Find(const store::Record<R>& record, const Conditions& where, std::int64_t limit = 0,
                                     std::int64_t offset = 0, const std::vector<std::int64_t>& exceptIds = {});

  // The sum of the integer `column` over the rows Find would read (0 when
  // there are none) and how many they are, without reading the rows.
  struct Total {
    std::int64_t sum = 0;
    std::int64_t rows = 0;
  };
  utils::Result<Total> Sum(const Table& table, const std::string& column, const Conditions& where,
                           std::int64_t limit = 0, std::int64_t offset = 0);

  // The first live row matching `where` into `out`; false when there is none.
  template <class R>
  utils::Result<bool> First(const store::Record<R>& record, const Conditions& where, R& out);

  // Removes the rows with these ids for good (no soft delete).
  utils::Status DeleteUnscoped(const Table& table, const std::vector<std::int64_t>& ids);

 private:
  explicit TransDB(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // Runs `step` in the next group commit. `oneStatement`: whatever `step`
  // changes, one statement changes, so it needs no savepoint of its own.
  utils::Status Write(const std::function<utils::Status(Connection&)>& step, bool oneStatement);

  // One waiting write. The leader sets `result` before `done`; `done` and
  // `lead` change under `mark`, and the leader wakes the writer while it
  // holds `mark`: the writer cannot return, and its record go, before the
  // leader has let go of it.
  struct Waiting {
    const std::function<utils::Status(Connection&)>* step;
    bool oneStatement;
    utils::Status result;
    utils::Mutex mark;
    bool done LNV_GUARDED_BY(mark) = false;  // its batch has committed or failed
    bool lead LNV_GUARDED_BY(mark) = false;  // handed the lead instead
    std::condition_variable_any woken;
  };
  // Runs the writes in one transaction under `lock_`.
  void Commit(const std::vector<Waiting*>& batch);

  utils::Mutex lock_;
  std::unique_ptr<Connection> conn_ LNV_GUARDED_BY(lock_);
  utils::Mutex queueLock_;
  std::vector<Waiting*> queue_ LNV_GUARDED_BY(queueLock_);
  bool leading_ LNV_GUARDED_BY(queueLock_) = false;
};

// SQL text for the record operations.
namespace sql {
// INSERT of the given field positions.
std::string Insert(const Table& table, const std::vector<std::size_t>& fields);
// UPDATE of every field but the primary key, by id, live rows only.
std::string UpdateById(const Table& table);
// SELECT of every field (or of `columns`, quoted and comma-separated) with
// the conditions, live rows only, ascending id.
std::string Select(const Table& table, const Conditions& where, std::int64_t limit, std::int64_t offset,
                   const std::vector<std::int64_t>& exceptIds = {}, const std::string& columns = "");
}  // namespace sql

template <class R>
utils::Status TransDB::Create(const store::Record<R>& record, R& r) {
  const auto now = utils::Now();
  std::vector<std::size_t> fields;
  std::vector<Value> args;
  bool assignsId = false;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const auto& b = record.fields[i];
    const auto& f = record.table.fields[i];
    if (record.stamps[i] != store::Stamp::None) {
      auto& t = std::get<utils::Time R::*>(b.member);
      if ((r.*t).IsZero()) r.*t = now;
    }
    auto value = store::ColumnValue(r, b);
    if (f.primaryKey && f.autoIncrement && value == Value{std::int64_t{0}}) {
      assignsId = true;  // left out: the store assigns the row id
      continue;
    }
    fields.push_back(i);
    args.push_back(std::move(value));
  }
  std::int64_t id = 0;
  auto status = Write(
      [&](Connection& conn) -> utils::Status {
        auto done = conn.Exec(sql::Insert(record.table, fields), args);
        if (!done) return done.error();
        id = done->lastInsertId;
        return {};
      },
      true);
  if (status.ok() && assignsId) {
    for (std::size_t i = 0; i < record.fields.size(); ++i)
      if (record.table.fields[i].primaryKey) (void)store::SetColumn(r, record.fields[i], Value{id});
  }
  return status;
}

template <class R>
utils::Status TransDB::Save(const store::Record<R>& record, R& r) {
  const auto now = utils::Now();
  std::vector<Value> updates;
  std::vector<std::size_t> all;
  std::vector<Value> inserts;
  Value id;
  utils::Time R::*created = nullptr;  // stamped only when the row is inserted, as Create does
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const auto& b = record.fields[i];
    if (record.stamps[i] == store::Stamp::Update) r.*std::get<utils::Time R::*>(b.member) = now;
    auto value = store::ColumnValue(r, b);
    if (record.table.fields[i].primaryKey) id = value;
    else updates.push_back(value);
    all.push_back(i);
    if (record.stamps[i] == store::Stamp::Create && (r.*std::get<utils::Time R::*>(b.member)).IsZero()) {
      created = std::get<utils::Time R::*>(b.member);
      R stamped;
      stamped.*created = now;
      value = store::ColumnValue(stamped, b);
    }
    inserts.push_back(std::move(value));
  }
  updates.push_back(id);
  bool inserted = false;
  // The insert runs only when the update changed nothing: one statement
  // changes the file either way.
  auto status = Write(
      [&](Connection& conn) -> utils::Status {
        auto updated = conn.Exec(sql::UpdateById(record.table), updates);
        if (!updated) return updated.error();
        if (updated->changes > 0) return {};
        if (auto done = conn.Exec(sql::Insert(record.table, all), inserts); !done) return done.error();
        inserted = true;
        return {};
      },
      true);
  if (status.ok() && inserted && created) r.*created = now;
  return status;
}

template <class R>
utils::Result<std::vector<R>> TransDB::Find(const store::Record<R>& record, const Conditions& where, std::int64_t limit,
                                            std::int64_t offset, const std::vector<std::int64_t>& exceptIds) {
  std::vector<Value> args;
  for (const auto& [column, value] : where) args.push_back(value);
  auto rows = Query(sql::Select(record.table, where, limit, offset, exceptIds), args);
  if (!rows) return rows.error();
  std::vector<R> out(rows->size());
  for (std::size_t n = 0; n < rows->size(); ++n) {
    for (std::size_t i = 0; i < record.fields.size(); ++i)
      if (auto set = store::SetColumn(out[n], record.fields[i], (*rows)[n][i]); !set.ok()) return set.error();
  }
  return out;
}

template <class R>
utils::Result<bool> TransDB::First(const store::Record<R>& record, const Conditions& where, R& out) {
  std::vector<Value> args;
  for (const auto& [column, value] : where) args.push_back(value);
  auto rows = Query(sql::Select(record.table, where, 1, 0), args);
  if (!rows) return rows.error();
  if (rows->empty()) return false;
  for (std::size_t i = 0; i < record.fields.size(); ++i)
    if (auto set = store::SetColumn(out, record.fields[i], rows->front()[i]); !set.ok()) return set.error();
  return true;
}

}  // namespace store
