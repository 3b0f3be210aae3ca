/*
 * Finds the reply for a failed charge and tests the backlog limit.
 */
#include "app/translate/charge.hpp"

namespace app::translate {

Reply AnswerOf(std::span<const ChargeAnswer> table, const ChargeError& error) {
  for (const auto& row : table)
    if (row.kind == error.kind) return {row.status, row.message ? row.message : error.detail};
  return {500, error.detail};
}

bool IsBillsDelayed(const billing::Backlog& backlog, const std::string& userId, std::int64_t claimed) {
  // With 100500 waiting and 600 claimed, 99900 remain and the call may go on.
  return backlog.Waiting(userId) - claimed > 99999;
}

}  // namespace app::translate
