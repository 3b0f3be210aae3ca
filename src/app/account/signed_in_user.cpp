#include "app/account/signed_in_user.hpp"

namespace app::account {

SignedInUser::SignedInUser(store::User fetched, std::string claimsId)
    : id(fetched.ID),
      token(fetched.Token),
      claimsId(std::move(claimsId)),
      mixed(fetched.Mixed),
      balance(fetched.Balance),
      status(fetched.Status),
      record_(std::move(fetched)) {}

store::User SignedInUser::Record() const {
  store::User row = record_;
  row.Balance = balance.load();
  row.Status = status.load();
  return row;
}

void SignedInUser::Refresh(const store::User& fresh) {
  record_.Name = fresh.Name;
  record_.Email = fresh.Email;
  record_.Role = fresh.Role;
  record_.Package = fresh.Package;
  record_.ParentId = fresh.ParentId;
  Settle(fresh.Balance, fresh.Status);
}

void SignedInUser::Saved(const store::User& saved) {
  record_.CreateAt = saved.CreateAt;
  record_.UpdateAt = saved.UpdateAt;
}

void SignedInUser::Settle(std::int64_t balance, std::int64_t status) {
  this->balance.store(balance);
  this->status.store(status);
}

}  // namespace app::account
