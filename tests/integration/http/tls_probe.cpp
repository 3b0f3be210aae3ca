// A helper program of the TLS tests: swaps the system's CA bundle for the
// file named first, in a private mount namespace of its own (root only),
// then calls GET https://localhost:<port>/api/v1/user for each port that
// follows. Bit i of the exit status is set when call i failed; 77 when the
// namespace or the mount cannot be made. It runs as a process of its own,
// so the test that starts it never forks a threaded program.
#include <sched.h>
#include <sys/mount.h>

#include <string>

#include "http/client.hpp"

int main(int argc, char** argv) {
  constexpr auto kBundle = "/etc/ssl/certs/ca-certificates.crt";
  if (argc < 2 || argc > 9) return 64;
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(argv[1], kBundle, nullptr, MS_BIND, nullptr) != 0)
    return 77;
  int failed = 0;
  for (int i = 2; i < argc; ++i)
    if (!http::Send({.url = std::string("https://localhost:") + argv[i] + "/api/v1/user"})) failed |= 1 << (i - 2);
  return failed;
}
