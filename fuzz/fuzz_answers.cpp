// Reads arbitrary bytes as each provider answer the service parses: the
// relay's answer, a chat completion and a transcription reply, and a key's
// comment record. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "models/relay_config.hpp"
#include "pkg/openai/client.hpp"
#include "translator/relay_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: (void)translator::ReadRelayAnswer(body); break;
    case 1: (void)openai::ReadChatCompletion(body); break;
    case 2: (void)openai::ReadTranscription(body); break;
    default:
      if (auto config = models::ParseRelayConfig(body)) (void)models::MarshalRelayConfig(*config);
  }
  return 0;
}
