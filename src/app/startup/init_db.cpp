#include "app/startup/init_db.hpp"

#include "logging/logger.hpp"
#include "store/bill_log.hpp"
#include "store/search_document.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"

namespace app::startup {
namespace {

constexpr int kStoreStatus = -41;

}  // namespace

utils::Result<std::unique_ptr<store::TransDB>> InitDB(const std::filesystem::path& dataDir,
                                                      const std::string& passphrase) {
  std::string path = dataDir.string();
  if (!path.empty()) path += "/";
  logging::App()->Info("数据库路径: {}", path);

  // The value must mean the same to every tool that opens the file with a
  // connection string, where these characters would be read differently.
  if (passphrase.find_first_of("&+%\"") != std::string::npos)
    return Fatal(kStoreStatus, "the store passphrase (LNV_DB_PASSPHRASE) must not contain &, +, % or \"");

  auto opened = store::TransDB::Open(path + ".lintavo.db", passphrase);
  if (!opened) return Fatal(kStoreStatus, opened.error().message);
  auto db = std::move(opened.value());

  if (db->HasTable("users")) {
    if (auto dropped = db->DropTable(store::UserRecord().table); !dropped.ok())
      return Fatal(kStoreStatus, dropped.error().message);
  }
  if (auto migrated = db->CreateMissingTables(
          {&store::UserRecord().table, &store::BillLogRecord().table, &store::SearchDocumentRecord().table});
      !migrated.ok())
    return Fatal(kStoreStatus, migrated.error().message);
  return db;
}

}  // namespace app::startup
