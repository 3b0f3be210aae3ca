#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform_linux.hpp"

namespace fs = std::filesystem;

namespace {

// A fresh folder, removed afterwards.
struct Scratch {
  fs::path path;
  Scratch() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/lnv-repair-XXXXXX";
    path = ::mkdtemp(name);
  }
  // remove_all deletes a symbolic link itself and not what it points to.
  ~Scratch() { fs::remove_all(path); }
  std::string operator/(const std::string& rel) const { return (path / rel).string(); }
  void Write(const std::string& rel, const std::string& content) const {
    // An ofstream does not create missing folders, so the parents are made first.
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel) << content;
  }
};

// Sets or clears an environment variable for one test.
struct EnvVar {
  std::string name;
  // Holds a copy, because the pointer from getenv may no longer be valid after setenv. Empty means
  // the variable was not set, which is different from being set to an empty string.
  std::optional<std::string> old;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    // A null value removes the variable, while "" sets it to an empty string; the data root cases
    // need both.
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

}  // namespace

TEST(RepairLinux, DataRootFollowsTheDesktopConvention) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string root;
  };
  // An empty XDG_CONFIG_HOME counts as unset and falls back to .config in the home folder. With
  // neither variable the root is empty, which the repair reports as an error before it touches
  // anything.
  const Case cases[] = {{"/x/config", "/home/u", "/x/config"},
                        {"", "/home/u", "/home/u/.config"},
                        {nullptr, "/home/u", "/home/u/.config"},
                        {nullptr, nullptr, ""}};
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(repair::NewLinuxPlatform()->DataRoot(), c.root) << c.root;
  }
}

TEST(RepairLinux, FoldersAndFiles) {
  Scratch s;
  auto p = repair::NewLinuxPlatform();
  EXPECT_EQ(p->State(s / "none"), repair::PathState::Missing);
  EXPECT_EQ(p->State(s / "none/deeper"), repair::PathState::Missing);
  s.Write("file", "x");
  EXPECT_EQ(p->State(s / "file/below"), repair::PathState::Missing) << "a file in the path";

  ASSERT_FALSE(p->CreateFolders(s / "a/b/c").failed());
  struct stat st {};
  ASSERT_EQ(::stat((s / "a/b/c").c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(p->CreateFolders(s / "a/b").failed()) << "an existing folder is fine";
  EXPECT_TRUE(p->CreateFolders(s / "file/sub").failed());

  s.Write("a/b/c/z.txt", "z");
  s.Write("a/b/c/Y.txt", "y");
  s.Write("a/b/c/m/inner", "m");
  // The order is by byte value, so capital Y comes before m and z; ignoring case would put m
  // first. The sub-folder m is listed like a file, but its content is not.
  EXPECT_EQ(p->List(s / "a/b/c").value, (std::vector<std::string>{"Y.txt", "m", "z.txt"}));
  EXPECT_FALSE(p->List(s / "none").ok());

  // Moving a folder has to bring along what lies below it, which the next check follows down to a
  // nested file.
  ASSERT_FALSE(p->Rename(s / "a/b", s / "moved").failed());
  EXPECT_EQ(p->State(s / "moved/c/m/inner"), repair::PathState::Exists);
  auto refused = p->Rename(s / "none", s / "x");
  ASSERT_TRUE(refused.failed());
  EXPECT_NE(refused.text.find("No such file"), std::string::npos) << refused.text;

  ASSERT_FALSE(p->RemoveTree(s / "moved").failed());
  EXPECT_EQ(p->State(s / "moved"), repair::PathState::Missing);
  // A folder that already ends in a slash gets no second one.
  EXPECT_EQ(p->Join("/a/", "b"), "/a/b");
  EXPECT_EQ(p->Parent("/opt/Lintavo/lintavo"), "/opt/Lintavo");
}

TEST(RepairLinux, WalkEntersOnlyFoldersNamedForTheProduct) {
  Scratch s;
  // Two of these should be found: the file directly in the root and the one under "Lintavo Apps".
  // The others fail on the file name (lintavo.old, and Lintavo with a capital) or on the top
  // folder: "Other" is not entered, even though it has a Lintavo folder inside.
  for (const char* f : {"lintavo", "Lintavo Apps/bin/lintavo", "Lintavo Apps/bin/lintavo.old", "Other/lintavo",
                        "Other/Lintavo/lintavo", "Lintavo/Lintavo"})
    s.Write(f, "#");
  // The link has the product name and leads to a folder with a matching file, so a walk that
  // followed links would return an extra path.
  fs::create_directory_symlink(s.path / "Other", s.path / "Lintavo link");
  auto found = repair::NewLinuxPlatform()->Walk(s.path.string(), "lintavo", "Lintavo");
  // A directory walk has no fixed order, so the result is sorted before it is compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{s / "Lintavo Apps/bin/lintavo", s / "lintavo"}));
}

TEST(RepairLinux, ShortcutsAreDesktopEntries) {
  struct Case {
    std::string exec, program;
  };
  // The program is the first word of the Exec value: leading blanks, later arguments and codes
  // such as %U are dropped. Quotes keep a path with blanks together, and \" inside them stands for
  // a plain quote.
  const Case cases[] = {{"/opt/Lintavo/lintavo %U", "/opt/Lintavo/lintavo"},
                        {"  \"/opt/My Lintavo/lintavo\" --flag", "/opt/My Lintavo/lintavo"},
                        {"\"/opt/a \\\"q\\\"/lintavo\"", "/opt/a \"q\"/lintavo"},
                        {"/opt/x/lintavo", "/opt/x/lintavo"},
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(repair::ExecProgram(c.exec), c.program) << c.exec;

  Scratch s;
  EnvVar home("HOME", s.path.c_str());
  auto p = repair::NewLinuxPlatform();
  EXPECT_EQ(p->ShortcutFolders(),
            (std::vector<std::string>{s / "Desktop", s / ".local/share/applications", "/usr/share/applications"}));
  for (const char* name : {"Lintavo.desktop", "my-lintavo.DESKTOP"}) EXPECT_TRUE(p->IsClientShortcut(name)) << name;
  for (const char* name : {"Lintavo.lnk", "other.desktop", "lintavo"}) EXPECT_FALSE(p->IsClientShortcut(name)) << name;

  // The Exec line of the action group comes first in the file, so taking the first Exec found
  // would give /wrong.
  s.Write("Desktop/Lintavo.desktop",
          "[Desktop Action New]\nExec=/wrong\n[Desktop Entry]\nName=Lintavo\nExec=\"/opt/Lintavo App/lintavo\" %U\n");
  EXPECT_EQ(p->ShortcutTarget(s / "Desktop/Lintavo.desktop").value, "/opt/Lintavo App/lintavo");
  s.Write("Desktop/bare.desktop", "[Desktop Entry]\nExec=sh -c true\n");
  // Where sh lies differs between systems, so only the leading slash of a full path is checked.
  EXPECT_EQ(p->ShortcutTarget(s / "Desktop/bare.desktop").value.substr(0, 1), "/") << "looked up on PATH";
  s.Write("Desktop/none.desktop", "[Desktop Entry]\nName=x\n");
  // An entry without Exec gives an empty target, whereas a file that cannot be read is a failure.
  EXPECT_EQ(p->ShortcutTarget(s / "Desktop/none.desktop").value, "");
  EXPECT_FALSE(p->ShortcutTarget(s / "Desktop/missing.desktop").ok());
}

TEST(RepairLinux, StartDetachesInTheProgramsFolder) {
  Scratch s;
  auto p = repair::NewLinuxPlatform();
  // The script writes to relative names, so its files appear in app only if that is its working
  // folder. It writes the session file last; once that exists, the started file is complete.
  s.Write("app/run.sh", "#!/bin/sh\npwd > started\nps -o sid= -p $$ > session\n");
  ::chmod((s / "app/run.sh").c_str(), 0755);
  ASSERT_FALSE(p->Start(s / "app/run.sh", {}, s / "app").failed());
  // Start does not wait for the program, so the test polls for up to 200 times 20 ms, about four
  // seconds.
  for (int i = 0; i < 200 && p->State(s / "app/session") != repair::PathState::Exists; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the session file before ps has written to it, so a short wait lets the
  // number arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream started(s / "app/started");
  std::string folder;
  std::getline(started, folder);
  EXPECT_EQ(folder, s / "app");
  std::ifstream session(s / "app/session");
  long sid = 0;
  session >> sid;
  EXPECT_NE(sid, static_cast<long>(::getsid(0))) << "a session of its own";

  // A program that cannot be run must be reported by Start itself, with the system's reason, and
  // so must a working folder that does not exist.
  auto missing = p->Start(s / "app/none", {}, s / "app");
  ASSERT_TRUE(missing.failed());
  EXPECT_NE(missing.text.find("No such file"), std::string::npos) << missing.text;
  EXPECT_TRUE(p->Start(s / "app/run.sh", {}, s / "no-folder").failed());
}

TEST(RepairLinux, ProcessesComeFromProc) {
  auto p = repair::NewLinuxPlatform();
  auto list = p->Processes();
  ASSERT_TRUE(list.ok());
  const long self = p->OwnProcessId();
  auto mine =
      std::find_if(list.value.begin(), list.value.end(), [&](const repair::Process& x) { return x.id == self; });
  ASSERT_NE(mine, list.value.end());
  EXPECT_EQ(p->ProcessName(*mine), "lintavo_repair_tests") << "the whole name, not comm's first 15 bytes";
  EXPECT_EQ(p->ProcessPath(*mine).value, p->OwnPath().value);
  // Expected for whichever user runs the tests, so on Linux the repair does not take the branch
  // that asks for an elevated copy.
  EXPECT_TRUE(p->IsAdmin());
}

// Run as root (CI), the layer starts the client as the data folder's owner,
// with that account's groups, home and environment (none of root's session),
// and a folder it creates belongs to the
// folder it is made in. The owner's entry itself counts: a link is not
// followed to a folder of root's.
TEST(RepairLinux, AsRootTheClientRunsAsTheDataFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
  const passwd* daemon = ::getpwnam("daemon");
  if (!daemon) GTEST_SKIP() << "no account named daemon";
  const uid_t uid = daemon->pw_uid;
  const gid_t gid = daemon->pw_gid;
  const std::string home = daemon->pw_dir;
  Scratch s;
  ::chmod(s.path.c_str(), 0755);
  auto p = repair::NewLinuxPlatform();
  ASSERT_FALSE(p->CreateFolders(s / "config").failed());
  ASSERT_EQ(::chown((s / "config").c_str(), uid, gid), 0);
  ASSERT_FALSE(p->CreateFolders(s / "config/Lintavo/new").failed());
  struct stat st {};
  ASSERT_EQ(::stat((s / "config/Lintavo/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid) << "a folder made in the user's folder is the user's";
  EXPECT_EQ(p->ClientUser(s / "config/Lintavo").value, std::to_string(uid));
  fs::create_directory_symlink(s.path / "config", s.path / "link");
  EXPECT_EQ(p->ClientUser(s / "link").value, "0") << "the link's own owner, not its target's";
  EXPECT_FALSE(p->ClientUser(s / "none").ok());

  // Root's session and sudo's variables, as a tool started with sudo from a
  // desktop session has them; none of them may reach the owner's client.
  const EnvVar session[] = {{"XDG_CONFIG_HOME", (s / "root-config").c_str()},
                            {"SUDO_USER", "someone"},
                            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus"},
                            {"XAUTHORITY", "/root/.Xauthority"},
                            {"XDG_RUNTIME_DIR", "/run/user/0"},
                            {"LC_ALL", "C.UTF-8"},
                            {"DISPLAY", ":7"}};
  s.Write("app/run.sh",
          "#!/bin/sh\nenv > env\necho \"$(id -u) $(id -g) $(id -G) $HOME\" > who.tmp && mv who.tmp who\n");
  ::chmod((s / "app").c_str(), 0777);
  ::chmod((s / "app/run.sh").c_str(), 0755);
  auto who = [&](const std::string& user) {
    fs::remove(s / "app/who");
    const auto failure = p->StartAsUser(user, s / "app/run.sh", s / "app");
    EXPECT_FALSE(failure.failed()) << failure.text;
    for (int i = 0; i < 250 && p->State(s / "app/who") != repair::PathState::Exists; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(s / "app/who");
    std::string line;
    std::getline(in, line);
    return line;
  };
  const std::string id = std::to_string(uid), group = std::to_string(gid);
  EXPECT_EQ(who(id), id + " " + group + " " + group + " " + home) << "the owner's uid, groups and home only";
  std::map<std::string, std::string> env;
  std::ifstream envFile(s / "app/env");
  for (std::string line; std::getline(envFile, line);)
    if (const auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  for (const char* name : {"XDG_CONFIG_HOME", "SUDO_USER", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"})
    EXPECT_FALSE(env.contains(name)) << name << " of root's session reached the client: " << env[name];
  EXPECT_EQ(env["HOME"], home);
  EXPECT_EQ(env["USER"], daemon->pw_name);
  EXPECT_EQ(env["SHELL"], daemon->pw_shell);
  EXPECT_EQ(env["PATH"], "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(env["LC_ALL"], "C.UTF-8") << "the language is kept";
  EXPECT_EQ(env["DISPLAY"], ":7") << "the screen is kept";
  if (env.contains("XDG_RUNTIME_DIR")) {
    EXPECT_EQ(env["XDG_RUNTIME_DIR"], "/run/user/" + id) << "the owner's own only";
  }
  EXPECT_EQ(who("0").substr(0, 4), "0 0 ") << "a folder of root's: root's client";
  EXPECT_TRUE(p->StartAsUser("3999999999", s / "app/run.sh", s / "app").failed()) << "a uid without an account";

  // Not root, the layer cannot take another user's rights and does not
  // start the program with its own.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(repair::NewLinuxPlatform()->StartAsUser("0", s / "app/run.sh", s / "app").failed() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "started for root by a user: " << status;
}

TEST(RepairLinux, ProcessUserIsTheEffectiveUid) {
  auto p = repair::NewLinuxPlatform();
  EXPECT_EQ(p->ProcessUser({p->OwnProcessId()}).value, std::to_string(::geteuid()));
  EXPECT_FALSE(p->ProcessUser({999999999}).ok());
}
