// The rules for writing installed files, against what others may do to the
// destination while the installer works and against the names a package may
// give: the destination held from its acceptance (a swap of it or of a parent
// sends nothing elsewhere), reserved and case-duplicate names, the sweep of
// stale temporaries, temporaries that cannot be removed, stop requests
// between files and a stop signal the installer was started ignoring. Races
// are forced with the test variant's pause points, never with sleeps.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/records.h"
#include "platform/doscalls.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/support.h"

namespace {

namespace fs = std::filesystem;
using rel::Child;

std::string Destination(const e2e::Sandbox& box) { return box.DriveC() + "/" + rel::kHostDestination; }

// A package of files with these names (CP850, '\' between parts), each
// holding "content of NAME\n" as a stored block, behind the compact stub.
std::string NamedPackage(const e2e::TempDir& dir, const std::vector<std::string>& names,
                         const char* kind = "T") {
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Writing").Text(TAG_INTRO, "Writing rules").Text(TAG_LICENCE, "Licence\r\n");
  chain.Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  // The catalogue takes files in reverse package order: the first name here
  // is extracted first.
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    chain.FileInfo(1000000000, *it + "!" + kind + "Title").StoredData("content of " + *it + "\n");
  static int made = 0;
  std::string path = dir / ("setup-" + std::to_string(++made));
  e2e::WritePackageWithImage(path, e2e::ReadFile(rel::CompactStub()), chain.chain);
  return path;
}

bool HasItem(const e2e::Run& run, const std::string& text) {
  std::vector<std::string> items = run.ListItems();
  return std::find(items.begin(), items.end(), text) != items.end();
}

std::string Items(const e2e::Run& run) {
  std::string all;
  for (const std::string& item : run.ListItems()) all += "  " + item + "\n";
  return all;
}

// Runs the installer into the (existing) destination of a fresh sandbox.
e2e::Run Install(const e2e::Sandbox& box, const std::string& package,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
  e2e::MakeDirs(Destination(box));
  return rel::RunInstaller(box, package, rel::InstallScript(false), env);
}

// The destination, or its parent, swapped after the destination page
// accepted it: the installer is stopped after its first file (the pause
// point), the accepted directory is moved away and a link to a directory
// outside put in its place. The later files still land in the accepted
// directory, reported done; nothing reaches the link's target.
TEST(Writing, DestinationSwappedAfterAcceptanceSendsNothingElsewhere) {
  e2e::TempDir dir;
  std::string package = NamedPackage(dir, {"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"});
  struct Case {
    const char* label;
    std::string moved;  // relative to drive C: what is moved away
  } cases[] = {{"the destination", "APPS/TEST"}, {"its parent", "APPS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::Sandbox box;
    std::string drive = box.DriveC();
    e2e::MakeDirs(Destination(box));
    std::string outside = box.root / "outside-target";
    e2e::MakeDirs(outside + "/TEST");  // for the parent's case: a TEST inside
    Child child = rel::StartInstaller(box, package, rel::InstallScript(false),
                                      {{"VORN_FAULTS", "pause-between-files:1"}});
    ASSERT_TRUE(rel::WaitStopped(child)) << "the installer did not stop after its first file";
    ASSERT_TRUE(e2e::FileExists(Destination(box) + "/FIRST.TXT"));
    std::string from = drive + "/" + c.moved;
    ASSERT_EQ(rename(from.c_str(), (from + "-moved").c_str()), 0);
    ASSERT_EQ(symlink((std::string(c.moved) == "APPS" ? outside : outside + "/TEST").c_str(), from.c_str()),
              0);
    kill(child.pid, SIGCONT);
    e2e::Run run = rel::WaitInstaller(box, child);
    EXPECT_EQ(run.exitCode, 0) << Items(run) << run.stderrText;
    std::string accepted = drive + (std::string(c.moved) == "APPS" ? "/APPS-moved/TEST" : "/APPS/TEST-moved");
    for (const char* name : {"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"})
      EXPECT_EQ(e2e::ReadFile(accepted + "/" + name), std::string("content of ") + name + "\n") << name;
    EXPECT_TRUE(fs::is_empty(outside + "/TEST")) << "a file went through the swapped link";
    EXPECT_EQ(rel::TemporaryFiles(box.root.path), std::vector<std::string>{});
  }
}

// After a file is finished its temporary name is free again, and a stop
// request no longer removes it: another installation's .~v00, made while
// this one waits between files (or has opened the directory of its next
// file, nothing created yet), survives this one's stop.
TEST(Writing, StopBetweenFilesRemovesNoOtherTemporary) {
  e2e::TempDir dir;
  std::string package = NamedPackage(dir, {"FIRST.TXT", "SECOND.TXT"});
  struct Case {
    int signalNumber;
    const char* pause;
  } cases[] = {{SIGTERM, "pause-between-files:1"},
               {SIGINT, "pause-between-files:1"},
               {SIGHUP, "pause-before-file:2"},
               {SIGQUIT, "pause-before-file:2"},
               {SIGTERM, "pause-before-file:2"}};
  for (const auto& [signalNumber, pause] : cases) {
    SCOPED_TRACE(std::string(strsignal(signalNumber)) + " at " + pause);
    e2e::Sandbox box;
    e2e::MakeDirs(Destination(box));
    Child child = rel::StartInstaller(box, package, rel::InstallScript(false), {{"VORN_FAULTS", pause}});
    ASSERT_TRUE(rel::WaitStopped(child));
    e2e::WriteFile(Destination(box) + "/.~v00", "another installation's temporary\n");
    kill(child.pid, signalNumber);
    kill(child.pid, SIGCONT);
    e2e::Run run = rel::WaitInstaller(box, child);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/.~v00"), "another installation's temporary\n");
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/FIRST.TXT"), "content of FIRST.TXT\n");
    EXPECT_FALSE(e2e::FileExists(Destination(box) + "/SECOND.TXT"));
  }
}

// A stop signal that the installer was started ignoring (nohup, a
// background job) stays ignored: sent in the middle of a file, it changes
// nothing, and every file is installed.
TEST(Writing, StopSignalStartedIgnoredStaysIgnored) {
  e2e::TempDir dir;
  std::string package = NamedPackage(dir, {"FIRST.TXT", "SECOND.TXT"});
  e2e::Sandbox box;
  e2e::MakeDirs(Destination(box));
  e2e::WriteFile(box.ScriptPath(), rel::InstallScript(false));
  Child child = rel::Start({"/bin/sh", "-c", "trap '' TERM; exec \"$0\"", package},
                           rel::SetupEnvironment(box, {{"VORN_FAULTS", "pause-in-file:1"}}), box.root.path);
  ASSERT_TRUE(rel::WaitStopped(child)) << "the installer did not stop inside its first file";
  kill(child.pid, SIGTERM);
  kill(child.pid, SIGCONT);
  e2e::Run run = rel::WaitInstaller(box, child);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(e2e::ReadFile(Destination(box) + "/FIRST.TXT"), "content of FIRST.TXT\n");
  EXPECT_EQ(e2e::ReadFile(Destination(box) + "/SECOND.TXT"), "content of SECOND.TXT\n");
}

// A crash signal in the middle of a file removes its temporary and ends the
// process by that signal; the earlier version of the file stays.
TEST(Writing, CrashSignalRemovesTheTemporary) {
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  e2e::TempDir dir;
  std::string package = NamedPackage(dir, {"FIRST.TXT"});
  for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    e2e::Sandbox box;
    e2e::MakeDirs(Destination(box));
    e2e::WriteFile(Destination(box) + "/FIRST.TXT", "the earlier file\n");
    Child child =
        rel::StartInstaller(box, package, rel::InstallScript(false), {{"VORN_FAULTS", "pause-in-file:1"}});
    ASSERT_TRUE(rel::WaitStopped(child));
    ASSERT_EQ(rel::TemporaryFiles(box.root.path).size(), 1u);
    kill(child.pid, signalNumber);
    kill(child.pid, SIGCONT);
    e2e::Run run = rel::WaitInstaller(box, child);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own handler comes before the installer's and ends the
    // process with its report (exit 1) for the faults it watches.
    bool sanitizerEnds = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE;
#else
    bool sanitizerEnds = false;
#endif
    if (sanitizerEnds) {
      EXPECT_NE(run.exitCode, 0);
    } else {
      EXPECT_EQ(run.exitCode, -signalNumber);
    }
    EXPECT_EQ(rel::TemporaryFiles(box.root.path), std::vector<std::string>{});
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/FIRST.TXT"), "the earlier file\n");
  }
}

// Names that would land on the installer's own temporaries (in any case:
// names resolve without regard to case) are refused, each with its line,
// and the run ends with errors; so is a second name equal to an earlier one
// but for case, and a path through a directory that two entries of the
// destination match but for case.
TEST(Writing, ReservedAndCaseDuplicateNamesAreRefused) {
  const std::string reserved = "was refused: its name is that of the installer's temporary files";
  const std::string duplicate =
      "was not installed: an earlier file of the package has the same name but for case";
  const std::string ambiguous = "was refused: more than one entry on its path has that name but for case";
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::vector<std::string> plantedDirectories;
    std::string refused;  // the name refused
    std::string why;
    std::string installed;  // a host path that must hold its file, or ""
  } cases[] = {
      {"temporary name", {".~v05", "KEEP.TXT"}, {}, ".~v05", reserved, "KEEP.TXT"},
      {"temporary name in upper case", {".~V00", "KEEP.TXT"}, {}, ".~V00", reserved, "KEEP.TXT"},
      {"temporary name in a directory", {"SUB\\.~v12"}, {}, "SUB\\.~v12", reserved, ""},
      {"names equal but for case", {"Readme.txt", "README.TXT"}, {}, "README.TXT", duplicate, "Readme.txt"},
      {"case-duplicate directories", {"dup\\A.TXT"}, {"Dup", "DUP"}, "dup\\A.TXT", ambiguous, ""},
  };
  e2e::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::Sandbox box;
    for (const std::string& planted : c.plantedDirectories) e2e::MakeDirs(Destination(box) + "/" + planted);
    e2e::Run run = Install(box, NamedPackage(dir, c.names));
    EXPECT_EQ(run.exitCode, 2) << Items(run);
    std::string fullPath = std::string(rel::kDestination) + "\\" + c.refused;
    EXPECT_TRUE(HasItem(run, "Error: " + fullPath + " " + c.why)) << Items(run);
    for (const std::string& item : run.ListItems())
      EXPECT_EQ(item.find("bytes for " + fullPath + " done"), std::string::npos) << item;
    if (!c.installed.empty()) {
      EXPECT_EQ(e2e::ReadFile(Destination(box) + "/" + c.installed), "content of " + c.installed + "\n");
    }
    for (const std::string& planted : c.plantedDirectories)
      EXPECT_TRUE(fs::is_empty(Destination(box) + "/" + planted)) << planted;
    EXPECT_EQ(rel::TemporaryFiles(box.root.path), std::vector<std::string>{});
  }
}

// Stale temporaries (regular files of the temporaries' form, any case) in
// the destination and in each of its subdirectories that files go to are
// all removed, each told; a link, a FIFO or a device of such a name is
// neither opened nor removed. Where the file system does not lock files,
// nothing is removed and that is said once.
TEST(Writing, StaleTemporariesAreSweptEverywhereButOnlyRegularFiles) {
  e2e::TempDir dir;
  std::string package = NamedPackage(dir, {"TOP.TXT", "SUB\\IN.TXT", "SUB\\DEEP\\IN.TXT"});
  struct Case {
    const char* label;
    const char* faults;
    bool removed;
  } cases[] = {{"locks work", "", true}, {"no locks", "flock", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::Sandbox box;
    std::string d = Destination(box);
    e2e::MakeDirs(d + "/SUB/DEEP");
    const std::vector<std::string> stale = {".~v00", ".~V03", "SUB/.~v07", "SUB/DEEP/.~v99"};
    for (const std::string& name : stale) e2e::WriteFile(d + "/" + name, "left by a killed run\n");
    std::string outside = box.root / "outside-victim";
    e2e::WriteFile(outside, "the victim\n");
    ASSERT_EQ(symlink(outside.c_str(), (d + "/.~v01").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/SUB/.~v02").c_str(), 0644), 0);
    bool device = mknod((d + "/.~v04").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // /dev/null, as root
    e2e::Run run = Install(box, package, {{"VORN_FAULTS", c.faults}});
    EXPECT_EQ(run.exitCode, 0) << Items(run);
    for (const std::string& name : stale) {
      std::string shown = std::string(rel::kDestination) + "\\" + name;
      std::replace(shown.begin(), shown.end(), '/', '\\');
      EXPECT_EQ(e2e::FileExists(d + "/" + name), !c.removed) << name;
      EXPECT_EQ(HasItem(run, "Removed " + shown + ", a temporary file left by an interrupted installation"),
                c.removed)
          << name << "\n"
          << Items(run);
    }
    struct stat info;
    EXPECT_EQ(lstat((d + "/.~v01").c_str(), &info), 0);
    EXPECT_EQ(lstat((d + "/SUB/.~v02").c_str(), &info), 0);
    if (device) {
      EXPECT_EQ(lstat((d + "/.~v04").c_str(), &info), 0);
    }
    EXPECT_EQ(e2e::ReadFile(outside), "the victim\n");
    size_t said = 0;
    for (const std::string& item : run.ListItems())
      said += item.find("this file system does not lock files") != std::string::npos;
    EXPECT_EQ(said, c.removed ? 0u : 1u) << Items(run);
    EXPECT_EQ(e2e::ReadFile(d + "/SUB/DEEP/IN.TXT"), "content of SUB\\DEEP\\IN.TXT\n");
  }
}

// A temporary that can be neither renamed nor removed is named in an error
// line, and the installation ends with errors; without an unnamed file
// (O_TMPFILE) the named way installs every file as well.
TEST(Writing, TemporaryThatCannotBeRemovedIsNamed) {
  e2e::TempDir dir;
  std::string package = NamedPackage(dir, {"ONE.TXT"});
  struct Case {
    const char* faults;
    int exitCode;
    bool left;
  } cases[] = {{"rename,unlink", 2, true}, {"unnamed", 0, false}, {"unnamed,rename,unlink", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    e2e::Sandbox box;
    e2e::Run run = Install(box, package, {{"VORN_FAULTS", c.faults}});
    EXPECT_EQ(run.exitCode, c.exitCode) << Items(run);
    bool named = false;
    for (const std::string& item : run.ListItems())
      named = named || item.rfind(std::string("Error: the temporary file ") + rel::kDestination +
                                      "\\.~v00 could not be removed",
                                  0) == 0;
    EXPECT_EQ(named, c.left) << Items(run);
    EXPECT_EQ(e2e::FileExists(Destination(box) + "/.~v00"), c.left);
    EXPECT_EQ(e2e::FileExists(Destination(box) + "/ONE.TXT"), !c.left);
  }
}

// The installer and vorn-pack extract give a file the same mode bits: the
// execute bits for programs only, by kind letter (none at all counts as a
// program) or by the first bytes.
TEST(Writing, InstallerAndPackExtractGiveTheSameModes) {
  struct Case {
    const char* name;
    const char* kind;
    std::string content;
  } cases[] = {{"PROG", "P", "bytes"},
               {"NONE", "", "bytes"},
               {"HELP", "H", "bytes"},
               {"TEXT", "T", "bytes"},
               {"DATA", "U", "bytes"},
               {"SHADOW", "D", "bytes"},
               {"SCRIPT", "U", "#!/bin/sh\n"},
               {"ELF", "T",
                "\x7f"
                "ELF\x02"},
               {"ODD", "z", "bytes"}};
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Modes").Text(TAG_INTRO, "Modes").Text(TAG_LICENCE, "Licence\r\n");
  chain.Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  for (const Case& c : cases)
    chain.FileInfo(1000000000, std::string(c.name) + "!" + c.kind).StoredData(c.content);
  e2e::TempDir dir;
  std::string package = dir / "setup";
  e2e::WritePackageWithImage(package, e2e::ReadFile(rel::CompactStub()), chain.chain);
  e2e::Sandbox box;
  e2e::Run run = Install(box, package);
  ASSERT_EQ(run.exitCode, 0) << Items(run);
  e2e::Run extracted = rel::Spawn({e2e::PackProgram(), "extract", package, dir / "out"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.stdoutText << extracted.stderrText;
  for (const Case& c : cases) {
    struct stat installed, unpacked;
    ASSERT_EQ(stat((Destination(box) + "/" + c.name).c_str(), &installed), 0) << c.name;
    ASSERT_EQ(stat((dir / "out" + "/" + c.name).c_str(), &unpacked), 0) << c.name;
    EXPECT_EQ(installed.st_mode & 0777, unpacked.st_mode & 0777) << c.name;
    bool program = std::string("P z").find(c.kind) != std::string::npos || c.content[0] != 'b';
    EXPECT_EQ((installed.st_mode & 0111) != 0, program) << c.name;
  }
}

// The must-complete section holds the stop signals back until its last
// exit, however deeply it is nested; then the one that came is delivered.
volatile sig_atomic_t g_delivered = 0;
void Count(int) { g_delivered = g_delivered + 1; }

TEST(Writing, MustCompleteSectionBlocksStopSignalsUntilItsLastExit) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    struct sigaction count = {}, before = {};
    count.sa_handler = Count;
    sigemptyset(&count.sa_mask);
    sigaction(signalNumber, &count, &before);
    g_delivered = 0;
    ULONG nesting = 0;
    ASSERT_EQ(DosEnterMustComplete(&nesting), 0u);
    ASSERT_EQ(DosEnterMustComplete(&nesting), 0u);
    EXPECT_EQ(nesting, 2u);
    raise(signalNumber);
    EXPECT_EQ(g_delivered, 0);
    DosExitMustComplete(&nesting);
    EXPECT_EQ(g_delivered, 0) << "delivered before the last exit";
    DosExitMustComplete(&nesting);
    EXPECT_EQ(nesting, 0u);
    EXPECT_EQ(g_delivered, 1);
    sigaction(signalNumber, &before, nullptr);
  }
}

}  // namespace
