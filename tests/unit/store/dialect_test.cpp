/*
 * Checks the SQL text the store generates for SQLite, from quoted names and column types up to
 * whole table and index definitions. No database is opened: each builder's output is compared with
 * a literal string, so a change in spacing, column order or quoting shows up here. The last test
 * runs the store's real record descriptions through the same builders.
 */
#include <gtest/gtest.h>

#include "store/bill_log.hpp"
#include "store/dialect.hpp"
#include "store/migrator.hpp"
#include "store/search_document.hpp"
#include "store/user.hpp"

namespace db = store;

TEST(Dialect, QuotesEveryPartOfAName) {
  EXPECT_EQ(db::Quote("users"), "`users`");
  EXPECT_EQ(db::Quote("main.users"), "`main`.`users`");
  EXPECT_EQ(db::Quote("from"), "`from`");
  // The name splits at the dot into two parts, and the backtick inside the first is doubled.
  EXPECT_EQ(db::Quote("a`b.c"), "`a``b`.`c`") << "a backtick cannot end the quoting";
  std::string out = "SELECT ";
  // QuoteTo appends, so the text already in the string must survive.
  db::QuoteTo(out, "a.b.c");
  EXPECT_EQ(out, "SELECT `a`.`b`.`c`");
}

TEST(Dialect, ColumnTypes) {
  using DT = db::DataType;
  struct Case {
    db::Field field;
    const char* type;
  };
  // An auto-increment field that is also the primary key stays a plain integer, because the table
  // definition ends with its own PRIMARY KEY clause and SQLite refuses two. A type given by name
  // is kept as written, as varchar(100) is, except for names such as int and bool that map to
  // SQLite's own.
  const Case cases[] = {
      {{.dataType = DT::Bool}, "numeric"},
      {{.dataType = DT::Int}, "integer"},
      {{.dataType = DT::Uint}, "integer"},
      {{.dataType = DT::Int, .primaryKey = true, .autoIncrement = true}, "integer"},
      {{.dataType = DT::Int, .autoIncrement = true}, "integer PRIMARY KEY AUTOINCREMENT"},
      {{.dataType = DT::Float}, "real"},
      {{.dataType = DT::String}, "text"},
      {{.dataType = DT::Time}, "datetime"},
      {{.dataType = DT::Bytes}, "blob"},
      {{.type = "varchar(100)"}, "varchar(100)"},
      {{.type = "int"}, "integer"},
      {{.type = "bool"}, "numeric"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::DataTypeOf(c.field), c.type) << c.type;
  // The default is SQL text pasted in as it stands, so a string default must bring its own quotes.
  EXPECT_EQ(db::FullDataTypeOf({.type = "varchar(5)", .notNull = true, .unique = true, .defaultValue = "'x'"}),
            "varchar(5) NOT NULL UNIQUE DEFAULT 'x'");
}

TEST(Dialect, Clauses) {
  EXPECT_EQ(db::BuildInsert("bill_logs"), "INSERT INTO `bill_logs`");
  EXPECT_EQ(db::BuildInsert("bill_logs", "OR IGNORE"), "INSERT OR IGNORE INTO `bill_logs`");
  EXPECT_EQ(db::BuildInsert("main.users", "OR REPLACE"), "INSERT OR REPLACE INTO `main`.`users`");
  // SQLite has no row locks in SELECT, so lock clauses vanish instead of causing a syntax error.
  // Letter case and runs of spaces or tabs make no difference to the match.
  for (const char* lock : {"UPDATE", "SHARE", "NO KEY UPDATE", "KEY SHARE", "UPDATE NOWAIT", "SHARE SKIP LOCKED",
                           "update", "Share", "no  key\tupdate", "update nowait"})
    EXPECT_EQ(db::BuildFor(lock), "") << lock;
  EXPECT_EQ(db::BuildFor("SYSTEM_TIME AS OF 1"), "FOR SYSTEM_TIME AS OF 1");
  // Inserting NULL into an integer primary key makes SQLite choose the number.
  EXPECT_EQ(db::DefaultValueOf({.dataType = db::DataType::Int, .primaryKey = true, .autoIncrement = true}), "NULL");
  EXPECT_EQ(db::DefaultValueOf({.dataType = db::DataType::Int}), "DEFAULT");
}

TEST(Dialect, ExplainWritesValuesInPlace) {
  struct Case {
    std::string sql;
    std::vector<db::Value> values;
    std::string shown;
  };
  // A question mark inside any of the three quote styles is text and uses up no value. Quotes
  // within a string value are doubled, and a placeholder with no value left stays a question mark.
  const Case cases[] = {
      {"SELECT * FROM `t` WHERE a = ? AND b = ? AND c = ?",
       {std::int64_t{-4}, std::string("say \"hi\""), nullptr},
       R"(SELECT * FROM `t` WHERE a = -4 AND b = "say ""hi""" AND c = NULL)"},
      {"SELECT '?', \"?\", `?` FROM t WHERE x = ?", {std::string("v")}, R"(SELECT '?', "?", `?` FROM t WHERE x = "v")"},
      {"SELECT ?, ?", {std::int64_t{1}}, "SELECT 1, ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::Explain(c.sql, c.values), c.shown) << c.sql;
}

TEST(Dialect, LimitClause) {
  EXPECT_EQ(db::BuildLimit(10, 20), "LIMIT 10 OFFSET 20");
  EXPECT_EQ(db::BuildLimit(10, 0), "LIMIT 10");
  EXPECT_EQ(db::BuildLimit(0, 0), "");
  EXPECT_EQ(db::BuildLimit(-1, -5), "");
  // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit.
  EXPECT_EQ(db::BuildLimit(0, 20), "LIMIT -1 OFFSET 20");
}

TEST(Dialect, TableDefinitionsOfTheStore) {
  EXPECT_EQ(db::CreateTableSql(store::UserRecord().table),
            "CREATE TABLE `users` (`id` text,`add_time` datetime,`update_time` datetime,`deleted_at` datetime,"
            "`is_deleted` integer DEFAULT 0,`name` varchar(50) NOT NULL,`email` varchar(100) NOT NULL,"
            "`status` integer,`role` integer,`package` integer,`parent_id` integer,`balance` integer,"
            "`token` varchar(350) NOT NULL,`mixed` integer,PRIMARY KEY (`id`))");
  // Columns such as `from` and `to` are SQL keywords, so this table depends on the quoting.
  EXPECT_EQ(db::CreateTableSql(store::BillLogRecord().table),
            "CREATE TABLE `bill_logs` (`id` integer,`add_time` datetime,`update_time` datetime,"
            "`deleted_at` datetime,`is_deleted` integer DEFAULT 0,`app` varchar(30),`channel` varchar(20),"
            "`delay` integer,`from` varchar(20),`length` integer,`origin` text,`result` text,"
            "`status` varchar(20),`to` varchar(20),`user_id` varchar(36),`extra_setting` text,PRIMARY KEY (`id`))");
  EXPECT_EQ(db::CreateTableSql(store::SearchDocumentRecord().table),
            "CREATE TABLE `search_documents` (`id` integer,`add_time` datetime,`update_time` datetime,"
            "`deleted_at` datetime,`is_deleted` integer DEFAULT 0,`user_id` varchar(36),`content` text,"
            "PRIMARY KEY (`id`))");

  // Gives the statements in the order in which the table lists its indexes.
  auto indexes = [](const db::Table& t) {
    std::vector<std::string> out;
    for (const auto& i : t.indexes) out.push_back(db::CreateIndexSql(t, i));
    return out;
  };
  EXPECT_EQ(indexes(store::UserRecord().table),
            std::vector<std::string>{"CREATE INDEX `idx_users_deleted_at` ON `users`(`deleted_at`)"});
  // The outer parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(indexes(store::BillLogRecord().table),
            (std::vector<std::string>{"CREATE INDEX `idx_bill_logs_deleted_at` ON `bill_logs`(`deleted_at`)",
                                      "CREATE INDEX `idx_user_id` ON `bill_logs`(`user_id`)"}));
  // Index names share one namespace in a SQLite database, so this user_id index needs another name
  // than the one on bill_logs.
  EXPECT_EQ(
      indexes(store::SearchDocumentRecord().table),
      (std::vector<std::string>{"CREATE INDEX `idx_search_documents_deleted_at` ON `search_documents`(`deleted_at`)",
                                "CREATE INDEX `idx_doc_user_id` ON `search_documents`(`user_id`)"}));
}
