#include "app/billing/sync_bills.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/account/user_service.hpp"
#include "app/billing/bill_service.hpp"
#include "logging/logger.hpp"
#include "utils/json.hpp"
#include "utils/mutex.hpp"
#include "utils/short_cause.hpp"

namespace app::billing {
namespace {

// What SyncBillList wraps the rows' texts in.
constexpr std::string_view kEnvelope = R"({"logs":[]})";
constexpr int kRefusalsBeforeSetAside = 3;
constexpr std::size_t kShortField = 256;  // escaped bytes a name or code keeps in a cut row

std::size_t EncodedSize(const store::BillLog& row) { return BillService::EncodeRow(row).size(); }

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
    passes.Set(PassEntry{.report = std::move(report), .at = end, .atUnix = clock.UnixSeconds(), .next = end + period});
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
  auto close = [&] {
    if (!open.rows.empty()) posts.push_back(std::move(open));
    open = {};
  };
  for (auto& row : rows) {
    // Each row is encoded once: the text measured is the text sent. Only a
    // row cut to fit is encoded again.
    std::string text = BillService::EncodeRow(row);
    const bool tooLarge = kEnvelope.size() + text.size() > kMaxBillBody;
    if (alone_.contains(row.ID) || tooLarge) {
      close();
      if (tooLarge) {
        CutToFit(row, kMaxBillBody - kEnvelope.size());
        text = BillService::EncodeRow(row);
      }
      posts.push_back({{std::move(row)}, std::move(text)});
      continue;
    }
    const std::size_t comma = open.rows.empty() ? 0 : 1;
    if (kEnvelope.size() + open.logs.size() + comma + text.size() > kMaxBillBody) close();
    if (!open.rows.empty()) open.logs += ',';
    open.logs += text;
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

bool BillSettlement::Accepted(const std::shared_ptr<account::SignedInUser>& user, std::vector<store::BillLog> rows,
                              const Settled& settled, PassReport& report) {
  for (auto& row : rows) {
    alone_.erase(row.ID);
    refusals_.erase(row.ID);
    row.Origin.clear();  // what the delete and a retry of it need stays
    row.Result.clear();
  }
  report.settled += rows.size();
  utils::Lock hold(user->lock);  // held across the delete
  user->Settle(settled.balance, settled.status);
  logging::App()->Info("同步账单成功,用户新的余额为: {}, 状态: {}", settled.balance, settled.status);
  if (auto deleted = bills_.BatchDeleteBill(rows); !deleted.ok()) {
    logging::App()->Error("删除账单失败: {}", deleted.error().message);
    report.error = utils::ShortCause(deleted.error());
    accepted_.insert(accepted_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return false;
  }
  logging::App()->Info("同步账单成功");
  return true;
}

void BillSettlement::ReadBalance(const std::shared_ptr<account::SignedInUser>& user) {
  auto fresh = account::UserService(store_, session_.Link()).SyncUserInfo(user->token);
  if (!fresh) return;  // the last figure stands
  utils::Lock hold(user->lock);
  user->Settle(fresh->Balance, fresh->Status);
}

bool BillSettlement::Resolve(const std::shared_ptr<account::SignedInUser>& user, PassReport& report) {
  auto fresh = account::UserService(store_, session_.Link()).SyncUserInfo(user->token);
  if (!fresh) {
    report.error = "lost-answer: the balance to check it could not be read";
    return false;
  }
  auto doubt = std::move(*inDoubt_);
  inDoubt_.reset();
  const Settled now{fresh->Balance, fresh->Status};
  if (doubt.charge != 0 && now.balance == doubt.balanceBefore - doubt.charge) {
    logging::App()->Info("账单已由服务器记入(余额核对: {} -> {}), 不再发送: {}", doubt.balanceBefore, now.balance,
                         doubt.rows.size());
    (void)Accepted(user, std::move(doubt.rows), now, report);
    return true;
  }
  logging::App()->Info("账单未由服务器记入(余额核对: {} -> {}), 重新发送: {}", doubt.balanceBefore, now.balance,
                       doubt.rows.size());
  utils::Lock hold(user->lock);
  user->Settle(now.balance, now.status);
  return true;
}

PassReport BillSettlement::SyncBills(std::stop_token stop) {
  PassReport report;
  const auto user = session_.User();
  if (!user) {
    logging::App()->Info("用户信息不存在，无法同步账单");
    report.outcome = PassOutcome::NoUser;
    return report;
  }
  if (!accepted_.empty()) {
    // Settled with the server already: delete, never send again.
    if (auto deleted = bills_.BatchDeleteBill(accepted_); !deleted.ok()) {
      logging::App()->Error("删除账单失败: {}", deleted.error().message);
      report.error = utils::ShortCause(deleted.error());
    } else {
      logging::App()->Info("同步账单成功");
      accepted_.clear();
    }
  }
  // The rows of this user only: they go out with this user's token.
  const std::string& owner = user->BillOwner();
  // A resolved doubt has just read the balance the first POST needs.
  bool balanceRead = inDoubt_ && inDoubt_->owner == owner;
  if (balanceRead && !Resolve(user, report)) {
    logging::App()->Error("同步账单失败: {}", report.error);
    report.outcome = PassOutcome::Failed;
    return report;
  }
  std::vector<std::int64_t> skipped;
  for (const auto& row : accepted_) skipped.push_back(row.ID);
  if (inDoubt_)
    for (const auto& row : inDoubt_->rows) skipped.push_back(row.ID);
  skipped.insert(skipped.end(), setAside_.begin(), setAside_.end());
  report.setAside = setAside_.size();
  auto waiting = store_.Sum(store::BillLogRecord().table, "length", {{"user_id", owner}});
  if (!waiting) {
    logging::App()->Error("获取账单失败: {}", waiting.error().message);
    report.outcome = PassOutcome::Failed;
    report.error = utils::ShortCause(waiting.error());
    return report;
  }
  // At most the rows that waited when the pass began, skipped ones included.
  const auto budget = static_cast<std::size_t>(waiting->rows);
  bool announced = false;
  // The settlement's page: the rows read from the store at a time, so that a
  // backlog of any size is settled in one pass without holding it all in
  // memory. (GetBillList's paging, capped at 50, is not used here.)
  constexpr std::size_t kRowsPerRead = 500;
  while (report.found < budget && !stop.stop_requested()) {
    auto bills = bills_.Unsettled(owner, skipped, std::min<std::int64_t>(kRowsPerRead, budget - report.found));
    if (!bills) {
      logging::App()->Error("获取账单失败: {}", bills.error().message);
      report.outcome = PassOutcome::Failed;
      report.error = utils::ShortCause(bills.error());
      return report;
    }
    if (bills->empty()) break;
    if (!announced) {
      const auto waits = waiting->rows - static_cast<std::int64_t>(skipped.size());
      logging::App()->Info("发现账单: {}", std::max(waits, static_cast<std::int64_t>(bills->size())));
      announced = true;
    }
    report.outcome = PassOutcome::Settled;
    report.found += bills->size();
    for (auto& post : Pack(std::move(*bills))) {
      // What a lost answer is checked against: the server's balance just
      // before the POST (a top-up since the last pass moved it), then each
      // reply's.
      if (!balanceRead) ReadBalance(user);
      balanceRead = true;
      const std::int64_t balanceBefore = user->balance.load();
      auto settled = bills_.SyncBillList(post.logs, user->token, stop);
      if (settled) {
        std::vector<std::int64_t> ids;
        for (const auto& row : post.rows) ids.push_back(row.ID);
        // Rows whose delete failed stay in the store: not read again.
        if (!Accepted(user, std::move(post.rows), *settled, report))
          skipped.insert(skipped.end(), ids.begin(), ids.end());
        continue;
      }
      logging::App()->Error("同步账单失败: {}", settled.error().message);
      report.error = utils::ShortCause(settled.error());
      if (!settled.error().Is(utils::ErrorKind::HttpStatus)) {
        // No status came back: the server may have applied the rows.
        InDoubt doubt{.owner = owner, .balanceBefore = balanceBefore};
        for (auto& row : post.rows) {
          doubt.charge += row.Status == "success" ? row.Length : 0;
          row.Origin.clear();
          row.Result.clear();
          doubt.rows.push_back(std::move(row));
        }
        inDoubt_ = std::move(doubt);
        report.outcome = PassOutcome::Failed;
        return report;
      }
      if (!RefusesTheRows(settled.error().status)) {
        report.outcome = PassOutcome::Failed;
        return report;
      }
      report.refused += post.rows.size();
      Refused(post);
      for (const auto& row : post.rows) skipped.push_back(row.ID);
      report.setAside = setAside_.size();
    }
  }
  if (report.found == 0) {
    logging::App()->Info("没有发现账单");
    if (!report.error.empty()) report.outcome = PassOutcome::Failed;  // a retried delete failed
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
