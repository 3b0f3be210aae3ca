#include "app/billing/pass_log.hpp"

namespace app::billing {

const char* OutcomeName(PassOutcome outcome) {
  switch (outcome) {
    case PassOutcome::NoUser:
      return "no-user";
    case PassOutcome::Nothing:
      return "nothing";
    case PassOutcome::Settled:
      return "settled";
    case PassOutcome::Failed:
      return "failed";
  }
  return "failed";
}

}  // namespace app::billing
