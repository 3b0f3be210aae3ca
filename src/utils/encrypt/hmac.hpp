#pragma once
// HMAC over SHA-2.
#include <string>
#include <string_view>

namespace utils::encrypt {

enum class Sha { Sha256, Sha384, Sha512 };

// The raw HMAC of `data` under `key`.
std::string Hmac(Sha sha, std::string_view key, std::string_view data);

// Compares in time independent of where the texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace utils::encrypt
