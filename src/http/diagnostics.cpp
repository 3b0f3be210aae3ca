/*
 * Serves process diagnostics as plain handlers that read the query, ask the platform layer for
 * data and answer through Context::Data. AddDiagnostics registers them, each behind OwnPagesOnly.
 * The two that sample over a time span are also wrapped in a limiter, and both wrappers share one
 * counter.
 */
#include "http/diagnostics.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <memory>

#include "http/same_origin.hpp"
#include "http/url.hpp"
#include "platform/process_info.hpp"

namespace http {
namespace {

constexpr int kSampling = 2;

// Takes the first "seconds" value only if the whole text is a positive int. With fallback 30 and
// most 60, "90" gives 60, while "0", "5s" or a number too large for int gives 30, not the cap.
int SecondsParam(const Request& request, int fallback, int most) {
  auto query = ParseQuery(request.rawQuery);
  auto it = query.find("seconds");
  if (it == query.end() || it->second.empty()) return fallback;
  int value = 0;
  const auto& text = it->second.front();
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value <= 0) return fallback;
  return std::min(value, most);
}

void Index(Context& ctx) {
  std::string body =
      "<html><head><title>/debug/pprof/</title></head><body>\n"
      "<p>/debug/pprof/</p>\n<ul>\n"
      "<li><a href=\"cmdline\">cmdline</a>: the command line of this process</li>\n"
      "<li><a href=\"symbol\">symbol</a>: names of program counters (symbol?0xADDR+0xADDR)</li>\n"
      "<li><a href=\"trace?seconds=1\">trace</a>: CPU use of each thread over ?seconds=N</li>\n"
      "<li><a href=\"profile?seconds=30\">profile</a>: CPU profile in the pprof format over ?seconds=N</li>\n"
      "</ul>\n</body></html>\n";
  ctx.Data(200, "text/html; charset=utf-8", std::move(body));
}

void Cmdline(Context& ctx) {
  std::string body;
  for (const auto& arg : platform::CommandLine()) body += (body.empty() ? "" : std::string(1, '\0')) + arg;
  ctx.Data(200, "text/plain; charset=utf-8", std::move(body));
}

// Splits the raw query itself because '+' separates the addresses here. A word that is not wholly
// hexadecimal, or has no known name, adds no line, and the rest are still looked up.
void Symbol(Context& ctx) {
  std::string body = "num_symbols: 1\n";
  std::string_view rest = ctx.request.rawQuery;
  while (!rest.empty()) {
    auto plus = rest.find('+');
    std::string_view word = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? "" : rest.substr(plus + 1);
    // std::from_chars accepts no "0x" prefix even in base 16, so it has to come off first.
    if (word.starts_with("0x") || word.starts_with("0X")) word.remove_prefix(2);
    std::uintptr_t address = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), address, 16);
    if (ec != std::errc() || ptr != word.data() + word.size()) continue;
    if (auto name = platform::SymbolName(address)) body += fmt::format("{:#x} {}\n", address, *name);
  }
  ctx.Data(200, "text/plain; charset=utf-8", std::move(body));
}

void Trace(Context& ctx) {
  int seconds = SecondsParam(ctx.request, 1, 30);
  std::string body = fmt::format("threads over {}s\nid\tstate\tcpu_ms\tname\n", seconds);
  for (const auto& t : platform::SampleThreads(std::chrono::seconds(seconds)))
    body += fmt::format("{}\t{}\t{}\t{}\n", t.id, t.state, t.cpu.count(), t.name);
  ctx.Data(200, "text/plain; charset=utf-8", std::move(body));
}

void Profile(Context& ctx) {
  auto profile = platform::CpuProfile(std::chrono::seconds(SecondsParam(ctx.request, 30, 60)));
  // A failed start is answered as text with 500, before the attachment header is set.
  if (!profile) {
    ctx.Data(500, "text/plain; charset=utf-8", "Could not enable CPU profiling: " + profile.error().message + "\n");
    return;
  }
  ctx.response.headers.Set("Content-Disposition", "attachment; filename=\"profile\"");
  ctx.Data(200, "application/octet-stream", std::move(profile.value()));
}

}  // namespace

void AddDiagnostics(RouteTable& table) {
  const std::string p = kDiagnosticsPrefix;
  // What they show (the command line, thread names, code addresses) and
  // what they cost is for the user's programs, never for another site.
  table.Handle("GET", p, {OwnPagesOnly, Index});
  table.Handle("GET", p + "cmdline", {OwnPagesOnly, Cmdline});
  table.Handle("GET", p + "symbol", {OwnPagesOnly, Symbol});
  // Trace and profile hold their connection for the time asked: at most
  // kSampling of them run at once, the others answer 503 at once. The count
  // lives as long as the routes that share it.
  auto sampling = std::make_shared<std::atomic<int>>(0);
  auto limited = [sampling](const Handler& handler) -> Handler {
    return [sampling, handler](Context& ctx) {
      // Adding and testing in one atomic step keeps two threads from both taking the last slot.
      // With two running, a third request reads 2, takes its own count back and gets 503.
      if (sampling->fetch_add(1) >= kSampling) {
        sampling->fetch_sub(1);
        ctx.Data(503, "text/plain; charset=utf-8", "another trace or profile is running\n");
        return;
      }
      // The destructor gives the slot back even when the handler throws; a lost slot would stay
      // taken for good.
      struct Done {
        std::atomic<int>& count;
        ~Done() { count.fetch_sub(1); }
      } done{*sampling};
      handler(ctx);
    };
  };
  // OwnPagesOnly comes before the limiter, so a request it stops takes no slot.
  table.Handle("GET", p + "trace", {OwnPagesOnly, limited(Trace)});
  table.Handle("GET", p + "profile", {OwnPagesOnly, limited(Profile)});
}

}  // namespace http
