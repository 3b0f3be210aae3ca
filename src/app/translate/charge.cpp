#include "app/translate/charge.hpp"

#include "logging/logger.hpp"

namespace app::translate {

Reply AnswerOf(std::span<const ChargeAnswer> table, const ChargeError& error) {
  for (const auto& row : table)
    if (row.kind == error.kind) return {row.status, row.message ? row.message : error.detail};
  return {500, error.detail};
}

bool IsBillsDelayed(const Translation& t, const std::string& userId) {
  auto total = t.Bills().UnsettledFirstPage(userId);
  if (!total) {
    logging::App()->Error("查询账单失败{}", total.error().message);
    return true;
  }
  return *total > 99999;
}

}  // namespace app::translate
