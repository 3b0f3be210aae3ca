#pragma once
// The text and batch translation endpoints and the single-text translation
// they share with the voice endpoint.
#include <cstdint>
#include <memory>
#include <string>

#include "app/translate/forms.hpp"
#include "app/translate/translation.hpp"
#include "http/context.hpp"
#include "store/user.hpp"
#include "utils/result.hpp"

namespace app::translate {

// POST /api/v1/trans/text: one chat message, relay first, then the direct
// fallback channel, then an optional back-translation into Chinese.
void TextTrans(const Translation& t, http::Context& ctx);

// POST /api/v1/trans/batch: the send and receive halves on the named channel,
// one bill for the whole request.
void BatchTransText(const Translation& t, http::Context& ctx);

// Checks the balance of `user` (the record the request was admitted with)
// and the unsettled bills, translates within the text deadline on a worker,
// stores the bill of a success and charges it to `user`. Gives the translated
// text, or an HttpStatus error with the status and message to answer: 403 for
// the balance, 500 for delayed bills or the store, 408 for the deadline, 400
// for the channel's failure.
utils::Result<std::string> doTextTrans(const Translation& t, translate::TransTextForm form, bool isFree,
                                       const std::string& userId, const std::shared_ptr<store::User>& user);

// Whether the user's first page of successful unsettled bills holds 100000
// code points or more (or the store cannot be read).
bool isBillsDelayed(const Translation& t, const std::string& userId);

// Unicode code points; each byte that does not decode counts one.
std::int64_t calculateLength(const std::string& text);

// Whether any code point belongs to the Han script.
bool containsChinese(const std::string& text);

}  // namespace app::translate
