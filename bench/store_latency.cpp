// Store and token-gate latencies, in-process.
// Usage: lnv_bench_store <rounds>
//   1. A committed bill insert through the store (TransDB::Create: its own
//      transaction, SQL from the record declaration) beside one bare committed
//      insert of the same row through the SQLCipher C API (BEGIN, prepared
//      INSERT, COMMIT) on a second file with the same settings: the floor.
//      The two alternate, so drift of the disk hits both alike.
//   2. Opening a new store file: the open, the key derivation and the first
//      write to the file (median of 20 fresh files), the least any start of
//      the back end pays before it can answer.
//   3. The CPU time the store takes per committed bill when 32 writers insert
//      at once (the shared commit groups them): user and system time of the
//      whole process over the run, divided by the bills (printed twice, in
//      the place of the median and the 99th percentile). A commit hook on
//      the store's connection records how many rows each of its commits
//      carried. Beside it the floor: the same rows committed in groups of
//      exactly those sizes, one after the other, through the C API alone on
//      a fresh file with the same settings and the same schema (BEGIN, the
//      group's prepared INSERTs, COMMIT), and its CPU per row.
//   4. A gated request over loopback HTTP against the sandbox account server:
//      the first one (the user is fetched and stored) and, after it, requests
//      with the known user.
// Prints one line per figure: name, median, 99th percentile (microseconds);
// for section 3 also "store_groups <commits> <mean rows> <largest>".
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/account/jwt_auth.hpp"
#include "app/account/session.hpp"
#include "app/startup/init_db.hpp"
#include "config/settings.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "sandbox.hpp"
#include "store/bill_log.hpp"
#include "store/migrator.hpp"
#include "store/trans_db.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Print(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double median = v[v.size() / 2];
  const double p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  std::printf("%s %.1f %.1f\n", name, median, p99);
}

store::BillLog Bill(int i) {
  store::BillLog b;
  b.App = "wa";
  b.Channel = "youdao-proxy";
  b.Delay = 180;
  b.From = "en";
  b.To = "zh";
  b.Length = 24;
  b.Origin = "how are you doing today " + std::to_string(i);
  b.Result = "你今天过得怎么样";
  b.Status = "success";
  b.UserID = "10001";
  return b;
}

// The floor: the same file settings and the same row through the C API.
struct BareStore {
  sqlite3* db = nullptr;
  sqlite3_stmt *begin = nullptr, *insert = nullptr, *commit = nullptr;

  // `schema`: the CREATE statements of the bill table and its indexes.
  BareStore(const fs::path& file, const std::string& passphrase, const std::vector<std::string>& schema) {
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_key(db, passphrase.data(), static_cast<int>(passphrase.size()));
    sqlite3_exec(db, "PRAGMA cipher_page_size = 4096; PRAGMA locking_mode = NORMAL; PRAGMA synchronous = NORMAL",
                 nullptr, nullptr, nullptr);
    for (const auto& statement : schema) sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO bill_logs (add_time,update_time,deleted_at,is_deleted,app,channel,delay,`from`,"
                       "length,origin,result,status,`to`,user_id,extra_setting) "
                       "VALUES (?,?,NULL,0,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
  }
  ~BareStore() {
    for (auto* st : {begin, insert, commit}) sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // One transaction holding the rows.
  void Insert(std::span<const store::BillLog> rows, const std::string& now) {
    sqlite3_step(begin);
    sqlite3_reset(begin);
    for (const auto& b : rows) Bind(b, now);
    sqlite3_step(commit);
    sqlite3_reset(commit);
  }
  void Insert(const store::BillLog& b, const std::string& now) { Insert(std::span(&b, 1), now); }

 private:
  void Bind(const store::BillLog& b, const std::string& now) {
    int i = 1;
    auto text = [&](const std::string& s) {
      sqlite3_bind_text(insert, i++, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    };
    text(now);
    text(now);
    text(b.App);
    text(b.Channel);
    sqlite3_bind_int64(insert, i++, b.Delay);
    text(b.From);
    sqlite3_bind_int64(insert, i++, b.Length);
    text(b.Origin);
    text(b.Result);
    text(b.Status);
    text(b.To);
    text(b.UserID);
    text(b.ExtraSetting);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
};

// The CREATE statements of the bill table and its indexes, as the store made
// them in its file.
std::vector<std::string> BillSchema(store::TransDB& db) {
  auto rows = db.Query("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL ORDER BY type DESC",
                       {store::BillLogRecord().table.name});
  if (!rows) std::abort();
  std::vector<std::string> out;
  for (const auto& row : *rows) out.push_back(std::get<std::string>(row.front()));
  return out;
}

// The rows of each commit on one connection. The hook runs inside the
// commit, on the thread that commits, while SQLite holds the connection's
// mutex: commits never overlap, and the sizes are read only after the
// writers have been joined.
struct CommitSizes {
  sqlite3* db = nullptr;
  sqlite3_int64 changes = 0;  // the connection's row changes at the last commit
  std::vector<int> sizes;

  static int Hook(void* self) {
    auto& me = *static_cast<CommitSizes*>(self);
    const auto now = sqlite3_total_changes64(me.db);
    me.sizes.push_back(static_cast<int>(now - me.changes));
    me.changes = now;
    return 0;  // let the commit go on
  }
};

// The connection the store opens next: an auto extension is the only way to
// reach the store's handle without code in the store, and its entry point
// takes no argument, so the handle passes through here. Set only while
// OpenObserved runs.
sqlite3* gOpened = nullptr;

int RememberOpened(sqlite3* db, const char**, const sqlite3_api_routines*) {
  gOpened = db;
  return SQLITE_OK;
}

// Opens a store in `dir` and records its commits in `sizes`.
std::unique_ptr<store::TransDB> OpenObserved(const fs::path& dir, const std::string& passphrase, CommitSizes& sizes) {
  using Entry = void (*)();
  sqlite3_auto_extension(reinterpret_cast<Entry>(&RememberOpened));
  auto opened = app::startup::InitDB(dir, passphrase);
  sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(&RememberOpened));
  if (!opened || !gOpened) std::abort();
  sizes.db = std::exchange(gOpened, nullptr);
  sizes.changes = sqlite3_total_changes64(sizes.db);
  sqlite3_commit_hook(sizes.db, &CommitSizes::Hook, &sizes);
  return std::move(opened.value());
}

double CpuMicros() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  return micros(use.ru_utime) + micros(use.ru_stime);
}

// Section 3: 32 threads, `each` committed bills apiece, then the floor on a
// fresh file in `bareFile`.
void ConcurrentInserts(store::TransDB& db, const CommitSizes& commits, int each, const fs::path& bareFile,
                       const std::string& passphrase) {
  constexpr int kWriters = 32;
  std::vector<std::thread> writers;
  const double before = CpuMicros();
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&db, each, w] {
      for (int i = 0; i < each; ++i) {
        auto bill = Bill(w * each + i);
        if (!db.Create(store::BillLogRecord(), bill).ok()) std::abort();
      }
    });
  for (auto& writer : writers) writer.join();
  const double perBill = (CpuMicros() - before) / (static_cast<double>(kWriters) * each);
  std::printf("store_insert_cpu_32 %.1f %.1f\n", perBill, perBill);

  const auto& sizes = commits.sizes;
  std::vector<store::BillLog> rows;
  for (int i = 0; i < kWriters * each; ++i) rows.push_back(Bill(i));
  const auto total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
  if (total != rows.size()) {
    std::fprintf(stderr, "the commits held %zu rows, %zu were written\n", total, rows.size());
    std::exit(1);
  }
  BareStore bare(bareFile, passphrase, BillSchema(db));
  const auto now = utils::FormatStored(utils::Now());
  const double bareBefore = CpuMicros();
  std::size_t next = 0;
  for (const int size : sizes) {
    bare.Insert(std::span(rows).subspan(next, size), now);
    next += size;
  }
  const double perRow = (CpuMicros() - bareBefore) / static_cast<double>(rows.size());
  std::printf("bare_group_cpu %.1f %.1f\n", perRow, perRow);
  std::printf("store_groups %zu %.2f %d\n", sizes.size(), static_cast<double>(total) / sizes.size(),
              *std::max_element(sizes.begin(), sizes.end()));
}

std::vector<double> Gated(const std::string& url, const std::string& token, int rounds) {
  std::vector<double> out;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    auto reply = http::Send({.method = "POST", .url = url, .headers = {{"x-token", token}}, .body = "{}"});
    out.push_back(Micros(Clock::now() - start));
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "gated request failed\n");
      std::exit(1);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const fs::path dir = fs::temp_directory_path() / ("lnv-bench-store-" + std::to_string(::getpid()));
  fs::create_directories(dir / "bare");
  const auto settings = config::LoadSettings();
  auto opened = app::startup::InitDB(dir, settings.dbPassphrase);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  const auto db = std::move(opened.value());
  {
    BareStore bare(dir / "bare" / ".lintavo.db", settings.dbPassphrase, BillSchema(*db));
    std::vector<double> store, floor;
    for (int i = 0; i < rounds; ++i) {
      auto bill = Bill(i);
      auto start = Clock::now();
      if (!db->Create(store::BillLogRecord(), bill).ok()) std::abort();
      store.push_back(Micros(Clock::now() - start));
      const auto now = utils::FormatStored(utils::Now());
      start = Clock::now();
      bare.Insert(Bill(i), now);
      floor.push_back(Micros(Clock::now() - start));
    }
    Print("store_insert", store);
    Print("bare_insert", floor);
  }

  {
    std::vector<double> opens;
    for (int i = 0; i < 20; ++i) {
      const auto path = dir / ("open-" + std::to_string(i) + ".db");
      const auto start = Clock::now();
      auto fresh = store::TransDB::Open(path.string(), settings.dbPassphrase);
      // An empty file is keyed on its first write.
      if (!fresh || !(*fresh)
                         ->Transaction([](store::Connection& conn) -> utils::Status {
                           if (auto made = conn.Exec("CREATE TABLE probe (x)"); !made) return made.error();
                           return {};
                         })
                         .ok())
        std::abort();
      opens.push_back(Micros(Clock::now() - start));
    }
    Print("store_open", opens);
  }

  {
    fs::create_directories(dir / "concurrent");
    CommitSizes commits;
    const auto fresh = OpenObserved(dir / "concurrent", settings.dbPassphrase, commits);
    ConcurrentInserts(*fresh, commits, std::max(10, rounds / 8), dir / "bare" / "groups.db", settings.dbPassphrase);
  }

  // The token gate against the sandbox account server.
  auto box = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0});
  if (!box) return 1;
  (*box)->Accounts().AddUser({.id = "10001", .name = "demo", .balance = 100000});
  const utils::SystemClock clock{};
  app::account::Session session(clock, settings.accountUrl, std::chrono::milliseconds(settings.accountTimeoutMs),
                                settings.keyCipherKey);
  session.SetBaseUrl((*box)->AccountUrl());
  http::Router router;
  http::RouteTable table;
  table.Handle("POST", "/gated",
               {app::account::JWTAuth(session, *db, clock, settings.signingKey), [](http::Context& ctx) {
                  ctx.JSON(200, {{"ok", true}});
                }});
  router.Publish(std::move(table));
  auto server = http::Server::Listen("127.0.0.1", 0, router);
  if (!server) return 1;
  std::thread serving([s = server->get()] { (void)s->Serve(); });
  const std::string url = "http://127.0.0.1:" + std::to_string((*server)->Port()) + "/gated";
  const auto token = (*box)->Accounts().IssueToken("10001");
  Print("gated_first", Gated(url, token, 1));
  Print("gated_known_user", Gated(url, token, std::min(rounds, 500)));
  (*server)->Shutdown();
  serving.join();
  fs::remove_all(dir);
  return 0;
}
