// A stand-in for the desktop client: it waits until it is stopped. With
// "--ignore-term" it ignores SIGTERM, so only SIGKILL ends it.
#include <csignal>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0) std::signal(SIGTERM, SIG_IGN);
  for (;;) ::pause();
}
