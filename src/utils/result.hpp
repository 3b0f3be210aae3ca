#pragma once
// Errors travel as values: an Error carries the message text the caller shows
// or logs; Result<T> is either a value or an Error.
#include <string>
#include <utility>
#include <variant>

namespace utils {

struct Error {
  std::string message;
  int status = 0;  // the HTTP status a peer refused the call with; 0 for any other failure
};

template <class T>
class Result {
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

}  // namespace utils
