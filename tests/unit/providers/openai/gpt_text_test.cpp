/*
 * Checks the texts exchanged with a GPT model and the handling of its keys. The first tests cover
 * the role description, the user message built from context and new text, and the cleaning of a
 * reply. The later ones decide which errors call for another key and how the JSON comment of a
 * reported key is rewritten. Settings arrive as a map of texts, and the tests pin what an absent,
 * empty or odd entry does.
 */
#include <gtest/gtest.h>

#include "providers/openai/gpt_client.hpp"
#include "providers/openai/holder.hpp"
#include "providers/relay_config.hpp"

using providers::Params;

namespace {

// Counts matches that do not overlap, since each search resumes behind the last match. The part
// must not be empty, or the position would never advance.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string BuiltIn(const std::string& from, const std::string& to) {
  // The entry role_desc has to exist, even if empty, or the call fails with "role_desc not found".
  // Without gpt_role the built-in text is chosen.
  Params params{{"role_desc", ""}};
  return *providers::openai::GptRoleDescription(from, to, &params);
}

}  // namespace

TEST(GptPrompt, BuiltInDescription) {
  // Placeholders replaced by themselves leave the description as built in.
  const auto raw = BuiltIn("{源语种}", "{目标语种}");
  // This is a size in bytes, and a Chinese character takes three in UTF-8. Any edit to the
  // built-in description changes it.
  EXPECT_EQ(raw.size(), 1422u);
  EXPECT_EQ(Count(raw, "\n") + 1, 31u);
  EXPECT_NE(raw.back(), '\n');
  EXPECT_EQ(Count(raw, "{目标语种}"), 3u);
  EXPECT_EQ(Count(raw, "{源语种}"), 2u);
  EXPECT_EQ(Count(raw, "http://example.cn"), 2u);
  EXPECT_NE(raw.find("\n2.情境意识：\n"), std::string::npos);
  EXPECT_EQ(
      raw.substr(0, raw.find('\n')),
      "您是一名{目标语种}专业翻译员，主要任务是将{源语种}翻译成{目标语种}。任务目标是确保翻译语法正确，且尽可能接近人类说话的方式。");
  EXPECT_EQ(raw.substr(raw.rfind('\n') + 1), "请按照上面列出的要求，一步一步执行。");

  // In any letter case "auto" is replaced by words for "any language". The counts 3 and 2 match
  // the placeholders counted above, so none is left over.
  for (const char* autoCode : {"auto", "AUTO", "Auto"}) {
    const auto role = BuiltIn(autoCode, "英语");
    EXPECT_EQ(Count(role, "英语"), 3u) << autoCode;
    EXPECT_EQ(Count(role, "任何语言"), 2u) << autoCode;
    EXPECT_EQ(role.find('{'), std::string::npos) << autoCode;
  }
  const auto role = BuiltIn("ja", "zh");
  EXPECT_EQ(role.substr(0, role.find("，")), "您是一名zh专业翻译员");
  EXPECT_EQ(Count(role, "ja"), 2u) << "any other source is inserted unchanged";
}

TEST(GptPrompt, RoleChoice) {
  struct Case {
    std::optional<std::string> gptRole;
    bool builtIn;
  };
  // The text is read as an integer: "01" and "+1" count as 1, and what does not parse or overflows
  // is treated like 0 or 1 and selects the built-in text. Any other number, -1 included, selects
  // the caller's own description.
  const Case cases[] = {{std::nullopt, true}, {"1", true},   {"0", true},
                        {"01", true},         {"+1", true},  {"abc", true},
                        {"", true},           {"1.0", true}, {"99999999999999999999", true},
                        {"2", false},         {"-1", false}, {"7", false}};
  for (const auto& c : cases) {
    // The caller's text has its placeholders filled too: {心情} takes the "mood" entry, and the
    // source "auto" becomes 任何语言.
    Params params{{"role_desc", "给{目标语种}译者: {心情}, 从{源语种}"}, {"mood", "开心"}};
    if (c.gptRole) params["gpt_role"] = *c.gptRole;
    auto role = providers::openai::GptRoleDescription("auto", "en", &params);
    ASSERT_TRUE(role);
    const std::string label = c.gptRole.value_or("(absent)");
    // Comparing sizes is enough here, because the custom text is far shorter than the built-in
    // one.
    if (c.builtIn) EXPECT_EQ(role->size(), BuiltIn("auto", "en").size()) << label;
    else EXPECT_EQ(*role, "给en译者: 开心, 从任何语言") << label;
  }
  // An empty custom description is returned as it is, not replaced by the built-in one.
  Params emptyCustom{{"role_desc", ""}, {"gpt_role", "2"}};
  EXPECT_EQ(*providers::openai::GptRoleDescription("en", "zh", &emptyCustom), "");

  Params noDesc{{"gpt_role", "1"}};
  EXPECT_EQ(providers::openai::GptRoleDescription("en", "zh", &noDesc).error().message, "role_desc not found");
  EXPECT_EQ(providers::openai::GptRoleDescription("en", "zh", nullptr).error().message, "role_desc not found");
}

TEST(GptPrompt, UserMessage) {
  EXPECT_EQ(providers::openai::GptUserMessage("hi", {}, nullptr), "上下文是这样的: \n以下是需要翻译的内容: \nA: hi\n");
  const std::vector<providers::TransMsg> context{{"first", 0}, {"second", 1}, {"third", 2}};
  Params out{{"isOut", "true"}};
  // Context entries are quoted and labelled A, B, A, each followed by an empty line. The new text
  // is neither quoted nor escaped, and isOut "true" gives it to speaker B instead of A.
  EXPECT_EQ(
      providers::openai::GptUserMessage("hi \"you\"", context, &out),
      "上下文是这样的: \nA: \"first\"\n\nB: \"second\"\n\nA: \"third\"\n\n以下是需要翻译的内容: \nB: hi \"you\"\n");
  Params notExactlyTrue{{"isOut", "TRUE"}};
  EXPECT_EQ(providers::openai::GptUserMessage("x", {}, &notExactlyTrue),
            "上下文是这样的: \n以下是需要翻译的内容: \nA: x\n");
}

TEST(GptPrompt, ReplyCleaning) {
  struct Case {
    std::string reply, cleaned;
  };
  // One leading speaker mark goes first, then one enclosing pair of quotes, so A:"both" ends as
  // both. A second mark stays, as do blanks after the colon. A lone quote is no pair and is kept,
  // even the curly one that takes three bytes.
  const Case cases[] = {
      {"A:Hello", "Hello"},
      {"B: text", " text"},
      {"A: A: twice", " A: twice"},
      {"B : spaced", " spaced"},
      {"\"quoted\"", "quoted"},
      {"\"", "\""},
      {"\u201C\u4F60\u597D\u201D", "你好"},
      {"\u201C", "\u201C"},
      {"A:\"both\"", "both"},
      {"plain", "plain"},
      {"", ""},
      {"  spaced  ", "  spaced  "},
  };
  for (const auto& c : cases) EXPECT_EQ(providers::openai::GptCleanReply(c.reply), c.cleaned) << c.reply;
}

TEST(GptKeys, NeedChangeKey) {
  struct Case {
    const char* error;
    bool change;
    // Cases that name no kind use Other, where the text decides. For Transport and Timeout the
    // kind decides: 34291 contains 429 and 40130 contains 401, yet the key is kept.
    utils::ErrorKind kind = utils::ErrorKind::Other;
  };
  const Case cases[] = {
      {"error, status code: 429, message: Rate limit reached for requests", true},
      {"You exceeded your current quota, please check your plan", true},
      {"error, status code: 401, message: Incorrect API key provided", true},
      {"Invalid Authentication", true},
      {"error, status code: 403, message: forbidden", true},
      {"this model is not supported with this method", true},
      {"request id 14290 failed", true},  // the codes match anywhere in the text
      {"rate limit reached", false},      // the search is case-sensitive
      {"error, status code: 500, message: The server had an error", false},
      {"Post \"http://127.0.0.1:1/v1/chat/completions\": Couldn't connect to server", false},
      // No answer at all: a port in the address that spells a code changes nothing.
      {"POST http://127.0.0.1:34291/v1/chat/completions: cancelled", false, utils::ErrorKind::Transport},
      {"POST http://127.0.0.1:40130/v1/chat/completions: no answer within 0.6 s", false, utils::ErrorKind::Timeout},
  };
  for (const auto& c : cases) {
    const utils::Error error{c.error, c.kind};
    EXPECT_EQ(providers::openai::IsNeedChangeKey(error), c.change) << c.error;
    EXPECT_EQ(providers::openai::IsNeedChangeKey(error), c.change) << c.error;
  }
}

TEST(GptKeys, CommentOfAReportedKey) {
  auto comment = providers::openai::GetCommentString(R"({"errMsg":"old","model":"m","extra":1,"url":"http://x/v1"})",
                                                     "429 <late>");
  ASSERT_TRUE(comment);
  // The comment is rebuilt from three members in a fixed order: the old errMsg is replaced,
  // "extra" is dropped, and angle brackets are escaped.
  EXPECT_EQ(*comment, R"({"url":"http://x/v1","model":"m","errMsg":"429 \u003clate\u003e"})");
  EXPECT_FALSE(providers::openai::GetCommentString("", "e")) << "an empty comment is not JSON";
  EXPECT_EQ(providers::openai::GetCommentString("not json", "e").error().message, "系统错误(unmarshal parse json)");
  EXPECT_EQ(providers::openai::GetCommentString(R"({"url":5})", "e").error().message, "系统错误(unmarshal parse json)");
  // The text null is valid JSON, so unlike the empty text it is accepted and leaves url and model
  // empty.
  EXPECT_EQ(*providers::openai::GetCommentString("null", "e"), R"({"url":"","model":"","errMsg":"e"})");

  // A long key shows its first and last four characters around four stars; the 15-character one
  // below is hidden entirely.
  EXPECT_EQ(providers::openai::MaskKey("sk-abcdefghijklmnopqrstuvwxyz"), "sk-a****wxyz");
  EXPECT_EQ(providers::openai::MaskKey("short-key-12345"), "****");
}
