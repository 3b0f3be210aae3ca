#pragma once
// The request records of the translation endpoints, each with its binding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/forms/binding.hpp"
#include "providers/trans_msg.hpp"

namespace app::translate {

// POST /api/v1/trans/text
// NOLINTBEGIN(readability-identifier-naming): members are the request forms' fields
struct TransTextForm {
  std::string Channel;                       // "channel", required
  std::string From;                          // "from"
  std::string To;                            // "to", required
  std::string Text;                          // "text", required
  std::string App;                           // "app"
  bool IsSend = false;                       // "isSend"
  std::vector<providers::TransMsg> Context;  // "ctxMsg"
  bool SendConfirm = false;                  // "sendConfirm"
  std::string ExtraSetting;                  // "extraSetting"
};
const forms::Form<TransTextForm>& TransTextFormBinding();

// One direction of a batch request.
struct TransSource {
  std::string From;                // "from", required
  std::string To;                  // "to", required
  std::vector<std::string> Texts;  // "texts", required (present; may be empty)
};
const forms::Form<TransSource>& TransSourceBinding();

// POST /api/v1/trans/batch
struct BatchTransTextForm {
  std::string Channel;                 // "channel", required
  std::string App;                     // "app"
  std::optional<TransSource> Send;     // "send"
  std::optional<TransSource> Receive;  // "receive"
};
const forms::Form<BatchTransTextForm>& BatchTransTextFormBinding();

// POST /api/v1/trans/image
struct TransImageForm {
  std::string Channel;                              // "channel", required
  std::string From;                                 // "from", required
  std::string To;                                   // "to", required
  std::string App;                                  // "app"
  std::string Format;                               // "format", required
  std::vector<providers::TransMsg> Context;         // "ctxMsg"
  std::string File;                                 // "file", Base64 in JSON, required
  std::string GPTModel, GPTMood, GPTType, GPTDesc;  // carried along
};
const forms::Form<TransImageForm>& TransImageFormBinding();

// POST /api/v1/trans/voice
struct TransVoiceForm {
  std::string Channel;                       // "channel", required
  std::string From;                          // "from"
  std::string To;                            // "to", required
  std::string App;                           // "app"
  bool IsOut = false;                        // "isOut"
  std::string Format;                        // "format"; "ogg" when empty; letters and digits only
  std::vector<providers::TransMsg> Context;  // "ctxMsg"
  std::string File;                          // "file", Base64 in JSON
};
const forms::Form<TransVoiceForm>& TransVoiceFormBinding();

// POST /api/v1/trans/init
struct InitForm {
  std::string BaseUrl;  // "baseUrl", required
};
const forms::Form<InitForm>& InitFormBinding();

// POST /api/v1/trans/ai
struct AICompletionForm {
  std::int64_t Type = 0;                   // "type", required (non-zero)
  std::vector<providers::TransMsg> Texts;  // "texts", required
};
const forms::Form<AICompletionForm>& AICompletionFormBinding();

// POST /api/v1/trans/notify
struct NotifyForm {
  std::string Title;    // "title", required
  std::string Content;  // "content", required
  std::string Icon;     // "icon": path of an image to show
  std::string Type;     // "type"
};
// NOLINTEND(readability-identifier-naming)
const forms::Form<NotifyForm>& NotifyFormBinding();

}  // namespace app::translate
