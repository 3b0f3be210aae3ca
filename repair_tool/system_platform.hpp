#pragma once
// The platform layer of the system the tool is built for: Linux or Windows.
#include <memory>

#include "platform.hpp"

namespace repair {

std::unique_ptr<Platform> SystemPlatform();

}  // namespace repair
