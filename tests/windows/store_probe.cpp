// Writes or reads a row of an encrypted store through the back end's store
// connection: built for Linux and, with SQLCipher over BCrypt, for Windows,
// so that a store can be moved between the two.
//   store_probe write <file> <passphrase> <text>   adds the text as a row
//   store_probe read <file> <passphrase>           prints every row, one a line
// Prints "error: <message>" and ends with 1 on failure.
#include <cstdio>
#include <string>

#include "store/connection.hpp"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc < 4 || (command != "write" && command != "read") || (command == "write" && argc < 5)) {
    std::puts("usage: store_probe write <file> <passphrase> <text> | read <file> <passphrase>");
    return 2;
  }
  auto conn = store::Connection::Open(argv[2], argv[3]);
  if (!conn) {
    std::printf("error: %s\n", conn.error().message.c_str());
    return 1;
  }
  auto& db = **conn;
  if (command == "write") {
    const store::Value text[] = {std::string(argv[4])};
    for (auto done :
         {db.Exec("CREATE TABLE IF NOT EXISTS rows (text TEXT)"), db.Exec("INSERT INTO rows (text) VALUES (?)", text)})
      if (!done) {
        std::printf("error: %s\n", done.error().message.c_str());
        return 1;
      }
    return 0;
  }
  auto rows = db.Query("SELECT text FROM rows ORDER BY rowid");
  if (!rows) {
    std::printf("error: %s\n", rows.error().message.c_str());
    return 1;
  }
  for (const auto& row : *rows) std::printf("%s\n", std::get<std::string>(row.front()).c_str());
  return 0;
}
