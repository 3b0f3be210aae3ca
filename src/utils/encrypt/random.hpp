#pragma once
// Bytes from the system's secure random source.
#include <cstddef>

namespace utils::encrypt {

// Fills `out`; false when the source fails.
bool RandomBytes(unsigned char* out, std::size_t size);

}  // namespace utils::encrypt
