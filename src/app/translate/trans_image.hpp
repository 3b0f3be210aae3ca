#pragma once
#include <chrono>

#include "app/translate/charge.hpp"
#include "app/translate/code_tables.hpp"
#include "http/context.hpp"
#include "providers/registry.hpp"

namespace app::translate {

// What the picture route uses; the application object owns each part.
struct PictureParts {
  ChargeParts charge;
  std::chrono::milliseconds deadline;  // one picture translation
  providers::Registry& channels;
  ChannelCodes& codes;  // the picture channel's codes
};

// POST /api/v1/trans/image: a picture through Baidu's or Youdao's picture
// translation within the image deadline, for a flat 200 characters recorded
// in the bill, which counts against the balance until it is settled.
void TransImage(const PictureParts& t, http::Context& ctx);

}  // namespace app::translate
