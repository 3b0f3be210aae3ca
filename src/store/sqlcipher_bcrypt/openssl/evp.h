/* Digests (SHA-1, SHA-256, SHA-512: their sizes and PBKDF2 over their HMAC)
   and AES-256-CBC. */
#ifndef LNV_SQLCIPHER_BCRYPT_EVP_H
#define LNV_SQLCIPHER_BCRYPT_EVP_H

#include <openssl/crypto.h>

#ifdef __cplusplus
extern "C" {
#endif

const EVP_MD* EVP_sha1(void);
const EVP_MD* EVP_sha256(void);
const EVP_MD* EVP_sha512(void);
int EVP_MD_size(const EVP_MD* md);
int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                      const EVP_MD* digest, int keylen, unsigned char* out);

const EVP_CIPHER* EVP_aes_256_cbc(void);
int EVP_CIPHER_nid(const EVP_CIPHER* cipher);
int EVP_CIPHER_key_length(const EVP_CIPHER* cipher);
int EVP_CIPHER_iv_length(const EVP_CIPHER* cipher);
int EVP_CIPHER_block_size(const EVP_CIPHER* cipher);

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void);
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx);
/* Only "no padding" is supported: SQLCipher encrypts whole pages. */
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* ctx, int pad);
/* A null cipher, key or IV keeps what an earlier call set. */
int EVP_CipherInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv, int enc);
/* Whole blocks only. */
int EVP_CipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
int EVP_CipherFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl);

#ifdef __cplusplus
}
#endif

#endif
