#include "utils/encrypt/hmac.hpp"

#include "utils/encrypt/primitives.hpp"

namespace utils::encrypt {

std::string Hmac(Sha sha, std::string_view key, std::string_view data) {
  const auto hash = sha == Sha::Sha256   ? primitives::Hash::Sha256
                    : sha == Sha::Sha384 ? primitives::Hash::Sha384
                                         : primitives::Hash::Sha512;
  return primitives::Hmac(hash, key, data);
}

// Every byte is looked at whatever the earlier ones were; the volatile
// keeps the compiler from ending the loop at the first difference.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ = differ | static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace utils::encrypt
