// Parses arbitrary texts as user tokens with a fixed key and clock.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/account/jwt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const app::account::JWT jwt{"fuzz-signing-key"};
  (void)jwt.ParseToken(std::string_view(reinterpret_cast<const char*>(data), size), 1'700'000'000);
  return 0;
}
