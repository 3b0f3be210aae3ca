#include "app/account/balance.hpp"

#include "logging/logger.hpp"
#include "store/user.hpp"

namespace app::account {
namespace {

// Copies the account server's view of the user into `user`; the caller holds
// its SyncUserLock. Identity, token, Mixed and the times stay.
void SyncUser(const UserService& users, store::User& user) {
  auto fresh = users.SyncUserInfo(user.Token);
  if (!fresh) return;
  user.Name = fresh->Name;
  user.Email = fresh->Email;
  user.Role = fresh->Role;
  user.Package = fresh->Package;
  user.Balance.store(fresh->Balance.load());
  user.Status.store(fresh->Status.load());
  user.ParentId = fresh->ParentId;
}

}  // namespace

bool IsBalanceEnough(const UserService& users, const std::shared_ptr<store::User>& user,
                     const std::function<bool()>& claim) {
  if (!user) {
    logging::App()->Info("用户信息不存在，无法使用翻译功能");
    return false;
  }
  if (user->Status.load() == 2) {
    std::lock_guard hold(user->SyncUserLock);  // Name is replaced by refreshes
    logging::App()->Info("用户[ {} ]name[ {} ]被禁用, 禁止使用翻译功能", user->ID, user->Name);
    return false;
  }
  if (claim()) return true;
  std::lock_guard hold(user->SyncUserLock);
  if (claim()) return true;  // another request's refresh raised it meanwhile
  SyncUser(users, *user);
  return user->Status.load() != 2 && claim();
}

}  // namespace app::account
