#pragma once
// The bill rows of the store and their settlement with the account server.
// Holds only the store and how it reaches the server.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/billing/backlog.hpp"
#include "providers/account_server.hpp"
#include "store/bill_log.hpp"
#include "store/trans_db.hpp"
#include "utils/result.hpp"

namespace app::billing {

struct BillListFilter {
  std::string app, channel, from, status, userId;  // empty: any
  std::vector<std::int64_t> exceptIDs;             // rows left out
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
};

// Page below 1 -> 1; size above 50 -> 50, below 1 -> 20. {offset, limit}.
std::pair<std::int64_t, std::int64_t> Paginate(std::int64_t page, std::int64_t pageSize);

struct Settled {
  std::int64_t balance = 0;
  std::int64_t status = 0;
};

class BillService {
 public:
  // `db` and `backlog` outlive the service; every insert, update and delete
  // of bill rows goes through a BillService, which keeps the backlog in step.
  BillService(store::TransDB& db, Backlog& backlog, providers::AccountLink account)
      : db_(db), backlog_(backlog), account_(std::move(account)) {}

  // Stores one row; a row with ID 0 is inserted and gets its id.
  utils::Status Save(store::BillLog& bill) const;
  // Live rows matching the filter, one page, ascending id.
  utils::Result<std::vector<store::BillLog>> GetBillList(const BillListFilter& filter) const;
  // The user's live rows of any status, ascending id, at most `limit`,
  // leaving out the rows `except` names.
  utils::Result<std::vector<store::BillLog>> Unsettled(const std::string& userId,
                                                       const std::vector<std::int64_t>& except,
                                                       std::int64_t limit) const;
  // The characters of live "success" rows per user id, read from the store
  // (what Backlog::Seed takes).
  utils::Result<std::unordered_map<std::string, std::int64_t>> ReadWaiting() const;
  // Removes settled rows for good (each needs its ID, UserID, Status and
  // Length). The row with the highest id in the table stays behind, hidden
  // (soft-deleted, its texts emptied), until a higher one goes: the store
  // hands out the highest id plus one, so ids are never used twice over the
  // store's life and the account server can tell a row sent again from a
  // new one.
  utils::Status BatchDeleteBill(const std::vector<store::BillLog>& rows) const;

  // The JSON text of one row as POST /trans/bill carries it.
  static std::string EncodeRow(const store::BillLog& bill);
  // POST /trans/bill {"logs": [...]} with `logs`, the rows' texts
  // (EncodeRow) joined by commas in list order: the caller that measured
  // them sends the same text. The user's new balance and status. The call
  // has no time limit: the server may apply the bills and answer late, and
  // a pass that gave up would send the same rows again. `cancel` ends it.
  utils::Result<Settled> SyncBillList(std::string_view logs, const std::string& token,
                                      std::stop_token cancel = {}) const;

 private:
  store::TransDB& db_;
  Backlog& backlog_;
  providers::AccountLink account_;  // its token is not used: the caller passes the user's
};

}  // namespace app::billing
