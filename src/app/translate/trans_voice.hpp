#pragma once
#include "app/translate/translation.hpp"
#include "http/context.hpp"

namespace app::translate {

// POST /api/v1/trans/voice: the audio is written to "voice/<nanoseconds>.<format>"
// below the working directory, transcribed by the shared AI client and the
// transcript translated into simplified Chinese through the Google relay
// (billed and charged as a text translation).
void TransVoice(const Translation& t, http::Context& ctx);

}  // namespace app::translate
