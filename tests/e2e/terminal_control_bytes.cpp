// A hand-made package may carry control bytes in every text it shows: the
// title, the introduction, the licence, the default directory and the file
// names. None of them reaches the terminal as itself (an ESC there would be a
// sequence of the package's choosing); the terminal front end draws each as
// a visible picture, and the trace writes it escaped.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/records.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::Sandbox;

// Runs the program on the terminal front end in a pseudo-terminal of 80 x 24
// cells with the script and LANG=lang; answers every byte the program wrote
// to it.
std::string RunOnTerminal(const Sandbox& box, const std::string& program, const std::string& script,
                          const char* lang, int& status) {
  e2e::WriteFile(box.ScriptPath(), script);
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(box.root.path.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", lang, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("VORN_DISPLAY", "tty", 1);
    setenv("VORN_SCRIPT", box.ScriptPath().c_str(), 1);
    setenv("VORN_TRACE", box.Trace().c_str(), 1);
    setenv("HOME", box.Home().c_str(), 1);
    setenv("VORN_DRIVE_C", box.DriveC().c_str(), 1);
    setenv("VORN_DESKTOP", box.Desktop().c_str(), 1);
    setenv("VORN_DESKTOP_EXPORT", "0", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(program.c_str(), program.c_str(), (char*)nullptr);
    _exit(127);
  }
  std::string out;
  if (pid < 0) return out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[4096];
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    out.append(buf, size_t(n));
  }
  waitpid(pid, &status, 0);
  close(master);
  return out;
}

TEST(TerminalControlBytes, PackageTextsNeverReachTheTerminalRaw) {
  // The terminal's encoding: UTF-8 shows the pictures, any other an ASCII
  // stand-in.
  struct Case {
    const char* lang;
    std::vector<std::string> shown;
  } cases[] = {
      {"C.UTF-8", {"Intro←[2J⌂End", "Licence←c←]2;LIC•", "D←[5m", "F←]0;FILE•.TXT"}},
      {"C", {"Intro?[2J?End", "Licence?c?]2;LIC?", "D?[5m", "F?]0;FILE?.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    Sandbox box;
    // Window title, screen clear, terminal reset, bell, DEL: each hidden in
    // one of the package's texts.
    e2e::ChainBuilder chain;
    chain.Text(TAG_TITLE, "Title\x1B]0;OWNED\x07")
        .Text(TAG_INTRO,
              "Intro\x1B[2J\x7F"
              "End")
        .Text(TAG_LICENCE,
              "Licence\x1B"
              "c\x1B]2;LIC\x07\r\nSecond\tline\r\n")
        .Text(TAG_DEFAULT_DIR, "\\APPS\\D\x1B[5m");
    chain.FileInfo(1000000000, "F\x1B]0;FILE\x07.TXT").StoredData("f");
    std::string setup = box.root / "control-setup";
    e2e::WritePackage(setup, chain.chain);
    int status = 0;
    // The default directory is shown, then one without control bytes is
    // given (a path cannot hold them) and the installation runs to its end.
    std::string out = RunOnTerminal(
        box, setup, "click 1\nclick 1\nfill 117 C:\\APPS\\OK\nclick 1\nclick 6\nclick 1\nclick 1\nclick 1\n",
        c.lang, status);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_FALSE(out.empty());

    // The program's own sequences only: CSI, the character-set and keypad
    // selections and the private modes; no string sequence (OSC, DCS), no
    // reset, no bell, no DEL, no C1 control.
    for (size_t i = 0; i < out.size(); ++i) {
      unsigned char ch = (unsigned char)out[i];
      EXPECT_TRUE(ch != 0x07 && ch != 0x7F) << "byte " << int(ch) << " at " << i;
      if (ch == 0xC2 && i + 1 < out.size()) {
        EXPECT_GE((unsigned char)out[i + 1], 0xA0) << "a C1 control at " << i;
      }
      if (ch == 0x1B && i + 1 < out.size()) {
        EXPECT_NE(std::string("[()=>78").find(out[i + 1]), std::string::npos)
            << "ESC " << out[i + 1] << " at " << i << ": " << out.substr(i, 20);
      }
    }
    EXPECT_EQ(out.find("\x1B]"), std::string::npos);
    for (const std::string& shown : c.shown) EXPECT_NE(out.find(shown), std::string::npos) << shown;

    // The trace holds the texts escaped, never a raw control byte.
    std::string trace = e2e::ReadFile(box.Trace());
    ASSERT_FALSE(trace.empty());
    for (char t : trace) EXPECT_TRUE(t == '\n' || t == '\t' || (unsigned char)t >= 0x20) << int(t);
    EXPECT_NE(trace.find("Title\\x1B]0;OWNED\\x07"), std::string::npos);
    EXPECT_NE(trace.find("Intro\\x1B[2J\\x7FEnd"), std::string::npos);
    EXPECT_NE(trace.find("Installing C:\\\\APPS\\\\OK\\\\F\\x1B]0;FILE\\x07.TXT"), std::string::npos);
  }
}

}  // namespace
