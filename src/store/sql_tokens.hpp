#pragma once
// A stored CREATE statement read as SQLite reads it, far enough to edit it
// in place: tokens with their offsets (quoted names, strings, words,
// punctuation; blanks and comments skipped), and a CREATE TABLE split into
// its head and its top-level definitions (identifiers compare as SQLite
// compares them: utils::EqualFold). Everything the migrator does not change
// keeps the exact text it was stored with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct SqlToken {
  enum class Kind { Word, Quoted, String, Punct };
  Kind kind;
  std::size_t begin;
  std::size_t end;
};

// The statement's tokens. `name` quoting ("x", `x`, [x]) is Quoted; 'x' is String.
std::vector<SqlToken> SqlTokens(std::string_view sql);

// The name a Word or Quoted token stands for: quotes removed and doubled
// quote characters made single; any other token as written.
std::string TokenName(std::string_view sql, const SqlToken& token);

// A CREATE TABLE statement's parts: the offset of its opening parenthesis,
// and each definition between top-level commas (a column or a
// table constraint) as the span from its first token to its last.
struct TableDefinition {
  std::size_t open = 0;  // offset of "("
  struct Part {
    std::size_t begin, end;
    std::optional<std::string> column;  // the column's name; none for a table constraint
  };
  std::vector<Part> parts;
};
std::optional<TableDefinition> ParseCreateTable(std::string_view sql);

}  // namespace store
