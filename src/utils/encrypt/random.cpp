/*
 * Forwards to the platform's primitive and passes its success flag on unchanged.
 */
#include "utils/encrypt/random.hpp"

#include "utils/encrypt/primitives.hpp"

namespace utils::encrypt {

bool RandomBytes(unsigned char* out, std::size_t size) { return primitives::Random(out, size); }

}  // namespace utils::encrypt
