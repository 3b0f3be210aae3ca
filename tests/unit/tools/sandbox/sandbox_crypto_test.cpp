// The fake peers' own digests, ciphers and tokens against published vectors:
// they are what the back end's signatures and keys are checked against.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto.hpp"
#include "support/hex.hpp"
#include "token.hpp"

namespace crypto = sandbox::crypto;

using testsupport::Bytes;

// Each result is compared with a fixed published value, so a mistake shared by the fake peers and
// the back end cannot hide.
TEST(SandboxCrypto, PublishedVectors) {
  // RFC 1321, FIPS 180-2, RFC 4231 case 2, NIST SP 800-38A F.2.1 (first block).
  EXPECT_EQ(crypto::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(crypto::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto::Hex(crypto::Hmac(crypto::Sha::Sha256, "Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The vector covers one block, while the function also pads. In CBC a block depends only on
  // those before it, so the first 16 bytes still match the vector.
  const auto cipher =
      crypto::Aes128CbcEncrypt(Bytes("2b7e151628aed2a6abf7158809cf4f3c"), Bytes("000102030405060708090a0b0c0d0e0f"),
                               Bytes("6bc1bee22e409f96e93d7e117393172a"));
  ASSERT_EQ(cipher.size(), 32u) << "one block and a block of padding";
  EXPECT_EQ(crypto::Hex(cipher.substr(0, 16)), "7649abac8119b246cee98e9b12e9197d");
  // A key and IV of the wrong length give an empty string.
  EXPECT_EQ(crypto::Aes128CbcEncrypt("short", "short", "x"), "");

  // RFC 4648 section 10, in both alphabets.
  const std::pair<std::string, std::string> base64[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
  for (const auto& [plain, encoded] : base64) {
    EXPECT_EQ(crypto::Base64(plain), encoded);
    // Derives the URL form from the standard one by dropping the padding and swapping two
    // characters: "+/8=" becomes "-_8".
    std::string url = encoded;
    while (!url.empty() && url.back() == '=') url.pop_back();
    for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(crypto::Base64(plain, true), url);
    bool ok = false;
    EXPECT_EQ(crypto::Base64UrlDecode(url, ok), plain);
    EXPECT_TRUE(ok) << url;
  }
  bool ok = true;
  // Refused are padding, a character of the standard alphabet, and a lone character, whose six
  // bits cannot fill a byte.
  for (const char* bad : {"Zm9v=", "Zm+v", "Z"}) {
    (void)crypto::Base64UrlDecode(bad, ok);
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(SandboxCrypto, TokensVerifyOnlyUnderTheirKeyAndBeforeTheyExpire) {
  const std::string key = "the-signing-key";
  const auto token = sandbox::IssueToken("10001", "demo", key);
  EXPECT_EQ(sandbox::VerifiedUser(token, key), "10001");
  EXPECT_EQ(sandbox::VerifiedUser(token, "another-key"), std::nullopt);
  const auto dot = token.find('.');
  std::string tampered = token;
  // Changes the payload's second character to one that surely differs, leaving the signature as it
  // was.
  tampered[dot + 2] = tampered[dot + 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(sandbox::VerifiedUser(tampered, key), std::nullopt);
  EXPECT_EQ(sandbox::VerifiedUser(sandbox::IssueToken("10001", "demo", key, 0), key), "10001")
      << "no lifetime: no expiry";
  // Signed with the right key, so only the expiry, one second into 1970, can be the reason for
  // refusal.
  const auto expired =
      sandbox::SignToken(R"({"alg":"HS256","typ":"JWT"})", nlohmann::json{{"ID", "10001"}, {"exp", 1}}.dump(), key);
  EXPECT_EQ(sandbox::VerifiedUser(expired, key), std::nullopt);
  // The right key does not help a token whose header names the algorithm "none".
  const auto none = sandbox::SignToken(R"({"alg":"none"})", R"({"ID":"10001"})", key);
  EXPECT_EQ(sandbox::VerifiedUser(none, key), std::nullopt);
}
