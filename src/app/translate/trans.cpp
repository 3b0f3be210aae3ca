#include "app/translate/trans.hpp"

#include <chrono>
#include <thread>

#include "app/account/balance.hpp"
#include "app/account/jwt_auth.hpp"
#include "app/billing/bill_service.hpp"
#include "app/forms/validator.hpp"
#include "app/translate/channel_plan.hpp"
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

// What a worker leaves: the bill of its call and the text or the failure.
struct Attempt {
  store::BillLog bill;
  utils::Result<std::string> result;
};

std::string Joined(const std::vector<std::string>& texts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? separator : "") + texts[i];
  return out;
}

// The status and message a translation endpoint answers.
utils::Error Answer(int status, std::string message) {
  return utils::Error{std::move(message), utils::ErrorKind::HttpStatus, status};
}

}  // namespace

std::int64_t calculateLength(const std::string& text) {
  std::int64_t n = 0;
  utils::ForEachCodePoint(text, [&](char32_t, std::string_view) { ++n; });
  return n;
}

bool containsChinese(const std::string& text) {
  bool found = false;
  utils::ForEachCodePoint(text, [&](char32_t c, std::string_view) { found = found || IsHan(c); });
  return found;
}

bool isBillsDelayed(const Translation& t, const std::string& userId) {
  auto total = t.Bills().SumLength({.Status = "success", .UserID = userId});
  if (!total) {
    logging::App()->Error("查询账单失败{}", total.error().message);
    return true;
  }
  return *total > 99999;
}

utils::Result<std::string> doTextTrans(const Translation& t, translate::TransTextForm form, bool isFree,
                                       const std::string& userId, const std::shared_ptr<store::User>& user) {
  const std::int64_t textLen = isFree ? 0 : calculateLength(form.Text);
  store::BillLog bill;
  bill.App = form.App;
  bill.Channel = form.Channel;
  bill.From = form.From;
  bill.Length = static_cast<std::int32_t>(textLen);
  bill.Origin = form.Text;
  bill.To = form.To;
  bill.UserID = userId;
  if (!account::IsBalanceEnough(t.Users(), user, textLen)) {
    logging::App()->Error("余额不足，无法使用翻译功能");
    return Answer(403, "余额不足，请充值后继续使用");
  }
  if (isBillsDelayed(t, userId)) return Answer(500, "翻译服务繁忙, 请稍后再试");

  auto outcome = providers::RunInWorker<Attempt>(
      t.workers, providers::Deadline(t.settings.TextDeadline),
      [&t, form = std::move(form), bill, userId, textLen](const providers::Context& ctx) mutable {
        auto& tran = t.channels.NewTranslators(form.Channel);
        const auto started = std::chrono::steady_clock::now();
        auto result = tran.Translate(ctx, form.Channel, form.Text, form.From, form.To, form.Context, nullptr);
        if (!result) {
          logging::App()->Error("trans failed, userId: {}, channel: {}, from: {}, to: {}, text: {}, len: {}. \n {}",
                                userId, form.Channel, form.From, form.To, form.Text, textLen, result.error().message);
          bill.Result = result.error().message;
          bill.Status = "failed";
          return Attempt{std::move(bill), utils::Error{"请求过于频繁，请稍后再试"}};
        }
        const auto delay =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logging::App()->Info("trans delay: {}", delay.count());
        bill.Delay = static_cast<std::int32_t>(delay.count());
        bill.Result = *result;
        bill.Status = "success";
        return Attempt{std::move(bill), std::move(result)};
      });
  if (!outcome) {
    logging::App()->Error("翻译超时，稍后再试");
    return Answer(408, "请求超时，请稍后再试或更换翻译渠道");
  }
  if (!outcome->result) {
    logging::App()->Error("翻译失败: {}", outcome->result.error().message);
    return Answer(400, outcome->result.error().message);
  }
  if (auto saved = t.Bills().Save(outcome->bill); !saved.ok()) {
    logging::App()->Error("翻译失败: {}", saved.error().message);
    return Answer(500, "系统错误(local), 请联系客服或稍后再试");
  }
  account::DecreaseBalance(user, outcome->bill.Length);
  return *outcome->result;
}

void TextTrans(const Translation& t, http::Context& ctx) {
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

  auto outcome = doTextTrans(t, form, false, userId, user);
  // A Chinese result for a target that is not Chinese counts as a failure of
  // the first channel; it keeps the status of the success it replaces.
  if (outcome && !ChineseTarget(form.To) && containsChinese(*outcome))
    outcome = Answer(200, "目标语言不是中文，但是翻译结果包含了中文");
  const bool second = !outcome;
  if (second) {
    if (outcome.error().status == 403) {
      ctx.JSON(403, {{"msg", outcome.error().message}});
      return;
    }
    const auto fallback = FallbackLeg(*first, codes.get());
    if (!fallback) {
      ctx.JSON(outcome.error().status, {{"msg", outcome.error().message}});
      return;
    }
    take(*fallback);
    outcome = doTextTrans(t, form, false, userId, user);
    if (!outcome) {
      ctx.JSON(outcome.error().status, {{"msg", outcome.error().message}});
      return;
    }
  }

  std::string confirmMsg;
  if (form.SendConfirm) {
    if (const auto confirm = ConfirmLeg({form.Channel, form.From, form.To}, calculateLength(*outcome), codes.get())) {
      TransTextForm back;
      back.Channel = confirm->channel;
      back.From = confirm->from;
      back.To = confirm->to;
      back.Text = *outcome;
      back.App = form.App;
      auto confirmed = doTextTrans(t, back, true, userId, user);
      if (confirmed) confirmMsg = *confirmed;
    }
  }
  json answer = json::object();
  if (form.SendConfirm && !confirmMsg.empty()) answer["cfmMsg"] = confirmMsg;
  answer["msg"] = *outcome;
  answer["second"] = second ? "true" : "false";
  ctx.JSON(200, answer);
}

void BatchTransText(const Translation& t, http::Context& ctx) {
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
      charge += calculateLength(text);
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
  const auto user = account::UserOf(ctx);
  const auto bills = t.Bills();
  if (!account::IsBalanceEnough(t.Users(), user, charge)) {
    bill.Result = "余额不足";
    bill.Status = "failed";
    if (auto saved = bills.Save(bill); !saved.ok()) {
      logging::App()->Error("保存账单失败{}", saved.error().message);
      ctx.JSON(500, {{"msg", "系统错误(local), 请联系客服或稍后再试"}});
      return;
    }
    ctx.JSON(403, {{"msg", "余额不足,请充值后继续使用"}});
    return;
  }

  auto& tran = t.channels.NewTranslators(form.Channel);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> answers[2];  // send, receive
  int attempts = 0;                     // shared by both halves
  const std::pair<const std::optional<translate::TransSource>*, const char*> halves[] = {{&form.Send, "send"},
                                                                                         {&form.Receive, "receive"}};
  for (int h = 0; h < 2; ++h) {
    const auto& half = *halves[h].first;
    if (!half) continue;
    logging::App()->Info("批量翻译文本({})，长度: {}，from: {} , to: {} ,texts: {}", halves[h].second,
                         half->Texts.size(), half->From, half->To, Joined(half->Texts, " | "));
    auto results = tran.BatchTranslate(form.Channel, half->Texts, half->From, half->To);
    while (!results) {
      logging::App()->Error("翻译失败，错误：{}", results.error().message);
      if (attempts >= 2) {
        ctx.JSON(500, {{"msg", results.error().message}});
        bill.Result = results.error().message;
        bill.Status = "failed";
        (void)bills.Save(bill);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      ++attempts;
      results = tran.BatchTranslate(form.Channel, half->Texts, half->From, half->To);
    }
    for (const auto& r : *results) answers[h].push_back(r.Dst);
    if (h == 0)
      logging::App()->Info("翻译结果(send)：长度: {}, texts: {}", answers[0].size(), Joined(answers[0], " | "));
  }

  std::string resultText;
  if (form.Send) resultText += Joined(answers[0], "//\n");
  if (form.Receive) resultText += Joined(answers[1], "//\n");
  bill.Delay = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  bill.Result = resultText;
  bill.Status = "success";
  if (!bills.Save(bill).ok()) {
    ctx.JSON(500, {{"msg", "系统错误, 请联系客服处理"}});
    return;
  }
  account::DecreaseBalance(user, charge);
  ctx.JSON(200, {{"receive", answers[1]}, {"send", answers[0]}});
}

}  // namespace app::translate
