#pragma once
// An error as pages outside the log may show it: its kind and a short cause
// of our own ("bad-reply: reply not understood", "http-status: status 500"),
// read from the kind and the status alone. The message stays out: it may
// carry a peer's answer, an address or a URL, which belong in the log file.
#include <string>

#include "utils/result.hpp"

namespace utils {

std::string ShortCause(const Error& error);

}  // namespace utils
