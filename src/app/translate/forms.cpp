#include "app/translate/forms.hpp"

namespace app::translate {

using forms::Bytes;
using forms::Flag;
using forms::Form;
using forms::Integer;
using forms::Messages;
using forms::Rule;
using forms::Text;
using forms::Texts;

constexpr Rule kRequired = Rule::Required;
// Lengths of the lists the desktop client fills, where no other rule bounds
// them: the context messages of a chat, the lines of a batch half, the texts
// of an AI completion.
constexpr std::size_t kMaxContext = 100;
constexpr std::size_t kMaxBatchTexts = 1000;
constexpr std::size_t kMaxAITexts = 100;

const Form<TransTextForm>& TransTextFormBinding() {
  using F = TransTextForm;
  static const Form<F> kForm{"TransTextForm",
                             {Text<F>("Channel", "channel", &F::Channel, kRequired), Text<F>("From", "from", &F::From),
                              Text<F>("To", "to", &F::To, kRequired), Text<F>("Text", "text", &F::Text, kRequired),
                              Text<F>("App", "app", &F::App), Flag<F>("IsSend", "isSend", &F::IsSend),
                              Messages<F>("Context", "ctxMsg", &F::Context, Rule::None, kMaxContext),
                              Flag<F>("SendConfirm", "sendConfirm", &F::SendConfirm),
                              Text<F>("ExtraSetting", "extraSetting", &F::ExtraSetting)}};
  return kForm;
}

const Form<TransSource>& TransSourceBinding() {
  using F = TransSource;
  static const Form<F> kForm{"TransSource",
                             {Text<F>("From", "from", &F::From, kRequired), Text<F>("To", "to", &F::To, kRequired),
                              Texts<F>("Texts", "texts", &F::Texts, kRequired, kMaxBatchTexts)}};
  return kForm;
}

const Form<BatchTransTextForm>& BatchTransTextFormBinding() {
  using F = BatchTransTextForm;
  static const Form<F> kForm{"BatchTransTextForm",
                             {Text<F>("Channel", "channel", &F::Channel, kRequired), Text<F>("App", "app", &F::App),
                              Nested<F>("Send", "send", &F::Send, TransSourceBinding()),
                              Nested<F>("Receive", "receive", &F::Receive, TransSourceBinding())}};
  return kForm;
}

const Form<TransImageForm>& TransImageFormBinding() {
  using F = TransImageForm;
  static const Form<F> kForm{"TransImageForm",
                             {Text<F>("Channel", "channel", &F::Channel, kRequired),
                              Text<F>("From", "from", &F::From, kRequired), Text<F>("To", "to", &F::To, kRequired),
                              Text<F>("App", "app", &F::App), Text<F>("Format", "format", &F::Format, kRequired),
                              Messages<F>("Context", "ctxMsg", &F::Context, Rule::None, kMaxContext),
                              Bytes<F>("File", "file", &F::File, kRequired),
                              Text<F>("GPTModel", "gptModel", &F::GPTModel), Text<F>("GPTMood", "gptMood", &F::GPTMood),
                              Text<F>("GPTType", "gptType", &F::GPTType), Text<F>("GPTDesc", "gptDesc", &F::GPTDesc)}};
  return kForm;
}

const Form<TransVoiceForm>& TransVoiceFormBinding() {
  using F = TransVoiceForm;
  static const Form<F> kForm{
      "TransVoiceForm",
      {Text<F>("Channel", "channel", &F::Channel, kRequired), Text<F>("From", "from", &F::From),
       Text<F>("To", "to", &F::To, kRequired), Text<F>("App", "app", &F::App), Flag<F>("IsOut", "isOut", &F::IsOut),
       Text<F>("Format", "format", &F::Format, Rule::Extension),
       Messages<F>("Context", "ctxMsg", &F::Context, Rule::None, kMaxContext), Bytes<F>("File", "file", &F::File)}};
  return kForm;
}

const Form<InitForm>& InitFormBinding() {
  static const Form<InitForm> kForm{"InitForm", {Text<InitForm>("BaseUrl", "baseUrl", &InitForm::BaseUrl, kRequired)}};
  return kForm;
}

const Form<AICompletionForm>& AICompletionFormBinding() {
  using F = AICompletionForm;
  static const Form<F> kForm{"AICompletionForm",
                             {Integer<F>("Type", "type", &F::Type, kRequired),
                              Messages<F>("Texts", "texts", &F::Texts, kRequired, kMaxAITexts)}};
  return kForm;
}

const Form<NotifyForm>& NotifyFormBinding() {
  using F = NotifyForm;
  static const Form<F> kForm{
      "NotifyForm",
      {Text<F>("Title", "title", &F::Title, kRequired), Text<F>("Content", "content", &F::Content, kRequired),
       Text<F>("Icon", "icon", &F::Icon), Text<F>("Type", "type", &F::Type)}};
  return kForm;
}

}  // namespace app::translate
