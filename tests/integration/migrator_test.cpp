/*
 * Runs schema steps against a real store file in a temporary directory and checks what they leave
 * behind. The fixture creates `notes` from a declaration and fills three rows; a test then edits a
 * copy of that declaration and hands it to the migrator together with the name of the column or
 * index to change. Results are read back as plain strings through SQL, or through a further
 * migration step that asks a yes-or-no question. Steps inside one test build on each other, so
 * their order matters. The last test works without the fixture and opens one file under two
 * passphrases.
 */
#include <gtest/gtest.h>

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
  // A new value comes back on each call, so a test can edit its copy freely. `title` gives its SQL
  // type as text while the others name a DataType; both ways of declaring a type are thus covered.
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

// Works on its own copy, so the caller's declaration stays as it was. An index goes when its first
// column is the one removed; every index must have at least one column, or front() is undefined.
// Without(Notes(), "tail") leaves four fields and only idx_notes_title.
db::Table Without(db::Table table, const std::string& column) {
  std::erase_if(table.fields, [&](const db::Field& f) { return f.dbName == column; });
  std::erase_if(table.indexes, [&](const db::Index& i) { return i.columns.front().column == column; });
  return table;
}

// The column must exist, because the result of find_if is dereferenced unchecked. The reference
// points into table.fields, so it must not be held across a push_back there.
db::Field& FieldOf(db::Table& table, const std::string& column) {
  return *std::find_if(table.fields.begin(), table.fields.end(), [&](auto& f) { return f.dbName == column; });
}

class MigratorTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::TransDB::Open((dir_ / "m.db").string(), "migrate-pass");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = std::move(opened.value());
    // The table is made by the migrator itself rather than by hand-written SQL, so both declared
    // indexes come with it.
    ASSERT_TRUE(Migrate([](db::Migrator& m) { return m.CreateTable(Notes()); }).ok());
    // No id is given, so SQLite numbers the rows 1, 2 and 3 in this order. The NULLs in row 2's
    // body and row 3's tail matter: one makes a NOT NULL change fail later, and both show whether
    // a copy keeps NULL.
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

  // The status of the step comes back to the caller, which is how the tests see the migrator's own
  // error texts.
  utils::Status Migrate(const std::function<utils::Status(db::Migrator&)>& step) { return db_->Migrate(step); }
  // A step can return only a Status, so the answer leaves through a captured variable. It starts
  // as false and stays so if the step is never run.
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
    // The column list is pasted into the SELECT, so it has to fit the table's layout at that
    // moment. Once `tail` is dropped, for instance, the default list gives an "error: ..." string
    // instead of rows.
    auto rows = db_->Query("SELECT " + columns + " FROM notes ORDER BY id", {});
    if (!rows) return "error: " + rows.error().message;
    std::string out;
    for (const auto& row : *rows) {
      std::string line;
      for (const auto& v : row) {
        // The separator depends on the line being non-empty. Callers list id first, which always
        // prints at least one digit, so an empty text in a later column still gets its colon.
        line += line.empty() ? "" : ":";
        // A value that is neither an integer nor text prints as "-", not just NULL. The "1.0" a
        // test expects for a REAL score therefore has to arrive here as text.
        if (const auto* n = std::get_if<std::int64_t>(&v)) line += std::to_string(*n);
        else if (const auto* s = std::get_if<std::string>(&v)) line += *s;
        else line += "-";
      }
      out += "[" + line + "]";
    }
    return out;
  }
  // A snapshot of the whole layout, for comparing before and after. Sorting by type and name makes
  // it independent of the order in which objects were created. Each entry needs SQL text: an
  // automatic index has none, the concatenation would be NULL, and std::get would throw.
  std::vector<std::string> Schema() {
    auto rows = db_->Query("SELECT type || ' ' || name || ': ' || sql FROM sqlite_master ORDER BY type, name", {});
    std::vector<std::string> out;
    for (const auto& row : *rows) out.push_back(std::get<std::string>(row.front()));
    return out;
  }
  std::string TypeOf(const std::string& column) {
    auto rows = db_->Query("SELECT type FROM pragma_table_info('notes') WHERE name = ?", {column});
    return rows && !rows->empty() ? std::get<std::string>(rows->front().front()) : "<none>";
  }

  // Declared before db_, so the database is closed before the directory object that holds its file
  // is destroyed.
  TempDir dir_;
  std::unique_ptr<db::TransDB> db_;
};

// What Rows() returns for the data of SetUp: row 2 has no body and row 3 no tail, hence the two
// dashes.
const std::string kAllRows = "[1:a:one:1:t1][2:b:-:2:t2][3:c:three:3:-]";

}  // namespace

TEST_F(MigratorTest, ColumnsChangeAndEveryRowAndIndexSurvives) {
  auto v2 = Notes();
  // SQLite adds a NOT NULL column to a table with rows only if it has a default that is not NULL.
  // The three existing rows then read as 7.
  v2.fields.push_back({.dbName = "extra", .dataType = DT::Int, .notNull = true, .defaultValue = "7"});
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.AddColumn(v2, "extra"); }).ok());
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasColumn(v2, "extra"); }));
  EXPECT_EQ(Rows("id,extra"), "[1:7][2:7][3:7]");

  // Two fields are edited but the call below names only `score`, to show that the new type of
  // `title` is taken over by the same step.
  FieldOf(v2, "score").dataType = DT::Float;
  FieldOf(v2, "title").type = "varchar(40)";
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.AlterColumn(v2, "score"); }).ok());
  EXPECT_EQ(TypeOf("score"), "REAL");
  EXPECT_EQ(TypeOf("title"), "varchar(40)") << "the whole declaration is applied";
  // The column's REAL affinity turns the copied integer 1 into 1.0, so the default text in
  // kAllRows no longer fits.
  EXPECT_EQ(Rows(), "[1:a:one:1.0:t1][2:b:-:2.0:t2][3:c:three:3.0:-]") << "the scores are real numbers now";
  for (const char* index : {"idx_notes_title", "idx_notes_tail"})
    EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(v2, index); })) << index;

  // Derived from v2 and not from Notes(), so that it keeps declaring `extra` and the two changed
  // types.
  auto v3 = Without(v2, "tail");
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v3, "tail"); }).ok());
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(v3, "tail"); })) << "the last column is dropped too";
  EXPECT_EQ(Rows("id,title,body,score,extra"), "[1:a:one:1.0:7][2:b:-:2.0:7][3:c:three:3.0:7]");
  // v2 still declares this index, so the false answer comes from the database and not from a
  // missing declaration.
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasIndex(v2, "idx_notes_tail"); }));
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(v3, "idx_notes_title"); }));
  EXPECT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v3, "tail"); }).ok()) << "gone already: nothing";

  // v3 is not edited to match the new name. The checks that follow thus find `content`, which v3
  // doesn't declare, and miss `body`, which it does: HasColumn goes by the table as stored.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.RenameColumn(v3, "body", "content"); }).ok());
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasColumn(v3, "content"); }));
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(v3, "body"); }));
  EXPECT_EQ(Rows("id,content"), "[1:one][2:-][3:three]");
}

TEST_F(MigratorTest, AColumnTheDeclarationDoesNotNameIsKept) {
  // A later version stops declaring `score` but drops only `tail`.
  auto v2 = Without(Without(Notes(), "score"), "tail");
  // Only the named column may go. A copy limited to the declared columns would lose `score` as
  // well, since v2 omits both.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v2, "tail"); }).ok());
  EXPECT_EQ(Rows("id,title,body,score"), "[1:a:one:1][2:b:-:2][3:c:three:3]");
}

// Breaks a rebuild at two different stages and compares layout and rows with a snapshot taken just
// before. Both must match in full, as a rebuild passes through states with a second table or
// without the indexes.
TEST_F(MigratorTest, AFailingRebuildChangesNothing) {
  const auto before = Schema();
  auto v2 = Notes();
  FieldOf(v2, "body").notNull = true;  // row 2 holds NULL: the copy fails half-way
  auto failed = Migrate([&](db::Migrator& m) { return m.AlterColumn(v2, "body"); });
  ASSERT_FALSE(failed.ok());
  // The text has to be SQLite's own constraint message, which shows that the step failed in the
  // copy and not in some earlier lookup.
  EXPECT_NE(failed.error().message.find("NOT NULL"), std::string::npos) << failed.error().message;
  EXPECT_EQ(Schema(), before) << "no temporary table, the old layout and both indexes";
  EXPECT_EQ(Rows(), kAllRows);

  // An index that cannot be made again fails the rebuild after the rename.
  ASSERT_TRUE(db_->Transaction([](db::Connection& conn) -> utils::Status {
                   // The index is computed from the column about to be dropped, so its stored SQL
                   // cannot run against the new layout. It is created in a transaction of its own,
                   // which makes it part of the state that must survive.
                   if (auto done = conn.Exec("CREATE INDEX idx_expr ON notes(lower(tail))"); !done) return done.error();
                   return {};
                 })
                  .ok());
  // A new snapshot is needed because `before` was taken without idx_expr.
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
  // The declaration is the unchanged one, so the scores must stay integers and the rows equal
  // kAllRows.
  const auto altered = Migrate([&](db::Migrator& m) { return m.AlterColumn(Notes(), "score"); });
  EXPECT_TRUE(altered.ok()) << altered.error().message;
  EXPECT_TRUE(on());
  EXPECT_EQ(Rows(), kAllRows);
  // The join counts 1 only if the link still finds a note with id 1 in the rebuilt table.
  auto links = db_->Query("SELECT count(*) FROM links JOIN notes ON notes.id = links.note_id", {});
  EXPECT_EQ(links->front().front(), db::Value{std::int64_t{1}});
}

TEST_F(MigratorTest, IndexesByNameOrColumn) {
  const auto notes = Notes();
  // Afterwards the old index still exists beside the new one. The declaration doesn't know
  // idx_title_2, so HasIndex has to find it by its plain name in the database.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.RenameIndex(notes, "idx_notes_title", "idx_title_2"); }).ok());
  for (const char* index : {"idx_notes_title", "idx_title_2"})
    EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(notes, index); })) << "both stay: " << index;

  // No index is called "tail". The name is resolved through the declaration to idx_notes_tail,
  // whose column it is, and HasIndex accepts a column in the same way further down.
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropIndex(notes, "tail"); }).ok()) << "found by its column";
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasIndex(notes, "idx_notes_tail"); }));
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.CreateIndex(notes, "idx_notes_tail"); }).ok());
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(notes, "tail"); }));

  auto v2 = notes;
  // Uses each optional part of an index at once. The unique index can be built on the existing
  // rows because their scores 1, 2 and 3 differ.
  v2.indexes.push_back({.name = "idx_score_desc",
                        .columns = {{.column = "score", .sort = "DESC"}, {.column = "title", .collate = "NOCASE"}},
                        .klass = "UNIQUE",
                        .where = "score > 0"});
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.CreateIndex(v2, "idx_score_desc"); }).ok());
  // SQLite stores the statement's text, so the comparison covers the generated SQL down to its
  // spacing: names stand in backticks, the condition is inserted as written.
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
  // The lambdas hold `notes` by reference, which is fine as they run before this test returns.
  const Case cases[] = {
      {"add", [&](db::Migrator& m) { return m.AddColumn(notes, "nope"); }, "failed to look up field with name: nope"},
      {"alter", [&](db::Migrator& m) { return m.AlterColumn(notes, "nope"); }, "failed to alter field with name nope"},
      {"create index", [&](db::Migrator& m) { return m.CreateIndex(notes, "nope"); },
       "failed to create index with name nope"},
      {"rename index", [&](db::Migrator& m) { return m.RenameIndex(notes, "nope", "x"); },
       "failed to find index with name nope"},
      {"constraint", [&](db::Migrator& m) { return m.CreateConstraint(notes, "fk"); },
       db::ErrConstraintsNotImplemented},
      {"drop constraint", [&](db::Migrator& m) { return m.DropConstraint(notes, "fk"); },
       db::ErrConstraintsNotImplemented},
      {"view", [&](db::Migrator& m) { return m.CreateView("v", "SELECT 1"); }, "not implemented"},
      {"drop view", [&](db::Migrator& m) { return m.DropView("v"); }, "not implemented"},
  };
  for (const auto& c : cases) {
    // Each case runs in a migration of its own, so a failed step cannot influence the next.
    // Messages are compared whole, not by a fragment.
    auto status = Migrate(c.step);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().message, c.error) << c.name;
  }
  EXPECT_TRUE(std::string(db::ErrConstraintsNotImplemented).starts_with("constraints not implemented on sqlite, "));
  // "itle" is a part of "title", so a search by substring in the table's SQL would wrongly find
  // it.
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(notes, "itle"); })) << "no partial match";
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasConstraint(notes, "pk"); }));
  EXPECT_EQ(Rows(), kAllRows);
  std::string current;
  (void)Migrate([&](db::Migrator& m) -> utils::Status {
    current = m.CurrentDatabase();
    return {};
  });
  // SQLite's own name for the database a connection was opened with; the file name plays no part.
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
  // Inside backticks a backtick is written twice, so we`ird (t)* becomes `we``ird (t)*`. The
  // statement is written by hand to check the quoting of the migrator against an independent
  // spelling.
  ASSERT_TRUE(db_->Query("INSERT INTO `we``ird (t)*` VALUES (1, 'x', 'y')", {}));
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasTable(odd.name) && m.HasColumn(odd, "c`ol[1]+"); }));
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(odd, "i`dx$"); }));
  auto v2 = odd;
  // Removes `last`, the final entry of the list. The step after it must carry the index with the
  // odd name over, since RenameIndex needs it.
  v2.fields.pop_back();
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.DropColumn(v2, "last"); }).ok());
  ASSERT_TRUE(Migrate([&](db::Migrator& m) { return m.RenameIndex(v2, "i`dx$", "i2"); }).ok());
  auto rows = db_->Query("SELECT `c``ol[1]+` FROM `we``ird (t)*`", {});
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().front(), db::Value{std::string("x")});
  EXPECT_TRUE(Check([&](db::Migrator& m) { return m.HasIndex(v2, "i`dx$") && m.HasIndex(v2, "i2"); }));
  EXPECT_FALSE(Check([&](db::Migrator& m) { return m.HasColumn(v2, "last"); }));
  // Both declarations name the same table, so the second drop meets a table that is already gone
  // and must still succeed.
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
  auto writer = db::TransDB::Open(path, "another-passphrase");
  ASSERT_TRUE(writer);
  // The writer puts the first content into the file, under its own passphrase. From here on the
  // reader's key is wrong.
  ASSERT_TRUE((*writer)
                  ->Migrate([](db::Migrator& m) {
                    return m.CreateTable(db::Table{.name = "users", .fields = {{.dbName = "id", .dataType = DT::Int}}});
                  })
                  .ok());
  EXPECT_TRUE((*writer)->HasTable("users"));
  // The failed read shows up as a plain "no such table" answer: HasTable has no error to return.
  EXPECT_FALSE((*reader)->HasTable("users"));
}
