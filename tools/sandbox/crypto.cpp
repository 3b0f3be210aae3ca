#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace sandbox::crypto {
namespace {

// Sha256 leaves the switch for the last return; without a default case, compilers can warn when a
// new enumerator is not handled.
const EVP_MD* Md(Sha sha) {
  switch (sha) {
    case Sha::Sha384:
      return EVP_sha384();
    case Sha::Sha512:
      return EVP_sha512();
    case Sha::Sha256:
      break;
  }
  return EVP_sha256();
}

// The buffer fits the largest digest OpenSSL has; length tells how many bytes were really written.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), length);
}

}  // namespace

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned matters: a negative char would index before kDigits. The byte 0xAF gives 10 and 15,
  // so "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Md5Hex(std::string_view data) { return Hex(Digest(EVP_md5(), data)); }

std::string Sha256Hex(std::string_view data) { return Hex(Digest(EVP_sha256(), data)); }

std::string Hmac(Sha sha, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(Md(sha), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &length);
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string Base64(std::string_view bytes, bool url) {
  // Four characters for each started group of three bytes, plus one for the zero that
  // EVP_EncodeBlock appends: 5 bytes need 9, and the resize below leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  if (!url) return out;
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string Base64UrlDecode(std::string_view text, bool& ok) {
  // Padding is refused, as are lengths such as 5, whose lone last character carries six bits and
  // cannot form a byte. Empty text is valid, so callers tell failure by ok, not by an empty
  // result.
  ok = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string_view::npos &&
       text.size() % 4 != 1;
  if (!ok) return "";
  std::string standard(text);
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // "Zg" needs two padding characters; the decoder then reports 3 bytes, and taking off the 2
  // leaves the single byte "f".
  const std::size_t pad = (4 - standard.size() % 4) % 4;
  standard.append(pad, '=');
  std::string out(standard.size() / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(standard.data()), static_cast<int>(standard.size()));
  ok = length >= 0;
  // EVP_DecodeBlock counts each padding character as a zero byte.
  out.resize(ok ? static_cast<std::size_t>(length) - pad : 0);
  return out;
}

std::string Aes128CbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
  if (key.size() != 16 || iv.size() != 16) return "";
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(plain.size() + 16, '\0');
  int written = 0, last = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last);
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return out;
}

bool SameBytes(std::string_view a, std::string_view b) {
  // The size check comes first because CRYPTO_memcmp reads a.size() bytes from both; differing
  // lengths return at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace sandbox::crypto
