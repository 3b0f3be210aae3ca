/* Random bytes from the system's preferred generator (BCryptGenRandom). */
#ifndef LNV_SQLCIPHER_BCRYPT_RAND_H
#define LNV_SQLCIPHER_BCRYPT_RAND_H

#include <openssl/crypto.h>

#ifdef __cplusplus
extern "C" {
#endif

int RAND_bytes(unsigned char* buf, int num);
/* The system generator seeds itself: the bytes are not needed. */
void RAND_add(const void* buf, int num, double randomness);

#ifdef __cplusplus
}
#endif

#endif
