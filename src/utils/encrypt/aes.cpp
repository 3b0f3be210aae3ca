/*
 * A failed encryption comes back as an empty string, which real ciphertext never is because
 * padding adds at least one byte.
 */
#include "utils/encrypt/aes.hpp"

#include "utils/encrypt/primitives.hpp"

namespace utils::encrypt {

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
  return primitives::AesCbc(true, key, iv, plain).value_or("");
}

std::optional<std::string> AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher) {
  return primitives::AesCbc(false, key, iv, cipher);
}

}  // namespace utils::encrypt
