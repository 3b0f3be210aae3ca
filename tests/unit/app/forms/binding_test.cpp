#include <gtest/gtest.h>

#include <functional>

#include "app/forms/validator.hpp"
#include "app/translate/forms.hpp"
#include "http/context.hpp"

namespace {

struct Answer {
  int status;
  std::string body;
};

// Binds `body` into a form and answers as the handlers do on a failure.
template <class F>
std::optional<Answer> Refusal(const app::forms::Form<F>& form, const std::string& body) {
  F out;
  auto error = app::forms::Bind(form, body, out);
  if (!error) return std::nullopt;
  http::Request request;
  http::Context ctx(request, {}, "");
  app::forms::HandleValidatorError(ctx, *error);
  return Answer{ctx.response.status, ctx.response.body};
}

std::string Message(const std::string& path, const std::string& field) {
  return "Key: '" + path + "' Error:Field validation for '" + field + "' failed on the 'required' tag ";
}

}  // namespace

TEST(Binding, ValidationAnswers) {
  const std::string badRequest = R"({"status":"请求参数异常"})";
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string answer;
  };
  const Case text[] = {
      {"no text", R"({"channel":"baidu","to":"en"})", 400,
       R"({"msg":")" + Message("TransTextForm.Text", "Text") + R"("})"},
      {"empty text counts as missing", R"({"channel":"baidu","to":"en","text":""})", 400,
       R"({"msg":")" + Message("TransTextForm.Text", "Text") + R"("})"},
      {"no channel and no to", R"({"text":"hi"})", 400,
       R"({"msg":")" + Message("TransTextForm.Channel", "Channel") + Message("TransTextForm.To", "To") + R"("})"},
      {"null body fails every rule", "null", 400,
       R"({"msg":")" + Message("TransTextForm.Channel", "Channel") + Message("TransTextForm.Text", "Text") +
           Message("TransTextForm.To", "To") + R"("})"},
      {"not JSON", "channel=baidu", 200, badRequest},
      {"empty body", "", 200, badRequest},
      {"array body", "[1]", 200, badRequest},
      {"wrong type", R"({"channel":"baidu","to":"en","text":5})", 200, badRequest},
      {"wrong type in a message", R"({"channel":"baidu","to":"en","text":"x","ctxMsg":[{"type":"1"}]})", 200,
       badRequest},
      {"nested thousands deep", std::string(100000, '['), 200, badRequest},
      {"data after a NUL", std::string(R"({"channel":"baidu","to":"en","text":"hi"})") + '\0' + R"({"text":5})", 200,
       badRequest},
      {"a NUL after the value", std::string(R"({"channel":"baidu","to":"en","text":"hi"})") + '\0', 200, badRequest},
      {"data after the value", R"({"channel":"baidu","to":"en","text":"hi"} {})", 200, badRequest},
  };
  for (const auto& c : text) {
    auto answer = Refusal(app::translate::TransTextFormBinding(), c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->body, c.answer) << c.name;
  }
  EXPECT_FALSE(Refusal(app::translate::TransTextFormBinding(), R"({"channel":"baidu","to":"en","text":"hi"})"
                                                               " \r\n\t"))
      << "white space after the value is no data";

  const Case batch[] = {
      {"half without texts", R"({"channel":"c","send":{"from":"en","to":"zh"}})", 400,
       R"({"msg":")" + Message("BatchTransTextForm.Send.Texts", "Texts") + R"("})"},
      {"half not an object", R"({"channel":"c","receive":[]})", 200, badRequest},
  };
  for (const auto& c : batch) {
    auto answer = Refusal(app::translate::BatchTransTextFormBinding(), c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->body, c.answer) << c.name;
  }
  auto image = Refusal(app::translate::TransImageFormBinding(),
                       R"({"channel":"baidu","from":"en","to":"zh","format":"png","file":"not base64!"})");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->body, badRequest) << "invalid Base64 is a decoding failure";
  auto ai = Refusal(app::translate::AICompletionFormBinding(), R"({"type":0})");
  ASSERT_TRUE(ai);
  EXPECT_EQ(ai->body, R"({"msg":")" + Message("AICompletionForm.Texts", "Texts") +
                          Message("AICompletionForm.Type", "Type") + R"("})");
}

// Lists the desktop client fills are capped; the document itself may hold
// only so many values for its size (an array of empty objects would cost
// many times its text in memory).
TEST(Binding, ListsAndDocumentsAreBounded) {
  auto repeat = [](const std::string& item, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out;
  };
  const std::string msg = R"({"text":"a","type":1})";
  struct Case {
    const char* name;
    std::function<std::optional<app::forms::BindError>()> bind;
    std::string tag;  // the failed rule, "" for a pass, "decode" for a decoding failure
  };
  app::translate::TransTextForm text;
  app::translate::BatchTransTextForm batch;
  app::translate::AICompletionForm ai;
  const Case cases[] = {
      {"100 context messages",
       [&] {
         return app::forms::Bind(app::translate::TransTextFormBinding(),
                                 R"({"channel":"c","to":"en","text":"x","ctxMsg":[)" + repeat(msg, 100) + "]}", text);
       },
       ""},
      {"101 context messages",
       [&] {
         return app::forms::Bind(app::translate::TransTextFormBinding(),
                                 R"({"channel":"c","to":"en","text":"x","ctxMsg":[)" + repeat(msg, 101) + "]}", text);
       },
       "max"},
      {"1000 lines in each half",
       [&] {
         return app::forms::Bind(app::translate::BatchTransTextFormBinding(),
                                 R"({"channel":"c","send":{"from":"en","to":"zh","texts":[)" + repeat(R"("ok")", 1000) +
                                     R"(]},"receive":{"from":"zh","to":"en","texts":[)" + repeat(R"("ok")", 1000) +
                                     "]}}",
                                 batch);
       },
       ""},
      {"1001 lines",
       [&] {
         return app::forms::Bind(
             app::translate::BatchTransTextFormBinding(),
             R"({"channel":"c","send":{"from":"en","to":"zh","texts":[)" + repeat(R"("ok")", 1001) + "]}}", batch);
       },
       "max"},
      {"101 AI texts",
       [&] {
         return app::forms::Bind(app::translate::AICompletionFormBinding(),
                                 R"({"type":1,"texts":[)" + repeat(msg, 101) + "]}", ai);
       },
       "max"},
      {"an array of 300 000 empty objects",
       [&] {
         return app::forms::Bind(app::translate::TransTextFormBinding(),
                                 R"({"channel":"c","to":"en","text":"x","ctxMsg":[)" + repeat("{}", 300000) + "]}",
                                 text);
       },
       "decode"},
  };
  for (const auto& c : cases) {
    auto error = c.bind();
    if (c.tag.empty()) {
      EXPECT_FALSE(error) << c.name << ": " << error->Text();
    } else if (c.tag == "decode") {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->decodeError, "JSON has too many values") << c.name;
    } else {
      ASSERT_TRUE(error) << c.name;
      ASSERT_EQ(error->fields.size(), 1u) << c.name;
      EXPECT_EQ(error->fields[0].tag, c.tag) << c.name;
    }
  }
}

TEST(Binding, DecodesWhatTheClientSends) {
  app::translate::TransTextForm text;
  ASSERT_FALSE(app::forms::Bind(app::translate::TransTextFormBinding(),
                                R"({"CHANNEL":"baidu","From":"auto","to":"en","text":"你好","unknown":{"x":1},)"
                                R"("ctxMsg":[{"text":"earlier","type":1},null],"sendConfirm":true,"isSend":null})",
                                text));
  EXPECT_EQ(text.Channel, "baidu") << "keys match without regard to case";
  EXPECT_EQ(text.From, "auto");
  EXPECT_EQ(text.Text, "你好");
  ASSERT_EQ(text.Context.size(), 2u);
  EXPECT_EQ(text.Context[0].Text, "earlier");
  EXPECT_EQ(text.Context[0].Type, 1);
  EXPECT_TRUE(text.SendConfirm);

  app::translate::BatchTransTextForm batch;
  ASSERT_FALSE(app::forms::Bind(app::translate::BatchTransTextFormBinding(),
                                R"({"channel":"c","send":{"from":"en","to":"zh","texts":[]},"receive":null})", batch));
  ASSERT_TRUE(batch.Send);
  EXPECT_TRUE(batch.Send->Texts.empty()) << "an empty list is present";
  EXPECT_FALSE(batch.Receive);

  app::translate::TransImageForm image;
  ASSERT_FALSE(app::forms::Bind(app::translate::TransImageFormBinding(),
                                R"({"channel":"baidu","from":"en","to":"zh","format":"png","file":"iVBORw0K"})",
                                image));
  EXPECT_EQ(image.File, std::string("\x89PNG\r\n", 6));
  ASSERT_FALSE(app::forms::Bind(app::translate::TransImageFormBinding(),
                                R"({"channel":"baidu","from":"en","to":"zh","format":"png","file":"iVBO\r\nRw0K\n"})",
                                image))
      << "Base64 broken into lines, as many encoders write it";
  EXPECT_EQ(image.File, std::string("\x89PNG\r\n", 6));

  app::translate::TransTextForm huge;
  const std::string big(8 * 1024 * 1024, 'a');
  ASSERT_FALSE(app::forms::Bind(app::translate::TransTextFormBinding(),
                                R"({"channel":"c","to":"en","text":")" + big + "\"}", huge));
  EXPECT_EQ(huge.Text.size(), big.size());
}

TEST(Binding, FormatDropsTheRecordName) {
  app::forms::FormatValidationErrorsTranslations t{
      {{"TransTextForm.Text", "a"}, {"BatchTransTextForm.Send.From", "b"}, {"plain", "c"}}};
  EXPECT_EQ(t.Format(), (std::map<std::string, std::string>{{"Text", "a"}, {"Send.From", "b"}, {"plain", "c"}}));
}

TEST(Binding, VoiceFormatNamesAFileTypeOnly) {
  struct Case {
    std::string format;
    std::string tag;  // empty: accepted
  };
  const Case cases[] = {{"", ""},
                        {"ogg", ""},
                        {"MP3", ""},
                        {"m4a", ""},
                        {"../../x", "alphanum"},
                        {"a/b", "alphanum"},
                        {"ogg\\x", "alphanum"},
                        {".ogg", "alphanum"},
                        {"o g", "alphanum"},
                        {"ogg\n", "alphanum"},
                        {std::string(16, 'a'), ""},
                        {std::string(17, 'a'), "max"}};
  for (const auto& c : cases) {
    app::translate::TransVoiceForm out;
    const auto body = nlohmann::json{{"channel", "c"}, {"to", "zh"}, {"format", c.format}}.dump();
    auto error = app::forms::Bind(app::translate::TransVoiceFormBinding(), body, out);
    if (c.tag.empty()) {
      EXPECT_FALSE(error) << c.format;
      continue;
    }
    ASSERT_TRUE(error) << c.format;
    EXPECT_EQ(error->Text(),
              "Key: 'TransVoiceForm.Format' Error:Field validation for 'Format' failed on the '" + c.tag + "' tag")
        << c.format;
  }
}
