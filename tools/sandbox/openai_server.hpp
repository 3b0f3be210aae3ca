#pragma once
// A stand-in for an OpenAI-compatible service below <prefix> ("/openai/v1"):
// POST /chat/completions and POST /audio/transcriptions. It accepts the
// bearer tokens of active "chatgpt-local" and "chatgpt-local-reply" keys of
// its account server (else 401 "Incorrect API key provided"), checks the
// request shape (a chat request is exactly a model and the system and user
// messages; a transcription is a "file" part with an audio file name and the
// model "whisper-1"), and answers deterministically: the chat reply is
// "[gpt] " and the text of the user message's last line after its speaker
// label; the transcript is the uploaded bytes read as text. Tests can queue
// replies, raw bodies or error statuses (429 rate limit, 401, 400 "not
// supported", 500).
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account_server.hpp"
#include "faults.hpp"
#include "http/router.hpp"

namespace sandbox {

class OpenAIServer {
 public:
  explicit OpenAIServer(const AccountServer& accounts) : accounts_(accounts) {}

  void Register(http::RouteTable& table, const std::string& prefix);

  // The next chat answers carry these message contents, one each.
  void QueueReplies(std::vector<std::string> contents);
  // The next answers of a path ("/chat/completions", "/audio/transcriptions")
  // are these bodies with status 200, one each.
  void QueueBodies(const std::string& path, std::vector<std::string> bodies);
  // The next answers of a path are these error statuses, one each.
  void QueueErrors(const std::string& path, const std::vector<int>& statuses);
  // Transcriptions answer this text instead of the uploaded bytes.
  void SetTranscript(std::string text);

  void SetFault(const std::string& path, Fault fault) { faults_.Set(path, std::move(fault)); }
  void Stop() { faults_.Stop(); }
  int Calls(const std::string& path) const { return faults_.Calls(path); }
  // The User-Agent values of every request received ("" for none).
  std::set<std::string> Agents() const { return faults_.Agents(); }

  struct Received {
    std::string path;
    std::string bearer;    // the token of the Authorization header
    std::string body;      // the chat request as sent
    std::string fileName;  // the uploaded file's name (transcriptions)
    std::string model;
  };
  // Every request that passed its checks, in arrival order.
  std::vector<Received> Requests() const;

 private:
  bool Authorized(http::Context& ctx, std::string& bearer) const;
  // Answers a queued body or error of `path`, if any.
  bool AnswerQueued(http::Context& ctx, const std::string& path);
  void Chat(http::Context& ctx);
  void Transcribe(http::Context& ctx);

  const AccountServer& accounts_;
  Faults faults_;
  mutable std::mutex lock_;  // guards everything below
  std::deque<std::string> replies_;
  std::map<std::string, std::deque<std::string>> bodies_;
  std::map<std::string, std::deque<int>> errors_;
  std::string transcript_;
  bool transcriptSet_ = false;
  std::vector<Received> requests_;
};

}  // namespace sandbox
