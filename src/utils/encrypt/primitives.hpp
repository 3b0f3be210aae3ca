#pragma once
// The system's cryptography under the digest, HMAC, AES and random helpers:
// OpenSSL's libcrypto (primitives_openssl.cpp) or Windows' BCrypt
// (primitives_windows.cpp). Everything above this seam is portable.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace utils::encrypt::primitives {

enum class Hash { Md5, Sha256, Sha384, Sha512 };

// The raw digest of `data`; empty when the system refuses.
std::string Digest(Hash hash, std::string_view data);
// The raw HMAC of `data` under `key`; empty when the system refuses.
std::string Hmac(Hash hash, std::string_view key, std::string_view data);
// Fills `out` from the system's secure random source; false when it fails.
bool Random(unsigned char* out, std::size_t size);
// AES-128-CBC with PKCS#7 padding; nothing for a key or IV that is not 16
// bytes, or (decrypting) a length that is not a multiple of 16 or a bad
// padding.
std::optional<std::string> AesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view in);

}  // namespace utils::encrypt::primitives
