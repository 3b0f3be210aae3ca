#include "fault_env.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config/settings.hpp"

namespace testsupport {

FaultEnv::FaultEnv() {
  const auto settings = config::LoadSettings();
  auto started = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0});
  if (!started) throw std::runtime_error(started.error().message);
  box_ = std::move(started.value());
  box_->Accounts().AddUser({.id = "10001", .name = "demo", .balance = 100000000, .mixed = 1});
  token_ = box_->Accounts().IssueToken("10001");
  backend_.env["LNV_ACCOUNT_URL"] = box_->AccountUrl();
  backend_.env["LNV_ACCOUNT_TEST_URL"] = box_->AccountUrl();
  backend_.env["LNV_BAIDU_URL"] = box_->BaseUrl() + "/baidu";
  backend_.env["LNV_YOUDAO_URL"] = box_->BaseUrl() + "/youdao";
  backend_.env["LNV_ACCOUNT_TIMEOUT_MS"] = "2000";
  // Idle pooled threads end soon, so a test can see the thread count settle.
  backend_.env["LNV_WORKER_IDLE_MS"] = "300";
  port_ = FreePort();
}

FaultEnv::~FaultEnv() {
  process_.reset();  // kills the back end first: it calls the peers
  box_->Accounts().Stop();
  box_.reset();
}

void FaultEnv::StartBackend() {
  process_ = backend_.Start({"-port", std::to_string(port_)});
  // Waits up to 15 seconds for the API to answer, so that a test's first request does not meet a
  // closed port.
  if (!WaitForApi(port_, std::chrono::seconds(15))) throw std::runtime_error("the back end did not start");
}

HttpAnswer FaultEnv::Post(const std::string& path, const nlohmann::json& body) {
  return Send({.method = "POST",
               .url = "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/trans/" + path,
               .headers = {"x-token: " + token_, "Content-Type: application/json"},
               .body = body.dump(),
               .timeoutMs = 60000});
}

HttpAnswer FaultEnv::Translate(const std::string& text) {
  return Post("text", {{"channel", "youdao"}, {"from", "en"}, {"to", "zh-CHS"}, {"text", text}});
}

// The text after `field` in the back end's /proc status, or empty.
std::string FaultEnv::Status(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
  // The field must begin the line. The blanks after it stay in the result; std::stoi and std::stod
  // skip them.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return line.substr(field.size());
  return "";
}

int FaultEnv::Threads() const {
  const auto value = Status("Threads:");
  // -1 means that the line was not found.
  return value.empty() ? -1 : std::stoi(value);
}

double FaultEnv::ResidentMiB() const {
  const auto value = Status("VmRSS:");
  // The kernel gives kB, and std::stod stops before the unit: "51200 kB" becomes 50.
  return value.empty() ? -1 : std::stod(value) / 1024;
}

double FaultEnv::PeakResidentMiB() const {
  // This is the high-water mark, so it does not fall when memory is given back.
  const auto value = Status("VmHWM:");
  return value.empty() ? -1 : std::stod(value) / 1024;
}

int FaultEnv::Sockets() const {
  int n = 0;
  std::error_code ec;
  // With `ec` a directory that cannot be opened gives an empty loop and a count of 0.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(process_->pid()) + "/fd", ec)) {
    std::error_code readError;
    // A descriptor may close between listing and reading; its link then reads as empty and is not
    // counted.
    if (std::filesystem::read_symlink(fd.path(), readError).string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

}  // namespace testsupport
