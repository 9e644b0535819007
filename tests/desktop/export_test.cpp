// What the user's desktop shows of an installation, end to end: a desktop
// store or export directory that cannot be used is a message-list line and
// an installation that ends with errors (exit 2), and what was there before
// is left as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

const char kInstallScript[] = "click 1\nclick 1\nclick 1\nclick 1\nclick 1\n";

TEST(DesktopExport, WhatCannotBeShownIsToldAndEndsWithErrors) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* label;
    std::function<Env(const e2e::Sandbox&)> plant;  // the environment the run gets
    int exitCode;
    const char* line;   // a message-list line the run must show; nullptr: none of the desktop's errors
    const char* note;   // a trace note it must hold
  } cases[] = {
      {"a usable export directory",
       [](const e2e::Sandbox& box) { return Env{{"VORN_DESKTOP_EXPORT", box.root / "export"}}; }, 0, nullptr,
       nullptr},
      {"a regular file as the export directory",
       [](const e2e::Sandbox& box) {
         e2e::WriteFile(box.root / "export", "a file\n");
         return Env{{"VORN_DESKTOP_EXPORT", box.root / "export"}};
       },
       2, "Error showing the application folder on your desktop", "desktop export: cannot make "},
      {"a regular file as the store directory",
       [](const e2e::Sandbox& box) {
         e2e::WriteFile(box.root / "store", "a file\n");
         return Env{{"VORN_DESKTOP", box.root / "store"}, {"VORN_DESKTOP_EXPORT", "0"}};
       },
       2, "Error creating application folder on your desktop", " is not a directory"},
      {"a store that is a symbolic link",
       [](const e2e::Sandbox& box) {
         e2e::MakeDirs(box.root / "store");
         e2e::WriteFile(box.root / "elsewhere", "VORN-DESKTOP\t1\nnext\t65537\nend\t0\n");
         fs::create_symlink(box.root / "elsewhere", box.root / "store/objects");
         return Env{{"VORN_DESKTOP", box.root / "store"}, {"VORN_DESKTOP_EXPORT", "0"}};
       },
       2, "Error creating application folder on your desktop", "/objects is a symbolic link; it is not read or replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::Sandbox box;
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    e2e::Manifest manifest;
    manifest.files = {{"PROG.EXE", "program", "P", "Program"}, {"README.TXT", "readme", "T", "Read me"}};
    std::string error, setup = e2e::BuildPackage(box.root, manifest, "setup", &error);
    ASSERT_FALSE(setup.empty()) << error;
    Env env = c.plant(box);
    std::string elsewhere = fs::exists(box.root / "elsewhere") ? e2e::ReadFile(box.root / "elsewhere") : "";
    e2e::Run run = e2e::RunSetup(box, setup, kInstallScript, env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText;
    std::vector<std::string> items = run.ListItems();
    auto has = [&](const std::string& text) { return std::find(items.begin(), items.end(), text) != items.end(); };
    if (c.line) {
      EXPECT_TRUE(has(c.line)) << c.line;
      EXPECT_NE(run.traceText.find(c.note), std::string::npos) << c.note;
    } else {
      EXPECT_FALSE(has("Error showing the application folder on your desktop"));
      EXPECT_FALSE(has("Error creating application folder on your desktop"));
    }
    EXPECT_EQ(run.traceText.find("is damaged"), std::string::npos);
    EXPECT_EQ(run.LastText(100, 104), c.exitCode == 0 ? "The installation completed without error."
                                                      : "The installation completed with errors.");
    if (!elsewhere.empty()) {
      EXPECT_EQ(e2e::ReadFile(box.root / "elsewhere"), elsewhere);
      EXPECT_TRUE(fs::is_symlink(box.root / "store/objects"));
    }
  }
}

// The desktop shell's temporaries below `root`: the store's next version and
// what the export writes.
std::vector<std::string> ShellTemporaries(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().filename();
    if (name.starts_with(".vorn-") || name.starts_with("objects.tmp-")) out.push_back(e.path());
  }
  return out;
}

// A stop request while the desktop folder is being shown ends the installer
// as a cancelled installation (exit 4) and leaves none of the shell's
// temporaries: the test variant stops itself with one written
// ("pause-in-export"), and gets SIGTERM there.
TEST(DesktopExport, AStopWhileTheFolderIsShownLeavesNoTemporary) {
  e2e::Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  manifest.files = {{"PROG.EXE", "program", "P", "Program"}};
  std::string error, program = e2e::BuildPackage(box.root, manifest, "setup-test", &error, VORN_SETUP_TEST_PATH);
  ASSERT_FALSE(program.empty()) << error;
  e2e::WriteFile(box.ScriptPath(), kInstallScript);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"VORN_DISPLAY", "headless"},        {"VORN_SCRIPT", box.ScriptPath()}, {"VORN_TRACE", box.Trace()},
      {"HOME", box.Home()},                {"VORN_DRIVE_C", box.DriveC()},    {"VORN_DESKTOP", box.Desktop()},
      {"VORN_DESKTOP_EXPORT", box.root / "export"}, {"XDG_DATA_HOME", box.root / "xdg"},
      {"XDG_CONFIG_HOME", box.root / "xdgconfig"},  {"VORN_FAULTS", "pause-in-export"},
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    if (chdir(box.root.path.c_str()) != 0) _exit(127);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execl(program.c_str(), program.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the run ended before the export: " << status;
  EXPECT_FALSE(ShellTemporaries(box.root.path).empty());
  kill(child, SIGTERM);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(ShellTemporaries(box.root.path), std::vector<std::string>{});
}

}  // namespace
