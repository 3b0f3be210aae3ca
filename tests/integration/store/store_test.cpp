/*
 * Exercises the encrypted store end to end: opening it through InitDB, saving users and bills,
 * soft and permanent deletion, refused starts, and writes from many threads. Every test begins
 * with a Start on its own temporary directory, writes through typed records or raw SQL in a
 * Transaction, and then checks the result. Many checks go through Text and Count, which run plain
 * SQL and so see the stored columns themselves, apart from the record mapping and its filters.
 * Calling Start again on the same directory stands for a restart of the program.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/account/signed_in_user.hpp"
#include "app/account/user_service.hpp"
#include "app/startup/init_db.hpp"
#include "store/bill_log.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/temp_dir.hpp"

using namespace testsupport;
namespace db = store;

namespace {

// InitDB accepts the '?' in it, while StartFailures shows that '&', '+', '%' and a double quote
// are refused.
constexpr char kPassphrase[] = "MapleHarborKite1187?Zqwx";

// ID and the times stay unset, so that Create has to assign them. Length counts bytes, not
// characters: "saved" gives 5. The fixed user id and status are what the filters in later tests
// match on.
store::BillLog Bill(const std::string& origin) {
  store::BillLog bill;
  bill.App = "wa";
  bill.Channel = "youdao-proxy";
  bill.From = "en";
  bill.To = "zh";
  bill.Origin = origin;
  bill.Result = "译文";
  bill.Status = "success";
  bill.Length = static_cast<std::int32_t>(origin.size());
  bill.UserID = "u-1";
  return bill;
}

class StoreTest : public testing::Test {
 protected:
  // The store of `dir` opened as at start, in place of the one open before.
  utils::Status Start(const std::filesystem::path& dir, const std::string& passphrase = kPassphrase) {
    // The old store is released before the same file is opened again. When InitDB fails, db_ stays
    // null, so Count and Text must not be called after a failed Start.
    db_.reset();
    auto opened = app::startup::InitDB(dir, passphrase);
    if (!opened) return opened.error();
    db_ = std::move(opened.value());
    return {};
  }

  // A failed query gives -1, which no real count can equal, so the caller's comparison fails
  // instead of the test crashing. The table name is pasted into the SQL, so pass only literal
  // names.
  std::int64_t Count(const std::string& table) {
    auto rows = db_->Query("SELECT count(*) FROM `" + table + "`", {});
    return rows ? std::get<std::int64_t>(rows->front().front()) : -1;
  }

  std::string Text(const std::string& sql) {
    auto rows = db_->Query(sql, {});
    if (!rows || rows->empty()) return "<none>";
    const auto* s = std::get_if<std::string>(&rows->front().front());
    return s ? *s : "<not text>";
  }

  // Declared before db_ so that it is destroyed after it: the store is gone before its directory
  // object is.
  TempDir dir_;
  std::unique_ptr<store::TransDB> db_;
};

}  // namespace

// The token gate saves the signed-in user once per request that signed it
// in: a second save of a user whose account record came without times keeps
// the creation time the first one stamped.
TEST_F(StoreTest, ASignedInUserSavedTwiceKeepsItsCreationTime) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  store::User fetched;
  fetched.ID = "u-times";
  fetched.Token = "token-text";
  app::account::SignedInUser user(fetched, "");
  const app::account::UserService service(*db_, {});
  for (int save = 0; save < 2; ++save) {
    // The lock spans taking the record, saving it and handing it back, and is released at the end
    // of each pass. Saved receives the row after SaveUser has worked on it, which lets the second
    // pass start from the stamped time.
    utils::Lock hold(user.lock);
    auto row = user.Record();
    ASSERT_TRUE(service.SaveUser(row).ok());
    user.Saved(row);
  }
  const auto created = Text("SELECT add_time FROM users WHERE id = 'u-times'");
  EXPECT_FALSE(created.starts_with("0001")) << created;
}

TEST_F(StoreTest, RestartKeepsBillsEmptiesUsersAndNothingIsReadableOnDisk) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  auto user = std::make_shared<store::User>();
  user->ID = "u-abc";
  user->Name = "amy";
  user->Email = "amy.secret@example.com";
  user->Token = "token-text";
  ASSERT_TRUE(app::account::UserService(*db_, {}).SaveUser(*user).ok());
  user->Name = "amy2";
  ASSERT_TRUE(app::account::UserService(*db_, {}).SaveUser(*user).ok()) << "a second save replaces the row";
  EXPECT_EQ(Count("users"), 1);
  EXPECT_EQ(Text("SELECT name FROM users WHERE id = 'u-abc'"), "amy2") << "the server's text id is the key";
  for (const char* origin : {"first secret origin", "second", "third"}) {
    auto bill = Bill(origin);
    ASSERT_TRUE(db_->Create(store::BillLogRecord(), bill).ok());
  }

  // Reopens the same file: the users table comes back empty while the three bills survive.
  ASSERT_TRUE(Start(dir_.path()).ok());
  EXPECT_EQ(Count("users"), 0);
  auto bills = db_->Find(store::BillLogRecord(), {});
  ASSERT_TRUE(bills);
  ASSERT_EQ(bills->size(), 3u);
  EXPECT_EQ((*bills)[0].Origin, "first secret origin");
  EXPECT_EQ((*bills)[2].ID, 3);
  EXPECT_EQ((*bills)[0].Result, "译文");
  db_.reset();  // closes the file

  const auto raw = ReadFile(dir_ / ".lintavo.db");
  // An empty or missing file would let the searches below succeed without proving anything, so the
  // size is checked first.
  EXPECT_GT(raw.size(), 4096u);
  // Covers bill content, a user's email, a table name and the header text that begins every
  // unencrypted SQLite file.
  for (const char* plain : {"first secret origin", "amy.secret", "youdao-proxy", "bill_logs", "SQLite format 3"})
    EXPECT_EQ(raw.find(plain), std::string::npos) << plain;
}

TEST_F(StoreTest, InsertAssignsIdsAndTimes) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  auto fresh = Bill("a");
  ASSERT_TRUE(db_->Create(store::BillLogRecord(), fresh).ok());
  EXPECT_EQ(fresh.ID, 1);
  const auto stored = Text("SELECT add_time FROM bill_logs WHERE id = 1");
  // Date and time are separated by a space, the fraction is optional with one to nine digits, and
  // the offset is always numeric, so a trailing "Z" would not match.
  EXPECT_TRUE(std::regex_match(stored, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})?[+-]\d\d:\d\d)")))
      << stored;
  EXPECT_EQ(stored, Text("SELECT update_time FROM bill_logs WHERE id = 1"));
  EXPECT_LT(std::abs(utils::ParseTime(stored)->unix - utils::Now().unix), 5);
  EXPECT_EQ(utils::FormatStored(fresh.CreateAt), stored) << "the record carries the stored time";

  auto dated = Bill("b");
  // The fields are Unix seconds, nanoseconds and the offset from UTC in seconds. 1767576600 is
  // 01:30 UTC on 2026-01-05, so the eight-hour offset is stored as 09:30+08:00, and 125000000
  // nanoseconds become ".125" without trailing zeros.
  dated.CreateAt = {1767576600, 125000000, 8 * 3600};
  dated.UpdateAt = {1767576600, 0, 0};
  ASSERT_TRUE(db_->Create(store::BillLogRecord(), dated).ok());
  EXPECT_EQ(dated.ID, 2);
  EXPECT_EQ(Text("SELECT add_time FROM bill_logs WHERE id = 2"), "2026-01-05 09:30:00.125+08:00");
  EXPECT_EQ(Text("SELECT update_time FROM bill_logs WHERE id = 2"), "2026-01-05 01:30:00+00:00");
  // typeof turns SQL NULL into the text "null", which Text can return; the bare column would only
  // give "<not text>".
  EXPECT_EQ(Text("SELECT typeof(deleted_at) FROM bill_logs WHERE id = 2"), "null");
  auto back = db_->Find(store::BillLogRecord(), {{"id", std::int64_t{2}}});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(0).CreateAt, dated.CreateAt);
  EXPECT_FALSE(back->at(0).DeletedAt.Valid);
}

TEST_F(StoreTest, SaveStampsTheCreationTimeOfARowItInserts) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  auto bill = Bill("saved");
  bill.ID = 77;  // no such row: Save inserts it
  ASSERT_TRUE(db_->Save(store::BillLogRecord(), bill).ok());
  const auto stored = Text("SELECT add_time FROM bill_logs WHERE id = 77");
  EXPECT_LT(std::abs(utils::ParseTime(stored)->unix - utils::Now().unix), 5) << stored;
  EXPECT_EQ(utils::FormatStored(bill.CreateAt), stored) << "the record carries the stored time";
  bill.Origin = "changed";
  // Copied before the second Save, because Save can write to the record it is given.
  const auto created = bill.CreateAt;
  ASSERT_TRUE(db_->Save(store::BillLogRecord(), bill).ok());
  EXPECT_EQ(bill.CreateAt, created) << "an update keeps it";
  EXPECT_EQ(Text("SELECT add_time FROM bill_logs WHERE id = 77"), stored);
}

TEST_F(StoreTest, SoftDeletedRowsAreInvisibleAndDeleteIsForGood) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  for (int i = 0; i < 4; ++i) {
    auto bill = Bill("row");
    ASSERT_TRUE(db_->Create(store::BillLogRecord(), bill).ok());
  }
  // The soft delete is made with raw SQL on row 2. The lambda turns the result of Exec into a
  // Status, and an ok Status commits.
  ASSERT_TRUE(db_->Transaction([](db::Connection& conn) -> utils::Status {
                   auto done = conn.Exec(
                       "UPDATE bill_logs SET is_deleted = 1, deleted_at = '2026-01-01 00:00:00+00:00' WHERE id = 2");
                   return done ? utils::Status() : utils::Status(done.error());
                 })
                  .ok());
  // All four bills carry "u-1", so the filter alone would match them all; id 2 is missing only
  // because it is marked deleted.
  auto live = db_->Find(store::BillLogRecord(), {{"user_id", std::string("u-1")}});
  ASSERT_TRUE(live);
  std::vector<std::int32_t> ids;
  for (const auto& b : *live) ids.push_back(b.ID);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3, 4}));
  store::BillLog probe;
  // The dereference takes the found flag out of the result: false means that no live row matched,
  // which is different from a failed query.
  EXPECT_FALSE(*db_->First(store::BillLogRecord(), {{"id", std::int64_t{2}}}, probe));

  ASSERT_TRUE(db_->DeleteUnscoped(store::BillLogRecord().table, {1, 2, 4}).ok());
  // Count uses raw SQL and sees soft-deleted rows, so a row 2 that was merely hidden would make
  // this 2. Only id 3 remains.
  EXPECT_EQ(Count("bill_logs"), 1) << "rows are removed, soft-deleted ones too";
}

TEST_F(StoreTest, StartFailures) {
  // A wrong passphrase stops the start with the engine's text and leaves the file as it was.
  ASSERT_TRUE(Start(dir_.path()).ok());
  auto bill = Bill("kept");
  ASSERT_TRUE(db_->Create(store::BillLogRecord(), bill).ok());
  // Closed before the bytes are read, so that the snapshot is of a file at rest.
  db_.reset();
  const auto before = ReadFile(dir_ / ".lintavo.db");
  auto wrong = Start(dir_.path(), "AnotherPassphrase42");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, "file is not a database");
  EXPECT_EQ(wrong.error().status, -41);
  db_.reset();
  EXPECT_EQ(ReadFile(dir_ / ".lintavo.db"), before);

  // Passphrases a connection string could not carry are refused before any file exists.
  for (const char* bad : {"pass&word", "pass+word", "pass%20word", "pass\"word"}) {
    // A fresh directory for each passphrase, so a database file found there could only come from
    // the refused start.
    TempDir other;
    auto refused = Start(other.path(), bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_NE(refused.error().message.find("LNV_DB_PASSPHRASE"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(other / ".lintavo.db")) << bad;
  }

  // A data folder that cannot hold the file.
  dir_.Write("plain-file", "x");
  // The parent is a regular file, so no directory can exist or be created beneath it.
  auto unopenable = Start(dir_ / "plain-file" / "data");
  ASSERT_FALSE(unopenable.ok());
  EXPECT_EQ(unopenable.error().message, "failed to connect database: unable to open database file");
}

TEST_F(StoreTest, ExistingTablesAreLeftAsTheyAre) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  ASSERT_TRUE(db_->DropTable(store::BillLogRecord().table).ok());
  ASSERT_TRUE(db_->Transaction([](db::Connection& conn) -> utils::Status {
                   auto done = conn.Exec("CREATE TABLE `bill_logs` (`id` integer,`origin` text,PRIMARY KEY (`id`))");
                   return done ? utils::Status() : utils::Status(done.error());
                 })
                  .ok());
  ASSERT_TRUE(Start(dir_.path()).ok());
  // sqlite_master keeps the text of the CREATE statement, so an exact match shows that the restart
  // neither rebuilt the table nor added columns.
  EXPECT_EQ(Text("SELECT sql FROM sqlite_master WHERE name = 'bill_logs'"),
            "CREATE TABLE `bill_logs` (`id` integer,`origin` text,PRIMARY KEY (`id`))");
  auto bill = Bill("x");
  auto failure = db_->Create(store::BillLogRecord(), bill);
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error().message, "table bill_logs has no column named add_time");
  EXPECT_EQ(Count("bill_logs"), 0) << "the failed write was rolled back";
}

TEST_F(StoreTest, ConcurrentWritersAllLand) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  constexpr int kThreads = 8, kEach = 40;
  // Threads only count their failures here; the expectations run on the main thread after the
  // joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto bill = Bill("concurrent");
        if (!db_->Create(store::BillLogRecord(), bill).ok() || bill.ID == 0) ++failures;
        // Reads are mixed in with the writes, at most 50 rows at a time, so that readers and
        // writers overlap.
        auto page = db_->Find(store::BillLogRecord(), {{"status", std::string("success")}}, 50);
        if (!page) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count("bill_logs"), kThreads * kEach);
  // 8 threads of 40 inserts give 320 rows, and 320 distinct ids show that none was handed out
  // twice. The cast is needed because Text returns only text values.
  EXPECT_EQ(Text("SELECT CAST(count(DISTINCT id) AS TEXT) FROM bill_logs"), std::to_string(kThreads * kEach));
}

TEST_F(StoreTest, AFailingWriteIsUndoneAloneInASharedCommit) {
  ASSERT_TRUE(Start(dir_.path()).ok());
  // Three kinds of writer at once: a one-statement insert that fails (the
  // same user id each time, only the first lands), a one-statement insert
  // that succeeds, and a write of several statements that fails after its
  // first one changed the file.
  constexpr int kThreads = 9, kEach = 30;
  std::atomic<int> userWrites{0}, billFailures{0}, halfWrites{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the
    // shared counters are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Threads 0, 3 and 6 insert the user, 1, 4 and 7 insert bills, and 2, 5 and 8 run the
        // transaction that fails.
        if (t % 3 == 0) {
          store::User user;
          user.ID = "same-id";
          user.Name = "n";
          user.Email = "e";
          user.Token = "t";
          if (db_->Create(store::UserRecord(), user).ok()) ++userWrites;
        } else if (t % 3 == 1) {
          auto bill = Bill("alongside");
          if (!db_->Create(store::BillLogRecord(), bill).ok()) ++billFailures;
        } else {
          auto half = db_->Transaction([](db::Connection& conn) -> utils::Status {
            auto done = conn.Exec("UPDATE bill_logs SET origin = 'half' WHERE origin = 'alongside'");
            if (!done) return done.error();
            // Returning an error makes Transaction roll back the UPDATE that has just succeeded.
            return utils::Error{"second step failed", utils::ErrorKind::Store};
          });
          if (half.ok()) ++halfWrites;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Of 3 * 30 = 90 attempts with the same id, exactly one may succeed.
  EXPECT_EQ(userWrites.load(), 1);
  EXPECT_EQ(billFailures.load(), 0) << "the failing writes failed alone";
  EXPECT_EQ(halfWrites.load(), 0);
  EXPECT_EQ(Count("users"), 1);
  // Three bill threads of 30 inserts leave 90 rows, so no bill was lost to a neighbour's rollback.
  EXPECT_EQ(Count("bill_logs"), kThreads / 3 * kEach);
  EXPECT_EQ(Text("SELECT origin FROM bill_logs WHERE origin = 'half'"), "<none>")
      << "the write of several statements was undone whole";
}
