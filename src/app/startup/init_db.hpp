#pragma once
// Start-up step: the encrypted store.
#include <filesystem>
#include <memory>
#include <string>

#include "app/startup/fatal.hpp"
#include "store/trans_db.hpp"

namespace app::startup {

// Opens (or creates) ".lintavo.db" in `dataDir` with `passphrase`, drops `users` so that every start begins
// without a user, and creates the missing tables users, bill_logs and
// search_documents. A passphrase with "&", "+", "%" or a double quote is
// refused before the file is touched. The failure, if any, ends the start.
utils::Result<std::unique_ptr<store::TransDB>> InitDB(const std::filesystem::path& dataDir,
                                                      const std::string& passphrase);

}  // namespace app::startup
