/* BCrypt failures are reported as failed calls; there is no error queue. */
#ifndef LNV_SQLCIPHER_BCRYPT_ERR_H
#define LNV_SQLCIPHER_BCRYPT_ERR_H

#include <openssl/crypto.h>

#ifdef __cplusplus
extern "C" {
#endif

unsigned long ERR_get_error(void);
char* ERR_error_string(unsigned long e, char* buf);

#ifdef __cplusplus
}
#endif

#endif
