// Windows' cryptography API (BCrypt): link with -lbcrypt.
#include <windows.h>
// The BCrypt declarations need the types of windows.h first.
#include <bcrypt.h>

#include "utils/encrypt/primitives.hpp"

namespace utils::encrypt::primitives {
namespace {

// Warnings and errors have the top bit of an NTSTATUS set and so are negative; success and
// informational codes are not.
bool Ok(NTSTATUS status) { return status >= 0; }

const wchar_t* Algorithm(Hash hash) {
  switch (hash) {
    case Hash::Md5:
      return BCRYPT_MD5_ALGORITHM;
    case Hash::Sha256:
      return BCRYPT_SHA256_ALGORITHM;
    case Hash::Sha384:
      return BCRYPT_SHA384_ALGORITHM;
    case Hash::Sha512:
      return BCRYPT_SHA512_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

// An algorithm provider, closed when it goes out of scope.
class Provider {
 public:
  Provider(const wchar_t* algorithm, ULONG flags) {
    // A failed open leaves a null handle, which callers detect through get() and the destructor
    // skips.
    if (!Ok(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags))) handle_ = nullptr;
  }
  ~Provider() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  // A copy would close the same handle a second time.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A digest, or with `hmac` an HMAC under `key`, of `data`.
std::string Compute(Hash hash, bool hmac, std::string_view key, std::string_view data) {
  // The HMAC flag has to be given when the provider is opened; without it BCryptCreateHash does
  // not use the secret as an HMAC key.
  Provider provider(Algorithm(hash), hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
  if (!provider.get()) return "";
  DWORD length = 0, got = 0;
  // The algorithm itself tells its digest size, 32 for SHA-256 for example. BCryptFinishHash wants
  // a buffer of exactly that length.
  if (!Ok(BCryptGetProperty(provider.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got,
                            0)))
    return "";
  BCRYPT_HASH_HANDLE h = nullptr;
  auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  // The null object buffer with size 0 makes BCrypt allocate and free the hash object's memory
  // itself.
  if (!Ok(BCryptCreateHash(provider.get(), &h, nullptr, 0, hmac ? secret : nullptr,
                           hmac ? static_cast<ULONG>(key.size()) : 0, 0)))
    return "";
  std::string out(length, '\0');
  // Finishing is tried only when the data went in. The outcome is kept in a flag instead of
  // returned at once, so that the hash handle is destroyed on failure too.
  const bool done = Ok(BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                      static_cast<ULONG>(data.size()), 0)) &&
                    Ok(BCryptFinishHash(h, reinterpret_cast<PUCHAR>(out.data()), length, 0));
  BCryptDestroyHash(h);
  return done ? out : "";
}

}  // namespace

std::string Digest(Hash hash, std::string_view data) { return Compute(hash, false, {}, data); }

std::string Hmac(Hash hash, std::string_view key, std::string_view data) { return Compute(hash, true, key, data); }

bool Random(unsigned char* out, std::size_t size) {
  // With this flag the algorithm handle must be null: the system picks its preferred generator.
  return Ok(BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::optional<std::string> AesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view in) {
  if (key.size() != 16 || iv.size() != 16) return std::nullopt;
  // Padded ciphertext is at least one block and always whole blocks; encryption takes input of any
  // length, including none.
  if (!encrypt && (in.empty() || in.size() % 16 != 0)) return std::nullopt;
  Provider provider(BCRYPT_AES_ALGORITHM, 0);
  if (!provider.get()) return std::nullopt;
  auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC));
  // The mode is set on the provider before the key is made, because the key takes over the
  // provider's chaining mode. The size is that of the wide literal in bytes, with its terminator;
  // the size of the pointer `mode` would be wrong.
  if (!Ok(BCryptSetProperty(provider.get(), BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_CBC), 0)))
    return std::nullopt;
  BCRYPT_KEY_HANDLE k = nullptr;
  if (!Ok(BCryptGenerateSymmetricKey(provider.get(), &k, nullptr, 0,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())), 16, 0)))
    return std::nullopt;
  std::string chain(iv);  // the call updates the IV it is given
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(in.data()));
  // Room for a full block of padding: 32 bytes in need 48 out when encrypting. Decryption needs no
  // more than the input's size.
  std::string out(in.size() + 16, '\0');
  ULONG written = 0;
  // One call handles the whole message, so block padding is added or removed here. Decryption
  // fails when the padding it finds is malformed.
  const NTSTATUS status =
      encrypt ? BCryptEncrypt(k, input, static_cast<ULONG>(in.size()), nullptr, reinterpret_cast<PUCHAR>(chain.data()),
                              16, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()), &written,
                              BCRYPT_BLOCK_PADDING)
              : BCryptDecrypt(k, input, static_cast<ULONG>(in.size()), nullptr, reinterpret_cast<PUCHAR>(chain.data()),
                              16, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()), &written,
                              BCRYPT_BLOCK_PADDING);
  // Destroyed before the status is tested, so both outcomes release the key, and before `provider`
  // closes at the end of the scope.
  BCryptDestroyKey(k);
  if (!Ok(status)) return std::nullopt;
  // Cuts the spare room: 20 bytes encrypted leave 32 of the 36 allocated.
  out.resize(written);
  return out;
}

}  // namespace utils::encrypt::primitives
