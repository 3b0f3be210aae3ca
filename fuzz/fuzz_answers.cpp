// Reads arbitrary bytes as each provider answer the service parses: the
// relay's answer, a chat completion and a transcription reply, a key's
// comment record, Baidu's text and picture replies, DeepL's reply and error,
// and Youdao's reply as it is printed into failure texts. The first byte
// picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "providers/baidu/baidu_translate.hpp"
#include "providers/deepl/deepl.hpp"
#include "providers/openai/client.hpp"
#include "providers/relay/relay_client.hpp"
#include "providers/relay_config.hpp"
#include "providers/youdao/youdao.hpp"
#include "utils/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      (void)providers::relay::ReadRelayAnswer(body);
      break;
    case 1:
      (void)providers::openai::ReadChatCompletion(body);
      break;
    case 2:
      (void)providers::openai::ReadTranscription(body);
      break;
    case 3:
      if (auto config = providers::ParseRelayConfig(body)) (void)providers::MarshalRelayConfig(*config);
      break;
    case 4:
      if (auto r = providers::baidu::DecodeNormal(body)) (void)r->Err();
      break;
    case 5:
      if (auto r = providers::baidu::DecodeImage(body)) (void)r->Err();
      break;
    case 6:
      (void)providers::deepl::DecodeSuccess(body);
      break;
    case 7:
      (void)providers::deepl::DecodeError(body, 456);
      break;
    default:
      if (auto doc = utils::ParseJson(body)) (void)providers::youdao::GoValue(*doc);
  }
  return 0;
}
