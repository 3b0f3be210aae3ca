// The OpenSSL functions SQLCipher calls, over Windows' BCrypt, so that the
// store keeps its file format on Windows: PBKDF2-HMAC-SHA512 for the page
// key, HMAC-SHA512 over each page and AES-256-CBC without padding. Link with
// -lbcrypt. Algorithm providers are opened once and shared: BCrypt allows
// their use from several threads at once.
#include <windows.h>
// The BCrypt declarations need the types of windows.h first.
#include <bcrypt.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

// Digests are told apart by the address of their constant below, not by content, so a copy of one
// would not be recognised. The size is in bytes.
struct evp_md_st {
  const wchar_t* algorithm;
  int size;
};

struct evp_cipher_st {
  int nid, keyLength, ivLength, blockSize;
};

// The IV is the running chain value: each EVP_CipherUpdate leaves it ready for the next block, so
// it changes after EVP_CipherInit_ex has set it.
struct evp_cipher_ctx_st {
  bool encrypt = true;
  BCRYPT_KEY_HANDLE key = nullptr;
  unsigned char iv[16] = {};
};

struct hmac_ctx_st {
  BCRYPT_HASH_HANDLE hash = nullptr;
  int size = 0;
};

namespace {

// NTSTATUS values of zero and above are success or information; warnings and errors are negative.
bool Ok(NTSTATUS status) { return status >= 0; }

const evp_md_st kSha1{BCRYPT_SHA1_ALGORITHM, 20}, kSha256{BCRYPT_SHA256_ALGORITHM, 32},
    kSha512{BCRYPT_SHA512_ALGORITHM, 64};
const evp_cipher_st kAes256Cbc{427, 32, 16, 16};  // 427: OpenSSL's number for AES-256-CBC

// The HMAC provider of a digest, opened on first use and kept.
BCRYPT_ALG_HANDLE HmacProvider(const EVP_MD* md) {
  static BCRYPT_ALG_HANDLE sha1 = nullptr, sha256 = nullptr, sha512 = nullptr;
  // Initialising a function-local static runs the lambda once, even when several threads arrive
  // together. A provider that fails to open stays null, and the calls that need it then return 0.
  static const bool opened = [] {
    // The HMAC flag is needed both for hashing with a key and for PBKDF2, which takes its
    // pseudorandom function from an HMAC provider.
    BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    BCryptOpenAlgorithmProvider(&sha512, BCRYPT_SHA512_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return true;
  }();
  (void)opened;
  return md == &kSha1 ? sha1 : md == &kSha256 ? sha256 : md == &kSha512 ? sha512 : nullptr;
}

BCRYPT_ALG_HANDLE AesCbcProvider() {
  // The result is kept for the life of the process, a failure included: a null handle is not tried
  // again, and setting a key then fails.
  static const BCRYPT_ALG_HANDLE aes = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Ok(BCryptOpenAlgorithmProvider(&handle, BCRYPT_AES_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC));
    // CBC is set on the provider before any key exists, so that keys generated from it take that
    // mode.
    if (!Ok(BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_CBC), 0))) {
      BCryptCloseAlgorithmProvider(handle, 0);
      return BCRYPT_ALG_HANDLE{};
    }
    return handle;
  }();
  return aes;
}

}  // namespace

extern "C" {

const char* OpenSSL_version(int) { return "Windows BCrypt"; }

int RAND_bytes(unsigned char* buf, int num) {
  // The sign is tested before the cast, since -1 would become a request for 4294967295 bytes.
  return num >= 0 && Ok(BCryptGenRandom(nullptr, buf, static_cast<ULONG>(num), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void RAND_add(const void*, int, double) {}

unsigned long ERR_get_error(void) { return 0; }

char* ERR_error_string(unsigned long, char* buf) {
  static char none[] = "";
  return buf ? (buf[0] = '\0', buf) : none;
}

const char* OBJ_nid2sn(int n) { return n == kAes256Cbc.nid ? "AES-256-CBC" : "UNDEF"; }

const EVP_MD* EVP_sha1(void) { return &kSha1; }
const EVP_MD* EVP_sha256(void) { return &kSha256; }
const EVP_MD* EVP_sha512(void) { return &kSha512; }
int EVP_MD_size(const EVP_MD* md) { return md ? md->size : 0; }

int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                      const EVP_MD* digest, int keylen, unsigned char* out) {
  BCRYPT_ALG_HANDLE prf = HmacProvider(digest);
  // The lengths are checked while still signed, because the casts below would turn negative ones
  // into huge sizes.
  if (!prf || passlen < 0 || saltlen < 0 || iter < 1 || keylen < 0) return 0;
  return Ok(BCryptDeriveKeyPBKDF2(prf, reinterpret_cast<PUCHAR>(const_cast<char*>(pass)), static_cast<ULONG>(passlen),
                                  const_cast<PUCHAR>(salt), static_cast<ULONG>(saltlen), static_cast<ULONGLONG>(iter),
                                  out, static_cast<ULONG>(keylen), 0));
}

const EVP_CIPHER* EVP_aes_256_cbc(void) { return &kAes256Cbc; }
int EVP_CIPHER_nid(const EVP_CIPHER* cipher) { return cipher->nid; }
int EVP_CIPHER_key_length(const EVP_CIPHER* cipher) { return cipher->keyLength; }
int EVP_CIPHER_iv_length(const EVP_CIPHER* cipher) { return cipher->ivLength; }
int EVP_CIPHER_block_size(const EVP_CIPHER* cipher) { return cipher->blockSize; }

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) { return new (std::nothrow) evp_cipher_ctx_st; }

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx) {
  if (!ctx) return;
  if (ctx->key) BCryptDestroyKey(ctx->key);
  // SecureZeroMemory is used because a plain memset just before the delete could be optimised
  // away.
  SecureZeroMemory(ctx->iv, sizeof ctx->iv);
  delete ctx;
}

int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX*, int pad) { return pad == 0; }

int EVP_CipherInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE*, const unsigned char* key,
                      const unsigned char* iv, int enc) {
  if (cipher && cipher != &kAes256Cbc) return 0;
  // An enc of -1 keeps the direction set earlier; any other nonzero value means encrypt.
  if (enc != -1) ctx->encrypt = enc != 0;
  if (iv) std::memcpy(ctx->iv, iv, sizeof ctx->iv);
  // Without a key the call ends here in success, so cipher, direction and IV can be set in one
  // call and the key in another.
  if (!key) return 1;
  if (ctx->key) BCryptDestroyKey(ctx->key);
  // Cleared so that, if no new key can be made, EVP_CipherUpdate finds no key and refuses instead
  // of using the destroyed handle.
  ctx->key = nullptr;
  BCRYPT_ALG_HANDLE aes = AesCbcProvider();
  return aes && Ok(BCryptGenerateSymmetricKey(aes, &ctx->key, nullptr, 0, const_cast<PUCHAR>(key),
                                              static_cast<ULONG>(kAes256Cbc.keyLength), 0));
}

int EVP_CipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
  // A length of 4096 passes, being 256 blocks of 16; 40 leaves a remainder of 8 and is refused.
  if (!ctx->key || inl < 0 || inl % kAes256Cbc.blockSize != 0) return 0;
  ULONG written = 0;
  auto* input = const_cast<PUCHAR>(in);
  const auto size = static_cast<ULONG>(inl);
  // BCrypt writes the last ciphertext block back into ctx->iv, so consecutive calls continue one
  // CBC chain. With flags 0 there is no padding and the output is as long as the input.
  const NTSTATUS status =
      ctx->encrypt ? BCryptEncrypt(ctx->key, input, size, nullptr, ctx->iv, sizeof ctx->iv, out, size, &written, 0)
                   : BCryptDecrypt(ctx->key, input, size, nullptr, ctx->iv, sizeof ctx->iv, out, size, &written, 0);
  *outl = static_cast<int>(written);
  return Ok(status);
}

int EVP_CipherFinal_ex(EVP_CIPHER_CTX*, unsigned char*, int* outl) {
  *outl = 0;  // without padding nothing is held back
  return 1;
}

HMAC_CTX* HMAC_CTX_new(void) { return new (std::nothrow) hmac_ctx_st; }

void HMAC_CTX_free(HMAC_CTX* ctx) {
  if (!ctx) return;
  if (ctx->hash) BCryptDestroyHash(ctx->hash);
  delete ctx;
}

int HMAC_Init_ex(HMAC_CTX* ctx, const void* key, int len, const EVP_MD* md, ENGINE*) {
  BCRYPT_ALG_HANDLE provider = HmacProvider(md);
  if (!provider || len < 0) return 0;
  if (ctx->hash) BCryptDestroyHash(ctx->hash);
  // Cleared for the same reason as the cipher key: after a failed create, HMAC_Update and
  // HMAC_Final return 0.
  ctx->hash = nullptr;
  ctx->size = md->size;
  return Ok(BCryptCreateHash(provider, &ctx->hash, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(key)),
                             static_cast<ULONG>(len), 0));
}

int HMAC_Update(HMAC_CTX* ctx, const unsigned char* data, size_t len) {
  return ctx->hash && Ok(BCryptHashData(ctx->hash, const_cast<PUCHAR>(data), static_cast<ULONG>(len), 0));
}

int HMAC_Final(HMAC_CTX* ctx, unsigned char* md, unsigned int* len) {
  // A finished BCrypt hash takes no more data, so the next message needs another HMAC_Init_ex on
  // this context.
  if (!ctx->hash || !Ok(BCryptFinishHash(ctx->hash, md, static_cast<ULONG>(ctx->size), 0))) return 0;
  if (len) *len = static_cast<unsigned int>(ctx->size);
  return 1;
}

}  // extern "C"
