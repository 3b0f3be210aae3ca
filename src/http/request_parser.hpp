#pragma once
// Reads one request with Beast's HTTP/1.1 parser, keeping what it hands over
// in our own way:
//  - the head as Beast's header record;
//  - the body in a string that grows with the bytes that arrive (never to a
//    declared length up front), each growth first granted by `grow`, so a
//    request holds memory only for what it has sent; a refusal ends the read
//    with errc::not_enough_memory;
//  - the head's bytes (request line and fields, whatever their number) and
//    then the trailer's counted against the head's limit: beyond it the read
//    ends with error::header_limit;
//  - trailer fields dropped once counted, so no trailer reads as a header
//    field.
// Nothing throws out of it: a field the header record cannot store ends the
// read with error::header_limit.
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace http {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  using Head = boost::beast::http::request_header<>;
  // Asked before the body's storage grows to `bytes`; false refuses.
  using Grow = std::function<bool(std::size_t bytes)>;

  RequestParser(std::size_t headLimit, Grow grow);

  Head& head() { return head_; }
  const Head& head() const { return head_; }
  std::string& body() { return body_; }
  // Of the head's limit, the bytes taken so far (the trailer's included).
  std::size_t HeadBytes() const { return headBytes_; }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view piece, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view piece, error_code& ec) override {
    return on_body_impl(piece, ec);
  }
  void on_finish_impl(error_code& ec) override { ec = {}; }
  // Takes `bytes` of the head's limit; false, and nothing taken, beyond it.
  bool Charge(std::size_t bytes);

  Head head_;
  std::string body_;
  std::optional<std::uint64_t> declared_;  // Content-Length, when given
  std::size_t headLimit_;
  std::size_t headBytes_ = 0;  // of headLimit_, taken by the head and the trailer
  bool headDone_ = false;
  Grow grow_;
};

}  // namespace http
