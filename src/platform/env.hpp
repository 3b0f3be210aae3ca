#pragma once
// Environment variables, the user's home directory and the access of files
// the process creates.
#include <string>
#include <vector>

namespace platform {

// The value of the variable, or "" when it is unset.
std::string GetEnv(const char* name);
void SetEnv(const char* name, const std::string& value);

// The names of the variables set now, in the environment's order.
std::vector<std::string> EnvNames();

// The account's profile directory as the operating system reports it; failing
// that HOMEDRIVE followed by HOMEPATH when both are set, else USERPROFILE.
std::string HomeDir();

// Files and folders the process creates from now on are for its owner only
// (0600 and 0700 on POSIX): the store, the logs and the voice files hold chat
// texts. Existing ones keep their modes.
void KeepNewFilesPrivate();

}  // namespace platform
