#include "providers/channels.hpp"

#include "providers/baidu/channel.hpp"
#include "providers/bytedance/channel.hpp"
#include "providers/deepl/channel.hpp"
#include "providers/openai/channel.hpp"
#include "providers/relay/channel.hpp"
#include "providers/youdao/channel.hpp"

namespace providers {

const std::vector<Channel>& Channels() {
  static const std::vector<Channel> kTable{
      baidu::Row(),      youdao::Row(),     deepl::Row(),       bytedance::Row(),   openai::Row(),
      relay::BaiduRow(), relay::DeeplRow(), relay::GoogleRow(), relay::YoudaoRow(),
  };
  return kTable;
}

}  // namespace providers
