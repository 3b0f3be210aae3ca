#include "faults.hpp"

namespace sandbox {

void Faults::Set(const std::string& path, Fault fault) {
  std::lock_guard hold(lock_);
  faults_[path] = std::move(fault);
}

void Faults::Clear() {
  std::lock_guard hold(lock_);
  faults_.clear();
}

void Faults::Stop() {
  std::lock_guard hold(lock_);
  stopping_ = true;
  stopped_.notify_all();
}

int Faults::Calls(const std::string& path) const {
  std::lock_guard hold(lock_);
  auto it = calls_.find(path);
  return it == calls_.end() ? 0 : it->second;
}

std::set<std::string> Faults::Agents() const {
  std::lock_guard hold(lock_);
  return agents_;
}

bool Faults::Intercept(const std::string& path, http::Context& ctx) {
  std::unique_lock hold(lock_);
  ++calls_[path];
  agents_.insert(ctx.request.headers.Get("User-Agent"));
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.times == 0) return false;
  const Fault fault = it->second;
  if (fault.times > 0) --it->second.times;
  if (fault.delay.count() > 0) stopped_.wait_for(hold, fault.delay, [this] { return stopping_; });
  if (fault.garbage || !fault.body.empty()) {
    ctx.Data(200, "application/json", fault.body.empty() ? "<html>not json" : fault.body);
    return true;
  }
  if (fault.status != 0) {
    ctx.Data(fault.status, "application/json", R"({"msg":"sandbox fault"})");
    return true;
  }
  return false;
}

}  // namespace sandbox
