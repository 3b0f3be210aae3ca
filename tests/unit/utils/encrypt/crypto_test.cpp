/*
 * Checks the digests, HMACs, AES-CBC and UUIDs against fixed answers and against input of the
 * wrong size. Encryption and decryption are also run against each other, and their failures
 * differ: decrypting gives no value, encrypting an empty string.
 */
#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "utils/encrypt/aes.hpp"
#include "utils/encrypt/digest.hpp"
#include "utils/encrypt/hmac.hpp"

namespace enc = utils::encrypt;

using testsupport::Bytes;
using testsupport::Hex;

// Published vectors (RFC 1321, FIPS 180-2, RFC 4231 case 2, SP 800-38A
// F.2.1): the same answers from every system's cryptography.
TEST(Crypto, DigestsAndHmacs) {
  EXPECT_EQ(enc::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(enc::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(enc::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(enc::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  struct Case {
    enc::Sha sha;
    std::string mac;
  };
  // One key and message under three hashes, so a mix-up in choosing the hash shows.
  const Case cases[] = {
      {enc::Sha::Sha256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {enc::Sha::Sha384,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {enc::Sha::Sha512,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b6"
       "36e070a38bce737"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(enc::Hmac(c.sha, "Jefe", "what do ya want for nothing?")), c.mac) << c.mac;
  EXPECT_EQ(Hex(enc::Hmac(enc::Sha::Sha256, "", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad")
      << "an empty key";
  EXPECT_TRUE(enc::ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(enc::ConstantTimeEqual("abc", "abd"));
  // Different lengths compare as unequal, even when one text begins with the other.
  EXPECT_FALSE(enc::ConstantTimeEqual("abc", "ab"));
}

TEST(Crypto, AesCbcWithPadding) {
  const std::string key = Bytes("2b7e151628aed2a6abf7158809cf4f3c"), iv = Bytes("000102030405060708090a0b0c0d0e0f");
  const std::string block = Bytes("6bc1bee22e409f96e93d7e117393172a");
  const std::string sealed = enc::AesCbcEncrypt(key, iv, block);
  ASSERT_EQ(sealed.size(), 32u) << "a whole padding block follows";
  EXPECT_EQ(Hex(sealed.substr(0, 16)), "7649abac8119b246cee98e9b12e9197d");
  EXPECT_EQ(enc::AesCbcDecrypt(key, iv, sealed), block);
  // Empty text opens as an empty string, which is distinct from the missing value that marks a
  // failure.
  EXPECT_EQ(enc::AesCbcDecrypt(key, iv, enc::AesCbcEncrypt(key, iv, "")), "");
  // Without its padding block the data decrypts to the plain block, whose last byte, 42, exceeds
  // the largest padding length of 16.
  EXPECT_EQ(enc::AesCbcDecrypt(key, iv, sealed.substr(0, 16)), std::nullopt) << "ends in 0x2a: no valid padding";
  // Twenty bytes are not a whole number of 16-byte blocks.
  EXPECT_EQ(enc::AesCbcDecrypt(key, iv, sealed.substr(0, 20)), std::nullopt);
  EXPECT_EQ(enc::AesCbcDecrypt(key, iv, ""), std::nullopt);
  EXPECT_EQ(enc::AesCbcDecrypt(key.substr(1), iv, sealed), std::nullopt);
  // An empty string can only mean failure, because padding makes sealed data at least one block
  // long.
  EXPECT_EQ(enc::AesCbcEncrypt(key, iv.substr(1), block), "");
}

TEST(Crypto, RandomUuids) {
  const auto a = enc::UuidV4(), b = enc::UuidV4();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  // Position 14 holds the version digit; position 19 holds the variant, whose top bits 10 allow
  // only 8, 9, a or b.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
}
