/*
 * Implements hashing, HMAC, random bytes and AES-128-CBC on OpenSSL. The functions share no state,
 * and their results are raw bytes, not hexadecimal text. The two hashing functions report failure
 * as an empty string, AesCbc as no value and Random as false.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>

#include "utils/encrypt/primitives.hpp"

namespace utils::encrypt::primitives {
namespace {

const EVP_MD* Md(Hash hash) {
  switch (hash) {
    case Hash::Md5:
      return EVP_md5();
    case Hash::Sha256:
      return EVP_sha256();
    case Hash::Sha384:
      return EVP_sha384();
    case Hash::Sha512:
      return EVP_sha512();
  }
  // Reached only with a value outside the enumerators, which then counts as SHA-256.
  return EVP_sha256();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string Digest(Hash hash, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, Md(hash), nullptr) != 1) return "";
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Hmac(Hash hash, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(Md(hash), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &len))
    return "";
  return std::string(reinterpret_cast<char*>(out), len);
}

bool Random(unsigned char* out, std::size_t size) { return RAND_bytes(out, static_cast<int>(size)) == 1; }

std::optional<std::string> AesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view in) {
  if (key.size() != 16 || iv.size() != 16) return std::nullopt;
  // CBC ciphertext is whole blocks, and the padding adds at least one byte, so even an empty
  // plaintext encrypts to 16 bytes.
  if (!encrypt && (in.empty() || in.size() % 16 != 0)) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) return std::nullopt;
  // Padding can add a whole block: 16 bytes in give 32 out, and 20 bytes also give 32.
  std::string out(in.size() + 16, '\0');
  int written = 0, last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Final adds the padded last block when encrypting, and checks and strips the padding when
  // decrypting, so it must follow Update and write behind its bytes.
  if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return out;
}

}  // namespace utils::encrypt::primitives
