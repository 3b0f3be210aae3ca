/*
 * Scans SQL text into tokens and uses them to find the top-level definitions of a CREATE TABLE
 * statement. Scanning comes first so that parentheses and commas inside strings, quoted names or
 * comments are never taken for structure. Tokens and parts hold offsets rather than text, so they
 * mean something only together with the string they were made from.
 */
#include "store/sql_tokens.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "utils/strings.hpp"

namespace store {
namespace {

// Bytes from 0x80 up count as word bytes, which keeps a UTF-8 name in one token. The parameter is
// unsigned because std::isalnum is undefined for negative values.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// The end of the quoted token opening at `at` with `open`, closed by
// `close`; the closing character written twice stands for itself (except in
// brackets). An unclosed one runs to the end.
std::size_t QuotedEnd(std::string_view sql, std::size_t at, char close, bool doubles) {
  for (std::size_t i = at + 1; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    // In 'it''s' the quote at offset 3 is followed by another, so both are skipped and the token
    // ends at 7, after the quote at 6.
    if (doubles && i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

}  // namespace

std::vector<SqlToken> SqlTokens(std::string_view sql) {
  std::vector<SqlToken> tokens;
  for (std::size_t i = 0; i < sql.size();) {
    const auto c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      const auto line = sql.find('\n', i);
      i = line == std::string_view::npos ? sql.size() : line + 1;
    } else if (sql.substr(i, 2) == "/*") {
      const auto end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      const auto end = QuotedEnd(sql, i, close, c != '[');
      tokens.push_back({c == '\'' ? SqlToken::Kind::String : SqlToken::Kind::Quoted, i, end});
      i = end;
    } else if (IsWordByte(c)) {
      auto end = i;
      while (end < sql.size() && IsWordByte(static_cast<unsigned char>(sql[end]))) ++end;
      tokens.push_back({SqlToken::Kind::Word, i, end});
      i = end;
    } else {
      tokens.push_back({SqlToken::Kind::Punct, i, i + 1});
      ++i;
    }
  }
  return tokens;
}

std::string TokenName(std::string_view sql, const SqlToken& token) {
  const std::string_view text = sql.substr(token.begin, token.end - token.begin);
  if (token.kind != SqlToken::Kind::Quoted && token.kind != SqlToken::Kind::String) return std::string(text);
  if (text.size() < 2) return "";
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (text.front() == '[') return std::string(inner);
  std::string name;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    name += inner[i];
    if (inner[i] == text.front() && i + 1 < inner.size() && inner[i + 1] == text.front()) ++i;
  }
  return name;
}

std::optional<TableDefinition> ParseCreateTable(std::string_view sql) {
  const auto tokens = SqlTokens(sql);
  auto is = [&](const SqlToken& t, char c) { return t.kind == SqlToken::Kind::Punct && sql[t.begin] == c; };
  const auto open = std::find_if(tokens.begin(), tokens.end(), [&](const SqlToken& t) { return is(t, '('); });
  if (open == tokens.end()) return std::nullopt;

  TableDefinition table{.open = open->begin};
  static constexpr std::array<std::string_view, 5> kConstraints = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK",
                                                                   "FOREIGN"};
  auto first = open + 1;
  int depth = 1;
  // In "t(id int, d decimal(10,2), CHECK(id>0))" the comma of (10,2) is met at depth 2 and splits
  // nothing, giving three parts: id, d and a constraint without a column name.
  for (auto t = open + 1; t != tokens.end(); ++t) {
    if (is(*t, '(')) ++depth;
    // The decrement runs for each closing parenthesis, nested ones included; only the one that
    // brings the depth to 0 ends the definitions.
    const bool closes = is(*t, ')') && --depth == 0;
    if (!closes && !(depth == 1 && is(*t, ','))) continue;
    if (first != t) {
      TableDefinition::Part part{.begin = first->begin, .end = (t - 1)->end};
      const std::string word = TokenName(sql, *first);
      const bool constraint = first->kind == SqlToken::Kind::Word &&
                              std::any_of(kConstraints.begin(), kConstraints.end(),
                                          [&](std::string_view k) { return utils::EqualFold(k, word); });
      // Only a bare word can be a constraint keyword: a column quoted as `check` still gets its
      // name here.
      if (first->kind != SqlToken::Kind::Punct && !constraint) part.column = word;
      table.parts.push_back(std::move(part));
    }
    first = t + 1;
    if (closes) return table;
  }
  return std::nullopt;  // no closing parenthesis
}

}  // namespace store
