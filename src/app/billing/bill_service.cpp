#include "app/billing/bill_service.hpp"

#include <span>

#include "logging/logger.hpp"
#include "providers/account_server.hpp"
#include "store/trans_db.hpp"
#include "utils/json.hpp"

namespace app::billing {

std::pair<std::int64_t, std::int64_t> Paginate(std::int64_t page, std::int64_t pageSize) {
  if (page < 1) page = 1;
  if (pageSize > 50) pageSize = 50;
  if (pageSize < 1) pageSize = 20;
  return {(page - 1) * pageSize, pageSize};
}

namespace {

// What a row adds to its user's waiting characters.
std::int64_t Waits(const store::BillLog& bill) { return bill.Status == "success" ? bill.Length : 0; }

}  // namespace

utils::Status BillService::Save(store::BillLog& bill) const {
  if (bill.ID == 0) {
    auto created = db_.Create(store::BillLogRecord(), bill);
    if (created.ok()) backlog_.Change(bill.UserID, Waits(bill));
    return created;
  }
  store::BillLog before;
  auto found = db_.First(store::BillLogRecord(), {{"id", bill.ID}}, before);
  if (!found) return found.error();
  auto saved = db_.Save(store::BillLogRecord(), bill);
  if (!saved.ok()) return saved;
  if (*found) backlog_.Change(before.UserID, -Waits(before));
  backlog_.Change(bill.UserID, Waits(bill));
  return saved;
}

namespace {

store::Conditions Where(const BillListFilter& filter) {
  store::Conditions where;
  for (const auto& [column, value] : {std::pair{"app", &filter.app},
                                      {"channel", &filter.channel},
                                      {"from", &filter.from},
                                      {"status", &filter.status},
                                      {"user_id", &filter.userId}})
    if (!value->empty()) where.emplace_back(column, *value);
  return where;
}

}  // namespace

utils::Result<std::vector<store::BillLog>> BillService::GetBillList(const BillListFilter& filter) const {
  const auto [offset, limit] = Paginate(filter.page, filter.pageSize);
  auto rows = db_.Find(store::BillLogRecord(), Where(filter), limit, offset, filter.exceptIDs);
  if (!rows) logging::App()->Error("查询账单失败: {}", rows.error().message);
  return rows;
}

utils::Result<std::vector<store::BillLog>> BillService::Unsettled(const std::string& userId,
                                                                  const std::vector<std::int64_t>& except,
                                                                  std::int64_t limit) const {
  auto rows = db_.Find(store::BillLogRecord(), {{"user_id", userId}}, limit, 0, except);
  if (!rows) logging::App()->Error("查询账单失败: {}", rows.error().message);
  return rows;
}

utils::Result<std::unordered_map<std::string, std::int64_t>> BillService::ReadWaiting() const {
  auto rows = db_.Query(
      "SELECT `user_id`, COALESCE(SUM(`length`), 0) FROM `bill_logs` WHERE `status` = 'success' AND "
      "`is_deleted` = 0 GROUP BY `user_id`",
      {});
  if (!rows) return rows.error();
  std::unordered_map<std::string, std::int64_t> waiting;
  for (const auto& row : *rows) {
    const auto* user = row.size() == 2 ? std::get_if<std::string>(&row[0]) : nullptr;
    const auto* sum = row.size() == 2 ? std::get_if<std::int64_t>(&row[1]) : nullptr;
    if (!sum) return utils::Error{"the sum of bill lengths is not an integer", utils::ErrorKind::Store};
    waiting[user ? *user : std::string()] += *sum;
  }
  return waiting;
}

utils::Status BillService::BatchDeleteBill(const std::vector<store::BillLog>& rows) const {
  if (rows.empty()) return {};
  std::string ids;
  std::vector<store::Value> args;
  for (const auto& row : rows) {
    ids += ids.empty() ? "?" : ",?";
    args.emplace_back(row.ID);
  }
  const std::string highest = "(SELECT MAX(`id`) FROM `bill_logs`)";
  auto deleted = db_.Transaction([&](store::Connection& conn) -> utils::Status {
    const std::span<const store::Value> withIds(args), none;
    const std::pair<std::string, std::span<const store::Value>> steps[] = {
        {"UPDATE `bill_logs` SET `is_deleted` = 1, `origin` = '', `result` = '' WHERE `id` = " + highest +
             " AND `id` IN (" + ids + ")",
         withIds},
        {"DELETE FROM `bill_logs` WHERE `id` IN (" + ids + ") AND `id` <> " + highest, withIds},
        // Placeholders left by earlier deletes below the new highest id.
        {"DELETE FROM `bill_logs` WHERE `is_deleted` = 1 AND `id` < " + highest, none}};
    for (const auto& [text, bound] : steps)
      if (auto done = conn.Exec(text, bound); !done) return done.error();
    return {};
  });
  if (!deleted.ok()) return deleted;
  for (const auto& row : rows) backlog_.Change(row.UserID, -Waits(row));
  return deleted;
}

std::string BillService::EncodeRow(const store::BillLog& bill) {
  return utils::MarshalJson(utils::ToJson(store::BillLogRecord(), bill));
}

utils::Result<Settled> BillService::SyncBillList(std::string_view logs, const std::string& token,
                                                 std::stop_token cancel) const {
  std::string body = R"({"logs":[)";
  body.append(logs).append("]}");
  auto reply = providers::CallAccountServer({.method = "POST",
                                             .url = account_.baseUrl() + "/trans/bill",
                                             .token = token,
                                             .body = std::move(body),
                                             .contentType = "application/json",
                                             .untimed = true,
                                             .cancel = std::move(cancel),
                                             .reach = account_.reach});
  if (!reply) {
    // A 200 whose body could not be read is a failure to read the answer,
    // not to send the request.
    if (reply.error().status == 200) logging::App()->Error("请求信息失败： {}", reply.error().message);
    else logging::App()->Error("请求用户信息失败： {}", reply.error().message);
    return reply.error();
  }
  if (reply->status != 200) {
    logging::App()->Error("请求用户信息失败： {}, body: {}", reply->statusText, reply->body);
    return utils::Error{reply->statusText, utils::ErrorKind::HttpStatus, reply->status};
  }
  auto doc = utils::ParseJson(reply->body);
  utils::Status failure;
  Settled settled;
  if (!doc) {
    failure = utils::Error{doc.error().message, utils::ErrorKind::BadReply};
  } else if (!doc->is_object()) {
    failure = utils::Error{"json: cannot unmarshal the reply into an object", utils::ErrorKind::BadReply};
  } else if (const auto* msg = utils::FindMember(*doc, "msg"); msg && !msg->is_null() && !msg->is_string()) {
    failure = utils::Error{"json: cannot unmarshal \"msg\" into a text", utils::ErrorKind::BadReply};
  } else {
    for (auto [key, out] : {std::pair{"balance", &settled.balance}, {"status", &settled.status}}) {
      const auto* v = utils::FindMember(*doc, key);
      if (!v || v->is_null()) continue;
      if (!v->is_number_integer()) {
        failure = utils::Error{std::string("json: cannot unmarshal \"") + key + "\" into a number",
                               utils::ErrorKind::BadReply};
        break;
      }
      *out = v->get<std::int64_t>();
    }
  }
  if (!failure.ok()) {
    logging::App()->Error("解析失败, 请求返回: {}, 错误: {}", reply->body, failure.error().message);
    return failure.error();
  }
  return settled;
}

}  // namespace app::billing
