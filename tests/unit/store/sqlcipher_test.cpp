/*
 * Checks that the linked SQLite library really encrypts: a file is written under a key, searched
 * as raw bytes, then reopened with the right key and with a wrong one.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.hpp"

namespace {

// Opens `path` with `key` applied through the C API (no SQL text built from it).
sqlite3* Open(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The key must be set before anything reads the file. A wrong one also returns SQLITE_OK here
  // and shows only at the first read.
  EXPECT_EQ(sqlite3_key(db, key.data(), static_cast<int>(key.size())), SQLITE_OK);
  return db;
}

// Gives the first column of the first row, or an empty string on no row, NULL or an error; rc
// tells these apart.
std::string One(sqlite3* db, const char* sql, int* rc = nullptr) {
  sqlite3_stmt* st = nullptr;
  std::string out;
  int r = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (r == SQLITE_OK) {
    r = sqlite3_step(st);
    if (r == SQLITE_ROW && sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  // Finalizing frees the column's text, so it is copied into out beforehand.
  sqlite3_finalize(st);
  if (rc) *rc = r;
  return out;
}

}  // namespace

TEST(SqlCipher, EncryptedVersion4FileRoundTrips) {
  testsupport::TempDir dir;
  const auto path = (dir / ".lintavo.db").string();
  sqlite3* db = Open(path, "MapleHarborKite1187?Zqwx");
  EXPECT_EQ(One(db, "PRAGMA cipher_version"), "4.5.5 community");
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE bills (id INTEGER PRIMARY KEY, text TEXT);"
                         "INSERT INTO bills (text) VALUES ('secret words');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto raw = testsupport::ReadFile(path);
  EXPECT_EQ(raw.find("SQLite format 3"), std::string::npos) << "header must be encrypted";
  EXPECT_EQ(raw.find("secret words"), std::string::npos) << "content must be encrypted";

  db = Open(path, "MapleHarborKite1187?Zqwx");
  EXPECT_EQ(One(db, "SELECT text FROM bills"), "secret words");
  sqlite3_close(db);

  db = Open(path, "wrong passphrase");
  int rc = 0;
  // Reading the schema forces the first page to be decrypted.
  One(db, "SELECT count(*) FROM sqlite_master", &rc);
  EXPECT_EQ(rc, SQLITE_NOTADB);
  EXPECT_STREQ(sqlite3_errmsg(db), "file is not a database");
  sqlite3_close(db);
}
