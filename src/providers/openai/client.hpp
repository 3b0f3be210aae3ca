#pragma once
// An OpenAI-compatible client for the two operations the service uses: chat
// completions (POST <base>/chat/completions) and audio transcription (POST
// <base>/audio/transcriptions, multipart). Every call carries the bearer
// token. A failed call is an error whose text is
// "error, status code: <status>, message: <the service's message>" when the
// service answered with a status, and the transport's message otherwise.
#include <string>
#include <vector>

#include "http/client.hpp"
#include "utils/result.hpp"

namespace providers::openai {

// NOLINTBEGIN(readability-identifier-naming): members are OpenAI's body fields
struct ChatCompletionMessage {
  std::string Role;
  std::string Content;
};

struct ChatCompletionRequest {
  std::string Model;
  std::vector<ChatCompletionMessage> Messages;
};

struct ChatCompletionResponse {
  std::vector<ChatCompletionMessage> Choices;  // the message of each choice, in order
};
// NOLINTEND(readability-identifier-naming)

// A chat completion reply: the message of each choice (none is not an
// error here); a reply that is not such a document is an error.
utils::Result<ChatCompletionResponse> ReadChatCompletion(const std::string& body);
// A transcription reply {"text": ...}: the text.
utils::Result<std::string> ReadTranscription(const std::string& body);

class Client {
 public:
  // `baseUrl` empty: `publicUrl`, the public API base.
  Client(std::string authToken, const std::string& baseUrl, const std::string& publicUrl);

  // `call` carries the time limit and the cancellation; the client fills in
  // method, URL, headers and body. Models that only serve other operations
  // (speech, images, embeddings, plain completions) are refused before
  // sending, with a text containing "not supported".
  utils::Result<ChatCompletionResponse> CreateChatCompletion(const ChatCompletionRequest& request,
                                                             http::OutgoingRequest call) const;
  // Uploads the file at `filePath` under its own name with the model name;
  // the transcript text.
  utils::Result<std::string> CreateTranscription(const std::string& filePath, const std::string& model,
                                                 http::OutgoingRequest call) const;

 private:
  utils::Result<http::OutgoingResponse> Post(http::OutgoingRequest call, const std::string& path) const;

  std::string authToken_;
  std::string baseUrl_;
};

}  // namespace providers::openai
