/*
 * Calls an OpenAI-style HTTP API for chat completions and audio transcriptions. Each Create method
 * fills in the body and content type of the request it is given and moves it to Post, which adds
 * method, address and authorization, sends it and turns a status outside 2xx into an error. The
 * reply body then goes to the matching Read function, which checks the JSON types it relies on.
 * Other settings the caller made in the request are left as they are.
 */
#include "providers/openai/client.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "http/multipart.hpp"
#include "utils/json.hpp"

namespace providers::openai {
namespace {

using json = nlohmann::ordered_json;

// Model name prefixes that the chat operation does not serve.
constexpr const char* kNotChatModels[] = {"whisper",      "tts-",    "dall-e",  "text-embedding",
                                          "text-davinci", "davinci", "babbage", "gpt-3.5-turbo-instruct"};

// The error of an answer with a status other than 2xx: the service's
// {"error": {"message": ...}} when it sent one, else its status line.
utils::Error StatusError(const http::OutgoingResponse& answer) {
  // The status text stays in use when the body is not JSON or has no usable message. With status
  // 401, both {"error":{"message":"bad key"}} and {"error":"bad key"} give "error, status code:
  // 401, message: bad key".
  std::string message = answer.statusText;
  if (auto doc = utils::ParseJson(answer.body); doc && doc->is_object()) {
    if (const auto* e = utils::FindMember(*doc, "error"); e && e->is_object()) {
      if (const auto* m = utils::FindMember(*e, "message"); m && m->is_string()) message = m->get<std::string>();
    } else if (e && e->is_string()) {
      message = e->get<std::string>();
    }
  }
  return utils::Error{fmt::format("error, status code: {}, message: {}", answer.status, message)};
}

// The reply document, or why it is not one.
utils::Result<json> ReplyObject(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return utils::Error{"invalid reply: " + doc.error().message};
  if (!doc->is_object()) return utils::Error{"invalid reply: not a JSON object"};
  // Moves the document out of the result, which saves copying the whole tree.
  return std::move(doc.value());
}

}  // namespace

utils::Result<ChatCompletionResponse> ReadChatCompletion(const std::string& body) {
  auto doc = ReplyObject(body);
  if (!doc) return doc.error();
  ChatCompletionResponse response;
  const auto* choices = utils::FindMember(*doc, "choices");
  // A reply without choices is a success with an empty list, so callers must check for that before
  // taking the first choice.
  if (!choices || choices->is_null()) return response;
  if (!choices->is_array()) return utils::Error{"invalid reply: \"choices\" is not a list"};
  for (const auto& choice : *choices) {
    const json* message = choice.is_object() ? utils::FindMember(choice, "message") : nullptr;
    // One malformed choice rejects the whole reply, including the choices already read.
    if (!message || !message->is_object()) return utils::Error{"invalid reply: a choice without a message"};
    ChatCompletionMessage m;
    if (const auto* r = utils::FindMember(*message, "role"); r && r->is_string()) m.Role = r->get<std::string>();
    const auto* c = utils::FindMember(*message, "content");
    // Null content is accepted and read as an empty text, since the service sends null for
    // messages that carry a tool call instead. A role of the wrong type is merely left empty.
    if (c && !c->is_null() && !c->is_string())
      return utils::Error{"invalid reply: a message content that is not a text"};
    if (c && c->is_string()) m.Content = c->get<std::string>();
    response.Choices.push_back(std::move(m));
  }
  return response;
}

utils::Result<std::string> ReadTranscription(const std::string& body) {
  auto doc = ReplyObject(body);
  if (!doc) return doc.error();
  const auto* text = utils::FindMember(*doc, "text");
  if (text && !text->is_null() && !text->is_string()) return utils::Error{"invalid reply: \"text\" is not a text"};
  // A missing or null text gives an empty transcription, not an error.
  return text && text->is_string() ? text->get<std::string>() : std::string();
}

// Trailing slashes are removed because the request paths start with one: a base ending in "/v1//"
// becomes "/v1", then "/v1/chat/completions". The empty() test keeps back() off an empty string.
Client::Client(std::string authToken, const std::string& baseUrl, const std::string& publicUrl)
    : authToken_(std::move(authToken)), baseUrl_(baseUrl.empty() ? publicUrl : baseUrl) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

// Takes the request by value because it changes it; callers move theirs in and must not use it
// afterwards. A failure to send is returned as it came, without going through StatusError.
utils::Result<http::OutgoingResponse> Client::Post(http::OutgoingRequest call, const std::string& path) const {
  call.method = "POST";
  call.url = baseUrl_ + path;
  call.headers.emplace_back("Authorization", "Bearer " + authToken_);
  auto answer = http::Send(call);
  if (!answer) return answer.error();
  if (answer->status < 200 || answer->status >= 300) return StatusError(*answer);
  return answer;
}

utils::Result<ChatCompletionResponse> Client::CreateChatCompletion(const ChatCompletionRequest& request,
                                                                   http::OutgoingRequest call) const {
  for (const char* prefix : kNotChatModels)
    if (request.Model.rfind(prefix, 0) == 0)
      return utils::Error{
          "this model is not supported with this method, please use CreateCompletion client method instead",
          utils::ErrorKind::NotSupported};
  json body = json::object();
  body["model"] = request.Model;
  body["messages"] = json::array();
  // nlohmann turns a list of pairs that each begin with a text into an object, so each entry
  // becomes {"role":…,"content":…}, in the order of the request.
  for (const auto& m : request.Messages) body["messages"].push_back({{"role", m.Role}, {"content", m.Content}});
  call.headers.emplace_back("Content-Type", "application/json");
  call.body = utils::MarshalJson(body);
  auto answer = Post(std::move(call), "/chat/completions");
  if (!answer) return answer.error();
  return ReadChatCompletion(answer->body);
}

utils::Result<std::string> Client::CreateTranscription(const std::string& filePath, const std::string& model,
                                                       http::OutgoingRequest call) const {
  http::MultipartBody form;
  // An unreadable file ends the call before any request is made.
  if (!form.AddFileFrom("file", filePath)) return utils::Error{"open " + filePath + ": cannot read the file"};
  form.AddField("model", model);
  // The header carries the boundary that separates the parts of the body, so both must come from
  // the same form.
  call.headers.emplace_back("Content-Type", form.ContentType());
  call.body = form.Finish();
  auto answer = Post(std::move(call), "/audio/transcriptions");
  if (!answer) return answer.error();
  return ReadTranscription(answer->body);
}

}  // namespace providers::openai
