/*
 * Runs each request through a fixed chain in which the first step to answer ends it: an injected
 * fault, the bearer check, the request checks, a queued error or body, and last the computed
 * answer. A request that passes its checks is recorded before the queues are asked, so a refused
 * one leaves no record and uses up no queued answer. The setters called by tests and the handlers
 * share the queues, the transcript and the request list, and touch them only under lock_. That
 * lock is released before an answer is written.
 */
#include "openai_server.hpp"

#include "multipart_form.hpp"
#include "utils/json.hpp"

namespace sandbox {
namespace {

using json = nlohmann::ordered_json;

// The member "param" goes out as JSON null whatever the error, while an empty code goes out as an
// empty text and not as null.
void Error(http::Context& ctx, int status, const std::string& message, const std::string& type,
           const std::string& code) {
  ctx.Data(status, "application/json",
           utils::MarshalJson({{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}}));
}

// Both a failed bearer check and a queued status end here, so a queued 401 looks just like a real
// refusal.
void ErrorOfStatus(http::Context& ctx, int status) {
  switch (status) {
    case 429:
      return Error(ctx, 429,
                   "Rate limit reached for gpt-4o-mini in organization org-sandbox on requests per min (RPM): "
                   "Limit 3, Used 3, Requested 1.",
                   "requests", "rate_limit_exceeded");
    case 401:
      return Error(ctx, 401, "Incorrect API key provided. You can find your API key in your account settings.",
                   "invalid_request_error", "invalid_api_key");
    case 400:
      return Error(ctx, 400, "This model is not supported for this operation.", "invalid_request_error",
                   "model_not_supported");
    // Other numbers keep their own status: a queued 503 is answered as 503 with type
    // "server_error" and an empty code.
    default:
      return Error(ctx, status, "The server had an error while processing your request.", "server_error", "");
  }
}

// The text of the last line of a user message, after its speaker label.
std::string LastSpoken(const std::string& message) {
  // For "A: Hi\nB: Hello\n" the trailing newline goes first, then the line after the last newline,
  // "B: Hello", is kept, and without its label the result is "Hello". If the trailing newlines
  // stayed, the last line would be empty.
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  // Only one label is cut, and only at the start: "A: B: x" becomes "B: x". A line without a label
  // stays whole.
  if (text.rfind("A: ", 0) == 0 || text.rfind("B: ", 0) == 0) text.erase(0, 3);
  return text;
}

// Why a chat request does not have the expected shape, or empty.
std::string ShapeError(const json& doc) {
  if (!doc.is_object()) return "the request body must be a JSON object";
  // Extra members are refused and not ignored, so a request that adds "temperature" gets a 400
  // naming that member.
  for (const auto& [name, value] : doc.items())
    if (name != "model" && name != "messages") return "unexpected request member '" + name + "'";
  // The document is const, and a const lookup with [] must not be given a missing key, so
  // contains() has to come first.
  if (!doc.contains("model") || !doc["model"].is_string() || doc["model"].get<std::string>().empty())
    return "you must provide a model parameter";
  // Missing messages become a null value, which then fails the array test below. The reference
  // keeps that temporary alive until the function ends.
  const auto& messages = doc.contains("messages") ? doc["messages"] : json();
  if (!messages.is_array() || messages.size() != 2) return "expected exactly two messages";
  const char* roles[] = {"system", "user"};
  // Position decides the role: index 0 must be the system message and index 1 the user message,
  // which is why Chat can read the text at index 1 without another check.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& m = messages[i];
    if (!m.is_object() || m.value("role", "") != roles[i] || !m.contains("content") || !m["content"].is_string())
      return std::string("message ") + std::to_string(i) + " must be a " + roles[i] + " message with a text";
  }
  return "";
}

// Only the part after the last dot counts, and case matters: "a.b.mp3" passes, while "a.WAV" and a
// name without a dot do not.
bool AudioName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  for (const char* known : {"flac", "m4a", "mp3", "mp4", "mpeg", "mpga", "oga", "ogg", "wav", "webm"})
    if (ext == known) return true;
  return false;
}

}  // namespace

// The handlers hold a plain pointer to this server, so it must outlive any use of the table.
void OpenAIServer::Register(http::RouteTable& table, const std::string& prefix) {
  table.Handle("POST", prefix + "/chat/completions", {[this](http::Context& c) { Chat(c); }});
  table.Handle("POST", prefix + "/audio/transcriptions", {[this](http::Context& c) { Transcribe(c); }});
}

void OpenAIServer::QueueReplies(std::vector<std::string> contents) {
  std::lock_guard hold(lock_);
  for (auto& c : contents) replies_.push_back(std::move(c));
}

// The path is the key the handlers use, without the prefix given to Register; a body queued under
// the full path would not be found.
void OpenAIServer::QueueBodies(const std::string& path, std::vector<std::string> bodies) {
  std::lock_guard hold(lock_);
  for (auto& b : bodies) bodies_[path].push_back(std::move(b));
}

void OpenAIServer::QueueErrors(const std::string& path, const std::vector<int>& statuses) {
  std::lock_guard hold(lock_);
  for (int s : statuses) errors_[path].push_back(s);
}

// The flag is kept apart from the text so that an empty transcript can be set and still replace
// the uploaded bytes.
void OpenAIServer::SetTranscript(std::string text) {
  std::lock_guard hold(lock_);
  transcript_ = std::move(text);
  transcriptSet_ = true;
}

std::vector<OpenAIServer::Received> OpenAIServer::Requests() const {
  std::lock_guard hold(lock_);
  return requests_;
}

// On failure the 401 is already written, so the caller must just return. A header without the
// "Bearer " start leaves the bearer empty.
bool OpenAIServer::Authorized(http::Context& ctx, std::string& bearer) const {
  const std::string header = ctx.request.headers.Get("Authorization");
  bearer = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : "";
  if (accounts_.IsRelayToken("chatgpt-local", bearer) || accounts_.IsRelayToken("chatgpt-local-reply", bearer))
    return true;
  ErrorOfStatus(ctx, 401);
  return false;
}

// Uses up at most one entry per call, errors before bodies, and returns true when it has answered.
// With one of each queued, the first request gets the error and the second the body.
bool OpenAIServer::AnswerQueued(http::Context& ctx, const std::string& path) {
  std::unique_lock hold(lock_);
  if (auto& errors = errors_[path]; !errors.empty()) {
    const int status = errors.front();
    errors.pop_front();
    // The entry is already copied out, so the lock can go before the answer is written.
    hold.unlock();
    ErrorOfStatus(ctx, status);
    return true;
  }
  if (auto& bodies = bodies_[path]; !bodies.empty()) {
    const std::string body = std::move(bodies.front());
    bodies.pop_front();
    hold.unlock();
    ctx.Data(200, "application/json", body);
    return true;
  }
  return false;
}

void OpenAIServer::Chat(http::Context& ctx) {
  const std::string path = "/chat/completions";
  // Faults come before the bearer check, so they also hit requests with a bad token.
  if (faults_.Intercept(path, ctx)) return;
  std::string bearer;
  if (!Authorized(ctx, bearer)) return;
  // Compares only the start, so "application/json; charset=utf-8" passes too.
  if (ctx.request.headers.Get("Content-Type").rfind("application/json", 0) != 0)
    return Error(ctx, 400, "the request must be JSON", "invalid_request_error", "");
  auto doc = utils::ParseJson(ctx.request.body);
  if (!doc) return Error(ctx, 400, "the request body is not JSON", "invalid_request_error", "");
  if (auto shape = ShapeError(*doc); !shape.empty()) return Error(ctx, 400, shape, "invalid_request_error", "");
  const std::string model = (*doc)["model"];
  {
    std::lock_guard hold(lock_);
    // Recorded before AnswerQueued, so requests that get a queued error still show up in
    // Requests().
    requests_.push_back({path, bearer, ctx.request.body, "", model});
  }
  if (AnswerQueued(ctx, path)) return;
  // This is the fallback; a queued reply replaces it below. Since AnswerQueued has returned by
  // then, a queued error or body leaves the queued replies for later requests.
  std::string content = "[gpt] " + LastSpoken((*doc)["messages"][1]["content"].get<std::string>());
  {
    std::lock_guard hold(lock_);
    if (!replies_.empty()) {
      content = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  ctx.Data(200, "application/json",
           utils::MarshalJson({{"id", "chatcmpl-sandbox"},
                               {"object", "chat.completion"},
                               {"model", model},
                               {"choices", json::array({{{"index", 0},
                                                         {"message", {{"role", "assistant"}, {"content", content}}},
                                                         {"finish_reason", "stop"}}})}}));
}

void OpenAIServer::Transcribe(http::Context& ctx) {
  const std::string path = "/audio/transcriptions";
  if (faults_.Intercept(path, ctx)) return;
  std::string bearer;
  if (!Authorized(ctx, bearer)) return;
  auto parts = ParseMultipart(ctx.request.headers.Get("Content-Type"), ctx.request.body);
  // A body that cannot be parsed gives an empty map and so ends here as well.
  if (!parts.count("file") || !parts.count("model"))
    return Error(ctx, 400, "the request must carry a file and a model", "invalid_request_error", "");
  const auto& file = parts["file"];
  if (parts["model"].content != "whisper-1")
    return Error(ctx, 400, "This model is not supported for transcription.", "invalid_request_error", "");
  if (!AudioName(file.fileName))
    return Error(ctx, 400,
                 "Invalid file format. Supported formats: flac, m4a, mp3, mp4, mpeg, mpga, oga, ogg, wav, webm",
                 "invalid_request_error", "");
  {
    std::lock_guard hold(lock_);
    // The body field stays empty for uploads; only the file name and the model are kept.
    requests_.push_back({path, bearer, "", file.fileName, parts["model"].content});
  }
  if (AnswerQueued(ctx, path)) return;
  // Tested after the queues, so an empty upload can still get a queued answer, and it has been
  // recorded by now.
  if (file.content.empty())
    return Error(ctx, 400, "Audio file is too short. Minimum audio length is 0.1 seconds.", "invalid_request_error",
                 "audio_too_short");
  std::string text;
  {
    std::lock_guard hold(lock_);
    text = transcriptSet_ ? transcript_ : file.content;
  }
  ctx.Data(200, "application/json", utils::MarshalJson({{"text", text}}));
}

}  // namespace sandbox
