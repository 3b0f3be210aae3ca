#include "providers/translator.hpp"

#include "providers/trans_keys_service.hpp"

namespace providers {

void BindToBounds(http::OutgoingRequest& request, const CallBounds& bounds, std::chrono::milliseconds fallback) {
  request.cancel = bounds.cancel;
  request.timeout = fallback;
  if (bounds.deadline) {
    // Rounded up: a call ended before the deadline would not be the deadline.
    const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(*bounds.deadline - bounds.clock->Now()),
                               std::chrono::milliseconds(1));
    request.timeout = left + kDeadlineGrace;
    // Nobody can request the stop at the deadline: the call ends there itself.
    if (!bounds.cancel.stop_possible()) request.cancelAfter = left;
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
