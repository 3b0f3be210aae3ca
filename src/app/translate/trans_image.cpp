#include "app/translate/trans_image.hpp"

#include "app/account/jwt_auth.hpp"
#include "app/translate/charge.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/forms.hpp"
#include "logging/logger.hpp"
#include "providers/channel_names.hpp"
#include "providers/registry.hpp"

namespace app::translate {
namespace {

// The answers of a picture, by kind: a refusal for anything but the deadline.
constexpr ChargeAnswer kImageAnswers[] = {
    {ChargeFailure::InsufficientBalance, 403, "余额不足，请充值后继续使用"},
    {ChargeFailure::Timeout, 408, "请求超时，请稍后再试或更换翻译渠道"},
    {ChargeFailure::Unsupported, 403, "语种不支持"},
    {ChargeFailure::ProviderFailed, 403, "请求过于频繁，请稍后再试"},
    {ChargeFailure::StoreFailed, 403, "系统错误(local), 请联系客服或稍后再试"},
};

// The picture channel and its codes: a channel that offers pictures (Baidu,
// Youdao) keeps its own, every other channel goes to Youdao.
void ChooseChannel(const CodeTables* codes, translate::TransImageForm& form) {
  auto convertChannel = [codes](const std::string& from, const std::string& code, std::string_view to) {
    return ChannelCodes::Convert(codes, from, code, std::string(to));
  };
  const auto* names = providers::ChannelOf(form.Channel);
  if (names && names->wire == form.Channel && !names->pictureCodes.empty()) {
    if (form.From != "auto") form.From = convertChannel(form.Channel, form.From, names->pictureCodes);
    form.To = convertChannel(form.Channel, form.To, names->pictureCodes);
    return;
  }
  form.From = convertChannel(form.Channel, form.From, providers::kYoudao.pictureCodes);
  form.To = convertChannel(form.Channel, form.To, providers::kYoudao.pictureCodes);
  form.Channel = providers::kYoudao.wire;
}

}  // namespace

void TransImage(const PictureParts& t, http::Context& ctx) {
  translate::TransImageForm form;
  // The picture's text is freed once parsed.
  if (forms::BindUpload(translate::TransImageFormBinding(), ctx.request.body, form)) {
    ctx.Data(500, "text/plain; charset=utf-8", "参数错误");
    return;
  }
  store::BillLog bill;
  bill.App = form.App;
  bill.Channel = form.Channel;
  bill.From = form.From;
  bill.To = form.To;
  bill.UserID = account::UserIdOf(ctx);
  bill.Length = 200;
  bill.Origin = "图片";
  // A flat charge of 200, stored by the worker (a late worker's bill stays).
  const ChargeRoute route{.deadline = t.deadline, .billOnWorker = true};
  auto outcome = RunCharged<providers::ImageResult>(
      t.charge, route, std::move(bill), account::UserOf(ctx),
      [&t, form = std::move(form)](
          const providers::CallBounds& bounds) mutable -> utils::Result<Billed<providers::ImageResult>> {
        ChooseChannel(t.codes.Get().get(), form);
        if (form.From.empty() || form.To.empty()) return utils::Error{"语种不支持", utils::ErrorKind::InvalidInput};
        // The client is made (its first key fetched) before the clock starts.
        t.channels.NewTranslators(form.Channel);
        const auto started = t.charge.clock.Now();
        auto result = t.channels.TranslateImage(
            form.Channel,
            {.format = form.Format, .image = std::move(form.File), .from = form.From, .to = form.To, .bounds = bounds});
        if (!result) return result.error();
        return Billed<providers::ImageResult>{std::move(*result), "翻译成功", Since(t.charge.clock, started)};
      });
  if (!outcome) {
    const auto reply = AnswerOf(kImageAnswers, outcome.error());
    if (outcome.error().kind != ChargeFailure::InsufficientBalance && outcome.error().kind != ChargeFailure::Timeout)
      logging::App()->Error("{}", reply.message);
    ctx.JSON(reply.status, {{"msg", reply.message}});
    return;
  }
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  for (const auto& [key, value] : *outcome) answer[key] = value;  // std::map: ascending keys
  ctx.JSON(200, answer);
}

}  // namespace app::translate
