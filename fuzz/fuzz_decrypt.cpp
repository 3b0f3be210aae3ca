// Decrypts arbitrary key texts with the shipped key cipher setting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/trans_keys_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)service::Decrypt(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
