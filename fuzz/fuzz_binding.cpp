// Binds arbitrary bodies into every request record: the first byte picks the
// record, the rest is the body. Must never crash, hang or leak, whatever the
// nesting, types or Base64.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/translate/forms.hpp"

namespace {

template <class F>
void BindInto(const app::forms::Form<F>& form, std::string_view body) {
  F out;
  auto error = app::forms::Bind(form, body, out);
  if (error) (void)error->Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      BindInto(app::translate::TransTextFormBinding(), body);
      break;
    case 1:
      BindInto(app::translate::BatchTransTextFormBinding(), body);
      break;
    case 2:
      BindInto(app::translate::TransImageFormBinding(), body);
      break;
    case 3:
      BindInto(app::translate::TransVoiceFormBinding(), body);
      break;
    case 4:
      BindInto(app::translate::InitFormBinding(), body);
      break;
    case 5:
      BindInto(app::translate::AICompletionFormBinding(), body);
      break;
    default:
      BindInto(app::translate::NotifyFormBinding(), body);
      break;
  }
  return 0;
}
