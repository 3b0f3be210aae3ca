/*
 * Checks the schema changes a db::Migrator makes to a passphrase-protected SQLite store: adding,
 * altering, dropping and renaming columns, and the same kind of work on indexes, tables and
 * constraints. A step runs as a callback inside TransDB::Migrate and gets a db::Table that
 * declares the layout wanted; the test then reads rows and stored statements back with plain
 * queries. What matters throughout is that a step changes what it names and keeps the rest, and
 * that a failing step leaves the store as it was. The tests use a small declared table, a table
 * written as raw SQL with clauses no declaration has, and a copy of an older store file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/bill_log.hpp"
#include "store/dialect.hpp"
#include "store/trans_db.hpp"
#include "support/temp_dir.hpp"

using namespace testsupport;
namespace db = store;

namespace {

using DT = db::DataType;

// A table as a first program version declares it: its last column `tail`
// stands right before the primary key constraint, and both it and `title`
// are indexed.
db::Table Notes() {
  // Returned by value, so a test can edit its copy into the declaration of a later version and
  // leave the others alone.
  return {.name = "notes",
          .fields = {{.dbName = "id", .dataType = DT::Int, .primaryKey = true, .autoIncrement = true},
                     {.dbName = "title", .type = "varchar(20)"},
                     {.dbName = "body", .dataType = DT::String},
                     {.dbName = "score", .dataType = DT::Int},
                     {.dbName = "tail", .dataType = DT::String}},
          .primaryKeys = {"id"},
          .indexes = {{.name = "idx_notes_title", .columns = {{.column = "title"}}},
                      {.name = "idx_notes_tail", .columns = {{.column = "tail"}}}}};
}

// Works on a copy and also removes the indexes whose first column this is; an index that names it
// further back stays. Each index must have at least one column.
db::Table Without(db::Table table, const std::string& column) {
  std::erase_if(table.fields, [&](const db::Field& f) { return f.dbName == column; });
  std::erase_if(table.indexes, [&](const db::Index& i) { return i.columns.front().column == column; });
  return table;
}

// The column must be declared, as the search result is used unchecked. The reference points into
// the table's own fields and holds until that list changes.
db::Field& FieldOf(db::Table& table, const std::string& column) {
  return *std::find_if(table.fields.begin(), table.fields.end(), [&](auto& f) { return f.dbName == column; });
}

// Each test starts from a new store that holds notes and three rows. The NULLs are placed on
// purpose: body is NULL in row 2, which a NOT NULL rebuild trips over, and tail is NULL in row 3,
// which a copy must carry over.
class MigratorTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::TransDB::Open((dir_ / "m.db").string(), "migrate-pass");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = std::move(opened.value());
    // Goes through the migrator itself, so the layout under test is the one CreateTable writes
    // from the declaration, indexes included.
    ASSERT_TRUE(Migrate([](db::Migrator& m) { return m.CreateTable(Notes()); }).ok());
    ASSERT_TRUE(db_->Transaction([](db::Connection& conn) -> utils::Status {
                     for (const char* sql :
                          {"INSERT INTO notes (title, body, score, tail) VALUES ('a', 'one', 1, 't1')",
                           "INSERT INTO notes (title, body, score, tail) VALUES ('b', NULL, 2, 't2')",
                           "INSERT INTO notes (title, body, score, tail) VALUES ('c', 'three', 3, NULL)"})
                       if (auto done = conn.Exec(sql); !done) return done.error();
                     return {};
                   })
                    .ok());
  }

  utils::Status Migrate(const std::function<utils::Status(db::Migrator&)>& step) { return db_->Migrate(step); }
  // Carries a bool out of a migration step. The step itself always succeeds, and the answer stays
  // false if the callback is never run.
  bool Check(const std::function<bool(db::Migrator&)>& test) {
    bool answer = false;
    (void)Migrate([&](db::Migrator& m) -> utils::Status {
      answer = test(m);
      return {};
    });
    return answer;
  }
  // Every row as "id:title:body:score:tail" ("-" for NULL), of the columns there are.
  std::string Rows(const std::string& columns = "id,title,body,score,tail") {
    return RowsOf("SELECT " + columns + " FROM notes ORDER BY id");
  }
  // Each row of the query in brackets, its values separated by ":".
  std::string RowsOf(const std::string& query) {
    // A failed query becomes text too, so the comparison in the test fails and shows the store's
    // message.
    auto rows = db_->Query(query, {});
    if (!rows) return "error: " + rows.error().message;
    std::string out;
    for (const auto& row : *rows) {
      std::string line;
      for (const auto& v : row) {
        line += line.empty() ? "" : ":";
        // Just integers and strings are printed as they are; the rest becomes "-". The 1.0 and 1.5
        // the tests expect for real numbers therefore reach this point as strings.
        if (const auto* n = std::get_if<std::int64_t>(&v)) line += std::to_string(*n);
        else if (const auto* s = std::get_if<std::string>(&v)) line += *s;
        else line += "-";
      }
      out += "[" + line + "]";
    }
    return out;
  }
  // One line for each entry of sqlite_master. Indexes that SQLite makes for a constraint have no
  // statement, hence the coalesce. Comparing two of these lists shows a leftover temporary table,
  // a lost index or a changed clause.
  std::vector<std::string> Schema() {
    auto rows = db_->Query(
        "SELECT type || ' ' || name || ': ' || coalesce(sql, '-') FROM sqlite_master ORDER BY type, name", {});
    std::vector<std::string> out;
    for (const auto& row : *rows) out.push_back(std::get<std::string>(row.front()));
    return out;
  }
  // Gives the type as the table declares it, not the type of the stored values. The name is
  // compared with its case here, unlike in the migrator.
  std::string TypeOf(const std::string& column) {
    auto rows = db_->Query("SELECT type FROM pragma_table_info('notes') WHERE name = ?", {column});
    return rows && !rows->empty() ? std::get<std::string>(rows->front().front()) : "<none>";
  }

  // Declared before db_, so the store is closed before its directory goes.
  TempDir dir_;
  std::unique_ptr<db::TransDB> db_;
};

const std::string kAllRows = "[1:a:one:1:t1][2:b:-:2:t2][3:c:three:3:-]";

}  // namespace

TEST_F(MigratorTest, ColumnsChangeAndEveryRowAndIndexSurvives) {
  auto v2 = Notes();
  // SQLite adds a NOT NULL column to a table only with a default that is not NULL; the 7 also
  // fills the three rows already there.
  v2.fields.push_back({.dbName = "extra", .dataType = DT::Int, .notNull = true, .defaultValue = "7"});
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.AddColumn(v2, "extra"); }).ok());
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasColumn(v2, "extra"); }));
  EXPECT_EQ(Rows("id,extra"), "[1:7][2:7][3:7]");

  // Two fields differ from the stored table now, but the step below names just score, so title has
  // to keep its old type.
  FieldOf(v2, "score").dataType = DT::Float;
  FieldOf(v2, "title").type = "varchar(40)";
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.AlterColumn(v2, "score"); }).ok());
  EXPECT_EQ(TypeOf("score"), "REAL");
  EXPECT_EQ(TypeOf("title"), "varchar(20)") << "only the named column changes";
  // The values were copied into a REAL column, which turns the integer 1 into 1.0.
  EXPECT_EQ(Rows(), "[1:a:one:1.0:t1][2:b:-:2.0:t2][3:c:three:3.0:-]") << "the scores are real numbers now";
  for (const char* index : {"idx_notes_title", "idx_notes_tail"})
    EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(v2, index); })) << index;

  // The declaration passed in describes the table after the step, so tail is already missing from
  // it, and so is its index.
  auto v3 = Without(v2, "tail");
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v3, "tail"); }).ok());
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(v3, "tail"); })) << "the last column is dropped too";
  EXPECT_EQ(Rows("id,title,body,score,extra"), "[1:a:one:1.0:7][2:b:-:2.0:7][3:c:three:3.0:7]");
  // Asked with v2, which still declares this index, so the answer no has to come from the store.
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasIndex(v2, "idx_notes_tail"); }));
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(v3, "idx_notes_title"); }));
  EXPECT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v3, "tail"); }).ok()) << "gone already: nothing";

  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.RenameColumn(v3, "body", "content"); }).ok());
  // v3 declares body and not content, yet the answers follow the rename: HasColumn goes by the
  // stored table, not by the declaration.
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasColumn(v3, "content"); }));
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(v3, "body"); }));
  EXPECT_EQ(Rows("id,content"), "[1:one][2:-][3:three]");
}

TEST_F(MigratorTest, AColumnTheDeclarationDoesNotNameIsKept) {
  // A later version stops declaring `score` but drops only `tail`.
  auto v2 = Without(Without(Notes(), "score"), "tail");
  // A rebuild that took its columns from the declaration alone would lose score and its values
  // here, without an error.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v2, "tail"); }).ok());
  EXPECT_EQ(Rows("id,title,body,score"), "[1:a:one:1][2:b:-:2][3:c:three:3]");
}

TEST_F(MigratorTest, AFailingRebuildChangesNothing) {
  // Taken before the step, to show afterwards that the rebuild was undone as a whole and not only
  // its last statement.
  const auto before = Schema();
  auto v2 = Notes();
  FieldOf(v2, "body").notNull = true;  // row 2 holds NULL: the copy fails half-way
  auto failed = Migrate([&](db::Migrator& m) { return m.AlterColumn(v2, "body"); });
  ASSERT_FALSE(failed.ok());
  // The text is SQLite's own constraint error, which shows that the step got as far as copying
  // rows.
  EXPECT_NE(failed.error().message.find("NOT NULL"), std::string::npos) << failed.error().message;
  EXPECT_EQ(Schema(), before) << "no temporary table, the old layout and both indexes";
  EXPECT_EQ(Rows(), kAllRows);

  // An index that cannot be made again fails the rebuild after the rename.
  ASSERT_TRUE(db_->Transaction([](db::Connection& conn) -> utils::Status {
                   // An index on an expression over tail cannot exist once tail is gone. The
                   // rebuild meets that only when it makes the indexes again, after the new table
                   // has taken the old one's place.
                   if (auto done = conn.Exec("CREATE INDEX idx_expr ON notes(lower(tail))"); !done) return done.error();
                   return {};
                 })
                  .ok());
  // A new snapshot, because the schema now has idx_expr as well.
  const auto withExpression = Schema();
  ASSERT_FALSE(Migrate([&](db::Migrator& m) { return m.DropColumn(Without(Notes(), "tail"), "tail"); }).ok());
  EXPECT_EQ(Schema(), withExpression);
  EXPECT_EQ(Rows(), kAllRows);
}

TEST_F(MigratorTest, ForeignKeysAreOffDuringARebuildAndOnAgainAfter) {
  // With enforcement on, dropping `notes` while `links` refers to its rows
  // would fail; the rebuild turns it off and on again.
  ASSERT_TRUE(db_->Transaction([](db::Connection& conn) -> utils::Status {
                   for (const char* sql : {"CREATE TABLE links (id integer PRIMARY KEY, note_id integer REFERENCES "
                                           "notes(id))",
                                           "INSERT INTO links (note_id) VALUES (1)"})
                     if (auto done = conn.Exec(sql); !done) return done.error();
                   return {};
                 })
                  .ok());
  ASSERT_TRUE(db_->Query("PRAGMA foreign_keys = ON", {}));
  auto on = [&] {
    auto rows = db_->Query("PRAGMA foreign_keys", {});
    return rows && !rows->empty() && rows->front().front() == db::Value{std::int64_t{1}};
  };
  ASSERT_TRUE(on());
  // The declaration is the one the table was made from, so the rows must come out exactly as they
  // went in.
  const auto altered = Migrate([&](db::Migrator& m) { return m.AlterColumn(Notes(), "score"); });
  EXPECT_TRUE(altered.ok()) << altered.error().message;
  EXPECT_TRUE(on());
  EXPECT_EQ(Rows(), kAllRows);
  // The join finds the link only if note 1 still exists under its old id and the links row was not
  // removed with the old table.
  auto links = db_->Query("SELECT count(*) FROM links JOIN notes ON notes.id = links.note_id", {});
  EXPECT_EQ(links->front().front(), db::Value{std::int64_t{1}});
}

TEST_F(MigratorTest, IndexesByNameOrColumn) {
  const auto notes = Notes();
  // Renaming an index makes a copy under the new name and leaves the old one in place; callers
  // that want it gone must drop it themselves.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.RenameIndex(notes, "idx_notes_title", "idx_title_2"); }).ok());
  for (const char* index : {"idx_notes_title", "idx_title_2"})
    EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(notes, index); })) << "both stay: " << index;

  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropIndex(notes, "tail"); }).ok()) << "found by its column";
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasIndex(notes, "idx_notes_tail"); }));
  // Takes the columns from the declaration, where the index is still listed although it was just
  // dropped from the store.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.CreateIndex(notes, "idx_notes_tail"); }).ok());
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(notes, "tail"); }));

  auto v2 = notes;
  // Uses each optional part once, to pin where it lands in the statement: UNIQUE before INDEX,
  // DESC and COLLATE after their own column, the WHERE clause at the end.
  v2.indexes.push_back({.name = "idx_score_desc",
                        .columns = {{.column = "score", .sort = "DESC"}, {.column = "title", .collate = "NOCASE"}},
                        .klass = "UNIQUE",
                        .where = "score > 0"});
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.CreateIndex(v2, "idx_score_desc"); }).ok());
  auto stored = db_->Query("SELECT sql FROM sqlite_master WHERE name = 'idx_score_desc'", {});
  EXPECT_EQ(std::get<std::string>(stored->front().front()),
            "CREATE UNIQUE INDEX `idx_score_desc` ON `notes`(`score` DESC,`title` COLLATE NOCASE) WHERE score > 0");
}

TEST_F(MigratorTest, NamesThatMatchNothing) {
  const auto notes = Notes();
  struct Case {
    const char* name;
    std::function<utils::Status(db::Migrator&)> step;
    std::string error;
  };
  // The names are in neither the declaration nor the store. Each step must fail with exactly this
  // message, and constraint and view steps fail whatever they are given.
  const Case cases[] = {
      {"add", [&](db::Migrator& m) { return m.AddColumn(notes, "nope"); }, "failed to look up field with name: nope"},
      {"alter", [&](db::Migrator& m) { return m.AlterColumn(notes, "nope"); }, "failed to alter field with name nope"},
      {"create index", [&](db::Migrator& m) { return m.CreateIndex(notes, "nope"); },
       "failed to create index with name nope"},
      {"rename index", [&](db::Migrator& m) { return m.RenameIndex(notes, "nope", "x"); },
       "failed to find index with name nope"},
      {"constraint", [&](db::Migrator& m) { return m.CreateConstraint(notes, "fk"); },
       db::kErrConstraintsNotImplemented},
      {"drop constraint", [&](db::Migrator& m) { return m.DropConstraint(notes, "fk"); },
       db::kErrConstraintsNotImplemented},
      {"view", [&](db::Migrator& m) { return m.CreateView("v", "SELECT 1"); }, "not implemented"},
      {"drop view", [&](db::Migrator& m) { return m.DropView("v"); }, "not implemented"},
  };
  for (const auto& c : cases) {
    auto status = Migrate(c.step);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().message, c.error) << c.name;
  }
  EXPECT_TRUE(std::string(db::kErrConstraintsNotImplemented).starts_with("constraints not implemented on sqlite, "));
  // The name is part of "title", so a plain text search in the stored statement would wrongly find
  // it.
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(notes, "itle"); })) << "no partial match";
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasConstraint(notes, "pk"); }));
  EXPECT_EQ(Rows(), kAllRows);
  std::string current;
  (void)Migrate([&](db::Migrator& m) -> utils::Status {
    current = m.CurrentDatabase();
    return {};
  });
  EXPECT_EQ(current, "main");
}

TEST_F(MigratorTest, OddNamesStayNames) {
  // Backticks and regular-expression characters in table, column and index names.
  db::Table odd{.name = "we`ird (t)*",
                .fields = {{.dbName = "id", .dataType = DT::Int, .primaryKey = true},
                           {.dbName = "c`ol[1]+", .dataType = DT::String},
                           {.dbName = "last", .dataType = DT::String}},
                .primaryKeys = {"id"},
                .indexes = {{.name = "i`dx$", .columns = {{.column = "c`ol[1]+"}}}}};
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.CreateTable(odd); }).ok());
  // Inside backticks a backtick is written twice, so we`ird becomes we``ird. The migrator has to
  // quote names in the same way for this insert to find its table.
  ASSERT_TRUE(db_->Query("INSERT INTO `we``ird (t)*` VALUES (1, 'x', 'y')", {}));
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasTable(odd.name) && m.HasColumn(odd, "c`ol[1]+"); }));
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(odd, "i`dx$"); }));
  auto v2 = odd;
  v2.fields.pop_back();
  // The rebuild has to find its way through a stored statement whose names hold brackets,
  // backticks and a plus sign.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v2, "last"); }).ok());
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.RenameIndex(v2, "i`dx$", "i2"); }).ok());
  auto rows = db_->Query("SELECT `c``ol[1]+` FROM `we``ird (t)*`", {});
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().front(), db::Value{std::string("x")});
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(v2, "i`dx$") && m.HasIndex(v2, "i2"); }));
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(v2, "last"); }));
  // Both entries carry the same table name, so the second drop finds the table already gone and
  // must still succeed.
  const db::Table* both[] = {&odd, &v2};
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropTable(both); }).ok());
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasTable(odd.name); }));
}

TEST(Migrator, AStoreThatCannotBeDecryptedHasNoTables) {
  TempDir dir;
  const auto path = (dir / "locked.db").string();
  // Opened before the file has content, so the connection has no way to know
  // its key is the wrong one until it reads.
  auto reader = db::TransDB::Open(path, "one-passphrase");
  ASSERT_TRUE(reader);
  // A second connection to the same file under another key. The table it creates below is the
  // first content, so from then on the file can be read only with this key.
  auto writer = db::TransDB::Open(path, "another-passphrase");
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)
                  ->Migrate([](db::Migrator& m) {
                    return m.CreateTable(db::Table{.name = "users", .fields = {{.dbName = "id", .dataType = DT::Int}}});
                  })
                  .ok());
  EXPECT_TRUE((*writer)->HasTable("users"));
  // For the reader the file is unreadable, and a failed read is answered as no table, not with an
  // error of its own.
  EXPECT_FALSE((*reader)->HasTable("users"));
}

namespace {

// A table another version wrote, with clauses no record declares: a
// collation, column and table CHECKs, a REFERENCES clause, a table-level
// UNIQUE, a type with a comma in it, an undeclared column with constraints,
// and an index of its own. Its declaration names only four of its columns.
const std::string kDocs =
    "CREATE TABLE `docs` (`num` decimal(10,2), `id` integer, `a` text COLLATE NOCASE, `b` integer CHECK (b >= 0),\n"
    "  `owner` integer REFERENCES notes(id) ON DELETE CASCADE, -- the note it belongs to\n"
    "  `extra` varchar(8) NOT NULL DEFAULT 'x',"
    " PRIMARY KEY (`id`), UNIQUE (a, b), CHECK (length(extra) <= 8))";

// Differs from the stored table on purpose: b is NOT NULL and has no CHECK, missing is not in the
// table, and num and extra are not declared.
db::Table Docs() {
  return {.name = "docs",
          .fields = {{.dbName = "id", .dataType = DT::Int, .primaryKey = true},
                     {.dbName = "a", .dataType = DT::String},
                     {.dbName = "b", .dataType = DT::Int, .notNull = true},
                     {.dbName = "owner", .dataType = DT::Int},
                     {.dbName = "missing", .dataType = DT::String}},
          .primaryKeys = {"id"}};
}

// Replaces the first match only. The text must contain it, otherwise the replace throws.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

}  // namespace

TEST_F(MigratorTest, ARebuildKeepsEveryClauseItDoesNotChange) {
  struct Case {
    const char* name;
    std::function<utils::Status(db::Migrator&)> step;
    std::string statement;  // what the stored statement becomes; empty: the step fails and nothing changes
    std::string rows;       // SELECT of the columns left
  };
  const auto docs = Docs();
  // Values stand in the order of the stored columns: num, id, a, b, owner, extra. The second row
  // has NULL for num and owner.
  const std::string allRows = "[1.5:1:p:1:1:x][-:2:q:2:-:yy]";
  // An altered column takes its whole definition from the declaration, so b gains NOT NULL and
  // loses its CHECK. Dropping owner leaves the SQL comment behind it in place. Dropping the key,
  // or column a that UNIQUE (a, b) names, must fail, since the constraint could not stand without
  // it.
  const Case cases[] = {
      {"alter b", [&](db::Migrator& m) { return m.AlterColumn(docs, "b"); },
       Replaced(kDocs, "`b` integer CHECK (b >= 0)", "`b` integer NOT NULL"), allRows},
      {"drop owner", [&](db::Migrator& m) { return m.DropColumn(docs, "owner"); },
       Replaced(kDocs, ",\n  `owner` integer REFERENCES notes(id) ON DELETE CASCADE", ""), "[1.5:1:p:1:x][-:2:q:2:yy]"},
      {"drop the first column, its type holding a comma, named in upper case",
       [&](db::Migrator& m) { return m.DropColumn(docs, "NUM"); }, Replaced(kDocs, "`num` decimal(10,2), ", ""),
       "[1:p:1:1:x][2:q:2:-:yy]"},
      {"drop the primary key", [&](db::Migrator& m) { return m.DropColumn(docs, "id"); }, "", allRows},
      {"drop a column a table constraint names", [&](db::Migrator& m) { return m.DropColumn(docs, "a"); }, "", allRows},
      {"alter a declared column the table lacks", [&](db::Migrator& m) { return m.AlterColumn(docs, "missing"); }, "",
       allRows},
  };
  // Each case builds the table, its index and its rows anew, as the case before may have changed
  // them; dropping the table drops its index too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& sql :
         std::vector<std::string>{"DROP TABLE IF EXISTS docs", kDocs, "CREATE INDEX idx_docs_extra ON docs(extra)",
                                  "INSERT INTO docs VALUES (1.5, 1, 'p', 1, 1, 'x')",
                                  "INSERT INTO docs VALUES (NULL, 2, 'q', 2, NULL, 'yy')"})
      ASSERT_TRUE(db_->Query(sql, {})) << sql;
    const auto before = Schema();
    const auto status = Migrate(c.step);
    auto stored = db_->Query("SELECT sql FROM sqlite_master WHERE name = 'docs'", {});
    ASSERT_TRUE(stored && !stored->empty());
    const std::string statement = std::get<std::string>(stored->front().front());
    // Compares from the first bracket on, because renaming a table can change how its name is
    // quoted in the stored statement.
    auto body = [](const std::string& sql) { return sql.substr(sql.find('(')); };
    EXPECT_EQ(RowsOf("SELECT * FROM docs ORDER BY id"), c.rows);
    // For the steps that must fail, an equal schema shows that neither a half-made table nor a
    // lost index stays behind. The constraint checks further down do not apply to them.
    if (c.statement.empty()) {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(Schema(), before);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(body(statement), body(c.statement)) << "under its own name again: " << statement;
    // This index is not in the declaration, so the rebuild must have taken it from the store.
    EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(docs, "idx_docs_extra"); }));
    // The constraints still hold.
    EXPECT_FALSE(db_->Query("INSERT INTO docs (id, a, b, extra) VALUES (3, 'P', 1, 'x')", {}))
        << "UNIQUE (a, b) with a's NOCASE collation";
    // "too long!" has nine characters. The insert before it collides with row 1, since P equals p
    // under NOCASE and b is 1 in both; here b is 3, which keeps clear of that rule.
    EXPECT_FALSE(db_->Query("INSERT INTO docs (id, a, b, extra) VALUES (4, 'r', 3, 'too long!')", {}))
        << "CHECK (length(extra) <= 8)";
  }
}

TEST_F(MigratorTest, ColumnNamesCompareWithoutCase) {
  const auto notes = Notes();
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasColumn(notes, "TITLE"); }));
  // Without compares with case, so it gets the declared spelling, while the step gets another one.
  // A lookup that minded case would take "Tail" for a column already gone and report success
  // without dropping it.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(Without(notes, "tail"), "Tail"); }).ok());
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(notes, "tail"); })) << "dropped, not skipped";
  EXPECT_EQ(Rows("id,title,body,score"), "[1:a:one:1][2:b:-:2][3:c:three:3]");
}

TEST_F(MigratorTest, RenameIndexFindsTheNameAfterTheKeyword) {
  const auto notes = Notes();
  struct Case {
    std::string index;
    std::string create;
    std::string renamed;  // the stored statement of the copy
  };
  // The old names also turn up in the keywords: N stands inside INDEX, and if_ix starts like IF
  // NOT EXISTS. Replacing the first match would break the statement. SQLite stores the head of a
  // statement in its own form, so the lower-case input comes back as CREATE INDEX without the IF
  // part.
  const Case cases[] = {
      {"N", "CREATE INDEX N ON notes(title)", "CREATE INDEX `M` ON notes(title)"},
      {"if_ix", "create index if not exists if_ix ON notes(title)", "CREATE INDEX `M` ON notes(title)"},
      {"ix", "CREATE UNIQUE INDEX \"ix\" ON notes(score) WHERE score > 0",
       "CREATE UNIQUE INDEX `M` ON notes(score) WHERE score > 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.create);
    const std::string& old = c.index;
    ASSERT_TRUE(db_->Query(c.create, {}));
    const auto renamed = Migrate([&](db::Migrator& m) { return m.RenameIndex(notes, old, "M"); });
    ASSERT_TRUE(renamed.ok()) << renamed.error().message;
    auto stored = db_->Query("SELECT sql FROM sqlite_master WHERE name = 'M'", {});
    ASSERT_TRUE(stored && !stored->empty());
    EXPECT_EQ(std::get<std::string>(stored->front().front()), c.renamed);
    EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(notes, old); })) << "the old one stays";
    // Both indexes go, so that the next case can use M again and starts from the same table.
    ASSERT_TRUE(db_->Query("DROP INDEX `M`", {}));
    ASSERT_TRUE(db_->Query("DROP INDEX " + db::Quote(old), {}));
  }
}

namespace {

// A copy of the store an earlier version left (tests/fixtures/earlier_store),
// opened as the back end opens it.
class EarlierStore : public testing::Test {
 protected:
  void SetUp() override {
    // Closes the store first, because a test calls SetUp again to get a new copy over the same
    // file, which must not be open then.
    db_.reset();
    std::filesystem::copy_file(LNV_SOURCE_DIR "/tests/fixtures/earlier_store/lintavo.db", dir_ / "copy.db",
                               std::filesystem::copy_options::overwrite_existing);
    // Opens with the passphrase the copied file was written with; with another one its content
    // could not be read.
    auto opened = db::TransDB::Open((dir_ / "copy.db").string(), "MapleHarborKite1187?Zqwx");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = std::move(opened.value());
  }
  std::string One(const std::string& sql) {
    auto rows = db_->Query(sql, {});
    if (!rows || rows->empty() || !std::holds_alternative<std::string>(rows->front().front())) return "<none>";
    return std::get<std::string>(rows->front().front());
  }

  TempDir dir_;
  std::unique_ptr<db::TransDB> db_;
};

}  // namespace

TEST_F(EarlierStore, MigratorCallsKeepRowsIndexesAndEveryClause) {
  // The declaration the program itself uses, not one made for the test, so it differs from the
  // older table in the way a real upgrade would.
  const auto& bills = store::BillLogRecord().table;
  const std::string statement = One("SELECT sql FROM sqlite_master WHERE name = 'bill_logs'");
  ASSERT_NE(statement, "<none>") << "the fixture opens with the default passphrase";
  // Joining with || gives NULL as soon as one part is NULL, and group_concat skips NULLs, so a
  // column that lost its value would make its whole row vanish from the text.
  const std::string rows =
      "SELECT group_concat(id || ':' || channel || ':' || origin || ':' || user_id || ':' || status || ':' || "
      "extra_setting, '|') FROM bill_logs";
  const std::string allRows = One(rows);
  ASSERT_EQ(allRows, "1:youdao:hello world:10001:success:|2:baidu:goodbye:10001:success:{\"font\":1}");
  const std::string indexes =
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND "
      "tbl_name = 'bill_logs' ORDER BY name)";
  // SQLite makes the autoindex by itself for a constraint of the table, so it comes back after a
  // rebuild only if that constraint was kept.
  const std::string allIndexes =
      "idx_bill_logs_deleted_at idx_bill_logs_status idx_user_id sqlite_autoindex_bill_logs_1";
  ASSERT_EQ(One(indexes), allIndexes);

  struct Case {
    const char* name;
    std::function<utils::Status(db::Migrator&)> step;
    std::string statement;  // the table's statement from its "(" on
    std::string indexes;
  };
  const auto body = [](const std::string& sql) { return sql.substr(sql.find('(')); };
  // channel takes the declared width of 20, note is dropped although the declaration does not know
  // it, and the rename writes the new name in double quotes. The rest of each statement must stay
  // the same to the letter.
  const Case cases[] = {
      {"AlterColumn widens channel as declared", [&](db::Migrator& m) { return m.AlterColumn(bills, "channel"); },
       body(Replaced(statement, "`channel` varchar(10)", "`channel` varchar(20)")), allIndexes},
      {"DropColumn of the undeclared note", [&](db::Migrator& m) { return m.DropColumn(bills, "note"); },
       body(Replaced(statement, ",`note` text DEFAULT '' COLLATE NOCASE", "")), allIndexes},
      {"RenameColumn", [&](db::Migrator& m) { return m.RenameColumn(bills, "note", "remark"); },
       body(Replaced(statement, "`note`", "\"remark\"")), allIndexes},
      {"index operations",
       [&](db::Migrator& m) -> utils::Status {
         // Runs the steps in order and stops at the first that fails. The status index is gone
         // afterwards, idx_user_id stays beside its copy idx_bill_user, and the index on
         // deleted_at is dropped by its column and made again by its name.
         for (auto step : std::initializer_list<std::function<utils::Status()>>{
                  [&] { return m.DropIndex(bills, "idx_bill_logs_status"); },
                  [&] { return m.RenameIndex(bills, "idx_user_id", "idx_bill_user"); },
                  [&] { return m.DropIndex(bills, "deleted_at"); },
                  [&] { return m.CreateIndex(bills, "idx_bill_logs_deleted_at"); }})
           if (auto done = step(); !done.ok()) return done;
         return {};
       },
       body(statement), "idx_bill_logs_deleted_at idx_bill_user idx_user_id sqlite_autoindex_bill_logs_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also closes the store of the case before, so no case sees what another one changed.
    SetUp();  // a fresh copy for each call
    const auto done = db_->Migrate(c.step);
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(body(One("SELECT sql FROM sqlite_master WHERE name = 'bill_logs'")), c.statement);
    EXPECT_EQ(One(rows), allRows);
    EXPECT_EQ(One(indexes), c.indexes);
    EXPECT_EQ(One("SELECT content FROM search_documents"), "a kept note") << "other tables untouched";
    // The kept clauses still hold.
    EXPECT_FALSE(
        db_->Query("INSERT INTO bill_logs (user_id, add_time, status) VALUES "
                   "('10001', '2026-11-30 09:15:02.25+08:00', 'success')",
                   {}))
        << "UNIQUE (user_id, add_time)";
    // This has to be refused after each of the cases, those that rebuild the table as well as the
    // one that works on its indexes alone.
    EXPECT_FALSE(db_->Query("INSERT INTO bill_logs (user_id, status) VALUES ('u', 'pending')", {})) << "CHECK";
    EXPECT_FALSE(db_->Query("INSERT INTO bill_logs (user_id, status, length) VALUES ('u', 'failed', -1)", {}))
        << "the column CHECK";
  }
}
