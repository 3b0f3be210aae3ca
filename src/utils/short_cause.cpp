/*
 * Picks a fixed text by the error's kind and adds nothing from the error but the number in status,
 * and that for HttpStatus alone. The switch has no default, so a compiler that warns about
 * unhandled enumerators can point here when a kind is added.
 */
#include "utils/short_cause.hpp"

namespace utils {

std::string ShortCause(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Transport:
      return "transport: no connection";
    case ErrorKind::Timeout:
      return "timeout: no answer in time";
    case ErrorKind::HttpStatus:
      return "http-status: status " + std::to_string(error.status);
    case ErrorKind::RateLimited:
      return "rate-limited: asked to slow down";
    case ErrorKind::KeyRejected:
      return "key-rejected: key refused";
    case ErrorKind::NotSupported:
      return "not-supported: not supported";
    case ErrorKind::BadReply:
      return "bad-reply: reply not understood";
    case ErrorKind::Store:
      return "store: store failed";
    case ErrorKind::InvalidInput:
      return "invalid-input: input refused";
    case ErrorKind::Expired:
      return "expired: token expired";
    case ErrorKind::Startup:
      return "startup: start-up failed";
    // Leaves the switch for the final return, which also catches a value outside the enumerators.
    case ErrorKind::Other:
      break;
  }
  return "other: failed";
}

}  // namespace utils
