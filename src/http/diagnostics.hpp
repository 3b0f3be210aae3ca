#pragma once
// The five diagnostic routes below "/debug/pprof/":
//   ""         index page linking the others
//   "cmdline"  the command line, arguments separated by NUL
//   "symbol"   symbol lookup: "?0x4a5b+0x4a7c" answers "0x4a5b name" lines;
//              without addresses "num_symbols: 1"
//   "trace"    per-thread CPU use over ?seconds=N (default 1, at most 30)
//   "profile"  CPU profile in the pprof format over ?seconds=N (default 30,
//              at most 60)
// Trace and profile together run at most two at a time; a third answers 503.
// Each answers only programs and this service's own pages (OwnPagesOnly).
#include "http/router.hpp"

namespace http {

inline constexpr const char* kDiagnosticsPrefix = "/debug/pprof/";

void AddDiagnostics(RouteTable& table);

}  // namespace http
