#include "app/startup/startup.hpp"

#include <cstdio>

#include "app/billing/sync_bills.hpp"
#include "app/startup/configuration.hpp"
#include "app/startup/directories.hpp"
#include "app/startup/init_db.hpp"
#include "app/startup/loggers.hpp"
#include "app/status/build_info.hpp"
#include "app/status/status.hpp"
#include "app/web/web_front.hpp"
#include "config/merge.hpp"
#include "config/options.hpp"
#include "http/server.hpp"
#include "logging/logger.hpp"
#include "platform/env.hpp"
#include "platform/memory.hpp"
#include "platform/process_info.hpp"
#include "platform/signals.hpp"

namespace app::startup {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int kSettingStatus = -9;  // a setting from the environment cannot be used
constexpr std::size_t kStatusLogLines = 20;

template <class T>
T Take(utils::Result<T> result) {
  if (!result) Die(result.error());
  return std::move(*result);
}

void Take(const utils::Status& status) {
  if (!status.ok()) Die(status.error());
}

const ordered_json& Section(const ordered_json& config, const char* name) {
  return *config::FindKey(config, name);  // present: CheckSections ran
}

// A boolean or whole-number member of a section; a value of another type
// ends the start with the section's error.
template <class T>
T Member(const ordered_json& section, const char* key, T fallback, const utils::Error& wrongType) {
  const auto* v = config::FindKey(section, key);
  if (!v || v->is_null()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    if (!v->is_boolean()) Die(wrongType);
  } else {
    if (!v->is_number_integer() && !v->is_number_unsigned()) Die(wrongType);
  }
  return v->get<T>();
}

std::string Text(const ordered_json& section, const char* key, std::string fallback) {
  const auto* v = config::FindKey(section, key);
  return v && v->is_string() && !v->get_ref<const std::string&>().empty() ? v->get<std::string>() : std::move(fallback);
}

}  // namespace

App::App() = default;

App::~App() {
  settlement_ = std::jthread();  // stops the task and joins it
  if (server_) server_->Shutdown();
  if (serving_.joinable()) serving_.join();
  server_.reset();
  // The routes go before what they refer to; the services last (their
  // destructor waits for the workers).
  router_.reset();
  services_.reset();
}

std::variant<int, std::unique_ptr<App>> App::Start(const std::vector<std::string>& args) {
  std::unique_ptr<App> self(new App);
  const auto started = self->clock_.Now();
  // Read once, before any thread starts; nothing reads the environment's
  // settings again.
  config::Settings settings = config::LoadSettings();
  auto parsed = config::ParseOptions(args);
  if (auto* stop = std::get_if<config::OptionsExit>(&parsed)) {
    std::fputs(stop->text.c_str(), stderr);
    return stop->status;
  }
  if (std::holds_alternative<config::VersionAsked>(parsed)) {
    std::printf("lintavo_backend %s (%s)\n", status::Version().c_str(), status::Build().c_str());
    return 0;
  }
  const auto& options = std::get<config::Options>(parsed);
  platform::KeepNewFilesPrivate();  // before the first directory, log or store file
  const bool debug = config::ParseBool(options.debug);
  const bool devMode = options.env == "dev";
  const fs::path base = (fs::current_path() / options.basedir).lexically_normal();

  // Configuration and package description.
  ordered_json conf = Take(ResolveConfiguration(devMode || debug, base));
  Take(CheckSections(conf));
  const auto& staticSection = Section(conf, "static");
  const auto& httpSection = Section(conf, "http");
  const auto staticError = Fatal(-14, "Get static config error ! (static.enable must be a boolean)");
  const auto httpError =
      Fatal(-17, "Get http config error ! (http.enable and http.network must be booleans, http.port a number)");
  const bool staticEnable = Member(staticSection, "enable", true, staticError);
  const std::string appName = Take(ReadAppName(devMode, staticEnable, base));

  // Directories, then the two logs.
  Directories dirs =
      ComputeDirectories(appName, options.env, base, platform::GetEnv("USERPROFILE"), platform::HomeDir());
  Take(CreateDirectories(dirs));
  // The application log's last warnings and errors, for the status page.
  auto recentLines = std::make_shared<logging::RecentLines>(kStatusLogLines);
  auto [core, app] = Take(BuildLoggers(conf, dirs.logs, recentLines));
  logging::Install(core, app);
  // Settings were read before any log existed; a value that cannot work
  // stops the start here, where the reason reaches the core log.
  if (const auto& refused = settings.refused; !refused.empty()) {
    for (const auto& reason : refused) core->Error("invalid setting: {}", reason);
    Die(Fatal(kSettingStatus, refused.front()));
  }

  // The listener, serving the web front until the API routes join it.
  self->router_ = std::make_unique<http::Router>();
  auto& router = *self->router_;
  const bool httpEnable = Member(httpSection, "enable", true, httpError);
  if (httpEnable) {
    core->Info("load http service");
    router.Publish(web::BuildWebFront({staticEnable, Text(staticSection, "dist", "public/dist"), base}));
    int port = config::ParsePort(options.port);
    if (port == 0) port = Member<int>(httpSection, "port", 7583, httpError);
    // Before the temporary folder is emptied: it may be the running one's.
    if (http::PortInUse(port, std::chrono::seconds(1))) {
      core->Error("The port:{} already in use", port);
      Die(Fatal(-31, fmt::format("(port {} is already in use)", port)));
    }
    Take(ResetTempDirectory(dirs));
    const bool network = Member(httpSection, "network", false, httpError);
    auto listening = http::Server::Listen(network ? "0.0.0.0" : "127.0.0.1", port, router);
    if (!listening) {
      core->Error("http server startup failure : {}", listening.error().message);
      Die(Fatal(-33, "(" + listening.error().message + ")"));
    }
    self->server_ = std::move(listening.value());
    core->Info("http server http://{}, pid:{}", self->server_->Address(), platform::ProcessId());
    // The serving thread accepts until the destructor shuts the server down
    // and then joins it.
    self->serving_ = std::thread([srv = self->server_.get()] {
      auto served = srv->Serve();
      if (served.ok()) return;
      logging::Core()->Error("http server startup failure: {}", served.error().message);
      Die(Fatal(-32, "(" + served.error().message + ")"));
    });
  }

  if (!httpEnable) {
    Take(ResetTempDirectory(dirs));
  }

  auto opened = InitDB(dirs.data, settings.dbPassphrase);
  if (!opened) {
    // Standard output is not read by the desktop client that starts us.
    core->Error("open store failed: {}", opened.error().message);
    app->Error("数据库初始化失败: {}", opened.error().message);
    Die(opened.error());
  }
  const std::string accountUrl = devMode ? settings.accountTestUrl : settings.accountUrl;
  const std::string fallbackUrl = debug ? settings.accountTestUrl : settings.accountUrl;
  const auto period = settings.settlementPeriod;
  self->services_ =
      std::make_unique<Services>(self->clock_, std::move(settings), std::move(opened.value()), fallbackUrl,
                                 platform::DesktopNotifier(), [](int) { platform::EndTerminationWait(); });
  auto& services = *self->services_;
  services.session.SetBaseUrl(accountUrl);
  if (httpEnable) {
    services.Route(router);
    status::Route(router, services.StatusSources(
                              started, self->server_->Address(), dirs.data.string(),
                              [srv = self->server_.get()] { return srv->CurrentLoad(); }, recentLines));
  }
  self->settlement_ = billing::DoJobs(billing::BillSettlement(*services.store, services.bills, services.session),
                                      self->clock_, period, services.passes);
  app->Info("本地翻译器启动成功");
  return self;
}

void App::Run() {
  const auto signal = platform::WaitForTerminationSignal();
  if (signal.empty()) return;  // the close operation has run its course
  logging::Core()->Info("received signal: {}", signal);
  services_->closer.CloseNow();
}

}  // namespace app::startup
