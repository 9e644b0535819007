// Files decoded on worker threads (VORN_JOBS): the same run as on one
// thread. Every package is installed with VORN_JOBS=1 and with 4 workers
// into destinations that hold the same earlier files, and the two runs must
// agree on everything a user or a script can see: the whole trace, every
// screenshot, the files with their bytes, modes and stamps, and the install
// record. A damaged file in the middle is told at its own turn, and a stop
// request while workers hold their files leaves no temporary and every
// earlier file as it was.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/reliability/support.h"

namespace {

using rel::Child;

std::string Destination(const e2e::Sandbox& box) { return box.DriveC() + "/" + rel::kHostDestination; }

// The wizard into the destination, with a screenshot of the page before
// the installation, of the finished page, and of its message list scrolled
// to the end.
std::string ShotScript() {
  return std::string("click 1\nclick 1\nfill 117 ") + rel::kDestination +
         "\nclick 1\nshot ready.png\nclick 1\nshot finished.png\nkey end\nshot end.png\nclick 1\n";
}

// The text with the sandbox's own directory (in any form) taken out, so that
// two sandboxes compare.
std::string WithoutSandbox(const std::string& text) {
  static const std::regex sandbox("vorn-e2e-[A-Za-z0-9]{6}");
  return std::regex_replace(text, sandbox, "vorn-e2e-SANDBOX");
}

// What a run left that a user or a script can see.
struct Seen {
  int exitCode = -1;
  std::string trace;
  std::map<std::string, std::string> shots;  // file name, bytes
  rel::Snapshot files;                       // the destination: types, modes, bytes
  std::map<std::string, long long> stamps;   // modification times
  std::string record;                        // the install record, its time line left out
  std::vector<std::string> temporaries;
};

Seen Look(const e2e::Sandbox& box, const e2e::Run& run) {
  Seen seen;
  seen.exitCode = run.exitCode;
  seen.trace = WithoutSandbox(run.traceText);
  for (const char* shot : {"ready.png", "finished.png", "end.png"})
    seen.shots[shot] = e2e::ReadFile(box.root / shot);
  seen.files = rel::TakeSnapshot(Destination(box));
  for (const auto& [name, entry] : seen.files) {
    struct stat info;
    if (lstat((Destination(box) + "/" + name).c_str(), &info) == 0 && entry.type == 'f')
      seen.stamps[name] = (long long)info.st_mtime;
  }
  std::string records = box.root / "xdg/vorn/installed";
  for (const auto& item : std::filesystem::directory_iterator(records))
    if (item.path().extension() == ".toml") {
      std::string text = WithoutSandbox(e2e::ReadFile(item.path()));
      size_t at = text.find("\ntime = ");
      if (at != std::string::npos) text.erase(at, text.find('\n', at + 1) - at);
      seen.record += text;
    }
  seen.temporaries = rel::TemporaryFiles(box.root.path);
  return seen;
}

// Earlier files in the destination: an older version of some files (one of
// them with its own mode), a read-only file and a directory where the
// package has files, and a link where it has another.
void PlantEarlierFiles(const e2e::Sandbox& box) {
  std::string destination = Destination(box);
  e2e::MakeDirs(destination);
  e2e::WriteFile(destination + "/F02.TXT", "the earlier F02\n");
  chmod((destination + "/F02.TXT").c_str(), 0600);
  e2e::WriteFile(destination + "/F05.BIN", "the earlier F05\n");
  e2e::WriteFile(destination + "/F07.TXT", "read-only, stays\n");
  chmod((destination + "/F07.TXT").c_str(), 0444);
  struct utimbuf stamp = {1500000000, 1500000000};
  utime((destination + "/F07.TXT").c_str(), &stamp);
  e2e::MakeDirs(destination + "/F08.TXT");
  e2e::WriteFile(box.root / "elsewhere.txt", "a link's target, never written\n");
  symlink((box.root / "elsewhere.txt").c_str(), (destination + "/F09.BIN").c_str());
}

struct RunPair {
  Seen single, parallel;
};

// Installs the package once on one thread and once with 4 workers, each
// into a fresh sandbox prepared by `prepare`.
RunPair InstallBothWays(const std::string& package, void (*prepare)(const e2e::Sandbox&)) {
  RunPair pair;
  for (const char* jobs : {"1", "4"}) {
    e2e::Sandbox box;
    prepare(box);
    e2e::Run run = rel::RunInstaller(box, package, ShotScript(), {{"VORN_JOBS", jobs}});
    (std::string(jobs) == "1" ? pair.single : pair.parallel) = Look(box, run);
  }
  return pair;
}

void ExpectSame(const RunPair& pair) {
  const Seen& a = pair.single;
  const Seen& b = pair.parallel;
  EXPECT_EQ(a.exitCode, b.exitCode);
  EXPECT_EQ(a.trace, b.trace);
  for (const auto& [name, bytes] : a.shots) {
    EXPECT_FALSE(bytes.empty()) << name << " was not written";
    EXPECT_TRUE(bytes == b.shots.at(name)) << name << " differs";
  }
  EXPECT_EQ(rel::CompareSnapshots(a.files, b.files), std::vector<std::string>{});
  EXPECT_EQ(a.stamps, b.stamps);
  EXPECT_EQ(a.record, b.record);
  EXPECT_EQ(a.temporaries, std::vector<std::string>{});
  EXPECT_EQ(b.temporaries, std::vector<std::string>{});
}

// A mix: text that compresses, noise that does not, an empty file, a
// program recognised by its ELF header, a script,
// and files whose targets are taken (see PlantEarlierFiles).
e2e::Manifest MixedManifest() {
  e2e::Manifest m;
  std::string text;
  for (int i = 0; i < 40000; i++) text += "line " + std::to_string(i * 7919 % 10007) + " of the text\n";
  m.files = {{"F01.TXT", text, "T", "Text"},
             {"F02.TXT", text.substr(0, 300000), "T", "Second"},
             {"F03.BIN", rel::Noise(700000, 3), "U", ""},
             {"F04.TXT", "", "U", ""},
             {"F05.BIN",
              std::string("\x7f"
                          "ELF",
                          4) +
                  rel::Noise(200000, 5),
              "U", ""},
             {"F06.CMD", "#!/bin/sh\necho six\n", "U", ""},
             {"F07.TXT", "new F07\n", "U", ""},
             {"F08.TXT", "new F08\n", "U", ""},
             {"F09.BIN", rel::Noise(90000, 9), "U", ""},
             {"F10.TXT", text.substr(1000, 500000), "T", "Sub"},
             {"F11.BIN", rel::Noise(1 << 20, 11), "U", ""},
             {"F12.TXT", text.substr(7), "H", "Help"}};
  return m;
}

// Ten files of 1.5 MB each, named F01.BIN to F10.BIN.
e2e::Manifest TenFiles() {
  e2e::Manifest m;
  for (int i = 1; i <= 10; i++) {
    char name[16];
    snprintf(name, sizeof name, "F%02d.BIN", i);
    m.files.push_back({name, rel::Noise(1500000, (uint32_t)i), "U", ""});
  }
  return m;
}

void NothingPlanted(const e2e::Sandbox& box) { e2e::MakeDirs(Destination(box)); }

TEST(Jobs, WorkersGiveTheSingleThreadRun) {
  struct Case {
    const char* what;
    e2e::Manifest manifest;
    void (*prepare)(const e2e::Sandbox&);
  };
  std::vector<Case> cases = {{"a mix of files over earlier ones", MixedManifest(), PlantEarlierFiles},
                             {"ten large files", TenFiles(), NothingPlanted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    rel::Package package;
    std::string error;
    ASSERT_TRUE(rel::PackPackage(dir, c.manifest, package, error)) << error;
    RunPair pair = InstallBothWays(package.path, c.prepare);
    ExpectSame(pair);
    EXPECT_NE(pair.single.trace.find("Copy of "), std::string::npos);
  }
}

// The message list's lines from "Installing" on.
std::vector<std::string> InstallLines(const e2e::Run& run) {
  std::vector<std::string> items = run.ListItems();
  auto first = std::find_if(items.begin(), items.end(),
                            [](const std::string& item) { return item.rfind("Installing ", 0) == 0; });
  return std::vector<std::string>(first, items.end());
}

// The fifth of ten files has a stream that no decoder takes (block type 3):
// with 4 workers, which have begun the files after it long before its turn,
// the four before it are done, its error line comes at its turn and its
// earlier version stays, and the five after it are done, as on one thread.
TEST(Jobs, DamagedFifthFileIsToldAtItsTurn) {
  e2e::TempDir dir;
  rel::Package package;
  std::string error;
  ASSERT_TRUE(rel::PackPackage(dir, TenFiles(), package, error)) << error;
  // The order of the files' turns, from a run of the sound package.
  std::vector<std::string> turns;
  {
    e2e::Sandbox box;
    NothingPlanted(box);
    e2e::Run run = rel::RunInstaller(box, package.path, rel::InstallScript(false), {{"VORN_JOBS", "1"}});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    for (const std::string& line : InstallLines(run))
      if (line.rfind("Installing ", 0) == 0) turns.push_back(line.substr(line.rfind('\\') + 1));
  }
  ASSERT_EQ(turns.size(), 10u);
  const std::string damaged = turns[4];
  auto file = std::find_if(package.files.begin(), package.files.end(),
                           [&](const rel::PackedFile& f) { return f.name == damaged; });
  ASSERT_NE(file, package.files.end());
  std::string bytes = package.bytes;
  bytes[file->data.payloadOffset()] = '\xFF';  // final block, type 3
  std::string broken = dir / "broken";
  ASSERT_TRUE(rel::WriteProgram(broken, bytes));
  e2e::Reseal(broken);

  std::vector<std::string> expected;
  for (int i = 0; i < 10; i++) {
    std::string path = std::string(rel::kDestination) + "\\" + turns[(size_t)i];
    expected.push_back("Installing " + path);
    expected.push_back(i == 4 ? "Error: " + path + " is damaged in the package and was not installed"
                              : "Copy of 1500000 bytes for " + path + " done.");
  }
  std::vector<std::vector<std::string>> lines;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("VORN_JOBS=") + jobs);
    e2e::Sandbox box;
    NothingPlanted(box);
    e2e::WriteFile(Destination(box) + "/" + damaged, "the earlier version\n");
    e2e::Run run = rel::RunInstaller(box, broken, rel::InstallScript(false), {{"VORN_JOBS", jobs}});
    EXPECT_EQ(run.exitCode, 2) << run.stderrText;
    std::vector<std::string> got = InstallLines(run);
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + (long)expected.size()), expected);
    lines.push_back(got);
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/" + damaged), "the earlier version\n");
    EXPECT_EQ(rel::TemporaryFiles(box.root.path), std::vector<std::string>{});
  }
  EXPECT_EQ(lines[0], lines[1]);
}

// An upgrade on a disk with room for the earlier files and two new ones: on
// one thread each file replaces its earlier version before the next is
// written, and so it does with workers, which decode ahead until the disk
// is full and then leave every file to its turn.
TEST(Jobs, UpgradeOnANearlyFullDisk) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  e2e::TempDir dir;
  rel::Package package;
  std::string error;
  ASSERT_TRUE(rel::PackPackage(dir, TenFiles(), package, error)) << error;
  std::vector<std::vector<std::string>> lines;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("VORN_JOBS=") + jobs);
    e2e::Sandbox box;
    std::string destination = Destination(box);
    e2e::MakeDirs(destination);
    ASSERT_EQ(mount("tmpfs", destination.c_str(), "tmpfs", 0, "size=19m"), 0) << strerror(errno);
    for (const rel::PackedFile& f : package.files)
      e2e::WriteFile(destination + "/" + f.name, rel::Noise(1500000, 99));
    e2e::Run run = rel::RunInstaller(box, package.path, rel::InstallScript(false), {{"VORN_JOBS", jobs}});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    for (const rel::PackedFile& f : package.files)
      EXPECT_TRUE(e2e::ReadFile(destination + "/" + f.name) == f.content) << f.name;
    lines.push_back(InstallLines(run));
    umount2(destination.c_str(), MNT_DETACH);
  }
  EXPECT_EQ(lines[0], lines[1]);
}

// VORN_JOBS takes 1 to 1024, as vorn-pack's does; any other value is said
// on standard error and the default taken, and the installation goes on.
TEST(Jobs, NumberOfJobsIsReadAsVornPackReadsIt) {
  e2e::TempDir dir;
  std::string package = e2e::BuildOneFilePackage(dir);
  ASSERT_FALSE(package.empty());
  struct Case {
    const char* value;
    bool said;
  } cases[] = {{"", false},  {"1", false},   {"2", false},   {"1024", false},
               {"0", true},  {"1025", true}, {"-4", true},   {"+4", true},
               {" 4", true}, {"4x", true},   {"four", true}, {"99999999999999999999", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("VORN_JOBS='") + c.value + "'");
    e2e::Sandbox box;
    NothingPlanted(box);
    e2e::Run run = rel::RunInstaller(box, package, rel::InstallScript(false), {{"VORN_JOBS", c.value}});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    std::string note = std::string("VORN_JOBS: '") + c.value +
                       "' is not a number of jobs from 1 to 1024; the default is taken\n";
    EXPECT_EQ(run.stderrText.find(note) != std::string::npos, c.said) << run.stderrText;
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/A.TXT"), "alpha");
  }
}

// The unnamed files the process holds open in `directory` (O_TMPFILE files,
// which /proc shows as "#inode (deleted)").
int UnnamedFilesIn(pid_t pid, const std::string& directory) {
  int count = 0;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& item : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(item.path(), ec).string();
    if (!ec && target.rfind(directory + "/#", 0) == 0 && target.find("(deleted)") != std::string::npos)
      count++;
  }
  return count;
}

// A stop request with the wizard's thread at the third file's turn and the
// workers holding the files after it: the process ends with 4, no
// temporary is left, the two files before are new and every later one is
// its earlier version.
TEST(Jobs, StopRequestWithWorkersHoldingFiles) {
  e2e::TempDir dir;
  rel::Package package;
  std::string error;
  ASSERT_TRUE(rel::PackPackage(dir, TenFiles(), package, error)) << error;
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    e2e::Sandbox box;
    std::string destination = Destination(box);
    e2e::MakeDirs(destination);
    for (const rel::PackedFile& f : package.files)
      e2e::WriteFile(destination + "/" + f.name, "earlier " + f.name);
    Child child = rel::StartInstaller(box, package.path, rel::InstallScript(false),
                                      {{"VORN_JOBS", "4"}, {"VORN_FAULTS", "pause-before-file:3"}});
    ASSERT_TRUE(rel::WaitStopped(child)) << "the installer did not reach the third file";
    // The workers are stopped with the rest of the process; what they have
    // begun by now is open and unnamed in the destination.
    EXPECT_GE(UnnamedFilesIn(child.pid, destination), 1);
    kill(child.pid, signalNumber);
    kill(child.pid, SIGCONT);
    e2e::Run run = rel::WaitInstaller(box, child);
    EXPECT_EQ(run.exitCode, 4) << run.stderrText;
    EXPECT_EQ(rel::TemporaryFiles(box.root.path), std::vector<std::string>{});
    int fresh = 0, earlier = 0;
    for (const auto& item : std::filesystem::directory_iterator(destination)) {
      std::string name = item.path().filename().string();
      std::string content = e2e::ReadFile(item.path());
      auto packed = std::find_if(package.files.begin(), package.files.end(),
                                 [&](const rel::PackedFile& f) { return f.name == name; });
      ASSERT_NE(packed, package.files.end()) << "unexpected " << name;
      if (content == packed->content)
        fresh++;
      else if (content == "earlier " + name)
        earlier++;
      else
        ADD_FAILURE() << name << " is neither its new nor its earlier version";
    }
    EXPECT_EQ(fresh, 2);
    EXPECT_EQ(earlier, 8);
  }
}

}  // namespace
