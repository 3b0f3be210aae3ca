/* The short name of the one cipher SQLCipher uses. */
#ifndef LNV_SQLCIPHER_BCRYPT_OBJECTS_H
#define LNV_SQLCIPHER_BCRYPT_OBJECTS_H

#include <openssl/crypto.h>

#ifdef __cplusplus
extern "C" {
#endif

const char* OBJ_nid2sn(int n);

#ifdef __cplusplus
}
#endif

#endif
