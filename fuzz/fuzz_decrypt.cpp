// Decrypts arbitrary key texts with the shipped key cipher setting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.hpp"
#include "providers/trans_keys_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string key = config::LoadSettings().keyCipherKey;
  (void)providers::Decrypt(std::string(reinterpret_cast<const char*>(data), size), key);
  return 0;
}
