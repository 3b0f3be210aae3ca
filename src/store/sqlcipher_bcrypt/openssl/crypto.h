/* The OpenSSL calls SQLCipher makes, answered by Windows' BCrypt
   (openssl_windows.cpp): the version SQLCipher sees is the 1.1 line, whose
   HMAC_CTX interface it uses. Only what SQLCipher calls is declared. */
#ifndef LNV_SQLCIPHER_BCRYPT_CRYPTO_H
#define LNV_SQLCIPHER_BCRYPT_CRYPTO_H

#define OPENSSL_VERSION_NUMBER 0x1010100fL
#define OPENSSL_VERSION 0

#ifdef __cplusplus
extern "C" {
#endif

typedef struct engine_st ENGINE;
typedef struct evp_md_st EVP_MD;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct hmac_ctx_st HMAC_CTX;

const char* OpenSSL_version(int type);

#ifdef __cplusplus
}
#endif

#endif
