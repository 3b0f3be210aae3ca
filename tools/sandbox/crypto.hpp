#pragma once
// The digests, signatures and ciphers the fake peers check and make, written
// here on OpenSSL directly rather than taken from the back end: a fault in
// the back end's own must show as a refusal, not pass unseen.
#include <string>
#include <string_view>

namespace sandbox::crypto {

enum class Sha { Sha256, Sha384, Sha512 };

std::string Hex(std::string_view bytes);  // lower case
std::string Md5Hex(std::string_view data);
std::string Sha256Hex(std::string_view data);
std::string Hmac(Sha sha, std::string_view key, std::string_view data);  // raw bytes

// Base64 with the standard alphabet and padding, or the URL alphabet
// without padding (as tokens carry it); decoding gives nothing on bad input.
std::string Base64(std::string_view bytes, bool url = false);
std::string Base64UrlDecode(std::string_view text, bool& ok);

// AES-128-CBC with PKCS#7 padding; nothing unless key and IV are 16 bytes.
std::string Aes128CbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain);

// Equal byte strings, compared in time independent of where they differ.
bool SameBytes(std::string_view a, std::string_view b);

}  // namespace sandbox::crypto
