#include "jobs/sync_bills.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "global/global.hpp"
#include "logging/logger.hpp"
#include "models/user.hpp"
#include "service/bill_service.hpp"

namespace jobs {
namespace {

void doSyncBills(std::stop_token stop, std::chrono::milliseconds period) {
  std::mutex m;
  std::condition_variable_any wake;  // woken only by a stop request
  while (true) {
    {
      std::unique_lock lock(m);
      if (wake.wait_for(lock, stop, period, [] { return false; }) || stop.stop_requested()) return;
    }
    syncBills(stop);
  }
}

}  // namespace

void syncBills(std::stop_token stop) {
  auto user = global::User();
  if (!user) {
    logging::App()->Info("用户信息不存在，无法同步账单");
    return;
  }
  const auto service = service::NewBillService();
  auto bills = service.GetBillList({.Page = 1, .PageSize = 100});
  if (!bills) {
    logging::App()->Error("获取账单失败: {}", bills.error().message);
    return;
  }
  if (bills->empty()) {
    logging::App()->Info("没有发现账单");
    return;
  }
  logging::App()->Info("发现账单: {}", bills->size());
  auto settled = service::SyncBillList(*bills, user->Token, stop);
  if (!settled) {
    logging::App()->Error("同步账单失败: {}", settled.error().message);
    return;
  }
  user = global::User();  // the record the new values belong to
  std::lock_guard hold(user->SyncUserLock);  // held across the delete
  user->Balance.store(settled->balance);
  user->Status.store(settled->status);
  logging::App()->Info("同步账单成功,用户新的余额为: {}, 状态: {}", settled->balance, settled->status);
  std::vector<std::int64_t> ids;
  for (const auto& bill : *bills) ids.push_back(bill.ID);
  if (auto failure = service.BatchDeleteBill(ids)) logging::App()->Error("删除账单失败: {}", failure->message);
  else logging::App()->Info("同步账单成功");
}

void DoJobs() {
  const auto period = global::Settings().SettlementPeriod;
  global::SetSettlement(std::jthread([period](std::stop_token stop) { doSyncBills(stop, period); }));
}

}  // namespace jobs
