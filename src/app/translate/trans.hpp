#pragma once
// The text and batch translation endpoints and the single-text translation
// they share with the voice endpoint.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/account/signed_in_user.hpp"
#include "app/translate/charge.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/forms.hpp"
#include "http/context.hpp"
#include "providers/registry.hpp"

namespace app::translate {

// What the text and batch routes use; the application object owns each part.
struct TextParts {
  ChargeParts charge;
  std::chrono::milliseconds deadline;  // one single-text attempt (a batch has none)
  providers::Registry& channels;
  ChannelCodes& codes;  // the relay and fallback legs of a single text
};

// POST /api/v1/trans/text: one chat message, relay first, then the direct
// fallback channel, then an optional back-translation into Chinese.
void TextTrans(const TextParts& t, http::Context& ctx);

// POST /api/v1/trans/batch: the send and receive halves on the named channel,
// one bill for the whole request.
void BatchTransText(const TextParts& t, http::Context& ctx);

// The single-text charge: checks the balance of `user` (the record the
// request was admitted with) and the unsettled bills, translates within the
// text deadline on a worker, stores the bill of a success and charges it to
// `user`. Gives the translated text, or why the path stopped (logged here).
Charged<std::string> DoTextTrans(const TextParts& t, translate::TransTextForm form, bool isFree,
                                 const std::string& userId, const std::shared_ptr<account::SignedInUser>& user);

// The status and message the text route answers for a failure of DoTextTrans.
Reply TextAnswerOf(const ChargeError& error);

// Unicode code points; each byte that does not decode counts one.
std::int64_t CalculateLength(const std::string& text);

// Whether any code point belongs to the Han script.
bool ContainsChinese(const std::string& text);

}  // namespace app::translate
