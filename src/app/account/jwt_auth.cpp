#include "app/account/jwt_auth.hpp"

#include <memory>
#include <optional>

#include "app/account/jwt.hpp"
#include "app/account/user_service.hpp"
#include "logging/logger.hpp"
#include "store/user.hpp"
#include "utils/mutex.hpp"

namespace app::account {
namespace {

bool OwnsToken(const std::shared_ptr<SignedInUser>& user, const std::string& token) {
  return user && user->token == token;
}

// The gate's key and the last token it accepted, with its claims: a user's
// requests carry one token, whose form and signature then need no second
// check (its times are checked on every request). Request threads read the
// last token together under `lock` and wait only for a request that brings
// a new token and replaces it; nothing else is called under `lock`. (An
// atomic shared pointer here spun on its internal lock under 32 clients.)
struct Verifier {
  struct Accepted {
    std::string token;
    account::CustomClaims claims;
  };
  JWT jwt;
  utils::SharedMutex lock;
  std::optional<Accepted> last LNV_GUARDED_BY(lock);

  utils::Result<account::CustomClaims> Claims(const std::string& token, std::int64_t now) {
    {
      utils::ReaderLock hold(lock);
      if (last && last->token == token) return jwt.Recheck(last->claims, now);
    }
    auto parsed = jwt.ParseToken(token, now);
    if (parsed) {
      utils::WriterLock hold(lock);
      last = Accepted{token, *parsed};
    }
    return parsed;
  }
};

// The claims of the request's token; none, with the request answered 401,
// when it has no token or the token fails verification.
std::optional<account::CustomClaims> Verified(Verifier& verifier, const utils::Clock& clock, http::Context& ctx) {
  const std::string token = ctx.request.headers.Get("x-token");
  if (token.empty()) {
    ctx.JSON(401, {{"msg", "请登录"}});
    return std::nullopt;
  }
  auto parsed = verifier.Claims(token, clock.UnixSeconds());
  if (!parsed) {
    if (parsed.error().Is(utils::ErrorKind::Expired)) ctx.JSON(401, {{"msg", "登录授权已过期"}});
    else ctx.JSON(401, "未登陆");
    return std::nullopt;
  }
  return *parsed;
}

// Sets the request values of the admitted `user` and runs the rest of the
// chain.
void Admit(const account::CustomClaims& claims, std::shared_ptr<SignedInUser> user, http::Context& ctx) {
  ctx.Set("claims", claims);
  // The owner the settlement sends this user's rows for (SignedInUser::BillOwner):
  // a token without an "ID" claim bills the user's own id.
  ctx.Set("userId", claims.ID.empty() ? user->id : claims.ID);
  ctx.Set("roleId", claims.AuthorityID);
  ctx.Set("user", std::move(user));
  ctx.Next();
}

void Gate(account::Session& session, store::TransDB& store, Verifier& verifier, const utils::Clock& clock,
          http::Context& ctx) {
  const auto verified = Verified(verifier, clock, ctx);
  if (!verified) return;
  const auto& claims = *verified;
  const std::string token = ctx.request.headers.Get("x-token");

  // The user this request is admitted with; another token may replace the
  // session's user while it runs, this one stays the request's own.
  auto user = session.User();
  if (OwnsToken(user, token)) {
    Admit(claims, std::move(user), ctx);
    return;
  }
  utils::Lock held(session.Replacement());  // released when this request is done
  const auto service = account::UserService(store, session.Link());
  user = session.User();
  if (!OwnsToken(user, token)) {
    auto fetched = service.SyncUserInfo(token);
    if (!fetched) {
      ctx.JSON(401, "未登陆");
      return;
    }
    user = session.SetUser(std::move(fetched), claims.ID);
  }
  utils::Status saved;
  {
    utils::Lock hold(user->lock);  // held across the save
    auto row = user->Record();
    saved = service.SaveUser(row);
    if (saved.ok()) user->Saved(row);
  }
  if (!saved.ok()) {
    logging::App()->Error("保存用户信息失败： {}", saved.error().message);
    ctx.JSON(401, "系统内部错误，请联系客服");
    return;
  }
  Admit(claims, std::move(user), ctx);
}

}  // namespace

http::Handler JWTAuth(account::Session& session, store::TransDB& store, const utils::Clock& clock,
                      std::string signingKey) {
  auto verifier = std::make_shared<Verifier>();
  verifier->jwt.signingKey = std::move(signingKey);
  return [&session, &store, &clock, verifier](http::Context& ctx) { Gate(session, store, *verifier, clock, ctx); };
}

http::Handler JWTScreen(const utils::Clock& clock, std::string signingKey) {
  auto verifier = std::make_shared<Verifier>();
  verifier->jwt.signingKey = std::move(signingKey);
  return [&clock, verifier](http::Context& ctx) {
    if (Verified(*verifier, clock, ctx)) ctx.Next();
  };
}

std::shared_ptr<SignedInUser> UserOf(const http::Context& ctx) {
  const auto* v = ctx.Get("user");
  const auto* user = v ? std::any_cast<std::shared_ptr<SignedInUser>>(v) : nullptr;
  return user ? *user : nullptr;
}

std::string UserIdOf(const http::Context& ctx) {
  const auto* v = ctx.Get("userId");
  const auto* s = v ? std::any_cast<std::string>(v) : nullptr;
  return s ? *s : "";
}

}  // namespace app::account
