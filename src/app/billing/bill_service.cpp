#include "app/billing/bill_service.hpp"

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

utils::Status BillService::Save(store::BillLog& bill) const {
  if (bill.ID == 0) return db_.Create(store::BillLogRecord(), bill);
  auto saved = db_.Save(store::BillLogRecord(), bill);
  backlog_.Forget();
  return saved;
}

namespace {

store::Conditions Where(const BillListFilter& filter) {
  store::Conditions where;
  for (const auto& [column, value] : {std::pair{"app", &filter.App},
                                      {"channel", &filter.Channel},
                                      {"from", &filter.From},
                                      {"status", &filter.Status},
                                      {"user_id", &filter.UserID}})
    if (!value->empty()) where.emplace_back(column, *value);
  return where;
}

}  // namespace

utils::Result<std::vector<store::BillLog>> BillService::GetBillList(const BillListFilter& filter) const {
  const auto [offset, limit] = Paginate(filter.Page, filter.PageSize);
  auto rows = db_.Find(store::BillLogRecord(), Where(filter), limit, offset, filter.ExceptIDs);
  if (!rows) logging::App()->Error("查询账单失败: {}", rows.error().message);
  return rows;
}

utils::Result<store::TransDB::Total> BillService::SumLength(const BillListFilter& filter) const {
  const auto [offset, limit] = Paginate(filter.Page, filter.PageSize);
  auto sum = db_.Sum(store::BillLogRecord().table, "length", Where(filter), limit, offset);
  if (!sum) logging::App()->Error("查询账单失败: {}", sum.error().message);
  return sum;
}

utils::Result<std::int64_t> BillService::UnsettledFirstPage(const std::string& userId) const {
  if (auto kept = backlog_.Kept(userId)) return *kept;
  const auto mark = backlog_.Mark();
  const BillListFilter filter{.Status = "success", .UserID = userId};
  auto total = SumLength(filter);
  if (!total) return total.error();
  if (total->rows == Paginate(filter.Page, filter.PageSize).second) backlog_.Keep(userId, total->sum, mark);
  return total->sum;
}

utils::Status BillService::BatchDeleteBill(const std::vector<std::int64_t>& ids) const {
  auto deleted = db_.DeleteUnscoped(store::BillLogRecord().table, ids);
  backlog_.Forget();
  return deleted;
}

utils::Result<Settled> BillService::SyncBillList(const std::vector<store::BillLog>& bills, const std::string& token,
                                                 std::stop_token cancel) const {
  nlohmann::ordered_json logs = nlohmann::ordered_json::array();
  for (const auto& bill : bills) logs.push_back(store::ToJson(store::BillLogRecord(), bill));
  nlohmann::ordered_json body = {{"logs", std::move(logs)}};
  auto reply = providers::CallAccountServer({.method = "POST",
                                             .url = account_.baseUrl() + "/trans/bill",
                                             .token = token,
                                             .body = utils::MarshalJson(body),
                                             .contentType = "application/json",
                                             .untimed = true,
                                             .cancel = std::move(cancel),
                                             .reach = account_.reach});
  if (!reply) {
    logging::App()->Error("请求用户信息失败： {}", reply.error().message);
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
