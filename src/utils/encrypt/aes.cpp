#include "utils/encrypt/aes.hpp"

#include <openssl/evp.h>

#include <memory>

namespace utils::encrypt {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> Run(bool encrypt, std::string_view key, std::string_view iv, std::string_view in) {
  if (key.size() != 16 || iv.size() != 16) return std::nullopt;
  if (!encrypt && (in.empty() || in.size() % 16 != 0)) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) return std::nullopt;
  std::string out(in.size() + 16, '\0');
  int written = 0, last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return out;
}

}  // namespace

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
  return Run(true, key, iv, plain).value_or("");
}

std::optional<std::string> AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher) {
  return Run(false, key, iv, cipher);
}

}  // namespace utils::encrypt
