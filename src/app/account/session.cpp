#include "app/account/session.hpp"

namespace app::account {

Session::Session(const utils::Clock& clock, std::string fallbackUrl, std::chrono::milliseconds timeout,
                 std::string keyCipherKey)
    : fallbackUrl_(std::move(fallbackUrl)), timeout_(timeout), keyCipherKey_(std::move(keyCipherKey)), reach_(clock) {}

std::string Session::BaseUrl() const {
  utils::Lock hold(lock_);
  return baseUrl_;
}

void Session::SetBaseUrl(std::string url) {
  utils::Lock hold(lock_);
  baseUrl_ = std::move(url);
}

std::string Session::ApiUrl() const {
  auto url = BaseUrl();
  return url.empty() ? fallbackUrl_ : url;
}

std::shared_ptr<SignedInUser> Session::User() const {
  utils::Lock hold(lock_);
  return user_;
}

std::shared_ptr<SignedInUser> Session::SetUser(const std::shared_ptr<const store::User>& fetched,
                                               std::string claimsId) {
  auto user = fetched ? std::make_shared<SignedInUser>(*fetched, std::move(claimsId)) : nullptr;
  auto signedIn = user;
  {
    utils::Lock hold(lock_);
    user_.swap(user);  // the previous user is released outside the lock
  }
  return signedIn;
}

providers::AccountLink Session::Link() const {
  return {.baseUrl = [this] { return ApiUrl(); },
          .token =
              [this] {
                auto user = User();
                return user ? user->token : std::string();
              },
          .timeout = timeout_,
          .keyCipherKey = keyCipherKey_,
          .reach = &reach_};
}

}  // namespace app::account
