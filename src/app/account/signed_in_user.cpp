#include "app/account/signed_in_user.hpp"

namespace app::account {

SignedInUser::SignedInUser(store::User fetched, std::string claimsId)
    : ID(fetched.ID),
      Token(fetched.Token),
      ClaimsID(std::move(claimsId)),
      Mixed(fetched.Mixed),
      Balance(fetched.Balance),
      Status(fetched.Status),
      record_(std::move(fetched)) {}

store::User SignedInUser::Record() const {
  store::User row = record_;
  row.Balance = Balance.load();
  row.Status = Status.load();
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

void SignedInUser::Settle(std::int64_t balance, std::int64_t status) {
  Balance.store(balance);
  Status.store(status);
}

}  // namespace app::account
