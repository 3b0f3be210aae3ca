#pragma once
// The endpoints that do not translate a user's text.
#include "app/translate/translation.hpp"
#include "http/context.hpp"

namespace app::translate {

// POST /api/v1/trans/init: takes the client's account server base URL,
// loads the code tables, probes four channels at once (each within the probe
// deadline), answers the available ones and refreshes their keys in the
// background.
void InitTrans(const Translation& t, http::Context& ctx);

// POST /api/v1/trans/ai: validates an AI completion request; an empty 200.
void AICompletion(http::Context& ctx);

// POST /api/v1/trans/notify: shows a desktop notification ("notify") or an
// alert with the notification sound (any other type).
void LnvNotify(const Translation& t, http::Context& ctx);

}  // namespace app::translate
