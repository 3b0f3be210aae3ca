/*
 * Runs a program as a child through posix_spawn and watches it by polling. The constructor sends
 * its output to two temporary files, Wait reaps it and stores the status, and the destructor kills
 * what was not reaped, scans standard error and deletes the files. pid_ and status_ steer the
 * methods: a pid of -1 means that the spawn failed, and a stored status means that the pid must no
 * longer be signalled.
 */
#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <thread>

#include "support/temp_dir.hpp"

#ifndef LNV_TEST_BIN_DIR
#error "LNV_TEST_BIN_DIR must name build/bin"
#endif

namespace testsupport {

std::filesystem::path BinDir() { return LNV_TEST_BIN_DIR; }

Process::Process(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& cwd) {
  std::random_device rd;
  auto stem = std::filesystem::temp_directory_path() / ("lnv-proc-" + std::to_string(rd()));
  out_ = stem.string() + ".out";
  err_ = stem.string() + ".err";
  std::vector<std::string> argStore{program.string()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  if (!env.count("PATH")) envStore.push_back("PATH=/usr/bin:/bin");
  // argv and envp point into the strings of the two stores, which must be complete by now: another
  // push_back could move the strings and leave the pointers dangling.
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The child starts with no signal blocked, whatever the test runner does.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without this flag the mask set above is ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  // A reaped pid may already belong to another process, so it is neither killed nor waited for
  // again.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // In a sanitizer build the spawned program reports races, memory errors
  // and undefined behaviour on its standard error; each report ends with a
  // "SUMMARY: <name>Sanitizer" line. Such a report fails the test that
  // spawned it, however the program ended.
  static constexpr const char* kReports[] = {"SUMMARY: AddressSanitizer", "SUMMARY: LeakSanitizer",
                                             "SUMMARY: ThreadSanitizer", "SUMMARY: UndefinedBehaviorSanitizer"};
  // Read after the child is gone, so that a report written on its way out is complete.
  const auto err = Stderr();
  if (std::any_of(std::begin(kReports), std::end(kReports),
                  [&](const char* r) { return err.find(r) != std::string::npos; }))
    ADD_FAILURE() << "the spawned program reported:\n" << err.substr(0, 20000);
  // The error_code overloads keep a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove(out_, ec);
  std::filesystem::remove(err_, ec);
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  // A call after the end returns the stored status, and a failed spawn gives nullopt at once.
  if (status_ || pid_ <= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A signal maps to 128 plus its number, as in shells: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    // Tested after waitpid, so even a limit of 0 looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::Signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string Process::Stdout() const { return ReadFile(out_); }
std::string Process::Stderr() const { return ReadFile(err_); }

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A fresh socket for each try, as one whose connect failed cannot be relied on for another.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace testsupport
