#include "app/translate/trans_image.hpp"

#include <chrono>

#include "app/account/balance.hpp"
#include "app/account/jwt_auth.hpp"
#include "app/billing/bill_service.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/forms.hpp"
#include "logging/logger.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"

namespace app::translate {
namespace {

using Outcome = utils::Result<providers::ImageResult>;

// The picture channel and its codes: Baidu and Youdao keep their own,
// every other channel goes to Youdao.
void ChooseChannel(const CodeTables* codes, translate::TransImageForm& form) {
  auto ConvertChannel = [codes](const std::string& from, const std::string& code, const std::string& to) {
    return ChannelCodes::Convert(codes, from, code, to);
  };
  if (form.Channel == "baidu" || form.Channel == "youdao") {
    const std::string image = form.Channel + "-image";
    if (form.From != "auto") form.From = ConvertChannel(form.Channel, form.From, image);
    form.To = ConvertChannel(form.Channel, form.To, image);
    return;
  }
  form.From = ConvertChannel(form.Channel, form.From, "youdao-image");
  form.To = ConvertChannel(form.Channel, form.To, "youdao-image");
  form.Channel = "youdao";
}

}  // namespace

void TransImage(const Translation& t, http::Context& ctx) {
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
  if (!account::IsBalanceEnough(t.Users(), account::UserOf(ctx), 200)) {
    ctx.JSON(403, {{"msg", "余额不足，请充值后继续使用"}});
    return;
  }

  auto outcome = providers::RunInWorker<Outcome>(
      t.workers, providers::Deadline(t.settings.ImageDeadline),
      [&t, form = std::move(form), bill](const providers::Context& deadline) mutable -> Outcome {
        ChooseChannel(t.codes.Get().get(), form);
        if (form.From.empty() || form.To.empty()) return utils::Error{"语种不支持"};
        auto& tran = t.channels.NewTranslators(form.Channel);
        const auto started = std::chrono::steady_clock::now();
        auto result = tran.TranslateImage(deadline, form.Format, form.File, form.From, form.To, form.Context, nullptr);
        if (!result) return utils::Error{"请求过于频繁，请稍后再试"};
        bill.Delay = static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        bill.Result = "翻译成功";
        bill.Status = "success";
        if (!t.Bills().Save(bill).ok()) return utils::Error{"系统错误(local), 请联系客服或稍后再试"};
        return result;
      });
  if (!outcome) {
    ctx.JSON(408, {{"msg", "请求超时，请稍后再试或更换翻译渠道"}});
    return;
  }
  if (!*outcome) {
    logging::App()->Error("{}", outcome->error().message);
    ctx.JSON(403, {{"msg", outcome->error().message}});
    return;
  }
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  for (const auto& [key, value] : outcome->value()) answer[key] = value;  // std::map: ascending keys
  ctx.JSON(200, answer);
}

}  // namespace app::translate
