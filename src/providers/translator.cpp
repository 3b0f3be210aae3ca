#include "providers/translator.hpp"

#include "providers/trans_keys_service.hpp"

namespace providers {

void BindToContext(http::OutgoingRequest& request, const Context& ctx, std::chrono::milliseconds fallback) {
  request.cancel = ctx.cancel;
  request.timeout = fallback;
  if (ctx.deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline - ctx.clock->Now()) + kDeadlineGrace;
    request.timeout = std::max(left, std::chrono::milliseconds(1));
  }
}

utils::Error ImageNotSupported() { return utils::Error{"暂不支持图片翻译", utils::ErrorKind::NotSupported}; }

std::vector<providers::TransKey> ServerKeyStore::GetAPIKeys(const std::string& channel, int limit) {
  return TransKeysService(link_).SyncKeys(channel, link_.token(), limit);
}

utils::Status ServerKeyStore::RemoveKey(const std::string& key, const std::string& comment, const std::string& channel,
                                        std::int64_t status) {
  providers::TransKey record;
  record.Channel = channel;
  record.AppKey = key;
  record.Status = status;
  record.Comment = comment;
  return TransKeysService(link_).UpdateKeyInfo(&record, link_.token());
}

}  // namespace providers
