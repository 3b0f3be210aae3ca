#pragma once
// Errors travel as values: an Error carries what went wrong as a kind, which
// decisions read, and the message text the caller shows or logs. Result<T> is
// either a value or an Error, and converts to true when it holds the value.
// Status is the outcome of an operation without a value; it is read with
// ok() only, so that no `if (status)` can be mistaken for a failure test.
#include <string>
#include <utility>
#include <variant>

namespace utils {

enum class ErrorKind {
  Other,         // none of the below
  Transport,     // the peer could not be reached, or the exchange broke off or was cancelled
  Timeout,       // a time limit or the caller's deadline passed
  HttpStatus,    // a refusal with an HTTP status (in `status`): a peer's, or the one an endpoint answers
  RateLimited,   // the provider asks to slow down
  KeyRejected,   // the provider refused the channel key; a fresh one has been asked for
  NotSupported,  // the channel cannot do this
  BadReply,      // the peer's answer is not what its protocol says
  Store,         // the encrypted store failed to read or write
  InvalidInput,  // what the caller handed in (a setting, a body, a token) is not acceptable
  Expired,       // a token whose time has passed
  Startup,       // a start-up step failed; the process ends with `status`
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
  // With HttpStatus the HTTP status, with Startup the exit status; for a call
  // that failed after its answer's head arrived, that answer's status
  // (http/client.hpp); 0 otherwise.
  int status = 0;

  bool Is(ErrorKind k) const { return kind == k; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Error error) : error_(std::move(error)), failed_(true) {}
  static Status Ok() { return {}; }

  bool ok() const { return !failed_; }
  // The failure; only meaningful when !ok().
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace utils
