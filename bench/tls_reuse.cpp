// TLS connections the outgoing client opens: 100 sequential calls to one
// HTTPS peer (the sandbox's account server behind its TLS port, a test CA
// trusted through LNV_CA_FILE), counted as handshakes at the peer, and the
// round trip of a call over a kept-alive TLS connection beside plain HTTP.
// Usage: lnv_bench_tls [calls]
// Prints "tls_handshakes_per_100 <n>" and "name median p99" in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "config/settings.hpp"
#include "http/client.hpp"
#include "sandbox.hpp"
#include "test_certificates.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Round trips of `calls` sequential GETs of the user, in microseconds; empty
// when one fails.
std::vector<double> Calls(const std::string& url, const std::string& token, int calls) {
  std::vector<double> took;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    auto r = http::Send({.url = url, .headers = {{"x-token", token}}});
    if (!r || r->status != 200) {
      std::fprintf(stderr, "lnv_bench_tls: %s\n", r ? r->statusText.c_str() : r.error().message.c_str());
      return {};
    }
    took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return took;
}

void Print(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%s %.1f %.1f\n", name, v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
  const sandbox::TestCa ca("lnv_bench_tls CA");
  const auto caFile = std::filesystem::temp_directory_path() / ("lnv_bench_tls_" + std::to_string(getpid()) + ".pem");
  std::ofstream(caFile) << ca.CertificatePem();
  setenv("LNV_CA_FILE", caFile.c_str(), 1);
  const auto settings = config::LoadSettings();
  auto started = sandbox::Sandbox::Start(
      {settings.signingKey, settings.keyCipherKey, 0, sandbox::SandboxTls{ca.Issue({.names = {"localhost"}})}});
  if (!started) {
    std::fprintf(stderr, "lnv_bench_tls: %s\n", started.error().message.c_str());
    return 1;
  }
  auto& box = *started.value();
  box.Accounts().AddUser({.id = "b-1", .name = "bench", .balance = 1000});
  const std::string token = box.Accounts().IssueToken("b-1");

  const auto first = Calls(box.AccountUrl() + "/user", token, 100);
  const int handshakes = box.Tls()->Handshakes();
  const auto tls = Calls(box.AccountUrl() + "/user", token, calls);
  const auto plain = Calls("http://127.0.0.1:" + std::to_string(box.Port()) + "/api/v1/user", token, calls);
  std::filesystem::remove(caFile);
  if (first.empty() || tls.empty() || plain.empty()) return 1;
  std::printf("tls_handshakes_per_100 %d\n", handshakes);
  Print("tls_call", tls);
  Print("plain_call", plain);
  return 0;
}
