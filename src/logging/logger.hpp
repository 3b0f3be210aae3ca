#pragma once
// One log channel: entries at or above its level are formatted (console or
// JSON form, caller file:line) and written whole to its rotating file and to
// standard error. Any thread may log, and lines stay whole: each is written
// with one write, to the file (see RotatingFile) and to standard error
// (where the Windows build, and a line too long to go whole into a pipe,
// take one mutex shared by both channels). A channel may also keep its last
// warning and error entries in memory, without their values (RecentLines).
//
// The process has two channels, Core() for the shell's own lines and App()
// for everything else. Until Install() replaces them they write to standard
// error only, at level info.
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "logging/level.hpp"
#include "logging/recent_lines.hpp"
#include "logging/rotating_file.hpp"

namespace logging {

struct LoggerOptions {
  bool json = false;
  Level level = Level::Info;
  std::string tag;                     // written, with a blank, before every message
  std::unique_ptr<RotatingFile> file;  // none: standard error only
  bool toStderr = true;
  std::shared_ptr<RecentLines> recent;  // none: warnings and errors are not kept in memory
};

// The place that logs an entry. The compiler builtins behind it exist in
// every compiler we build with, also those whose library lacks
// std::source_location.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line_number() const { return line; }
};

// A format string (fmt syntax) together with the place that logs it.
struct Format {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> Format(const S& s,
                                                                    SourceLocation where = SourceLocation::current())
      : text(s), where(where) {}
  std::string_view text;
  SourceLocation where;
};

class Logger {
 public:
  explicit Logger(LoggerOptions options);

  bool Enabled(Level level) const { return level >= options_.level; }

  template <class... A>
  void Debug(Format f, const A&... a) {
    Log(Level::Debug, f, fmt::make_format_args(a...));
  }
  template <class... A>
  void Info(Format f, const A&... a) {
    Log(Level::Info, f, fmt::make_format_args(a...));
  }
  template <class... A>
  void Warn(Format f, const A&... a) {
    Log(Level::Warn, f, fmt::make_format_args(a...));
  }
  template <class... A>
  void Error(Format f, const A&... a) {
    Log(Level::Error, f, fmt::make_format_args(a...));
  }
  template <class... A>
  void DPanic(Format f, const A&... a) {
    Log(Level::DPanic, f, fmt::make_format_args(a...));
  }
  // Writes the entry at panic level and returns: the caller then gives up
  // what it was doing (a handler ends its request without an answer). No
  // logging call throws.
  template <class... A>
  void Panic(Format f, const A&... a) {
    Log(Level::Panic, f, fmt::make_format_args(a...));
  }
  // Writes the entry, then ends the process with status 1.
  template <class... A>
  [[noreturn]] void Fatal(Format f, const A&... a) {
    FatalWith(f, fmt::make_format_args(a...));
  }

 private:
  std::string Log(Level level, const Format& f, fmt::format_args args);
  [[noreturn]] void FatalWith(const Format& f, fmt::format_args args);

  LoggerOptions options_;
};

// The current channels. Loggers once installed live until the process ends,
// so the pointers stay valid even after a later Install replaces them.
Logger* Core();
Logger* App();

// Replaces both channels (start-up, and tests that capture logs).
void Install(std::shared_ptr<Logger> core, std::shared_ptr<Logger> app);

}  // namespace logging
