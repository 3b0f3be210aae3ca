#pragma once
// Environment variables and the user's home directory.
#include <string>

namespace platform {

// The value of the variable, or "" when it is unset.
std::string GetEnv(const char* name);
void SetEnv(const char* name, const std::string& value);

// The account's profile directory as the operating system reports it; failing
// that HOMEDRIVE followed by HOMEPATH when both are set, else USERPROFILE.
std::string HomeDir();

}  // namespace platform
