/*
 * Checks how JWT tokens are parsed and refused, and how strict the Base64 decoders are. Token and
 * Part build the test tokens from plain JSON texts, so a case can vary the header, payload or key
 * alone. The current time is passed in as kNow or an offset from it, so results do not depend on
 * the real clock. The Base64 tests set the strict decoder against the more lenient
 * Base64DecodeStandard.
 */
#include <gtest/gtest.h>

#include "app/account/jwt.hpp"
#include "utils/encrypt/base64.hpp"
#include "utils/encrypt/hmac.hpp"

using utils::encrypt::Alphabet;
using utils::encrypt::Base64Encode;

namespace {

constexpr std::int64_t kNow = 1780000000;
const std::string kKey = "Tq3mRx8LpZc2Vn6K";

// Tokens use the URL alphabet without padding; the "padded base64" case shows that an added "=" is
// refused.
std::string Part(const std::string& json) { return Base64Encode(json, Alphabet::Url, false); }

// A token with the given header and payload texts, HMAC-signed when the
// header's algorithm is an HMAC one (with `key`), else with a dummy signature.
std::string Token(const std::string& header, const std::string& payload, const std::string& key = kKey) {
  std::string signingInput = Part(header) + "." + Part(payload);
  // A header naming neither HS384 nor HS512 gets SHA-256. The HS999 and RS256 cases therefore
  // carry a real HMAC under the right key, and their refusal must come from the algorithm name.
  auto sha = header.find("HS384") != std::string::npos   ? utils::encrypt::Sha::Sha384
             : header.find("HS512") != std::string::npos ? utils::encrypt::Sha::Sha512
                                                         : utils::encrypt::Sha::Sha256;
  return signingInput + "." + Base64Encode(utils::encrypt::Hmac(sha, key, signingInput), Alphabet::Url, false);
}

const std::string kHs256 = R"({"alg":"HS256","typ":"JWT"})";
const std::string kUser = R"({"ID":"u-1","Name":"amy","AuthorityID":"888","Settings":"","iss":"acct","exp":)" +
                          std::to_string(kNow + 3600) + "}";

}  // namespace

TEST(ParseToken, AcceptsHmacTokensAndReadsTheClaims) {
  app::account::JWT jwt{kKey};
  for (const char* alg : {"HS256", "HS384", "HS512"}) {
    // The header holds alg alone, so this also shows that typ is not required.
    auto r = jwt.ParseToken(Token(std::string(R"({"alg":")") + alg + "\"}", kUser), kNow);
    ASSERT_TRUE(r) << alg;
    const auto& c = *r;
    EXPECT_EQ(c.ID, "u-1");
    EXPECT_EQ(c.Name, "amy");
    EXPECT_EQ(c.AuthorityID, "888");
    EXPECT_EQ(c.Issuer, "acct");
    EXPECT_EQ(c.ExpiresAt, kNow + 3600);
  }
  // An exp of 0 does not expire the token, although kNow is far past it.
  auto anyCase = jwt.ParseToken(Token(kHs256, R"({"id":"u-2","authorityid":"9","EXP":0,"extra":[1]})"), kNow);
  ASSERT_TRUE(anyCase) << "keys match without case; unknown ignored";
  EXPECT_EQ(anyCase->ID, "u-2");
  EXPECT_EQ(anyCase->AuthorityID, "9");
  auto forever = jwt.ParseToken(Token(kHs256, R"({"ID":"u-3"})"), INT64_MAX / 2);
  EXPECT_TRUE(forever) << "no exp, iat, nbf: valid forever";
}

TEST(ParseToken, RefusedTokensMapToTheirKind) {
  app::account::JWT jwt{kKey};
  const std::string good = Token(kHs256, kUser);
  const std::string past = std::to_string(kNow - 10), future = std::to_string(kNow + 3600);
  struct Case {
    const char* name;
    std::string token;
    const char* want;
  };
  const char* malformed = "that's not even a token";
  const char* invalid = "couldn't handle this token";
  const char* expired = "token is expired";
  // The rows also fix which fault wins. An expired token is reported as expired even when its
  // signature is wrong or its alg is none, while a wrong key on a current token is invalid. A
  // header that is not an object is malformed, but such a payload is invalid. The large exp is
  // 2^64 - 1, above the signed 64-bit range. "signature of another payload" joins the first two
  // parts of one good token to the signature of another made with the same key.
  const Case cases[] = {
      {"empty", "", malformed},
      {"two parts", Part(kHs256) + "." + Part(kUser), malformed},
      {"four parts", good + ".x", malformed},
      {"bad base64", "a!b." + Part(kUser) + ".c", malformed},
      {"padded base64", Part(kHs256) + "=." + Part(kUser) + ".c", malformed},
      {"payload not JSON", Part(kHs256) + "." + Part("{not json") + ".c", malformed},
      {"header not an object", Token("[1]", kUser), malformed},
      {"payload not an object", Token(kHs256, "[1]"), invalid},
      {"claim of the wrong type", Token(kHs256, R"({"ID":7})"), invalid},
      {"exp not a whole number", Token(kHs256, R"({"exp":"soon"})"), invalid},
      {"exp beyond 64-bit time", Token(kHs256, R"({"exp":18446744073709551615})"), invalid},
      {"no alg", Token(R"({"typ":"JWT"})", kUser), invalid},
      {"unknown alg", Token(R"({"alg":"HS999"})", kUser), invalid},
      {"alg none", Part(R"({"alg":"none"})") + "." + Part(kUser) + ".", invalid},
      {"alg RS256", Token(R"({"alg":"RS256"})", kUser), invalid},
      {"wrong key", Token(kHs256, kUser, "another key"), invalid},
      {"signature of another payload",
       good.substr(0, good.rfind('.')) +
           Token(kHs256, R"({"ID":"x"})").substr(Token(kHs256, R"({"ID":"x"})").rfind('.')),
       invalid},
      {"expired", Token(kHs256, R"({"ID":"u","exp":)" + past + "}"), expired},
      {"expired and wrongly signed", Token(kHs256, R"({"exp":)" + past + "}", "bad"), expired},
      {"expired with alg none", Part(R"({"alg":"none"})") + "." + Part(R"({"exp":)" + past + "}") + ".", expired},
      {"not yet valid", Token(kHs256, R"({"nbf":)" + future + "}"), "token not active yet"},
      {"issued in the future", Token(kHs256, R"({"iat":)" + future + "}"), invalid},
  };
  for (const auto& c : cases) {
    auto r = jwt.ParseToken(c.token, kNow);
    // Stops at the first accepted token, because the lines below read its error.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.want) << c.name;
    // This compares pointers, not text. It works because the expired rows hold the variable
    // expired itself; a row that spells out the same words might not match.
    EXPECT_EQ(r.error().kind, c.want == expired ? utils::ErrorKind::Expired : utils::ErrorKind::InvalidInput) << c.name;
  }
}

TEST(ParseToken, TimeChecksAtTheirEdges) {
  app::account::CustomClaims c;
  c.ExpiresAt = kNow;
  c.NotBefore = kNow;
  c.IssuedAt = kNow;
  EXPECT_EQ(c.Valid(kNow), 0u) << "exp, nbf and iat equal to now pass";
  // One second later only exp fails, as nbf and iat then lie in the past.
  EXPECT_EQ(c.Valid(kNow + 1), unsigned(app::account::CustomClaims::Expired));
  // Valid returns a bit mask, so both faults of a too early time are reported together.
  EXPECT_EQ(c.Valid(kNow - 1),
            unsigned(app::account::CustomClaims::NotValidYet | app::account::CustomClaims::IssuedInFuture));
}

TEST(Base64, StrictDecodingInBothAlphabets) {
  using utils::encrypt::Base64Decode;
  // The first three bytes split into the 6-bit values 62, 63, 60 and 1. The first two are where
  // the alphabets differ: "+/8B" against "-_8B". Eight bytes in all leave two in the last group,
  // hence one "=".
  const std::string bytes = "\xfb\xff\x01hello";
  EXPECT_EQ(Base64Encode(bytes, Alphabet::Standard, true), "+/8BaGVsbG8=");
  EXPECT_EQ(Base64Encode(bytes, Alphabet::Url, false), "-_8BaGVsbG8");
  EXPECT_EQ(Base64Decode("+/8BaGVsbG8=", Alphabet::Standard, true), bytes);
  EXPECT_EQ(Base64Decode("-_8BaGVsbG8", Alphabet::Url, false), bytes);
  // In order: padding missing, padding where none is allowed, a lone character with too few bits
  // for a byte, non-zero leftover bits, and padding in the middle. A leading "-" selects the URL
  // alphabet without padding, anything else the standard one with it.
  for (const char* bad : {"+/8BaGVsbG8", "-_8BaGVsbG8=", "a", "aGVsbG9=", "ab=c"})
    EXPECT_FALSE(Base64Decode(bad, bad[0] == '-' ? Alphabet::Url : Alphabet::Standard, bad[0] != '-')) << bad;
  // "k" is 36, or 100100, and its two spare low bits are zero. "l" in the next check is 37, or
  // 100101, whose last bit would be lost, so it is refused.
  EXPECT_FALSE(Base64Decode("aGk", Alphabet::Url, false) == std::nullopt) << "unpadded url form";
  EXPECT_FALSE(Base64Decode("aGl", Alphabet::Url, false)) << "non-zero leftover bits";
}

TEST(Base64, StandardDecodingAsThePeersDo) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Unlike the strict decoder, this one skips line breaks and ignores leftover bits, but spaces,
  // tabs, missing padding and the URL alphabet still fail.
  const Case cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVs\nbG8=", "hello"},
      {"aGVs\r\nbG8=\r\n", "hello"},
      {"aGl=", "hi"},  // non-zero leftover bits
      {"", ""},
      {"aGVs bG8=", std::nullopt},
      {"aGVs\tbG8=", std::nullopt},
      {"aGVsbG8", std::nullopt},  // padding missing
      {"aGVs-G8=", std::nullopt},
  };
  // Comparing optionals keeps an empty result apart from a refusal: "" must give an empty string,
  // not nullopt.
  for (const auto& c : cases) EXPECT_EQ(utils::encrypt::Base64DecodeStandard(c.text), c.bytes) << c.text;
}
