#include "logging/logger.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "logging/line_format.hpp"

namespace logging {
namespace {

std::mutex stderrMutex;  // keeps lines of both channels whole on standard error

std::shared_ptr<Logger> StderrLogger() { return std::make_shared<Logger>(LoggerOptions{}); }

// The two channels, replaced whole by Install and read without a lock.
std::atomic<std::shared_ptr<Logger>> core{StderrLogger()};
std::atomic<std::shared_ptr<Logger>> app{StderrLogger()};

}  // namespace

Logger::Logger(LoggerOptions options) : options_(std::move(options)) {}

std::string Logger::Log(Level level, const Format& f, fmt::format_args args) {
  std::string message;
  try {
    message = fmt::vformat(fmt::string_view(f.text.data(), f.text.size()), args);
  } catch (const fmt::format_error& e) {
    message = std::string(f.text) + " (bad log format: " + e.what() + ")";
  }
  if (!Enabled(level)) return message;
  std::string text = options_.tag.empty() ? message : options_.tag + " " + message;
  auto line = FormatLine(options_.json, level, std::chrono::system_clock::now(),
                         ShortCaller(f.where.file_name(), f.where.line()), text);
  if (options_.file) {
    std::lock_guard lock(fileMutex_);
    options_.file->Write(line);
  }
  if (options_.toStderr) {
    std::lock_guard lock(stderrMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return message;
}

void Logger::PanicWith(const Format& f, fmt::format_args args) {
  throw PanicError(Log(Level::Panic, f, args));
}

void Logger::FatalWith(const Format& f, fmt::format_args args) {
  Log(Level::Fatal, f, args);
  std::_Exit(1);
}

std::shared_ptr<Logger> Core() { return core.load(); }
std::shared_ptr<Logger> App() { return app.load(); }

void Install(std::shared_ptr<Logger> newCore, std::shared_ptr<Logger> newApp) {
  core.store(std::move(newCore));
  app.store(std::move(newApp));
}

}  // namespace logging
