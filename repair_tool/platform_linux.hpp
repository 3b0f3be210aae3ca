#pragma once
// The Linux layer. The client's per-user folder follows the convention for
// desktop programs ($XDG_CONFIG_HOME, else $HOME/.config); shortcuts are
// .desktop files; processes come from /proc. A per-user folder needs no
// administrator rights, so the process always counts as elevated. The
// client's user is the data folder's owner; run as root, the tool starts
// the client as that user's account.
#include <memory>
#include <string>
#include <vector>

#include "platform.hpp"

namespace repair {

// Where the client's program may be installed.
struct LinuxPlaces {
  std::vector<std::string> installPaths = {"/opt/Lintavo/lintavo", "/usr/bin/lintavo"};
  std::vector<std::string> walkRoots = {"/opt"};
};

std::unique_ptr<Platform> NewLinuxPlatform(LinuxPlaces places = {});

// The program an Exec line of a .desktop file starts: its first word, with
// the format's quoting undone; empty when there is none.
std::string ExecProgram(const std::string& execValue);

}  // namespace repair
