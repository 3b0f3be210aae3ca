#pragma once
// The one path of a charged translation: the balance gate, the backlog of
// unsettled bills, the channel call within the route's deadline, the bill
// and its save (a stored "success" bill counts against the balance until it
// is settled, see account::IsBalanceEnough). A route says which
// of these steps its protocol has (ChargeRoute) and answers the failures
// through a table of its own (ChargeAnswer), looked up by kind.
//
// Threads: with a deadline the call runs on a pooled worker (RunInWorker)
// and the request's thread waits for its outcome until the deadline; the
// bill is then stored by the waiting side after the hand-over, or, where the
// route keeps the bill of a late worker (billOnWorker), by the worker itself
// before it hands over. A call that ends by the deadline on its own, and a
// route without a deadline, run on the request's thread: no hand-over.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "app/account/balance.hpp"
#include "app/account/session.hpp"
#include "app/account/signed_in_user.hpp"
#include "app/account/user_service.hpp"
#include "app/billing/backlog.hpp"
#include "app/billing/bill_service.hpp"
#include "providers/worker.hpp"
#include "store/bill_log.hpp"
#include "store/trans_db.hpp"
#include "utils/clock.hpp"
#include "utils/result.hpp"

namespace app::translate {

// What the charge path uses, for every charged route. The application object
// owns each part until its workers have ended: a route and the work it
// leaves behind on a worker may keep a reference.
struct ChargeParts {
  const utils::Clock& clock;          // where the deadlines and the bills' delays are read
  account::Session& session;          // the signed-in user and the account server
  store::TransDB& store;              // the users' records, for the balance gate
  billing::Backlog& backlog;          // the characters of the bills waiting for settlement
  const billing::BillService& bills;  // every write of a bill row
  providers::Workers& workers;        // the calls with a deadline run here

  account::UserService Users() const { return account::UserService(store, session.Link()); }
};

enum class ChargeFailure {
  InsufficientBalance,  // no user, a disabled one, or a balance below the cost
  RefusalNotStored,     // as above, and the "failed" bill recording it could not be stored
  Busy,                 // the user's unsettled bills are too many
  Timeout,              // no outcome before the deadline
  Unsupported,          // the route has no codes for the languages asked for
  ProviderFailed,       // the channel call failed
  StoreFailed,          // the bill of a success could not be stored
};

struct ChargeError {
  ChargeFailure kind;
  std::string detail;  // the channel's or the store's text: for the log, and where a route shows it
  utils::ErrorKind cause = utils::ErrorKind::Other;  // the kind of the call's own error, if any
};

// A value, or why the path stopped.
template <class T>
class [[nodiscard]] Charged {
 public:
  Charged(T value) : state_(std::move(value)) {}
  Charged(ChargeError error) : state_(std::move(error)) {}
  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  const ChargeError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ChargeError> state_;
};

// What a route answers for one kind of failure; a null message answers the
// failure's detail.
struct ChargeAnswer {
  ChargeFailure kind;
  int status;
  const char* message;
};
struct Reply {
  int status;
  std::string message;
};
// The row of `table` for the error's kind (500 with the detail where the
// table has none).
Reply AnswerOf(std::span<const ChargeAnswer> table, const ChargeError& error);

// Which steps a route's charge has.
struct ChargeRoute {
  // None: the call runs on the request's thread without one.
  std::optional<std::chrono::milliseconds> deadline;
  // The call returns by the deadline on its own (see
  // Translator::EndsByDeadline): it runs on the request's thread, and one
  // that ends at the deadline (cancelled there by its client) is the
  // deadline.
  bool endsByDeadline = false;
  bool refuseWhileBacklogged = false;  // Busy while unsettled bills reach 100000 code points
  bool billRefusal = false;            // a refusal for the balance is stored as a "failed" bill
  bool billFailure = false;            // a failed call is stored as a "failed" bill (best effort)
  bool billOnWorker = false;           // the worker stores the bill, also when the waiter has gone
};

// What a successful call gives: the value, the text the bill keeps and the
// bill's delay: the time the channel took, measured from after the channel
// client was obtained (which may first fetch a key from the account server).
template <class T>
struct Billed {
  T value;
  std::string billText;
  std::chrono::milliseconds delay{0};
};

// The whole milliseconds from `started` to now.
inline std::chrono::milliseconds Since(const utils::Clock& clock, utils::Clock::TimePoint started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started);
}

// Whether the user's successful unsettled bills, and the costs of other
// calls under way, hold 100000 code points or more; `claimed` is the
// caller's own claimed cost, left out.
bool IsBillsDelayed(const billing::Backlog& backlog, const std::string& userId, std::int64_t claimed = 0);

// Gives a claimed cost back to the backlog when the charge path ends.
struct ClaimHold {
  billing::Backlog& backlog;
  std::string userId;
  std::int64_t cost;
  ClaimHold(billing::Backlog& b, std::string id, std::int64_t c) : backlog(b), userId(std::move(id)), cost(c) {}
  ~ClaimHold() { backlog.Change(userId, -cost); }
  ClaimHold(const ClaimHold&) = delete;
  ClaimHold& operator=(const ClaimHold&) = delete;
};

// Runs the path for `bill` (App, Channel, From, To, Origin, UserID filled;
// Length is the cost) on behalf of `user`, the record the request was
// admitted with. `call(const providers::CallBounds&)` gives a
// utils::Result<Billed<T>>: an InvalidInput error is the route's
// Unsupported, any other the channel's failure.
template <class T, class Call>
Charged<T> RunCharged(const ChargeParts& parts, const ChargeRoute& route, store::BillLog bill,
                      const std::shared_ptr<account::SignedInUser>& user, Call call) {
  const auto& bills = parts.bills;
  auto claim = [&parts, &bill, &user] { return parts.backlog.Claim(bill.UserID, bill.Length, user->balance); };
  if (!account::IsBalanceEnough(parts.Users(), user, claim)) {
    if (!route.billRefusal) return ChargeError{ChargeFailure::InsufficientBalance, {}};
    bill.Result = "余额不足";
    bill.Status = "failed";
    if (auto saved = bills.Save(bill); !saved.ok())
      return ChargeError{ChargeFailure::RefusalNotStored, saved.error().message};
    return ChargeError{ChargeFailure::InsufficientBalance, {}};
  }
  // The cost counts as waiting from the claim until this path ends: then the
  // stored bill (or nothing, for a failure) takes its place.
  const ClaimHold claimed{parts.backlog, bill.UserID, bill.Length};
  if (route.refuseWhileBacklogged && IsBillsDelayed(parts.backlog, bill.UserID, bill.Length))
    return ChargeError{ChargeFailure::Busy, {}};

  // The call and its bill; run by the worker or by this thread. The bill's
  // record is touched by one side only: the worker until the hand-over, the
  // waiter after it.
  auto attempt = [&parts, route, call = std::move(call)](
                     const providers::CallBounds& bounds,
                     store::BillLog bill) mutable -> std::pair<store::BillLog, Charged<T>> {
    utils::Result<Billed<T>> result = call(bounds);
    if (!result) {
      const auto kind = result.error().Is(utils::ErrorKind::InvalidInput) ? ChargeFailure::Unsupported
                                                                          : ChargeFailure::ProviderFailed;
      bill.Result = result.error().message;
      bill.Status = "failed";
      return {std::move(bill), ChargeError{kind, result.error().message, result.error().kind}};
    }
    bill.Delay = static_cast<std::int32_t>(result->delay.count());
    bill.Result = std::move(result->billText);
    bill.Status = "success";
    if (route.billOnWorker) {
      if (auto saved = parts.bills.Save(bill); !saved.ok())
        return {std::move(bill), ChargeError{ChargeFailure::StoreFailed, saved.error().message}};
    }
    return {std::move(bill), std::move(result->value)};
  };

  std::optional<std::pair<store::BillLog, Charged<T>>> outcome;
  if (route.deadline && route.endsByDeadline) {
    const auto bounds = providers::Deadline(parts.clock, *route.deadline);
    outcome = attempt(bounds, bill);
    const auto& charged = outcome->second;
    const bool cancelledAtDeadline = !charged && charged.error().cause == utils::ErrorKind::Timeout;
    if (cancelledAtDeadline || parts.clock.Now() >= *bounds.deadline) return ChargeError{ChargeFailure::Timeout, {}};
  } else if (route.deadline) {
    outcome = providers::RunInWorker<std::pair<store::BillLog, Charged<T>>>(
        parts.workers, providers::Deadline(parts.clock, *route.deadline),
        [attempt = std::move(attempt), bill](const providers::CallBounds& bounds) mutable {
          return attempt(bounds, bill);
        });
    if (!outcome) return ChargeError{ChargeFailure::Timeout, {}};
  } else {
    outcome = attempt(providers::CallBounds{}, bill);
  }
  auto& [done, charged] = *outcome;
  if (!charged) {
    if (route.billFailure && charged.error().kind == ChargeFailure::ProviderFailed) (void)bills.Save(done);
    return std::move(charged);
  }
  if (!route.billOnWorker) {
    if (auto saved = bills.Save(done); !saved.ok())
      return ChargeError{ChargeFailure::StoreFailed, saved.error().message};
  }
  return std::move(charged);
}

}  // namespace app::translate
