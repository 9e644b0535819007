// Faults around an intact package: allocations that fail at every site the
// installer names, reads and writes that fail or come up short at every call
// in turn, a full disk, a destination that is read-only or disappears during
// the installation, a desktop store that cannot be written. Every run must
// keep the safety rules (no crash or hang, nothing written outside the
// destination, no temporary file left, no damaged file presented as
// installed), must tell the user of every file it did not install, and must
// end with a documented exit code.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/support.h"
#include "tests/support/packages.h"

namespace {

namespace fs = std::filesystem;
using rel::Outcome;
using rel::Package;
using rel::Rules;

// Three files, extracted last one first: a text, a large incompressible
// file that takes several reads and writes, a text.
const Package& FaultPackage() {
  static e2e::TempDir dir;  // removed at exit
  static Package package = [] {
    e2e::Manifest m = vorntest::ThreeFiles(rel::Noise(100000, 5), "the last file\n");
    Package p;
    std::string error;
    if (!rel::PackPackage(dir, m, p, error)) {
      fprintf(stderr, "the fault package cannot be made: %s\n", error.c_str());
      p.bytes.clear();
    }
    return p;
  }();
  return package;
}

// Files must hold exactly their packed content.
std::function<bool(const std::string&, const std::string&)> ExactContent(const Package& p) {
  return [&p](const std::string& name, const std::string& content) {
    for (const rel::PackedFile& f : p.files)
      if (f.name == name) return f.content == content;
    return false;
  };
}

// Every packed file is either installed or named in an "Error:" line, unless
// the run ended before the wizard or without reading the package.
void ExpectEveryFileAccounted(const Package& p, const Outcome& o, const std::string& label) {
  std::vector<std::string> items = o.run.ListItems();
  bool finished = o.run.LastText(100, 1) == "END";
  if (!finished) return;
  for (const rel::PackedFile& f : p.files) {
    bool installed = false, told = false;
    for (const auto& [name, content] : o.installed) installed = installed || name == f.name;
    for (const std::string& item : items)
      told = told || (item.rfind("Error: ", 0) == 0 && item.find(f.name) != std::string::npos);
    bool leftOut = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
                     return item == std::string("Installing ") + rel::kDestination + "\\" + f.name;
                   }) == items.end();
    // A file the package scan never reached is not in the catalogue; the
    // scan's own allocation failures are told by their effect alone.
    if (leftOut) continue;
    EXPECT_TRUE(installed || told) << label << ": " << f.name << " neither installed nor reported";
  }
}

struct AllocationCase {
  const char* site;
  int exitCode;
  bool wizard;         // the wizard dialog is created
  bool allInstalled;   // and installs every file
};

// Each allocation the installer names, failing every time.
TEST(Faults, NamedAllocationsFail) {
  const Package& p = FaultPackage();
  ASSERT_FALSE(p.bytes.empty());
  const AllocationCase cases[] = {
      {"context", 8, false, false},     {"input-buffer", 8, false, false}, {"checker", 8, false, false},
      {"checker-buffer", 0, true, true}, {"catalogue", 8, true, false},    {"scan-text", 2, true, false},
      {"entry-name", 2, true, false},    {"entry-title", 2, true, false},  {"work-buffer", 0, true, true},
  };
  for (const AllocationCase& c : cases) {
    Rules rules;
    rules.exitCodes = {c.exitCode};
    rules.contentOk = ExactContent(p);
    Outcome o = rel::RunChecked(p.path, rel::InstallScript(false), rules, {{"VORN_FAULTS", c.site}});
    EXPECT_TRUE(o.problems.empty()) << c.site << ":\n" << o.Describe();
    EXPECT_EQ(!o.run.Of("dialog").empty(), c.wizard) << c.site;
    if (c.allInstalled) {
      EXPECT_EQ(o.installed.size(), p.files.size()) << c.site;
    }
    ExpectEveryFileAccounted(p, o, c.site);
  }
}

// A small file system for one test, unmounted on every path; only for root.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string& where, const std::string& options, unsigned long flags = 0) : path(where) {
    e2e::MakeDirs(path);
    mounted = getuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// Destinations on small or read-only disks: the desktop store with them.
TEST(Faults, FullAndReadOnlyDisks) {
  const Package& p = FaultPackage();
  ASSERT_FALSE(p.bytes.empty());
  struct DiskCase {
    const char* options;
    unsigned long flags;
    bool anyInstalled;
  } cases[] = {{"size=8k", 0, true}, {"size=64k", 0, true}, {"size=1m", 0, true}, {"size=1m", MS_RDONLY, false}};
  for (const DiskCase& c : cases) {
    e2e::Sandbox box;
    SmallDisk disk(box.DriveC() + "/APPS/TEST", c.options, c.flags);
    if (!disk.mounted) GTEST_SKIP() << "needs root to mount a tmpfs";
    SmallDisk store(box.Desktop(), c.options, c.flags);
    Outcome o;
    // Yes (6) answers the free-space question where it comes; the files are
    // tried one by one.
    std::string script = rel::InstallScript(false);
    script.insert(script.rfind("click 1\n"), "click 6\n");
    o.run = rel::RunInstaller(box, p.path, script);
    Rules rules;
    rules.exitCodes = {0, 2};
    rules.contentOk = ExactContent(p);
    rel::CheckRun(box, rules, o);
    std::string label = std::string(c.options) + (c.flags ? " read-only" : "");
    EXPECT_TRUE(o.problems.empty()) << label << ":\n" << o.Describe();
    EXPECT_EQ(o.run.exitCode, o.installed.size() == p.files.size() ? 0 : 2) << label;
    EXPECT_EQ(!o.installed.empty(), c.anyInstalled) << label;
    ExpectEveryFileAccounted(p, o, label);
  }
}

// A desktop store that cannot be made (a file stands where its directory
// would be; no HOME, XDG_DATA_HOME or VORN_DESKTOP to place it): the files
// are installed, the user is told that the folder failed, and the run ends
// with errors, never with the program group's success text.
TEST(Faults, DesktopStoreCannotBeCreated) {
  const Package& p = FaultPackage();
  ASSERT_FALSE(p.bytes.empty());
  struct StoreCase {
    const char* label;
    bool fileInTheWay;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"store path under a file", true, {}},
      {"no home", false, {{"VORN_DESKTOP", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}}},
  };
  for (const StoreCase& c : cases) {
    e2e::Sandbox box;
    std::vector<std::pair<std::string, std::string>> env = c.env;
    if (c.fileInTheWay) {
      fs::remove_all(box.Desktop());
      e2e::WriteFile(box.Desktop(), "not a directory");
      env.push_back({"VORN_DESKTOP", box.Desktop() + "/store"});
    }
    Rules rules;
    rules.exitCodes = {2};
    rules.contentOk = ExactContent(p);
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    Outcome o;
    o.run = rel::RunInstaller(box, p.path, rel::InstallScript(false), env);
    rel::CheckRun(box, rules, o);
    EXPECT_TRUE(o.problems.empty()) << c.label << ":\n" << o.Describe();
    EXPECT_EQ(o.installed.size(), p.files.size()) << c.label;
    std::vector<std::string> items = o.run.ListItems();
    EXPECT_NE(std::find(items.begin(), items.end(), "Error creating application folder on your desktop"), items.end())
        << c.label;
    EXPECT_EQ(std::find(items.begin(), items.end(), "A program group has been created on your desktop,"), items.end())
        << c.label;
    EXPECT_EQ(o.run.LastText(100, 104), "The installation completed with errors.") << c.label;
  }
}

// The destination is removed while the first (large) file is being written:
// that file and every later one are reported, nothing is left anywhere.
TEST(Faults, DestinationDisappearsDuringInstallation) {
  e2e::TempDir dir;
  e2e::Manifest m;
  m.files = {{"AFTER.TXT", "after\n", "T", "After"}, {"HUGE.BIN", std::string(32 << 20, '\0'), "U", ""}};
  Package p;
  std::string error;
  ASSERT_TRUE(rel::PackPackage(dir, m, p, error)) << error;
  e2e::Sandbox box;
  std::string destination = box.DriveC() + "/APPS/TEST";
  e2e::MakeDirs(destination);
  std::atomic<bool> done{false}, removed{false};
  std::thread remover([&] {
    while (!done && !removed) {
      if (!rel::TemporaryFiles(destination).empty()) {
        std::error_code ec;
        fs::remove_all(destination, ec);
        removed = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Outcome o;
  o.run = rel::RunInstaller(box, p.path, rel::InstallScript(false));
  done = true;
  remover.join();
  if (!removed) GTEST_SKIP() << "the installation ended before the destination could be removed";
  Rules rules;
  rules.exitCodes = {2};
  rules.contentOk = ExactContent(p);
  rel::CheckRun(box, rules, o);
  EXPECT_TRUE(o.problems.empty()) << o.Describe();
  EXPECT_TRUE(o.installed.empty());
  ExpectEveryFileAccounted(p, o, "destination removed");
  EXPECT_FALSE(fs::exists(destination));
}

// A destination remounted read-only in the middle of an installation. A
// temporary stays open for writing until it has been renamed or removed,
// and a file system with a file open for writing refuses to turn read-only
// (EBUSY), so no temporary can be stranded on it. Between two files the
// remount succeeds; every later file is then reported, the earlier ones
// kept. The installer stops itself at both points (the test variant's
// pause points), so the test does not depend on timing.
TEST(Faults, DestinationTurnsReadOnlyDuringInstallation) {
  e2e::TempDir dir;
  e2e::Manifest m;
  for (int i = 0; i < 30; ++i)
    m.files.push_back({"SMALL" + std::to_string(i) + ".TXT", "small file " + std::to_string(i) + "\n", "T", ""});
  m.files.push_back({"HUGE.BIN", std::string(32 << 20, '\0'), "U", ""});  // extracted first
  Package p;
  std::string error;
  ASSERT_TRUE(rel::PackPackage(dir, m, p, error)) << error;
  e2e::Sandbox box;
  std::string destination = box.DriveC() + "/APPS/TEST";
  SmallDisk disk(destination, "size=64m");
  if (!disk.mounted) GTEST_SKIP() << "needs root to mount a tmpfs";
  auto remount = [&] { return mount(nullptr, destination.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; };
  // Stopped at the second flush of HUGE.BIN, then after HUGE.BIN is in place.
  rel::Child child = rel::StartInstaller(box, p.path, rel::InstallScript(false),
                                         {{"VORN_FAULTS", "pause-in-file:2,pause-between-files:1"}});
  auto stopped = [&child] {
    siginfo_t info{};
    waitid(P_PID, (id_t)child.pid, &info, WSTOPPED | WEXITED | WNOWAIT);
    if (info.si_code == CLD_STOPPED) waitid(P_PID, (id_t)child.pid, &info, WSTOPPED);  // take the stop
    return info.si_code == CLD_STOPPED;
  };

  ASSERT_TRUE(stopped()) << "the installer did not stop inside HUGE.BIN";
  EXPECT_FALSE(rel::TemporaryFiles(destination).empty());
  errno = 0;
  EXPECT_FALSE(remount()) << "made read-only with a temporary open";
  EXPECT_EQ(errno, EBUSY);
  kill(child.pid, SIGCONT);

  ASSERT_TRUE(stopped()) << "the installer did not stop after HUGE.BIN";
  EXPECT_TRUE(e2e::FileExists(destination + "/HUGE.BIN"));
  EXPECT_TRUE(rel::TemporaryFiles(destination).empty());
  bool readOnly = remount();
  int failure = errno;
  kill(child.pid, SIGCONT);
  Outcome o;
  o.run = rel::WaitInstaller(box, child);
  ASSERT_TRUE(readOnly) << "the disk could not be made read-only between two files: " << strerror(failure);
  Rules rules;
  rules.exitCodes = {0, 2};
  rules.contentOk = ExactContent(p);
  rel::CheckRun(box, rules, o);
  EXPECT_TRUE(o.problems.empty()) << o.Describe();
  ExpectEveryFileAccounted(p, o, "read-only during the installation");
  EXPECT_FALSE(o.installed.empty());
  EXPECT_EQ(o.run.exitCode, o.installed.size() < p.files.size() ? 2 : 0);
  printf("read-only after %zu of %zu files, %d reported\n", o.installed.size(), p.files.size(), o.failedFiles);
}

}  // namespace
