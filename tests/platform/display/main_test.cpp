// The platform's start-up, run as the installer program itself: the exit
// codes and messages of a bad script, a missing display and an exhausted
// script. The program is the one built beside this test.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "wm_fixture.h"

namespace {

std::string SetupProgram() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));             // tests/platform
  std::string root = dir.substr(0, dir.rfind('/'));  // tests
  root = root.substr(0, root.rfind('/'));          // the build directory
  std::string exe = root + "/vorn-setup";
  return access(exe.c_str(), X_OK) == 0 ? exe : "";
}

struct StartCase {
  const char* name;
  const char* display;  // VORN_DISPLAY, or nullptr
  const char* script;   // script text; "" names a missing file; nullptr: no VORN_SCRIPT
  int code;
  const char* message;  // part of standard error
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartUp : public wmtest::WmTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, EndsWithItsCode) {
  std::string exe = SetupProgram();
  if (exe.empty()) GTEST_SKIP() << "the installer program is not built beside the tests";
  const StartCase& c = GetParam();
  std::string script = dir_ + "/s.script", err = dir_ + "/stderr.txt";
  if (c.script && *c.script) {
    FILE* f = fopen(script.c_str(), "w");
    fputs(c.script, f);
    fclose(f);
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(97);
    if (chdir(dir_.c_str()) != 0) _exit(99);
    setenv("HOME", dir_.c_str(), 1);
    setenv("VORN_DRIVE_C", dir_.c_str(), 1);
    setenv("VORN_DESKTOP", (dir_ + "/desktop").c_str(), 1);
    setenv("VORN_DESKTOP_EXPORT", "0", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("VORN_TRACE");
    if (c.display) setenv("VORN_DISPLAY", c.display, 1); else unsetenv("VORN_DISPLAY");
    if (c.script) setenv("VORN_SCRIPT", script.c_str(), 1); else unsetenv("VORN_SCRIPT");
    execl(exe.c_str(), exe.c_str(), (char*)nullptr);
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  std::string text = wmtest::ReadFile(err);
  EXPECT_EQ(WEXITSTATUS(status), c.code) << text;
  EXPECT_NE(text.find(c.message), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUp,
    ::testing::Values(
        StartCase{"BadScriptLine", "headless", "wait 10\nclick OK\n", 64, "s.script:2: click needs a control id"},
        StartCase{"MissingScript", "headless", "", 64, "the script cannot be read"},
        StartCase{"HeadlessWithoutScript", "headless", nullptr, 69, "needs VORN_SCRIPT"},
        StartCase{"NoDisplayNoScript", nullptr, nullptr, 69, "VORN_DISPLAY"},
        StartCase{"UnknownFrontEnd", "vga", "wait 1\n", 69, "VORN_DISPLAY=vga names no front end (use headless, sdl or tty)"},
        // The test's standard input and output are no terminal.
        StartCase{"TerminalWithoutTerminal", "tty", nullptr, 69, "standard input and output are not a terminal"},
        // Without a package behind it the program first shows the corrupt-file box.
        StartCase{"ScriptRunsOut", nullptr, "wait 10\n", 70, "vorn: the script ran out while a message box (\"Z:\\"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
