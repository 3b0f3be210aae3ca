/*
 * Builds and tears down the process-wide state an integration test runs against. The constructor
 * resets the globals, applies the settings, starts the sandbox with the same keys, points the
 * settings at its URLs and opens the store, in that order; it throws with the error's message if
 * the sandbox or the store fails to start.
 */
#include "support/app_env.hpp"

#include <stdexcept>

#include "global/global.hpp"
#include "initialize/init_db.hpp"
#include "providers/registry.hpp"

namespace testsupport {

AppEnv::AppEnv(const std::function<void(config::Settings&)>& adjust) {
  global::Reset();
  auto settings = global::Settings();
  if (adjust) adjust(settings);
  global::SetSettings(settings);
  global::SetServerConfig({.JWTInfo = {settings.SigningKey}});
  auto started = sandbox::Sandbox::Start({settings.SigningKey, settings.KeyCipherKey, 0});
  if (!started) throw std::runtime_error(started.error().message);
  box_ = std::move(started.value());
  global::SetBaseUrl(box_->AccountUrl());
  // settings is a copy, so these URLs take effect through the second SetSettings below; they
  // replace whatever adjust gave for them.
  settings.BaiduUrl = box_->BaseUrl() + "/baidu";
  settings.YoudaoUrl = box_->BaseUrl() + "/youdao";
  settings.DeeplFreeUrl = box_->BaseUrl() + "/deepl-free";
  settings.DeeplProUrl = box_->BaseUrl() + "/deepl-pro";
  settings.DeeplUproUrl = box_->BaseUrl() + "/deepl-upro";
  settings.OpenaiUrl = box_->OpenAIUrl();
  settings.ProxyDaemonUrl = box_->ProxyDaemonUrl();
  settings.VolcUrl = box_->VolcUrl();
  global::SetSettings(settings);
  std::filesystem::create_directories(DataDir());
  if (auto opened = initialize::InitDB(DataDir()); !opened.ok()) throw std::runtime_error(opened.error().message);
}

AppEnv::~AppEnv() {
  // The globals hold the sandbox's URLs, so they go first; dir_ is destroyed after this body.
  global::Reset();
  box_.reset();
}

std::string AppEnv::SignIn(const std::string& id, std::int64_t balance, std::int64_t status) {
  accounts().AddUser(
      {.id = id, .name = "name-" + id, .email = id + "@example.com", .status = status, .balance = balance});
  return accounts().IssueToken(id);
}

providers::Translator& NewTranslators(const std::string& channel) { return global::Clients().NewTranslators(channel); }

}  // namespace testsupport
