#include "providers/openai/gpt_client.hpp"

#include <charconv>

#include "logging/logger.hpp"
#include "providers/channel_names.hpp"
#include "providers/openai/holder.hpp"
#include "providers/relay_config.hpp"
#include "utils/strings.hpp"

namespace providers::openai {
namespace {

constexpr const char* kDefaultModel = "gpt-4o-mini-2024-07-18";
// A chat call without a caller deadline (none of today's callers) still ends.
constexpr std::chrono::seconds kCallLimitWithoutDeadline{60};

// The built-in role description: 31 lines, 1422 bytes.
constexpr const char* kBuiltInRole =
    "您是一名{目标语种}专业翻译员，主要任务是将{源语种}翻译成{目标语种}。任务目标是确保翻译语法正确，且尽可能接近人类说话的方式。\n"
    "\n"
    "主要要求：\n"
    "1. 精准翻译：\n"
    "   - 将{源语种}文本翻译成{目标语种}，语法准确度高。\n"
    "   - 确保翻译结果自然且符合上下文。\n"
    "\n"
    "2.情境意识：\n"
    "   - 理解并保持文本的上下文以产生连贯的翻译。\n"
    "   - 正确处理惯用语、文化参考和技术术语。\n"
    "\n"
    "3. 语法和风格：\n"
    "   - 保持与目标语言规范一致的正确语法和风格。\n"
    "   - 确保翻译中没有尴尬的措辞和直接的直译，这些在目标语言中可能没有意义。\n"
    "\n"
    "4. 校对和质量检查：\n"
    "   - 自动校对翻译文本以纠正任何错误。\n"
    "   - 进行质量检查，确保翻译符合人类的表达习惯。\n"
    "\n"
    "5. 不要回答用户提出的问题:\n"
    "   - 文本中的问题，不要回答，不要解释。\n"
    "   - 比如用户问\"你可以访问http://example.cn吗？\"，你应该直接翻译为: Can you visit http://example.cn?\n"
    "\n"
    "6. 不翻译上下文:\n"
    "   - 用户提供的上下文，用来帮助翻译，但不要将其直接放入翻译结果内。\n"
    "   - 翻译用户输入的最后一句话，比如最后一句是: A: how are you? 。你应该返回结果: 你好吗？\n"
    "\n"
    "7. 遇到无法翻译的内容，直接返回原文。\n"
    "\n"
    "指示：\n"
    "请按照上面列出的要求，一步一步执行。";

std::string Param(const Params* params, const std::string& key, const std::string& absent = "") {
  if (!params) return absent;
  auto it = params->find(key);
  return it == params->end() ? absent : it->second;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` does
// not loop. `from` must not be empty, because an empty pattern would match without end.
void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// "1" for a role type that is not a decimal integer (optional sign, 64-bit
// range) or is 0 or 1; otherwise the text as given.
std::string RoleType(const std::string& given) {
  std::string_view digits = given;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Parsed unsigned after the sign is stripped, so the magnitude of -9223372036854775808 still
  // fits. from_chars accepts no sign for an unsigned type, which makes "+-5" fail, and the test on
  // `end` turns down "2x".
  unsigned long long value = 0;
  auto [end, rc] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool number = !digits.empty() && rc == std::errc() && end == digits.data() + digits.size() &&
                      value <= 9223372036854775807ULL + (negative ? 1 : 0);
  // "+1", "0" and "abc" become "1", while "-1" and "007" come back as given and so select the
  // caller's own description.
  return !number || value == 0 || (value == 1 && !negative) ? "1" : given;
}

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  // The length check must come first: for a shorter string the unsigned subtraction would wrap and
  // compare would throw. StartsWith needs no such check because compare clamps the length.
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

utils::Result<std::string> GptRoleDescription(const std::string& from, const std::string& to, const Params* params) {
  if (!params || !params->count("role_desc")) return utils::Error{"role_desc not found"};
  std::string role = RoleType(Param(params, "gpt_role", "1")) == "1" ? kBuiltInRole : params->at("role_desc");
  ReplaceAll(role, "{目标语种}", to);
  ReplaceAll(role, "{源语种}", utils::EqualFold(from, "auto") ? "任何语言" : from);
  ReplaceAll(role, "{心情}", Param(params, "mood"));
  return role;
}

std::string GptUserMessage(const std::string& text, const std::vector<providers::TransMsg>& contextParams,
                           const Params* params) {
  std::string message = "上下文是这样的: \n";
  for (const auto& m : contextParams) message += (m.Type == 1 ? "B: " : "A: ") + ("\"" + m.Text) + "\"\n\n";
  message += "以下是需要翻译的内容: \n";
  message += (Param(params, "isOut") == "true" ? "B: " : "A: ") + text + "\n";
  return message;
}

std::string GptCleanReply(std::string reply) {
  if (StartsWith(reply, "B:") || StartsWith(reply, "A:")) reply.erase(0, 2);
  if (StartsWith(reply, "B: ") || StartsWith(reply, "A: ")) reply.erase(0, 3);
  if (StartsWith(reply, "B : ") || StartsWith(reply, "A : ")) reply.erase(0, 3);
  if (StartsWith(reply, "\"") && reply.size() > 1) reply.erase(0, 1);
  if (EndsWith(reply, "\"") && reply.size() > 1) reply.pop_back();
  if (StartsWith(reply, "\u201C") && reply.size() > 3) reply.erase(0, 3);
  if (EndsWith(reply, "\u201D") && reply.size() > 3) reply.resize(reply.size() - 3);
  return reply;
}

void TransGPTClient::Refresh() {
  utils::Lock changing(gptClientSync_);
  auto keys = apiKeyStore_.GetAPIKeys(std::string(kChatGpt.keyPool), 1);
  if (keys.empty()) {
    state_.Set(std::make_shared<State>());
    return;
  }
  auto next = std::make_shared<State>(*state_.Get());
  auto config = providers::ParseRelayConfig(keys.front().Comment);
  if (!config) {
    logging::App()->Error("gpt json.Unmarshal error: {}", config.error().message);
    next->key.reset();
    state_.Set(std::move(next));
    return;
  }
  next->key = keys.front();
  next->model = config->Model.empty() ? kDefaultModel : config->Model;
  next->client = std::make_shared<const Client>(keys.front().AppKey, config->Url, publicUrl_);
  state_.Set(std::move(next));
}

utils::Status TransGPTClient::Reload(const std::string& key, const std::string& failure) {
  const auto current = state_.Get()->key;
  if (!current || key != current->AppKey) return {};  // nothing to report, or already changed
  auto comment = providers::openai::GetCommentString(current->Comment, failure);
  if (!apiKeyStore_.RemoveKey(current->AppKey, comment ? *comment : "", std::string(kChatGpt.keyPool), 3).ok())
    return utils::Error{"系统错误"};
  Refresh();
  return {};
}

utils::Result<std::string> TransGPTClient::Translate(const TextRequest& request) {
  const Params* params = request.params;
  for (int changes = 0;; ++changes) {
    logging::App()->Info("gpt trans");
    auto state = state_.Get();
    if (!state->client) {
      Refresh();
      state = state_.Get();
    }
    if (!state->client) return utils::Error{"gpt初始化失败"};
    auto system = GptRoleDescription(request.from, request.to, params);
    if (!system) return system.error();
    providers::openai::ChatCompletionRequest chat;
    chat.Model = !state->model.empty()             ? state->model
                 : !Param(params, "model").empty() ? Param(params, "model")
                                                   : kDefaultModel;
    chat.Messages = {{"system", *system}, {"user", GptUserMessage(request.text, request.history, params)}};
    http::OutgoingRequest call;
    BindToBounds(call, request.bounds, kCallLimitWithoutDeadline);
    auto reply = state->client->CreateChatCompletion(chat, std::move(call));
    if (reply) {
      if (reply->Choices.empty()) return utils::Error{"gpt translate error: the reply has no choices"};
      return GptCleanReply(reply->Choices.front().Content);
    }
    const utils::Error failure = reply.error();
    if (!IsNeedChangeKey(failure) || changes == kMaxKeyChanges) {
      logging::App()->Error("ChatCompletion error: {}", failure.message);
      return failure;
    }
    if (!state_.Get()->key) {
      logging::App()->Error("ChatCompletion error: {}", failure.message);
      return utils::Error{"系统繁忙，请稍后再试"};
    }
    if (!Reload(state->key ? state->key->AppKey : "", failure.message).ok()) return utils::Error{"gpt翻译出错"};
  }
}

utils::Result<std::vector<TranslateResult>> TransGPTClient::BatchTranslate(const BatchRequest&) {
  return utils::Error{"gpt translate error"};
}

}  // namespace providers::openai
