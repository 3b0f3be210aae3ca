/*
 * Runs reads one by one and writes in shared transactions over one connection, and builds the SQL
 * text for both. A write enters through Write, which queues it; one waiting thread then leads and
 * passes the whole queue to Commit, which runs it between one BEGIN and one COMMIT under lock_.
 * Reads and schema steps take lock_ themselves and bypass the queue. The functions in sql fix the
 * order of the placeholders, so callers must bind their values in that same order.
 */
#include "store/trans_db.hpp"

#include "store/dialect.hpp"
#include "store/migrator.hpp"

namespace store {

utils::Result<std::unique_ptr<TransDB>> TransDB::Open(const std::string& path, std::string_view passphrase) {
  auto conn = Connection::Open(path, passphrase);
  if (!conn) return conn.error();
  // The constructor is private and so out of make_unique's reach, hence the plain new.
  return std::unique_ptr<TransDB>(new TransDB(std::move(conn.value())));
}

bool TransDB::HasTable(const std::string& table) {
  utils::Lock hold(lock_);
  return Migrator(*conn_).HasTable(table);
}

utils::Status TransDB::DropTable(const Table& table) {
  const Table* tables[] = {&table};
  return Migrate([&](Migrator& m) { return m.DropTable(tables); });
}

utils::Status TransDB::Migrate(const std::function<utils::Status(Migrator&)>& step) {
  utils::Lock hold(lock_);
  Migrator migrator(*conn_);
  return step(migrator);
}

// Each table gets a transaction of its own, so a failure at the third table leaves the first two
// in place.
utils::Status TransDB::CreateMissingTables(std::initializer_list<const Table*> tables) {
  for (const auto* table : tables) {
    if (HasTable(table->name)) continue;
    auto created = Transaction([&](Connection& conn) { return Migrator(conn).CreateTable(*table); });
    if (!created.ok()) return created;
  }
  return {};
}

utils::Status TransDB::Write(const std::function<utils::Status(Connection&)>& step, bool oneStatement) {
  Waiting me{&step, oneStatement};
  bool waits = false;
  {
    utils::Lock queue(queueLock_);
    queue_.push_back(&me);
    // The exchange gives the old value: the first writer sees false and leads, and those that
    // follow see true and wait.
    waits = std::exchange(leading_, true);
  }
  if (waits) {
    utils::Lock mark(me.mark);
    // The predicate is tested before sleeping, so a mark set before this thread gets here is not
    // missed.
    me.woken.wait(mark, [&]() LNV_REQUIRES(me.mark) { return me.done || me.lead; });
    if (me.done) return me.result;
  }
  // The lead: this write is in the queue (still, or again at its head).
  std::vector<Waiting*> batch;
  {
    utils::Lock queue(queueLock_);
    // The swap leaves queue_ empty for the next batch. If B and C arrive while A commits, A's
    // batch is [A], the queue becomes [B, C], and B then leads both.
    batch.swap(queue_);
  }
  Commit(batch);
  Waiting* next = nullptr;
  {
    utils::Lock queue(queueLock_);
    // leading_ stays true when the lead is handed on; otherwise a newcomer could make itself a
    // second leader before `next` wakes.
    if (queue_.empty()) leading_ = false;
    else next = queue_.front();
  }
  // The next leader first, so that its commit starts while this batch wakes.
  // Only this leader sets its marks, and it cannot return before one is set.
  if (next) {
    utils::Lock mark(next->mark);
    next->lead = true;
    next->woken.notify_one();
  }
  for (auto* w : batch) {
    if (w == &me) continue;
    utils::Lock mark(w->mark);
    w->done = true;
    w->woken.notify_one();
  }
  return me.result;
}

void TransDB::Commit(const std::vector<Waiting*>& batch) {
  utils::Lock hold(lock_);
  // Overwrites successful results too, because the rollback takes those writes with it.
  auto failAll = [&](const utils::Error& error) {
    for (auto* w : batch) w->result = error;
  };
  if (auto begun = conn_->Exec("BEGIN"); !begun) return failAll(begun.error());
  bool anyWritten = false;
  for (auto* w : batch) {
    // A savepoint for a write of several statements when others share the
    // commit, so that a failing write is undone alone.
    const bool saves = batch.size() > 1 && !w->oneStatement;
    // A batch of one needs no savepoint: if its step fails, anyWritten stays false and the whole
    // transaction is rolled back.
    if (saves) {
      if (auto saved = conn_->Exec("SAVEPOINT write"); !saved) {
        (void)conn_->Exec("ROLLBACK");
        return failAll(saved.error());
      }
    }
    // The step must work through the connection it is given. A nested Write would queue behind the
    // leader, which is this very thread, and wait forever.
    w->result = (*w->step)(*conn_);
    if (!w->result.ok() && !conn_->InTransaction()) {
      // The engine ended the transaction: every write of the batch is gone.
      const utils::Error error = w->result.error();
      // The error was copied first because failAll assigns to w->result, where it came from. Steps
      // later in the batch are not run.
      return failAll(error);
    }
    if (saves) {
      // ROLLBACK TO undoes the changes but keeps the savepoint open; the RELEASE after it closes
      // it in both cases.
      if (!w->result.ok()) (void)conn_->Exec("ROLLBACK TO SAVEPOINT write");
      (void)conn_->Exec("RELEASE SAVEPOINT write");
    }
    anyWritten = anyWritten || w->result.ok();
  }
  if (anyWritten) {
    auto committed = conn_->Exec("COMMIT");
    if (committed) return;
    // Writes that failed earlier keep their own error. Control then falls through to ROLLBACK,
    // since a failed COMMIT can leave the transaction open.
    for (auto* w : batch)
      if (w->result.ok()) w->result = committed.error();
  }
  (void)conn_->Exec("ROLLBACK");
}

utils::Result<std::vector<Row>> TransDB::Query(const std::string& sql, const std::vector<Value>& args) {
  utils::Lock hold(lock_);
  return conn_->Query(sql, args);
}

// The limit applies in the inner SELECT, before the sum: values 5, 7 and 9 with limit 2 give sum
// 12 and rows 2. COALESCE is needed because SUM over no rows is NULL.
utils::Result<TransDB::Total> TransDB::Sum(const Table& table, const std::string& column, const Conditions& where,
                                           std::int64_t limit, std::int64_t offset) {
  std::vector<Value> args;
  for (const auto& [name, value] : where) args.push_back(value);
  auto rows = Query("SELECT COALESCE(SUM(" + Quote(column) + "), 0), COUNT(*) FROM (" +
                        sql::Select(table, where, limit, offset, {}, Quote(column)) + ")",
                    args);
  if (!rows) return rows.error();
  const auto integer = [&](std::size_t i) { return std::get_if<std::int64_t>(&rows->front()[i]); };
  // The order of the tests matters: `integer` reads the first row, so the row and its width are
  // checked before it is called.
  if (rows->empty() || rows->front().size() != 2 || !integer(0) || !integer(1))
    return utils::Error{"sum of " + column + " is not an integer", utils::ErrorKind::Store};
  return Total{*integer(0), *integer(1)};
}

utils::Status TransDB::DeleteUnscoped(const Table& table, const std::vector<std::int64_t>& ids) {
  // Without ids there is nothing to delete, so no write is queued. Two ids give "IN (?,?)".
  if (ids.empty()) return {};
  std::string text = "DELETE FROM " + Quote(table.name) + " WHERE " + Quote("id") + " IN (";
  std::vector<Value> args;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += i ? ",?" : "?";
    args.emplace_back(ids[i]);
  }
  text += ")";
  return Write(
      [&](Connection& conn) -> utils::Status {
        if (auto done = conn.Exec(text, args); !done) return done.error();
        return {};
      },
      true);
}

namespace sql {

namespace {
const std::string kLive = "`is_deleted` = 0";
}

std::string Insert(const Table& table, const std::vector<std::size_t>& fields) {
  std::string columns, marks;
  for (std::size_t i : fields) {
    if (!columns.empty()) columns += ',', marks += ',';
    QuoteTo(columns, table.fields[i].dbName);
    marks += '?';
  }
  return BuildInsert(table.name) + " (" + columns + ") VALUES (" + marks + ")";
}

std::string UpdateById(const Table& table) {
  std::string text = "UPDATE " + Quote(table.name) + " SET ";
  bool first = true;
  for (const auto& field : table.fields) {
    if (field.primaryKey) continue;
    if (!first) text += ',';
    first = false;
    QuoteTo(text, field.dbName);
    text += "=?";
  }
  // The id's placeholder comes last, which is why Save appends the id after all other values.
  return text + " WHERE " + Quote("id") + " = ? AND " + kLive;
}

std::string Select(const Table& table, const Conditions& where, std::int64_t limit, std::int64_t offset,
                   const std::vector<std::int64_t>& exceptIds, const std::string& columns) {
  std::string text = "SELECT " + columns;
  for (std::size_t i = 0; columns.empty() && i < table.fields.size(); ++i) {
    if (i) text += ',';
    QuoteTo(text, table.fields[i].dbName);
  }
  text += " FROM " + Quote(table.name) + " WHERE ";
  for (const auto& [column, value] : where) text += Quote(column) + " = ? AND ";
  // These ids go into the text as numbers, not placeholders, so callers bind only the values of
  // `where`.
  if (!exceptIds.empty()) {
    text += Quote("id") + " NOT IN (";
    for (std::size_t i = 0; i < exceptIds.size(); ++i) text += (i ? "," : "") + std::to_string(exceptIds[i]);
    text += ") AND ";
  }
  // The live-row condition is always present, so it completes the trailing AND left by the parts
  // before it.
  text += kLive + " ORDER BY " + Quote("id");
  if (auto clause = BuildLimit(limit, offset); !clause.empty()) text += " " + clause;
  return text;
}

}  // namespace sql
}  // namespace store
