#include "app/account/balance.hpp"

#include "logging/logger.hpp"
#include "utils/mutex.hpp"

namespace app::account {
namespace {

// Takes the account server's view of the user; the caller holds its lock
// across the call.
void SyncUser(const UserService& users, SignedInUser& user) LNV_REQUIRES(user.lock) {
  auto fresh = users.SyncUserInfo(user.token);
  if (fresh) user.Refresh(*fresh);
}

}  // namespace

bool IsBalanceEnough(const UserService& users, const std::shared_ptr<SignedInUser>& user,
                     const std::function<bool()>& claim) {
  if (!user) {
    logging::App()->Info("用户信息不存在，无法使用翻译功能");
    return false;
  }
  if (user->status.load() == 2) {
    utils::Lock hold(user->lock);  // the name is replaced by refreshes
    logging::App()->Info("用户[ {} ]name[ {} ]被禁用, 禁止使用翻译功能", user->id, user->Record().Name);
    return false;
  }
  if (claim()) return true;
  utils::Lock hold(user->lock);  // held across the refresh's call to the account server
  if (claim()) return true;      // another request's refresh raised it meanwhile
  SyncUser(users, *user);
  return user->status.load() != 2 && claim();
}

}  // namespace app::account
