#include "app/translate/trans_voice.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/account/jwt_auth.hpp"
#include "app/translate/forms.hpp"
#include "app/translate/trans.hpp"
#include "logging/logger.hpp"
#include "providers/channel_names.hpp"
#include "providers/openai/holder.hpp"
#include "utils/strings.hpp"

namespace app::translate {
namespace {

// The transcription has no deadline of its own; a service that never answers
// still releases the request thread after this.
constexpr std::chrono::minutes kTranscriptionLimit{2};

// The failure of a transcription that heard no words.
constexpr const char* kEmptyTranscript = "未识别到语音内容";

// Writes the audio; the path written, or why it could not be.
utils::Result<std::string> WriteVoiceFile(const std::string& format, const std::string& content) {
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string path = "voice/" + std::to_string(nanos) + "." + format;
  std::error_code ignored;
  std::filesystem::create_directories("voice", ignored);  // a failure shows in the open below
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) return utils::Error{"open " + path + ": " + std::generic_category().message(errno)};
  return path;
}

}  // namespace

void TransVoice(const VoiceParts& t, http::Context& ctx) {
  logging::App()->Info("-------收到翻译请求(语音翻译)-------");
  translate::TransVoiceForm form;
  // The body and the decoded audio are the largest things a voice request
  // holds: each goes as soon as it has served (the body once parsed, the
  // audio once written; the transcription reads the file), so an upload
  // holds no more than the memory budget counts for it.
  if (auto error = forms::BindUpload(translate::TransVoiceFormBinding(), ctx.request.body, form)) {
    ctx.JSON(500, {{"msg", "解析语音请求失败: " + error->Text()}});
    return;
  }
  if (form.Format.empty()) form.Format = "ogg";
  auto path = WriteVoiceFile(form.Format, form.File);
  std::string().swap(form.File);
  if (!path) {
    logging::App()->Error("写入文件失败: {}", path.error().message);
    ctx.JSON(500, {{"msg", "语音翻译失败: " + path.error().message}});
    return;
  }
  logging::App()->Info("语音文件已写入: {}", *path);

  auto& holder = t.ai;
  if (!holder.Current().client) {
    if (auto refreshed = holder.Refresh(); !refreshed.ok()) {
      logging::App()->Error("语音翻译异常(初始化gpt): {}", refreshed.error().message);
      ctx.JSON(500, {{"msg", "语音翻译异常"}});
      return;
    }
  }
  const auto current = holder.Current();
  if (!current.client) {  // cleared by another request's refresh meanwhile
    ctx.JSON(500, {{"msg", "语音翻译异常"}});
    return;
  }
  http::OutgoingRequest call;
  call.timeout = kTranscriptionLimit;
  auto transcript = current.client->CreateTranscription(*path, "whisper-1", std::move(call));
  if (!transcript) {
    if (providers::openai::IsNeedChangeKey(transcript.error())) {
      if (auto reloaded = holder.Reload(current.key ? current.key->AppKey : "", transcript.error().message);
          !reloaded.ok()) {
        logging::App()->Error("语音翻译异常(重新获取key): {}", reloaded.error().message);
        ctx.JSON(500, {{"msg", "语音翻译异常"}});
        return;
      }
    }
    logging::App()->Error("语音翻译失败: {}", transcript.error().message);
    ctx.JSON(500, {{"msg", "语音翻译失败: " + transcript.error().message}});
    return;
  }
  logging::App()->Info("语音翻译成功: {}", *transcript);
  // Silence transcribes to nothing, or to white space of any script (an
  // ideographic space, a no-break space): no translation to pay for.
  if (utils::TrimSpace(*transcript).empty()) {
    logging::App()->Error("语音翻译失败: {}", kEmptyTranscript);
    ctx.JSON(500, {{"msg", std::string("语音翻译失败: ") + kEmptyTranscript}});
    return;
  }

  translate::TransTextForm text;
  text.Channel = providers::kGoogle.relay;
  text.From = "auto";
  text.To = "zh-CN";
  text.Text = *transcript;
  text.App = form.App;
  auto outcome = DoTextTrans(t.text, std::move(text), false, account::UserIdOf(ctx), account::UserOf(ctx));
  if (!outcome) {
    // The text route's status, with a message of the voice route's own.
    const auto reply = TextAnswerOf(outcome.error());
    logging::App()->Error("翻译失败: {}", reply.message);
    ctx.JSON(reply.status, {{"msg", "翻译失败，请联系客服处理"}});
    return;
  }
  ctx.JSON(200, {{"dst", *outcome}, {"msg", "success"}, {"src", *transcript}});
}

}  // namespace app::translate
