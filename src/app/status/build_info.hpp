#pragma once
// What this program was built as: its version and its build (type, compiler,
// system). The status route and the -version option both name them.
#include <string>

namespace app::status {

std::string Version();
std::string Build();

}  // namespace app::status
