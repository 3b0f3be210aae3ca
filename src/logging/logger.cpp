#include "logging/logger.hpp"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "logging/line_format.hpp"
#include "logging/write_whole.hpp"
#include "utils/mutex.hpp"

namespace logging {
namespace {

utils::Mutex stderrMutex;  // keeps lines of both channels whole on standard error

void WriteStderr(std::string_view line) {
#ifndef _WIN32
  // Up to PIPE_BUF bytes, one write(2) goes whole into a pipe, and the
  // kernel keeps it whole on a file or a terminal.
  if (line.size() <= PIPE_BUF) {
    (void)WriteWhole(STDERR_FILENO, line);
    return;
  }
#endif
  utils::Lock lock(stderrMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Every logger ever installed, kept alive so that a pointer read from
// `core` or `app` stays valid; guarded by `installMutex`. Installs happen at
// start and in tests, so the list stays short.
utils::Mutex installMutex;
std::vector<std::shared_ptr<Logger>> installed LNV_GUARDED_BY(installMutex);

Logger* Keep(std::shared_ptr<Logger> logger) {
  utils::Lock lock(installMutex);
  installed.push_back(std::move(logger));
  return installed.back().get();
}

// The two channels, swapped whole by Install and read without a lock.
std::atomic<Logger*> core{Keep(std::make_shared<Logger>(LoggerOptions{}))};
std::atomic<Logger*> app{Keep(std::make_shared<Logger>(LoggerOptions{}))};

}  // namespace

Logger::Logger(LoggerOptions options) : options_(std::move(options)) {}

std::string Logger::Log(Level level, const Format& f, fmt::format_args args) {
  // Panic and fatal entries always need their message; others only when written.
  if (!Enabled(level) && level < Level::Panic) return {};
  std::string message;
  try {
    message = fmt::vformat(fmt::string_view(f.text.data(), f.text.size()), args);
  } catch (const fmt::format_error& e) {
    message = std::string(f.text) + " (bad log format: " + e.what() + ")";
  }
  if (!Enabled(level)) return message;
  const auto tagged = [this](std::string_view text) {
    return options_.tag.empty() ? std::string(text) : options_.tag + " " + std::string(text);
  };
  const auto when = std::chrono::system_clock::now();
  const auto caller = ShortCaller(f.where.file_name(), f.where.line_number());
  auto line = FormatLine(options_.json, level, when, caller, tagged(message));
  if (options_.file) options_.file->Write(line);
  if (options_.toStderr) WriteStderr(line);
  // In memory, the fixed text only: the values stay in the file.
  if (options_.recent && level >= Level::Warn)
    options_.recent->Add(level, FormatLine(false, level, when, caller, tagged(f.text)));
  return message;
}

void Logger::FatalWith(const Format& f, fmt::format_args args) {
  Log(Level::Fatal, f, args);
  std::_Exit(1);
}

Logger* Core() { return core.load(std::memory_order_acquire); }
Logger* App() { return app.load(std::memory_order_acquire); }

void Install(std::shared_ptr<Logger> newCore, std::shared_ptr<Logger> newApp) {
  core.store(Keep(std::move(newCore)), std::memory_order_release);
  app.store(Keep(std::move(newApp)), std::memory_order_release);
}

}  // namespace logging
