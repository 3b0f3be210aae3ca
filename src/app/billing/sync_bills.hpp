#pragma once
// The settlement task: every period it sends all of the signed-in user's
// unsettled bill rows (oldest first, read from the store one page at a time)
// to the account server, takes the user's new balance and status from each
// reply and deletes the rows it sent. It never stops on a failure: a failed pass
// leaves the rows for the next one. A pass takes at most the rows that
// waited when it began; rows stored meanwhile wait for the next pass.
//
// Rows go out only with their own user's token: a pass takes the rows whose
// userId is the signed-in user's; rows of another account wait until that
// account signs in again.
//
// A POST body never exceeds kMaxBillBody: the rows are packed oldest first
// into as many POSTs as that takes, and a row too large on its own goes out
// with its origin and result cut to fit (its length and status carry the
// charge; the stored row keeps its texts).
//
// What passes remember for later ones while the process lives:
// - rows the server accepted whose delete then failed: the next pass first
//   retries their delete and never sends them again (after a restart they
//   may go out once more);
// - a POST whose answer was lost (the exchange broke off, timed out or the
//   reply could not be read: the server may have applied it): its rows are
//   not sent again until the next pass has read the user's balance
//   (GET /user). The server applied them when that balance is the one before
//   the POST (read with GET /user before a pass's first POST, then each
//   reply's) less the rows' charge: they are deleted as if answered. Any
//   other balance, or rows that charge nothing, and they go out again. With
//   one device per account nothing else moves the balance between the two,
//   so a row is charged once; a balance moved by another device meanwhile
//   can make it twice, never more;
// - rows the server refused (400, 413, 422: a judgement on the rows sent):
//   the pass goes on with the POSTs behind them; the rows of a refused POST
//   of several rows go out one per POST from the next pass on, and a row
//   refused on its own in three passes in a row is set aside: logged with its
//   id, kept in the store, not sent again until the next start.
// Any other status ends the pass with every row left for the next one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "app/account/session.hpp"
#include "app/account/signed_in_user.hpp"
#include "app/billing/bill_service.hpp"
#include "app/billing/pass_log.hpp"
#include "store/bill_log.hpp"
#include "store/trans_db.hpp"
#include "utils/clock.hpp"

namespace app::billing {

// Bodies above about 1 MiB are commonly refused by the web servers and
// proxies in front of an account server.
inline constexpr std::size_t kMaxBillBody = 1 << 20;

// The state of the settlement across passes; used by one thread at a time
// (the task's own, or a test's).
class BillSettlement {
 public:
  // The bills of `store`, reached through `bills`, for the user of
  // `session`; all three outlive it.
  BillSettlement(store::TransDB& store, const BillService& bills, account::Session& session)
      : store_(store), bills_(bills), session_(session) {}

  // One pass, and what it did; a stop request ends its call to the account
  // server.
  PassReport SyncBills(std::stop_token stop = {});

 private:
  struct Post {
    std::vector<store::BillLog> rows;
    std::string logs;  // their texts, joined by commas: what SyncBillList sends
  };
  // A POST whose answer was lost.
  struct InDoubt {
    std::string owner;                 // the user id its rows carry
    std::vector<store::BillLog> rows;  // ID, UserID, Status and Length
    std::int64_t balanceBefore = 0;    // the server's balance before it
    std::int64_t charge = 0;           // what it charges
  };
  std::vector<Post> Pack(std::vector<store::BillLog> rows) const;
  void Refused(const Post& post);
  // Learns whether the server applied the POST in doubt; false when it
  // could not tell (the pass ends).
  bool Resolve(const std::shared_ptr<account::SignedInUser>& user, PassReport& report);
  // Takes the user's balance and status from the account server (GET /user);
  // the record stays as it is when that fails.
  void ReadBalance(const std::shared_ptr<account::SignedInUser>& user);
  // The server accepted `rows` and left the user at `settled`; false when
  // their delete failed (they are remembered in `accepted_`).
  [[nodiscard]] bool Accepted(const std::shared_ptr<account::SignedInUser>& user, std::vector<store::BillLog> rows,
                              const Settled& settled, PassReport& report);

  store::TransDB& store_;
  const BillService& bills_;
  account::Session& session_;

  std::vector<store::BillLog> accepted_;  // accepted by the server, delete failed
  std::optional<InDoubt> inDoubt_;
  std::set<std::int64_t> alone_;          // sent one per POST after a refusal
  std::map<std::int64_t, int> refusals_;  // passes in a row a row alone was refused
  std::set<std::int64_t> setAside_;       // refused three times; kept, not sent
};

// Cuts a row whose JSON text takes more than `budget` bytes (at least a few
// KiB) to fit: names and codes to 256 escaped bytes, then origin and result,
// at character boundaries. Rows within the budget stay as they are.
void CutToFit(store::BillLog& row, std::size_t budget);

// Starts the task: the first pass one period after the call, then one period
// after the end of each pass, both on `clock`; each pass is recorded in
// `passes`. Both outlive the task. The caller owns the thread: destroying it
// stops the task (a stop request also ends a pass's call to the account
// server) and joins it.
[[nodiscard]] std::jthread DoJobs(BillSettlement settlement, const utils::Clock& clock,
                                  std::chrono::milliseconds period, PassLog& passes);

}  // namespace app::billing
