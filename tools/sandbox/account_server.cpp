/*
 * Answers account requests from users, keys, bills and code tables held in memory. Register ties
 * the routes to handlers, and each handler first offers the request to faults_, which may answer
 * it instead. All but GetCodes then resolve the x-token header through UserOf before they read or
 * change anything. The state in memory is shared with the plain methods, such as AddUser and
 * Bills, through lock_. That mutex is not recursive, and UserOf and User lock it themselves, so a
 * handler must call them before it takes the lock.
 */
#include "account_server.hpp"

#include "crypto.hpp"
#include "http/url.hpp"
#include "token.hpp"
#include "utils/json.hpp"

namespace sandbox {
namespace {

using json = nlohmann::ordered_json;

// Sent in deleted_at together with Valid false, for records that are not deleted.
const char* kZeroTime = "0001-01-01T00:00:00Z";

// The fields that open a key record. A braced list whose entries are all pairs starting with a
// string becomes a JSON object, and the ordered type keeps the fields in the order written here.
json Head(std::int64_t id) {
  return {{"id", id},
          {"create_at", "2026-01-05T09:30:00.125+08:00"},
          {"update_at", "2026-01-05T09:30:00.125+08:00"},
          {"deleted_at", {{"Time", kZeroTime}, {"Valid", false}}},
          {"is_deleted", 0}};
}

// The built-in code tables: a language name for each channel's code, and
// each channel's code for a language name, for the four channel names the
// conversion uses (relay, direct and confirm names all map to them) and the
// two picture channels.
void DefaultCodes(json& names, json& codes) {
  struct Language {
    const char* name;
    const char* baidu;
    const char* youdao;
    const char* deepl;
    const char* google;
  };
  const Language languages[] = {
      {"Chinese", "zh", "zh-CHS", "ZH", "zh-CN"}, {"English", "en", "en", "EN", "en"},
      {"Japanese", "jp", "ja", "JA", "ja"},       {"Korean", "kor", "ko", "KO", "ko"},
      {"French", "fra", "fr", "FR", "fr"},        {"German", "de", "de", "DE", "de"},
      {"Spanish", "spa", "es", "ES", "es"},       {"Russian", "ru", "ru", "RU", "ru"},
  };
  names = json::object();
  codes = json::object();
  for (const auto& l : languages) {
    json byChannel = json::object();
    // The first entry spells out std::pair to give the list its element type; the braced ones
    // convert to it.
    for (auto [channel, code] : {std::pair{"baidu", l.baidu},
                                 {"youdao", l.youdao},
                                 {"deepl", l.deepl},
                                 {"google", l.google},
                                 {"baidu-image", l.baidu},
                                 {"youdao-image", l.youdao}}) {
      // The key is channel and code joined with no separator: Chinese is stored under "baiduzh",
      // "youdaozh-CHS" and "baidu-imagezh", among others.
      names[std::string(channel) + code] = l.name;
      byChannel[channel] = code;
    }
    codes[l.name] = byChannel;
  }
}

// dump throws on text that is not valid UTF-8, so names, comments and other stored strings must be
// UTF-8.
void Answer(http::Context& ctx, int status, const json& body) { ctx.Data(status, "application/json", body.dump()); }

}  // namespace

AccountServer::AccountServer(std::string signingKey, std::string keyCipherKey)
    : signingKey_(std::move(signingKey)), keyCipherKey_(std::move(keyCipherKey)) {
  DefaultCodes(names_, codes_);
}

// The handlers capture this, so the server must outlive every use of the table and must not move.
void AccountServer::Register(http::RouteTable& table, const std::string& prefix) {
  table.Handle("GET", prefix + "/user", {[this](http::Context& c) { GetUser(c); }});
  table.Handle("GET", prefix + "/trans/keys", {[this](http::Context& c) { GetKeys(c); }});
  table.Handle("POST", prefix + "/trans/key", {[this](http::Context& c) { PostKey(c); }});
  table.Handle("POST", prefix + "/trans/bill", {[this](http::Context& c) { PostBill(c); }});
  table.Handle("GET", prefix + "/trans/chcode", {[this](http::Context& c) { GetCodes(c); }});
}

void AccountServer::AddUser(SandboxUser user) {
  std::lock_guard hold(lock_);
  // std::move is only a cast here: user.id is still intact when it picks the entry, and the
  // assignment moves the contents afterwards.
  users_[user.id] = std::move(user);
}

std::optional<SandboxUser> AccountServer::User(const std::string& id) const {
  std::lock_guard hold(lock_);
  auto it = users_.find(id);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

// An unknown id still gets a token, with an empty name, but UserOf refuses it until a user with
// that id is added.
std::string AccountServer::IssueToken(const std::string& userId, std::int64_t lifetimeSeconds) const {
  auto user = User(userId);
  return sandbox::IssueToken(userId, user ? user->name : "", signingKey_, lifetimeSeconds);
}

void AccountServer::AddKey(SandboxKey key) {
  std::lock_guard hold(lock_);
  // An id of 0 asks for a number: with two keys stored, the new key gets 3. Other ids are kept as
  // given.
  if (key.id == 0) key.id = static_cast<std::int32_t>(keys_.size() + 1);
  keys_.push_back(std::move(key));
}

void AccountServer::RemoveKeys(const std::string& channel) {
  std::lock_guard hold(lock_);
  std::erase_if(keys_, [&](const SandboxKey& k) { return k.channel == channel; });
}

// Both tables change under one lock, so GetCodes cannot pair the names of one set with the codes
// of another.
void AccountServer::SetCodes(json names, json codes) {
  std::lock_guard hold(lock_);
  names_ = std::move(names);
  codes_ = std::move(codes);
}

// Compares with the plain appKey. A key that PostKey has moved to a status other than 1 no longer
// counts.
bool AccountServer::IsRelayToken(const std::string& channel, const std::string& token) const {
  std::lock_guard hold(lock_);
  for (const auto& key : keys_)
    if (key.channel == channel && key.status == 1 && key.appKey == token) return true;
  return false;
}

// Returns a copy, which the caller can read without the lock while requests go on changing the
// keys.
std::vector<SandboxKey> AccountServer::Keys() const {
  std::lock_guard hold(lock_);
  return keys_;
}

std::vector<json> AccountServer::Bills() const {
  std::lock_guard hold(lock_);
  return bills_;
}

std::vector<json> AccountServer::KeyReports() const {
  std::lock_guard hold(lock_);
  return keyReports_;
}

// Gives an id only if the token verifies against signingKey_ and the user is in users_; a well
// signed token for an unknown user gives nothing. Must be called without lock_ held.
std::optional<std::string> AccountServer::UserOf(const std::string& token) const {
  if (token.empty()) return std::nullopt;
  auto id = VerifiedUser(token, signingKey_);
  if (!id) return std::nullopt;
  std::lock_guard hold(lock_);
  if (!users_.count(*id)) return std::nullopt;
  return id;
}

void AccountServer::GetUser(http::Context& ctx) {
  if (faults_.Intercept("/user", ctx)) return;
  auto id = UserOf(ctx.request.headers.Get("x-token"));
  auto user = id ? User(*id) : std::nullopt;
  // Only a missing user is refused: a disabled one gets 200, with its status in the body.
  if (!user) return Answer(ctx, 401, {{"msg", "未登录或非法访问"}});
  json body = {{"id", user->id},
               {"create_at", "2026-01-05T09:30:00.125+08:00"},
               {"update_at", "2026-03-01T12:00:00Z"},
               {"deleted_at", {{"Time", kZeroTime}, {"Valid", false}}},
               {"is_deleted", 0},
               {"name", user->name},
               {"email", user->email},
               {"status", user->status},
               {"role", user->role},
               {"package", user->package},
               {"parent_id", user->parentId},
               {"balance", user->balance},
               {"token", "server-side token, ignored by the client"},
               {"mixed", user->mixed}};
  Answer(ctx, 200, body);
}

void AccountServer::GetKeys(http::Context& ctx) {
  if (faults_.Intercept("/trans/keys", ctx)) return;
  if (!UserOf(ctx.request.headers.Get("x-token"))) return Answer(ctx, 401, {{"msg", "未登录或非法访问"}});
  auto query = http::ParseQuery(ctx.request.rawQuery);
  const std::string channel = query.count("channel") ? query["channel"].front() : "";
  // Without a limit one key is returned. atoi turns text that is not a number into 0, and a limit
  // of 0 or less gives an empty list.
  const int limit = query.count("limit") ? std::atoi(query["limit"].front().c_str()) : 1;
  auto encrypt = [&](const std::string& plain) {
    // Keeps an empty field empty; padding would otherwise turn it into a full 16-byte block. For
    // other text the cipher key serves as both key and IV.
    if (plain.empty()) return std::string();
    return crypto::Base64(crypto::Aes128CbcEncrypt(keyCipherKey_, keyCipherKey_, plain));
  };
  json data = json::array();
  // Taken only now because UserOf above locks the same mutex.
  std::lock_guard hold(lock_);
  for (const auto& key : keys_) {
    // Keys go out in the order they were added. With limit 1 and two active keys of the channel,
    // only the earlier one is sent, until a report changes its status.
    if (key.channel != channel || key.status != 1 || static_cast<int>(data.size()) >= limit) continue;
    json record = Head(key.id);
    record["channel"] = key.channel;
    record["app_id"] = encrypt(key.appId);
    record["app_key"] = encrypt(key.appKey);
    record["status"] = key.status;
    record["character_usage"] = key.characterUsage;
    record["character_limit"] = key.characterLimit;
    record["comment"] = key.comment;
    data.push_back(std::move(record));
  }
  Answer(ctx, 200, {{"msg", "ok"}, {"data", data}});
}

void AccountServer::PostKey(http::Context& ctx) {
  if (faults_.Intercept("/trans/key", ctx)) return;
  if (!UserOf(ctx.request.headers.Get("x-token"))) return Answer(ctx, 401, {{"msg", "未登录或非法访问"}});
  auto report = utils::ParseJson(ctx.request.body);
  if (!report || !report->is_object()) return Answer(ctx, 400, {{"msg", "bad key record"}});
  std::lock_guard hold(lock_);
  // Recorded before the search, so a report that matches no key is kept too and still answered
  // 200.
  keyReports_.push_back(*report);
  const auto channel = report->value("channel", std::string());
  const auto appKey = report->value("app_key", std::string());
  // Updates every key with this channel and plain app_key, duplicates included. A field absent
  // from the report leaves the key's value as it was.
  for (auto& key : keys_) {
    if (key.channel != channel || key.appKey != appKey) continue;
    key.status = report->value("status", key.status);
    key.comment = report->value("comment", key.comment);
  }
  Answer(ctx, 200, {{"msg", "ok"}});
}

int AccountServer::ForeignBillRows() const {
  std::lock_guard hold(lock_);
  return foreignBillRows_;
}

void AccountServer::SetBillBodyLimit(std::size_t bytes) {
  std::lock_guard hold(lock_);
  billBodyLimit_ = bytes;
}

void AccountServer::PostBill(http::Context& ctx) {
  if (faults_.Intercept("/trans/bill", ctx)) return;
  {
    // The inner block releases the lock before UserOf needs it. A body of exactly the limit
    // passes.
    std::lock_guard hold(lock_);
    if (ctx.request.body.size() > billBodyLimit_)
      return ctx.Data(413, "text/html", "<html><center><h1>413 Request Entity Too Large</h1></center></html>");
  }
  // Only the start is compared, so "application/json; charset=utf-8" passes as well.
  if (ctx.request.headers.Get("Content-Type").rfind("application/json", 0) != 0)
    return Answer(ctx, 415, {{"msg", "Content-Type must be application/json"}});
  auto id = UserOf(ctx.request.headers.Get("x-token"));
  if (!id) return Answer(ctx, 401, {{"msg", "未登录或非法访问"}});
  auto body = utils::ParseJson(ctx.request.body);
  if (!body || !body->is_object() || !body->contains("logs") || !(*body)["logs"].is_array())
    return Answer(ctx, 400, {{"msg", "body must be {\"logs\": [...]}"}});
  std::lock_guard hold(lock_);
  // UserOf has found this id and nothing erases users, so the index reaches an existing entry.
  auto& user = users_[*id];
  // Checks all rows before the loop below changes anything, so a settlement refused here leaves
  // the balance and the bills untouched.
  for (const auto& row : (*body)["logs"]) {
    if (!row.is_object()) return Answer(ctx, 400, {{"msg", "a bill must be an object"}});
  }
  for (const auto& row : (*body)["logs"]) {
    // Only successful rows with an integer length cost anything: from 100000, a success of length
    // 30 and a failed row of length 20 leave 99970. Both rows are recorded. Nothing stops the
    // balance from going below zero.
    if (row.value("status", std::string()) == "success" && row.contains("length") && row["length"].is_number_integer())
      user.balance -= row["length"].get<std::int64_t>();
    // The charge goes to the token's user whatever the row says. For user "10001", a row without
    // userId counts as foreign too.
    if (row.value("userId", std::string()) != *id) ++foreignBillRows_;
    bills_.push_back(row);
  }
  Answer(ctx, 200, {{"msg", "ok"}, {"balance", user.balance}, {"status", user.status}});
}

// Needs no token, unlike the other handlers.
void AccountServer::GetCodes(http::Context& ctx) {
  if (faults_.Intercept("/trans/chcode", ctx)) return;
  std::lock_guard hold(lock_);
  Answer(ctx, 200, {{"msg", "ok"}, {"names", names_}, {"codes", codes_}});
}

}  // namespace sandbox
