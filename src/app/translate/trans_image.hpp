#pragma once
#include "app/translate/translation.hpp"
#include "http/context.hpp"

namespace app::translate {

// POST /api/v1/trans/image: a picture through Baidu's or Youdao's picture
// translation within the image deadline, for a flat 200 characters recorded
// in the bill, which counts against the balance until it is settled.
void TransImage(const Translation& t, http::Context& ctx);

}  // namespace app::translate
