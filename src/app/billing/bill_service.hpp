#pragma once
// The bill rows of the store and their settlement with the account server.
// Holds only the store and how it reaches the server.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/billing/backlog.hpp"
#include "providers/account_server.hpp"
#include "store/bill_log.hpp"
#include "store/trans_db.hpp"
#include "utils/result.hpp"

namespace app::billing {

struct BillListFilter {
  std::string App, Channel, From, Status, UserID;  // empty: any
  std::vector<std::int64_t> ExceptIDs;             // rows left out
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
};

// Page below 1 -> 1; size above 50 -> 50, below 1 -> 20. {offset, limit}.
std::pair<std::int64_t, std::int64_t> Paginate(std::int64_t page, std::int64_t pageSize);

struct Settled {
  std::int64_t balance = 0;
  std::int64_t status = 0;
};

class BillService {
 public:
  // `db` and `backlog` outlive the service; every update and delete of bill
  // rows goes through a BillService, which tells the backlog.
  BillService(store::TransDB& db, Backlog& backlog, providers::AccountLink account)
      : db_(db), backlog_(backlog), account_(std::move(account)) {}

  // Stores one row; a row with ID 0 is inserted and gets its id.
  utils::Status Save(store::BillLog& bill) const;
  // Live rows matching the filter, one page, ascending id.
  utils::Result<std::vector<store::BillLog>> GetBillList(const BillListFilter& filter) const;
  // The sum of Length over the rows GetBillList(filter) reads and their
  // number, from the store without reading the rows' texts.
  utils::Result<store::TransDB::Total> SumLength(const BillListFilter& filter) const;
  // SumLength of the user's first page of "success" rows; a full page's sum
  // comes from the backlog once it was read.
  utils::Result<std::int64_t> UnsettledFirstPage(const std::string& userId) const;
  // Removes the rows for good.
  utils::Status BatchDeleteBill(const std::vector<std::int64_t>& ids) const;

  // POST /trans/bill {"logs": [...]}: the user's new balance and status. The
  // call has no time limit: the server may apply the bills and answer late,
  // and a pass that gave up would send the same rows again. `cancel` ends it.
  utils::Result<Settled> SyncBillList(const std::vector<store::BillLog>& bills, const std::string& token,
                                      std::stop_token cancel = {}) const;

 private:
  store::TransDB& db_;
  Backlog& backlog_;
  providers::AccountLink account_;  // its token is not used: the caller passes the user's
};

}  // namespace app::billing
