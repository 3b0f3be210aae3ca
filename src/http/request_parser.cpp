#include "http/request_parser.hpp"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <boost/system/errc.hpp>

namespace http {
namespace {

namespace bhttp = boost::beast::http;

// The body's first storage; it doubles from there as bytes arrive, up to the
// declared length.
constexpr std::size_t kFirstBody = std::size_t{64} * 1024;

// What a field costs of the head's limit: name, value, ": " and CRLF.
std::size_t FieldBytes(boost::beast::string_view name, boost::beast::string_view value) {
  return name.size() + value.size() + 4;
}

}  // namespace

RequestParser::RequestParser(std::size_t headLimit, Grow grow) : headLimit_(headLimit), grow_(std::move(grow)) {
  header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(headLimit, UINT32_MAX)));
}

void RequestParser::on_request_impl(bhttp::verb method, string_view methodText, string_view target, int version,
                                    error_code& ec) {
  ec = {};
  try {
    head_.target(target);
    if (method != bhttp::verb::unknown) head_.method(method);
    else head_.method_string(methodText);
  } catch (const std::exception&) {
    ec = bhttp::error::header_limit;
    return;
  }
  head_.version(version);
  // " ", " HTTP/1.1" and CRLF around the method and the target.
  if (!Charge(methodText.size() + target.size() + 12)) ec = bhttp::error::header_limit;
}

bool RequestParser::Charge(std::size_t bytes) {
  if (bytes > headLimit_ - headBytes_) return false;
  headBytes_ += bytes;
  return true;
}

void RequestParser::on_field_impl(bhttp::field name, string_view nameText, string_view value, error_code& ec) {
  ec = {};
  if (!Charge(FieldBytes(nameText, value))) {
    ec = bhttp::error::header_limit;
    return;
  }
  if (headDone_) return;  // a trailer field: counted, then dropped
  try {
    head_.insert(name, nameText, value);
  } catch (const std::exception&) {  // longer than the record's field can hold
    ec = bhttp::error::header_limit;
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  ec = {};
  if (!Charge(2)) ec = bhttp::error::header_limit;  // the blank line
  headDone_ = true;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) {
  ec = {};
  if (length) declared_ = *length;
}

std::size_t RequestParser::on_body_impl(string_view piece, error_code& ec) {
  ec = {};
  const std::size_t need = body_.size() + piece.size();
  if (need > body_.capacity()) {
    std::size_t room = std::max({need, kFirstBody, 2 * body_.capacity()});
    // Once half of a declared length has come, the rest is taken in one step:
    // the last growth copies half the body, not nearly all of it.
    if (declared_ && *declared_ >= need && 2 * room >= *declared_) room = static_cast<std::size_t>(*declared_);
    if (!grow_(room)) {
      ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
      return 0;
    }
    body_.reserve(room);
  }
  body_.append(piece.data(), piece.size());
  return piece.size();
}

}  // namespace http
