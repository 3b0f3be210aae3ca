#pragma once
// The Windows layer. The client's per-user folder lies under %APPDATA%;
// shortcuts are .lnk files read through PowerShell; processes come from the
// tool-help snapshot. Programs are started by their full path only.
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
