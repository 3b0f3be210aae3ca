#pragma once
// Start-up step: the encrypted store.
#include <filesystem>

#include "initialize/fatal.hpp"

namespace initialize {

// Opens (or creates) ".lintavo.db" in `dataDir` with the passphrase setting,
// publishes it as global::DB, drops `users` so that every start begins
// without a user, and creates the missing tables users, bill_logs and
// search_documents. A passphrase with "&", "+", "%" or a double quote is
// refused before the file is touched. The failure, if any, ends the start.
utils::Status InitDB(const std::filesystem::path& dataDir);

}  // namespace initialize
