#pragma once
#include "app/translate/trans.hpp"
#include "http/context.hpp"
#include "providers/openai/holder.hpp"

namespace app::translate {

// What the voice route uses; the application object owns each part.
struct VoiceParts {
  TextParts text;                 // the transcript's translation
  providers::openai::Holder& ai;  // the transcription
};

// POST /api/v1/trans/voice: the audio is written to "voice/<nanoseconds>.<format>"
// below the working directory, transcribed by the shared AI client and the
// transcript translated into simplified Chinese through the Google relay
// (billed and charged as a text translation).
void TransVoice(const VoiceParts& t, http::Context& ctx);

}  // namespace app::translate
