#include "app/billing/sync_bills.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/billing/bill_service.hpp"
#include "logging/logger.hpp"
#include "store/user.hpp"
#include "utils/json.hpp"
#include "utils/short_cause.hpp"

namespace app::billing {
namespace {

constexpr std::string_view kEnvelope = R"({"logs":[]})";
constexpr int kRefusalsBeforeSetAside = 3;
constexpr std::size_t kShortField = 256;  // escaped bytes a name or code keeps in a cut row

std::size_t EncodedSize(const store::BillLog& row) {
  return utils::MarshalJson(store::ToJson(store::BillLogRecord(), row)).size();
}

// The bytes `text` adds to a JSON document inside its quotes.
std::size_t EscapedSize(std::string_view text) {
  return utils::MarshalJson(nlohmann::ordered_json(std::string(text))).size() - 2;
}

// Cuts `text` to its longest prefix, ending on a character boundary, whose
// escaped form takes at most `room` bytes; returns the bytes it takes.
std::size_t CutText(std::string& text, std::size_t room) {
  if (EscapedSize(text) <= room) return EscapedSize(text);
  // An escaped byte takes at least one byte: no longer prefix can fit.
  std::size_t lo = 0, hi = std::min(text.size(), room);
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (EscapedSize(std::string_view(text).substr(0, mid)) <= room) lo = mid;
    else hi = mid - 1;
  }
  while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  text.resize(lo);
  return EscapedSize(text);
}

// A refusal that judges the rows sent, not the token, the rate or the
// server's health.
bool RefusesTheRows(int status) { return status == 400 || status == 413 || status == 422; }

void DoSyncBills(std::stop_token stop, BillSettlement& settlement, const utils::Clock& clock,
                 std::chrono::milliseconds period, PassLog& passes) {
  while (utils::SleepUntil(clock, stop, clock.Now() + period)) {
    auto report = settlement.SyncBills(stop);
    const auto end = clock.Now();
    passes.Set({.report = std::move(report), .at = end, .atUnix = clock.UnixSeconds(), .next = end + period});
  }
}

}  // namespace

void CutToFit(store::BillLog& row, std::size_t budget) {
  if (EncodedSize(row) <= budget) return;
  // Names and codes are short when the desktop client sends them; cut any
  // that are not, so that the texts get the room.
  for (auto* field : {&row.App, &row.Channel, &row.From, &row.To, &row.ExtraSetting}) CutText(*field, kShortField);
  const std::size_t size = EncodedSize(row);
  if (size <= budget) return;
  const std::size_t texts = EscapedSize(row.Origin) + EscapedSize(row.Result);
  if (size - texts >= budget) return;  // the other fields alone fill it: the server judges
  const std::size_t room = budget - (size - texts);
  // Origin first takes what the result leaves, at least half the room.
  const std::size_t result = EscapedSize(row.Result);
  const std::size_t originTakes = CutText(row.Origin, result <= room / 2 ? room - result : room / 2);
  CutText(row.Result, room - originTakes);
}

std::vector<BillSettlement::Post> BillSettlement::Pack(std::vector<store::BillLog> rows) const {
  std::vector<Post> posts;
  Post open;
  std::size_t openSize = kEnvelope.size();
  auto close = [&] {
    if (!open.rows.empty()) posts.push_back(std::move(open));
    open = {};
    openSize = kEnvelope.size();
  };
  for (auto& row : rows) {
    const std::size_t size = EncodedSize(row);
    if (alone_.contains(row.ID) || kEnvelope.size() + size > kMaxBillBody) {
      close();
      CutToFit(row, kMaxBillBody - kEnvelope.size());
      posts.push_back({{std::move(row)}});
      continue;
    }
    const std::size_t comma = open.rows.empty() ? 0 : 1;
    if (openSize + comma + size > kMaxBillBody) close();
    openSize += (open.rows.empty() ? 0 : 1) + size;
    open.rows.push_back(std::move(row));
  }
  close();
  return posts;
}

void BillSettlement::Refused(const Post& post) {
  if (post.rows.size() > 1) {
    for (const auto& row : post.rows) alone_.insert(row.ID);
    return;
  }
  const auto id = post.rows.front().ID;
  alone_.insert(id);
  if (++refusals_[id] < kRefusalsBeforeSetAside) return;
  refusals_.erase(id);
  alone_.erase(id);
  setAside_.insert(id);
  logging::App()->Error("账单被拒绝{}次, 已搁置(保留在本地, 下次启动前不再发送), id: {}", kRefusalsBeforeSetAside, id);
}

PassReport BillSettlement::SyncBills(std::stop_token stop) {
  PassReport report;
  const auto user = session_.User();
  if (!user) {
    logging::App()->Info("用户信息不存在，无法同步账单");
    report.outcome = PassOutcome::NoUser;
    return report;
  }
  const auto billService = billing::BillService(store_, backlog_, session_.Link());
  if (!accepted_.empty()) {
    // Settled with the server already: delete, never send again.
    if (auto deleted = billService.BatchDeleteBill({accepted_.begin(), accepted_.end()}); !deleted.ok()) {
      logging::App()->Error("删除账单失败: {}", deleted.error().message);
      report.error = utils::ShortCause(deleted.error());
    } else {
      logging::App()->Info("同步账单成功");
      accepted_.clear();
    }
  }
  std::vector<std::int64_t> skipped(accepted_.begin(), accepted_.end());
  skipped.insert(skipped.end(), setAside_.begin(), setAside_.end());
  report.setAside = setAside_.size();
  // The rows of this user only: they go out with this user's token.
  const std::string& owner = user->ClaimsID.empty() ? user->ID : user->ClaimsID;
  auto bills = billService.GetBillList({.UserID = owner, .ExceptIDs = skipped, .Page = 1, .PageSize = 100});
  if (!bills) {
    logging::App()->Error("获取账单失败: {}", bills.error().message);
    report.outcome = PassOutcome::Failed;
    report.error = utils::ShortCause(bills.error());
    return report;
  }
  if (bills->empty()) {
    logging::App()->Info("没有发现账单");
    if (!report.error.empty()) report.outcome = PassOutcome::Failed;  // the retried delete failed
    return report;
  }
  logging::App()->Info("发现账单: {}", bills->size());
  report.outcome = PassOutcome::Settled;
  report.found = bills->size();
  for (const auto& post : Pack(std::move(*bills))) {
    auto settled = billService.SyncBillList(post.rows, user->Token, stop);
    if (!settled) {
      logging::App()->Error("同步账单失败: {}", settled.error().message);
      report.error = utils::ShortCause(settled.error());
      if (!settled.error().Is(utils::ErrorKind::HttpStatus) || !RefusesTheRows(settled.error().status)) {
        report.outcome = PassOutcome::Failed;
        return report;
      }
      report.refused += post.rows.size();
      Refused(post);
      report.setAside = setAside_.size();
      continue;
    }
    std::vector<std::int64_t> ids;
    for (const auto& row : post.rows) {
      ids.push_back(row.ID);
      alone_.erase(row.ID);
      refusals_.erase(row.ID);
    }
    report.settled += ids.size();
    std::lock_guard hold(user->SyncUserLock);  // held across the delete
    user->Balance.store(settled->balance);
    user->Status.store(settled->status);
    logging::App()->Info("同步账单成功,用户新的余额为: {}, 状态: {}", settled->balance, settled->status);
    if (auto deleted = billService.BatchDeleteBill(ids); !deleted.ok()) {
      logging::App()->Error("删除账单失败: {}", deleted.error().message);
      report.error = utils::ShortCause(deleted.error());
      accepted_.insert(ids.begin(), ids.end());
    } else {
      logging::App()->Info("同步账单成功");
    }
  }
  return report;
}

std::jthread DoJobs(BillSettlement settlement, const utils::Clock& clock, std::chrono::milliseconds period,
                    PassLog& passes) {
  return std::jthread([settlement = std::move(settlement), &clock, period, &passes](std::stop_token stop) mutable {
    DoSyncBills(stop, settlement, clock, period, passes);
  });
}

}  // namespace app::billing
