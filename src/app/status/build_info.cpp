/*
 * Returns the version and build strings the build defines as macros; compiling stops if either is
 * missing.
 */
#include "app/status/build_info.hpp"

#if !defined(LNV_VERSION) || !defined(LNV_BUILD)
#error "LNV_VERSION and LNV_BUILD come from the build (src/CMakeLists.txt)"
#endif

namespace app::status {

std::string Version() { return LNV_VERSION; }
std::string Build() { return LNV_BUILD; }

}  // namespace app::status
