// The Windows layer's use of PowerShell, run under wine with a stand-in
// PowerShell (fake_powershell.cpp) placed in a test system folder, and the
// same program as a decoy beside the tests and in the current folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform_windows.hpp"

namespace fs = std::filesystem;

namespace {

// The programs the tests copy are looked for beside the test itself. The current folder would not
// do, as the first fixture changes it.
fs::path OwnFolder() {
  wchar_t own[MAX_PATH];
  // The returned length leaves out the terminating null, so the string below takes exactly the
  // path.
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  return fs::path(std::wstring(own, length)).parent_path();
}

// A file that cannot be opened gives an empty string, which Report relies on when the client wrote
// nothing.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PowerShellUse : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("lnv-ps-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root_ / "sys" / "WindowsPowerShell" / "v1.0");
    fs::create_directories(root_ / "work");
    const fs::path fake = OwnFolder() / "lnv_fake_powershell.exe";
    system_ = root_ / "sys" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    fs::copy_file(fake, system_);
    // For a program given without a path, Windows searches the starting program's folder and the
    // current folder before the system folder, so either copy would run if the platform did not
    // use the full path.
    for (const auto& decoy : {OwnFolder() / "powershell.exe", root_ / "work" / "powershell.exe"})
      fs::copy_file(fake, decoy, fs::copy_options::overwrite_existing);
    previous_ = fs::current_path();
    fs::current_path(root_ / "work");
    // Child processes inherit the variable, so it must be set before the platform starts one.
    SetEnvironmentVariableW(L"LNV_FAKE_POWERSHELL_LOG", (root_ / "ran.log").wstring().c_str());
    platform_ = repair::NewWindowsPlatform({.systemFolder = (root_ / "sys").string()});
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"LNV_FAKE_POWERSHELL_LOG", nullptr);
    // Set by one of the tests only, but cleared here because the environment is shared by all
    // tests in the process.
    SetEnvironmentVariableW(L"LNV_FAKE_POWERSHELL_EXIT", nullptr);
    // Must come before the removal: Windows does not delete a folder that is some process's
    // current folder.
    fs::current_path(previous_);
    std::error_code ignored;
    // This copy lies outside root_, so remove_all would not reach it.
    fs::remove(OwnFolder() / "powershell.exe", ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path root_, system_, previous_;
  std::unique_ptr<repair::Platform> platform_;
};

}  // namespace

TEST_F(PowerShellUse, OnlyTheSystemFoldersCopyRuns) {
  ASSERT_EQ(fs::path(platform_->PowerShell()), system_);
  // Each of PowerShell's single quotes in a shortcut's name, closing the
  // string and opening a command if the quoting let it.
  for (const std::string quote : {"'", "\u2018", "\u2019", "\u201A", "\u201B"}) {
    const std::string shortcut = "C:\\Users\\Public\\Desktop\\Lintavo" + quote + ");calc;(" + quote + ".lnk";
    const auto target = platform_->ShortcutTarget(shortcut);
    ASSERT_TRUE(target.ok()) << target.failure.text;
    EXPECT_EQ(target.value, shortcut) << "PowerShell reads the whole name as one string";
  }
  std::istringstream ran(ReadAll(root_ / "ran.log"));
  int runs = 0;
  // Compares files, not spellings, so a path written differently still counts as the system copy.
  for (std::string line; std::getline(ran, line); ++runs)
    EXPECT_TRUE(fs::equivalent(fs::path(line), system_)) << "ran: " << line;
  // One run for each of the five quotes; without the count, an empty log would pass the loop above
  // unnoticed.
  EXPECT_EQ(runs, 5);
}

TEST_F(PowerShellUse, ANonZeroExitIsAFailure) {
  // Read by the child at its start, so setting it after SetUp is early enough.
  SetEnvironmentVariableW(L"LNV_FAKE_POWERSHELL_EXIT", L"3");
  const auto target = platform_->ShortcutTarget("C:\\Lintavo.lnk");
  EXPECT_FALSE(target.ok());
  EXPECT_EQ(target.failure.text, "exit status 3");
}

TEST(RepairWindows, PowerShellIsTheSystemsOwn) {
  wchar_t folder[MAX_PATH];
  // Returns 0 on failure, otherwise the length without the terminating null.
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(fs::path(repair::NewWindowsPlatform()->PowerShell()),
            fs::path(std::wstring(folder, length)) / "WindowsPowerShell" / "v1.0" / "powershell.exe");
}

namespace {

// A signed-in user's shell beside this elevated test: the stand-in shell
// (fake_shell.cpp) runs with the limited token linked to the test's own.
// Run by repair_start_under_wine.sh in a prefix that can make windows.
class SignedInUser : public testing::Test {
 protected:
  void SetUp() override {
    // A shell already present would satisfy the wait below at once, and the test would measure
    // that shell's user instead.
    ASSERT_EQ(GetShellWindow(), nullptr) << "the prefix has a shell of its own";
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own));
    TOKEN_ELEVATION_TYPE type{};
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size));
    // Only a full token has a limited counterpart to fetch through TokenLinkedToken.
    ASSERT_EQ(type, TokenElevationTypeFull) << "the test must run elevated to tell the rights apart";
    ASSERT_TRUE(GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size));
    CloseHandle(own);
    std::wstring shell = (OwnFolder() / "lnv_fake_shell.exe").wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The command line has to be a writable buffer, which is why `shell` is not const.
    ASSERT_TRUE(CreateProcessAsUserW(linked.LinkedToken, shell.c_str(), shell.data(), nullptr, nullptr, FALSE, 0,
                                     nullptr, nullptr, &startup, &shell_));
    CloseHandle(linked.LinkedToken);
    // Waits at most 500 times 20 ms, about ten seconds, for the window to appear.
    for (int i = 0; i < 500 && !GetShellWindow(); ++i) Sleep(20);
    ASSERT_NE(GetShellWindow(), nullptr) << "the stand-in shell made no shell window";
    app_ = fs::temp_directory_path() / ("lnv-client-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(app_);
    // The token reporter poses as the client, so the started program itself tells which rights it
    // got.
    fs::copy_file(OwnFolder() / "lnv_token_report.exe", app_ / "Lintavo.exe");
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no process to end.
    if (shell_.hProcess) {
      TerminateProcess(shell_.hProcess, 0);
      // Termination is asynchronous; waiting keeps the old shell window from being met by the next
      // test.
      WaitForSingleObject(shell_.hProcess, 10000);
      CloseHandle(shell_.hProcess);
      CloseHandle(shell_.hThread);
    }
    std::error_code ignored;
    fs::remove_all(app_, ignored);
  }
  // What the started client wrote of its token; empty when it wrote nothing.
  std::string Report() {
    // The reporter writes under another name and renames at the end, so once the file exists it is
    // complete.
    for (int i = 0; i < 500 && !fs::exists(app_ / "token.txt"); ++i) Sleep(20);
    return ReadAll(app_ / "token.txt");
  }

  PROCESS_INFORMATION shell_{};
  fs::path app_;
  std::unique_ptr<repair::Platform> platform_ = repair::NewWindowsPlatform();
};

}  // namespace

TEST_F(SignedInUser, TheClientGetsTheShellsRightsNotTheToolsElevatedOnes) {
  const auto user = platform_->ClientUser("");
  ASSERT_TRUE(user.ok()) << user.failure.text;
  EXPECT_TRUE(user.value.starts_with("S-1-")) << user.value;
  EXPECT_EQ(platform_->ProcessUser({static_cast<long>(shell_.dwProcessId)}).value, user.value);
  // Set only in this process: a client that inherited the tool's environment would report
  // "inherited 1".
  ASSERT_TRUE(SetEnvironmentVariableW(L"LNV_STARTER_ONLY", L"1"));
  const auto failure = platform_->StartAsUser(user.value, (app_ / "Lintavo.exe").string(), app_.string());
  // Cleared before the first assertion that could leave the test early.
  SetEnvironmentVariableW(L"LNV_STARTER_ONLY", nullptr);
  ASSERT_FALSE(failure.failed()) << failure.text;
  // Type 3 is the limited token, where the test's own full token would give "elevated 1 type 2".
  EXPECT_EQ(Report(), "elevated 0 type 3 inherited 0\n")
      << "the shell's limited token and the user's own environment, not the tool's";

  // Removes the first report, so that a file found later can only come from the second start.
  fs::remove(app_ / "token.txt");
  EXPECT_TRUE(platform_->StartAsUser("S-1-5-18", (app_ / "Lintavo.exe").string(), app_.string()).failed())
      << "another user than the shell's";
  // An absence cannot be waited for, so this leaves a wrongly started client some time to write
  // its file.
  Sleep(200);
  EXPECT_FALSE(fs::exists(app_ / "token.txt"));
}

TEST(RepairWindows, WithoutAShellWindowNoUserIsKnown) {
  if (GetShellWindow()) GTEST_SKIP() << "this prefix has a shell";
  auto p = repair::NewWindowsPlatform();
  EXPECT_FALSE(p->ClientUser("").ok());
  // Without a shell there is no user to start as, so even an existing program must be refused.
  EXPECT_TRUE(p->StartAsUser("S-1-5-18", "C:\\windows\\system32\\cmd.exe", "").failed());
}
