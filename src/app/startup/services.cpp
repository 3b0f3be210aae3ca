#include "app/startup/services.hpp"

#include "app/account/jwt_auth.hpp"
#include "app/startup/routes.hpp"
#include "logging/logger.hpp"
#include "providers/channels.hpp"
#include "providers/openai/channel.hpp"

namespace app::startup {
namespace {

// Long enough for any task to reach its deadline; a task that outlives it
// is a fault the wait cannot mend.
constexpr std::chrono::seconds kWorkersEnd{30};

}  // namespace

Services::Services(const utils::Clock& clockIn, config::Settings settingsIn, std::unique_ptr<store::TransDB> storeIn,
                   std::string fallbackUrl, platform::Notifier& notifierIn, std::function<void(int)> terminate)
    : clock(clockIn),
      settings(std::move(settingsIn)),
      session(clock, std::move(fallbackUrl), std::chrono::milliseconds(settings.accountTimeoutMs),
              settings.keyCipherKey),
      store(std::move(storeIn)),
      bills(*store, backlog, session.Link()),
      workers(clock, settings.workerIdleLimit),
      keys(session.Link()),
      endpoints(settings.urls),
      channels(providers::Channels(), keys, workers, endpoints),
      ai(keys, providers::openai::PublicUrl(endpoints)),
      notifier(notifierIn),
      charging{
          .clock = clock, .session = session, .store = *store, .backlog = backlog, .bills = bills, .workers = workers},
      text{.charge = charging, .deadline = settings.textDeadline, .channels = channels, .codes = codes},
      pictures{.charge = charging, .deadline = settings.imageDeadline, .channels = channels, .codes = codes},
      voice{.text = text, .ai = ai},
      init{.clock = clock,
           .accountTimeout = std::chrono::milliseconds(settings.accountTimeoutMs),
           .probeDeadline = settings.probeDeadline,
           .session = session,
           .channels = channels,
           .workers = workers,
           .codes = codes,
           .probes = probes},
      closer(clock, std::move(terminate)),
      proxyPorts(settings.proxyDaemonUrl) {
  // What waits for settlement, read before any request can store a bill;
  // while it is not known the balance gate lets nothing through.
  if (auto waiting = bills.ReadWaiting()) backlog.Seed(std::move(*waiting));
  else logging::App()->Error("查询账单失败: {}", waiting.error().message);
}

Services::~Services() { (void)workers.WaitIdle(kWorkersEnd); }

void Services::Route(http::Router& router) {
  startup::Api(router, {.text = text,
                        .pictures = pictures,
                        .voice = voice,
                        .init = init,
                        .notifier = notifier,
                        .closer = closer,
                        .proxyPorts = proxyPorts,
                        .tokenGate = account::JWTAuth(session, *store, clock, settings.signingKey),
                        .tokenScreen = account::JWTScreen(clock, settings.signingKey)});
}

status::Sources Services::StatusSources(utils::Clock::TimePoint started, std::string address, std::string dataDir,
                                        std::function<http::Server::Load()> load,
                                        std::shared_ptr<const logging::RecentLines> recentLines) {
  return {.clock = clock,
          .started = started,
          .address = std::move(address),
          .dataDir = std::move(dataDir),
          .session = session,
          .codes = codes,
          .probes = probes,
          .store = *store,
          .backlog = backlog,
          .passes = passes,
          .proxyPorts = proxyPorts,
          .load = std::move(load),
          .recentLines = std::move(recentLines)};
}

}  // namespace app::startup
