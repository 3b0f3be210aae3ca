#include "app/translate/trans.hpp"

#include <chrono>
#include <thread>
#include <tuple>

#include "app/account/jwt_auth.hpp"
#include "app/forms/validator.hpp"
#include "app/translate/channel_plan.hpp"
#include "app/translate/charge.hpp"
#include "app/translate/code_tables.hpp"
#include "logging/logger.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "utils/emoji.hpp"
#include "utils/strings.hpp"

namespace app::translate {
namespace {

using json = nlohmann::ordered_json;

bool ChineseTarget(const std::string& to) {
  return to == "zh-CHS" || to == "zh" || to == "zh-CN" || to == "ZH" || to == "中文简体";
}

// Han script ranges (Unicode 15).
bool IsHan(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x3005, 0x3005},   {0x3007, 0x3007},
      {0x3021, 0x3029},   {0x3038, 0x303B},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xF900, 0xFA6D},
      {0xFA70, 0xFAD9},   {0x16FE2, 0x16FE3}, {0x16FF0, 0x16FF1}, {0x20000, 0x2A6DF}, {0x2A700, 0x2B739},
      {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1}, {0x2CEB0, 0x2EBE0}, {0x2F800, 0x2FA1D}, {0x30000, 0x3134A},
      {0x31350, 0x323AF}};
  for (const auto& [lo, hi] : kRanges)
    if (c >= lo && c <= hi) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& texts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? separator : "") + texts[i];
  return out;
}

// The answers of a single-text attempt, by kind.
constexpr ChargeAnswer kTextAnswers[] = {
    {ChargeFailure::InsufficientBalance, 403, "余额不足，请充值后继续使用"},
    {ChargeFailure::Busy, 500, "翻译服务繁忙, 请稍后再试"},
    {ChargeFailure::Timeout, 408, "请求超时，请稍后再试或更换翻译渠道"},
    {ChargeFailure::ProviderFailed, 400, "请求过于频繁，请稍后再试"},
    {ChargeFailure::StoreFailed, 500, "系统错误(local), 请联系客服或稍后再试"},
};

// The answers of a batch, by kind; the channel's own text reaches the client.
constexpr ChargeAnswer kBatchAnswers[] = {
    {ChargeFailure::InsufficientBalance, 403, "余额不足,请充值后继续使用"},
    {ChargeFailure::RefusalNotStored, 500, "系统错误(local), 请联系客服或稍后再试"},
    {ChargeFailure::ProviderFailed, 500, nullptr},
    {ChargeFailure::StoreFailed, 500, "系统错误, 请联系客服处理"},
};

}  // namespace

std::int64_t CalculateLength(const std::string& text) {
  std::int64_t n = 0;
  utils::ForEachCodePoint(text, [&](char32_t, std::string_view) { ++n; });
  return n;
}

bool ContainsChinese(const std::string& text) {
  bool found = false;
  utils::ForEachCodePoint(text, [&](char32_t c, std::string_view) { found = found || IsHan(c); });
  return found;
}

Charged<std::string> DoTextTrans(const TextParts& t, translate::TransTextForm form, bool isFree,
                                 const std::string& userId, const std::shared_ptr<account::SignedInUser>& user) {
  const std::int64_t textLen = isFree ? 0 : CalculateLength(form.Text);
  store::BillLog bill;
  bill.App = form.App;
  bill.Channel = form.Channel;
  bill.From = form.From;
  bill.Length = static_cast<std::int32_t>(textLen);
  bill.Origin = form.Text;
  bill.To = form.To;
  bill.UserID = userId;
  // A client that exists and returns by the deadline on its own (the relays)
  // is called on this thread; any other on a worker, waited for until the
  // deadline.
  const auto* ready = t.channels.Created(form.Channel);
  const ChargeRoute route{
      .deadline = t.deadline, .endsByDeadline = ready && ready->EndsByDeadline(), .refuseWhileBacklogged = true};
  auto outcome = RunCharged<std::string>(
      t.charge, route, std::move(bill), user,
      [&t, form = std::move(form), userId,
       textLen](const providers::CallBounds& bounds) -> utils::Result<Billed<std::string>> {
        auto& tran = t.channels.NewTranslators(form.Channel);
        const auto started = t.charge.clock.Now();
        auto result = tran.Translate(
            {.text = form.Text, .from = form.From, .to = form.To, .history = form.Context, .bounds = bounds});
        if (!result) {
          logging::App()->Error("trans failed, userId: {}, channel: {}, from: {}, to: {}, text: {}, len: {}. \n {}",
                                userId, form.Channel, form.From, form.To, form.Text, textLen, result.error().message);
          return result.error();
        }
        const auto delay = Since(t.charge.clock, started);  // the bill's delay too
        logging::App()->Info("trans delay: {}", delay.count());
        std::string text = *result;
        return Billed<std::string>{std::move(*result), std::move(text), delay};
      });
  if (!outcome) {
    switch (outcome.error().kind) {
      case ChargeFailure::InsufficientBalance:
        logging::App()->Error("余额不足，无法使用翻译功能");
        break;
      case ChargeFailure::Timeout:
        logging::App()->Error("翻译超时，稍后再试");
        break;
      case ChargeFailure::ProviderFailed:
        logging::App()->Error("翻译失败: {}", AnswerOf(kTextAnswers, outcome.error()).message);
        break;
      case ChargeFailure::StoreFailed:
        logging::App()->Error("翻译失败: {}", outcome.error().detail);
        break;
      default:
        break;
    }
  }
  return outcome;
}

Reply TextAnswerOf(const ChargeError& error) { return AnswerOf(kTextAnswers, error); }

void TextTrans(const TextParts& t, http::Context& ctx) {
  translate::TransTextForm form;
  if (auto error = forms::Bind(translate::TransTextFormBinding(), ctx.request.body, form)) {
    logging::App()->Error("参数校验失败{}", error->Text());
    forms::HandleValidatorError(ctx, *error);
    return;
  }
  const std::string userId = account::UserIdOf(ctx);
  const auto user = account::UserOf(ctx);
  if (form.From == form.To) {
    ctx.JSON(400, {{"msg", "翻译设置有误，'我的语言'和'对方的语言'不能一样，请检查。"}});
    return;
  }
  if (form.To.empty() || utils::EqualFold(form.To, "auto")) {
    ctx.JSON(400, {{"msg", "翻译设置有误，'对方的语言'不能为空，请检查。"}});
    return;
  }
  const auto codes = t.codes.Get();  // one pair of tables for the whole request
  // Each leg's channel and codes replace the form's, so that the leg that
  // answers is the one the bill and the back-translation name.
  auto take = [&form](const Leg& leg) {
    form.Channel = leg.channel;
    form.From = leg.from;
    form.To = leg.to;
  };
  const auto first = FirstLeg({form.Channel, form.From, form.To}, form.Text, codes.get());
  if (!first) {
    ctx.JSON(400, {{"msg", "加速模式下，不支持当前翻译渠道"}});
    return;
  }
  take(*first);

  auto outcome = DoTextTrans(t, form, false, userId, user);
  // Why the first leg gave no usable text. A Chinese result for a target
  // that is not Chinese counts as a failure; it keeps the status of the
  // success it replaces (that result has been billed and charged).
  std::optional<Reply> unusable;
  if (!outcome) {
    if (outcome.error().kind == ChargeFailure::InsufficientBalance) {
      ctx.JSON(403, {{"msg", TextAnswerOf(outcome.error()).message}});
      return;
    }
    unusable = TextAnswerOf(outcome.error());
  } else if (!ChineseTarget(form.To) && ContainsChinese(*outcome)) {
    unusable = Reply{200, "目标语言不是中文，但是翻译结果包含了中文"};
  }
  const bool second = unusable.has_value();
  if (second) {
    const auto fallback = FallbackLeg(*first, codes.get());
    if (!fallback) {
      ctx.JSON(unusable->status, {{"msg", unusable->message}});
      return;
    }
    take(*fallback);
    outcome = DoTextTrans(t, form, false, userId, user);
    if (!outcome) {
      const auto reply = TextAnswerOf(outcome.error());
      ctx.JSON(reply.status, {{"msg", reply.message}});
      return;
    }
  }

  std::string confirmMsg;
  if (form.SendConfirm) {
    if (const auto confirm = ConfirmLeg({form.Channel, form.From, form.To}, CalculateLength(*outcome), codes.get())) {
      TransTextForm back;
      back.Channel = confirm->channel;
      back.From = confirm->from;
      back.To = confirm->to;
      back.Text = *outcome;
      back.App = form.App;
      auto confirmed = DoTextTrans(t, back, true, userId, user);
      if (confirmed) confirmMsg = *confirmed;
    }
  }
  json answer = json::object();
  if (form.SendConfirm && !confirmMsg.empty()) answer["cfmMsg"] = confirmMsg;
  answer["msg"] = *outcome;
  answer["second"] = second ? "true" : "false";
  ctx.JSON(200, answer);
}

void BatchTransText(const TextParts& t, http::Context& ctx) {
  logging::App()->Info("收到翻译请求(批量翻译)");
  translate::BatchTransTextForm form;
  if (auto error = forms::Bind(translate::BatchTransTextFormBinding(), ctx.request.body, form)) {
    logging::App()->Error("参数校验失败{}", error->Text());
    forms::HandleValidatorError(ctx, *error);
    return;
  }
  std::string origin;
  std::int64_t charge = 0;
  for (const auto* half : {&form.Send, &form.Receive}) {
    if (!*half) continue;
    for (const auto& text : (*half)->Texts) {
      origin += text + "//\n";
      charge += CalculateLength(text);
    }
  }
  store::BillLog bill;
  bill.App = form.App;
  bill.Channel = form.Channel;
  bill.From = "batch-auto";
  bill.To = "batch";
  bill.Length = static_cast<std::int32_t>(charge);
  bill.Origin = origin;
  bill.UserID = account::UserIdOf(ctx);

  using Answers = std::pair<std::vector<std::string>, std::vector<std::string>>;  // send, receive
  // No deadline: the halves run on this thread, the channel's own limits
  // bound each call (the bounds hold none); three failing calls in all end
  // the request.
  const ChargeRoute route{.billRefusal = true, .billFailure = true};
  auto outcome = RunCharged<Answers>(
      t.charge, route, std::move(bill), account::UserOf(ctx),
      [&t, &form](const providers::CallBounds& bounds) -> utils::Result<Billed<Answers>> {
        auto& tran = t.channels.NewTranslators(form.Channel);
        const auto started = t.charge.clock.Now();
        Answers answers;
        int attempts = 0;  // shared by both halves
        const std::tuple<const std::optional<translate::TransSource>*, const char*, std::vector<std::string>*>
            halves[] = {{&form.Send, "send", &answers.first}, {&form.Receive, "receive", &answers.second}};
        for (const auto& [half, name, into] : halves) {
          if (!*half) continue;
          const auto& source = **half;
          logging::App()->Info("批量翻译文本({})，长度: {}，from: {} , to: {} ,texts: {}", name, source.Texts.size(),
                               source.From, source.To, Joined(source.Texts, " | "));
          const providers::BatchRequest request{
              .texts = source.Texts, .from = source.From, .to = source.To, .bounds = bounds};
          auto results = tran.BatchTranslate(request);
          while (!results) {
            logging::App()->Error("翻译失败，错误：{}", results.error().message);
            if (attempts >= 2) return results.error();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ++attempts;
            results = tran.BatchTranslate(request);
          }
          for (auto& r : *results) into->push_back(std::move(r.dst));
          if (into == &answers.first)
            logging::App()->Info("翻译结果(send)：长度: {}, texts: {}", into->size(), Joined(*into, " | "));
        }
        std::string resultText;
        if (form.Send) resultText += Joined(answers.first, "//\n");
        if (form.Receive) resultText += Joined(answers.second, "//\n");
        return Billed<Answers>{std::move(answers), std::move(resultText), Since(t.charge.clock, started)};
      });
  if (!outcome) {
    if (outcome.error().kind == ChargeFailure::RefusalNotStored)
      logging::App()->Error("保存账单失败{}", outcome.error().detail);
    const auto reply = AnswerOf(kBatchAnswers, outcome.error());
    ctx.JSON(reply.status, {{"msg", reply.message}});
    return;
  }
  ctx.JSON(200, {{"receive", (*outcome).second}, {"send", (*outcome).first}});
}

}  // namespace app::translate
