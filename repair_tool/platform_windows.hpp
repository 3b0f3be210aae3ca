#pragma once
// The Windows layer. The client's per-user folder lies under %APPDATA%;
// shortcuts are .lnk files read through PowerShell; processes come from the
// tool-help snapshot. Programs are started by their full path only. The
// client's user is the signed-in user, the owner of the shell's token, and
// the client is started with a copy of that token, never elevated by this
// tool; without a shell window neither is known and the client is not
// started.
#include <memory>
#include <string>

#include "platform.hpp"

namespace repair {

// Where the system's own programs are: the folder holding
// WindowsPowerShell\v1.0\powershell.exe (empty: the system folder).
struct WindowsPlaces {
  std::string systemFolder;
};

std::unique_ptr<Platform> NewWindowsPlatform(WindowsPlaces places = {});

}  // namespace repair
