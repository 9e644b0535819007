// The installer given bad settings in its environment and bad names in its
// script: each row runs the shipped program in a sandbox and checks its exit
// code, a part of its standard error, and that what was at a name it was
// told to write is still there as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// The script that declines the licence: Cancel, then Yes to the quit
// question; the installer ends with 0 and installs nothing.
const char kDecline[] = "click 2\nclick 6\n";

// "@" in a row stands for the sandbox's root, "%P" for the package.
std::string Expand(const std::string& text, const std::string& root, const std::string& package) {
  std::string out = text;
  for (size_t at; (at = out.find("%P")) != std::string::npos;) out.replace(at, 2, package);
  for (size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, root);
  return out;
}

// The kind and bytes of what is at `path` (links not followed), to compare
// before and after a run.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISREG(st.st_mode)) return "file:" + e2e::ReadFile(path);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return "link:" + std::string(target, n > 0 ? size_t(n) : 0);
  }
  return S_ISFIFO(st.st_mode) ? "fifo" : S_ISDIR(st.st_mode) ? "directory" : S_ISCHR(st.st_mode) ? "device" : "other";
}

struct EnvCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> env;  // on top of the sandbox's
  std::string script = kDecline;
  int exitCode = 0;
  std::string message = "";  // part of standard error ("" for none expected)
  std::string kept = "";    // a path whose kind and bytes the run must not change
  std::string absent = "";  // a text standard error must not hold
  std::string listed = "";  // a line of the wizard's message list
  int timesListed = 0;      // how often that line is in the list
  bool homeUnset = false;   // run with HOME removed from the environment
  bool needsNonRoot = false;  // a permission the superuser passes over
  // Run as a user the password database does not know (as the superuser
  // only, through setpriv), with HOME and VORN_DRIVE_C removed.
  bool unknownUser = false;
};

// A user id no line of /etc/passwd names.
const char kUnknownUser[] = "54321";

// The script that goes to the destination step and presses Next there: the
// wizard then waits at the destination page, and the script ends with 70.
const char kToDestination[] = "click 1\nclick 1\nclick 1\n";
const char kRanOut[] = "the script ran out while dialog 100";

TEST(EnvironmentTable, BadSettingsGetAClearErrorAndReplaceNothing) {
  e2e::TempDir packages;
  std::string package = e2e::BuildOneFilePackage(packages);
  ASSERT_FALSE(package.empty());
  const std::vector<EnvCase> cases = {
      {"the trace names the script", {{"VORN_TRACE", "@/script.txt"}}, kDecline, 0,
       "cannot write the trace file @/script.txt: it is one of the program's own inputs", "@/script.txt"},
      {"the trace names the program's own file", {{"VORN_TRACE", "%P"}}, kDecline, 0,
       "cannot write the trace file %P: it is one of the program's own inputs", "%P"},
      {"the trace is a link to a regular file", {{"VORN_TRACE", "@/link"}}, kDecline, 0,
       "@/link: it is a symbolic link to a regular file", "@/target"},
      {"the trace is a directory", {{"VORN_TRACE", "@/c"}}, kDecline, 0, "@/c: it is a directory, not a regular file"},
      {"the trace is a FIFO nobody reads", {{"VORN_TRACE", "@/fifo"}}, kDecline, 0,
       "@/fifo: it is a FIFO that nobody reads", "@/fifo"},
      {"the trace is a full device", {{"VORN_TRACE", "/dev/full"}}, kDecline, 0,
       "cannot write the trace file /dev/full: No space left on device"},
      {"the trace on standard error", {{"VORN_TRACE", "-"}}, kDecline, 0, "dismiss\t100\t"},
      {"a shot at a FIFO", {}, "shot @/fifo\nclick 2\nclick 6\n", 0,
       "script.txt:1: cannot write the screen to @/fifo: it is a FIFO, not a regular file", "@/fifo"},
      {"a shot at a device", {}, "shot /dev/null\nclick 2\nclick 6\n", 0,
       "cannot write the screen to /dev/null: it is a device, not a regular file"},
      {"a shot at a directory", {}, "shot @/c\nclick 2\nclick 6\n", 0,
       "cannot write the screen to @/c: it is a directory, not a regular file", "@/c"},
      {"a shot at a link", {}, "shot @/link\nclick 2\nclick 6\n", 0,
       "cannot write the screen to @/link: it is a symbolic link, not a regular file", "@/link"},
      {"a shot at the script", {}, "shot @/script.txt\nclick 2\nclick 6\n", 0,
       "cannot write the screen to @/script.txt: it is one of the program's own inputs", "@/script.txt"},
      {"a screen size that is none", {{"VORN_SCREEN", "huge"}}, kDecline, 64,
       "vorn: VORN_SCREEN=huge is no screen size: give WIDTHxHEIGHT, from 320x240 to 8192x8192"},
      {"a screen too small", {{"VORN_SCREEN", "100x100"}}, kDecline, 64, "VORN_SCREEN=100x100 is no screen size"},
      {"a front end named with an escape sequence", {{"VORN_DISPLAY", "\x1B]0;owned\x07"}}, kDecline, 69,
       "VORN_DISPLAY=\\x1B]0;owned\\x07 names no front end", "", "\x1B"},
      {"a script with a byte-order mark", {}, "\xEF\xBB\xBF" "click 2\nclick 6\n", 0, ""},
      {"a wait beyond the maximum", {}, "wait 999999999\n", 64, "script.txt:1: wait needs a number of milliseconds, at most 3600000"},
      {"a destination longer than its field", {}, "click 1\nclick 1\nfill 117 C:\\" + std::string(300, 'D') + "\nclick 1\n", 64,
       "script.txt:3: fill text of 303 characters is longer than the 256 that entry field 117 takes", "@/c"},
      // Drive C: and the boot drive.
      {.label = "drive C a file", .env = {{"VORN_DRIVE_C", "@/target"}}, .script = kToDestination, .exitCode = 70,
       .message = "vorn: Drive C: is not available: VORN_DRIVE_C=@/target is not a directory\n",
       .listed = "Drive C: is not available: VORN_DRIVE_C=@/target is not a directory", .timesListed = 2},
      {.label = "drive C missing", .env = {{"VORN_DRIVE_C", "@/gone"}}, .script = kToDestination, .exitCode = 70,
       .message = "vorn: Drive C: is not available: VORN_DRIVE_C=@/gone: No such file or directory",
       .listed = "Drive C: is not available: VORN_DRIVE_C=@/gone: No such file or directory", .timesListed = 2},
      {.label = "drive C empty", .env = {{"VORN_DRIVE_C", ""}}, .script = kToDestination, .exitCode = 70,
       .message = "Drive C: is not available: VORN_DRIVE_C is set empty, which leaves the drive unmapped",
       .listed = "Drive C: is not available: VORN_DRIVE_C is set empty", .timesListed = 2},
      {.label = "drive C too long", .env = {{"VORN_DRIVE_C", "/" + std::string(5000, 'd')}}, .script = kDecline,
       .exitCode = 0, .message = "VORN_DRIVE_C=/" + std::string(199, 'd') + "... (5001 bytes): File name too long",
       .listed = "Drive C: is not available: VORN_DRIVE_C=/ddd", .timesListed = 1},
      {.label = "drive C read-only", .env = {{"VORN_DRIVE_C", "@/readonly"}}, .script = kDecline, .exitCode = 0,
       .message = "Drive C: is not available: VORN_DRIVE_C=@/readonly cannot be written: Permission denied",
       .listed = "VORN_DRIVE_C=@/readonly cannot be written", .timesListed = 1, .needsNonRoot = true},
      {.label = "boot drive Q", .env = {{"VORN_BOOT_DRIVE", "Q"}}, .script = kToDestination, .exitCode = 70,
       .message = "vorn: Drive Q: is not available: VORN_DRIVE_Q is not set",
       .listed = "Drive Q: is not available: VORN_DRIVE_Q is not set", .timesListed = 2},
      {.label = "boot drive A", .env = {{"VORN_BOOT_DRIVE", "A"}}, .script = kDecline, .exitCode = 0,
       .message = "vorn: Drive A: is not available: VORN_DRIVE_A is not set", .listed = "Drive A:", .timesListed = 1},
      {.label = "HOME unset: drive C is the home of the password database", .env = {}, .script = kDecline,
       .exitCode = 0, .absent = "Drive C:", .homeUnset = true},
      {.label = "HOME unset for a user the password database does not know", .env = {}, .script = kDecline,
       .exitCode = 0,
       .message = "vorn: Drive C: is not available: HOME and VORN_DRIVE_C are unset, and /etc/passwd has no line "
                  "for user 54321; set VORN_DRIVE_C to a directory\n",
       .listed = "Drive C: is not available: HOME and VORN_DRIVE_C are unset", .timesListed = 1, .unknownUser = true},
      {.label = "an intact drive C says nothing", .env = {}, .script = kDecline, .exitCode = 0, .absent = "Drive"},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsNonRoot && geteuid() == 0) continue;  // the superuser writes anywhere
    if (c.unknownUser && (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)) continue;
    e2e::Sandbox box;
    const std::string& root = box.root.path;
    e2e::MakeDirs(root + "/readonly");
    chmod((root + "/readonly").c_str(), 0555);
    e2e::WriteFile(root + "/target", "not a trace");
    ASSERT_EQ(symlink("target", (root + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& [name, value] : c.env) env.push_back({name, Expand(value, root, package)});
    std::string script = Expand(c.script, root, package), kept = Expand(c.kept, root, package);
    // The script is written by the run itself; what it holds is known.
    std::string before = kept.empty() ? "" : kept == box.ScriptPath() ? "file:" + script : Describe(kept);
    std::string program = package;
    if (c.homeUnset) {
      program = root + "/without-home";
      e2e::WriteFile(program, "#!/bin/sh\nunset HOME VORN_DRIVE_C\nexec '" + package + "'\n", true);
    }
    if (c.unknownUser) {
      // The sandbox and the package open to that user: it writes the trace.
      chmod(root.c_str(), 0777);
      chmod(packages.path.c_str(), 0755);
      program = root + "/as-unknown-user";
      e2e::WriteFile(program,
                     std::string("#!/bin/sh\nunset HOME VORN_DRIVE_C\nexec /usr/bin/setpriv --reuid=") + kUnknownUser +
                         " --regid=" + kUnknownUser + " --clear-groups '" + package + "'\n",
                     true);
    }
    e2e::Run run = e2e::RunSetup(box, program, script, env, 30);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText;
    EXPECT_NE(run.stderrText.find(Expand(c.message, root, package)), std::string::npos) << run.stderrText;
    if (!c.absent.empty()) {
      EXPECT_EQ(run.stderrText.find(c.absent), std::string::npos) << run.stderrText;
    }
    if (!kept.empty()) {
      EXPECT_EQ(Describe(kept), before);
    }
    if (c.exitCode == 70) {
      EXPECT_NE(run.stderrText.find(kRanOut), std::string::npos) << run.stderrText;
    }
    int listed = 0;
    std::string line = c.listed.empty() ? "Drive " : Expand(c.listed, root, package);
    for (const std::string& item : run.ListItems()) listed += item.rfind(line, 0) == 0;
    EXPECT_EQ(listed, c.timesListed) << run.traceText;
  }
}

}  // namespace
