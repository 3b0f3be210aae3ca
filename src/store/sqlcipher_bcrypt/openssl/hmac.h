/* HMAC over SHA-1, SHA-256 or SHA-512, fed in parts. */
#ifndef LNV_SQLCIPHER_BCRYPT_HMAC_H
#define LNV_SQLCIPHER_BCRYPT_HMAC_H

#include <openssl/evp.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

HMAC_CTX* HMAC_CTX_new(void);
void HMAC_CTX_free(HMAC_CTX* ctx);
int HMAC_Init_ex(HMAC_CTX* ctx, const void* key, int len, const EVP_MD* md, ENGINE* impl);
int HMAC_Update(HMAC_CTX* ctx, const unsigned char* data, size_t len);
/* Writes the whole digest, so md needs room for 20, 32 or 64 bytes, depending on the digest given
   to HMAC_Init_ex; len may be null. */
int HMAC_Final(HMAC_CTX* ctx, unsigned char* md, unsigned int* len);

#ifdef __cplusplus
}
#endif

#endif
