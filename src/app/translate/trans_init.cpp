#include "app/translate/trans_init.hpp"

#include <algorithm>
#include <thread>

#include "app/account/jwt_auth.hpp"
#include "app/account/signed_in_user.hpp"
#include "app/translate/forms.hpp"
#include "app/translate/init_channel_code.hpp"
#include "logging/logger.hpp"
#include "platform/notify.hpp"
#include "providers/channel_names.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "utils/mutex.hpp"

namespace app::translate {
namespace {

using json = nlohmann::ordered_json;

// Binds the body into `form`; on failure logs it, answers 400 "参数错误"
// and returns false.
template <class F>
bool BindOrRefuse(http::Context& ctx, const forms::Form<F>& binding, F& form) {
  auto error = forms::Bind(binding, ctx.request.body, form);
  if (!error) return true;
  logging::App()->Error("请求参数错误: {}", error->Text());
  ctx.JSON(400, {{"msg", "参数错误"}});
  return false;
}

}  // namespace

void InitTrans(const InitParts& t, http::Context& ctx) {
  const auto user = account::UserOf(ctx);
  if (!user) {
    ctx.JSON(500, {{"msg", "请先登录"}});
    return;
  }
  if (user->mixed != 1) {
    ctx.JSON(500, {{"msg", "请检查用户设置"}});
    return;
  }
  translate::InitForm form;
  if (auto error = forms::Bind(translate::InitFormBinding(), ctx.request.body, form)) {
    ctx.JSON(400, {{"msg", error->Text()}});
    return;
  }
  t.session.SetBaseUrl(form.BaseUrl);
  if (!translate::InitChannelCode(form.BaseUrl, t.accountTimeout, t.codes, t.session.Link().reach)) {
    ctx.Abort();  // a failed load ends the request without an answer
    return;
  }

  // The four probes run at once; each appends its channel when it answers
  // in time. The request thread waits for all four probe threads (also when
  // one of them cannot be started: the vector's jthreads join as it unwinds).
  utils::Mutex listLock;  // guards `available` until the probes are joined
  std::vector<std::string> available;
  std::vector<std::jthread> probes;
  for (const auto* names : providers::kChannelNames) {
    if (names->probe.empty()) continue;
    // The probed channel, and the name the client knows it by.
    probes.emplace_back([&, channel = std::string(names->probe), name = std::string(names->wire)] {
      auto call = [&t, channel](const providers::CallBounds& bounds) {
        auto result = t.channels.NewTranslators(channel).Translate(
            {.text = "测试", .from = "auto", .to = "en", .bounds = bounds});
        if (!result) logging::App()->Info("翻译服务初始化失败: {}", result.error().message);
        return result.ok();
      };
      auto outcome = providers::RunInWorker<bool>(t.workers, providers::Deadline(t.clock, t.probeDeadline), call);
      if (!outcome) {
        logging::App()->Error("翻译服务初始化({})超时", channel);
        return;
      }
      if (!*outcome) return;
      utils::Lock hold(listLock);
      available.push_back(name);
    });
  }
  for (auto& probe : probes) probe.join();
  auto working = available;
  std::sort(working.begin(), working.end());
  t.probes.Set(ProbeEntry{.working = std::move(working), .at = t.clock.Now(), .atUnix = t.clock.UnixSeconds()});

  // The refresh runs on a worker; it needs nothing of this request, which
  // does not wait for it.
  t.workers.Start([&t, names = available] {
    for (const auto& name : names) t.channels.NewTranslators(name).Refresh();
  });
  logging::App()->Info("翻译服务初始化完成");
  json answer = json::object();
  answer["channels"] = available.empty() ? json(nullptr) : json(available);
  answer["msg"] = "success";
  ctx.JSON(200, answer);
}

void AICompletion(http::Context& ctx) {
  translate::AICompletionForm form;
  if (!BindOrRefuse(ctx, translate::AICompletionFormBinding(), form)) return;
  ctx.Data(200, "text/plain; charset=utf-8", "");
}

void LnvNotify(platform::Notifier& notifier, http::Context& ctx) {
  translate::NotifyForm form;
  if (!BindOrRefuse(ctx, translate::NotifyFormBinding(), form)) return;
  auto shown = form.Type == "notify" ? notifier.Notify(form.Title, form.Content, form.Icon)
                                     : notifier.Alert(form.Title, form.Content, form.Icon);
  if (!shown.ok()) {
    logging::App()->Error("通知出错: {}", shown.error().message);
    ctx.JSON(500, {{"msg", "通知出错"}});
    return;
  }
  ctx.JSON(200, {{"msg", "success"}});
}

}  // namespace app::translate
