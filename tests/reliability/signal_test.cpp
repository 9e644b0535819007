// Stop requests and kills in the middle of a large file. SIGTERM, SIGINT,
// SIGHUP and SIGQUIT end the installer as a cancelled installation (exit code 4):
// the file being written is removed, the earlier version of it and the
// files installed before stay as they are. A SIGKILL leaves its temporary,
// which the next run into the same destination removes, telling so; a
// temporary that a running installation holds is never removed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/reliability/support.h"

namespace {

using rel::Child;

const char kEarlierBig[] = "the earlier BIG.BIN\n";
const size_t kBigSize = 48 << 20;

// EARLIER.TXT is extracted first, then the large BIG.BIN, then LATER.TXT.
const rel::Package& SignalPackage() {
  static e2e::TempDir dir;
  static rel::Package package = [] {
    e2e::Manifest m;
    m.files = {{"LATER.TXT", "later\n", "T", "Later"},
               {"BIG.BIN", std::string(kBigSize, '\0'), "U", ""},
               {"EARLIER.TXT", "earlier\n", "T", "Earlier"}};
    rel::Package p;
    std::string error;
    if (!rel::PackPackage(dir, m, p, error)) {
      fprintf(stderr, "the signal package cannot be made: %s\n", error.c_str());
      p.bytes.clear();
    }
    return p;
  }();
  return package;
}

std::string Destination(const e2e::Sandbox& box) { return box.DriveC() + "/" + rel::kHostDestination; }

// Starts the installer into a destination holding an earlier BIG.BIN and
// stops it while the new BIG.BIN is being written: after EARLIER.TXT is in
// place, with the temporary there and the earlier BIG.BIN not yet replaced.
// A run that slipped through (a loaded machine may not look in time) is let
// finish, and the whole is tried again.
bool StopDuringBigFile(const e2e::Sandbox& box, Child& child) {
  const rel::Package& p = SignalPackage();
  std::string destination = Destination(box);
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(destination, ec);
    e2e::WriteFile(destination + "/BIG.BIN", kEarlierBig);
    child = rel::StartInstaller(box, p.path, rel::InstallScript(false));
    bool caught = rel::StopWhen(child, [&] {
      struct stat temporary, big;
      return stat((destination + "/.~v00").c_str(), &temporary) == 0 && temporary.st_size > 0 &&
             e2e::FileExists(destination + "/EARLIER.TXT") && stat((destination + "/BIG.BIN").c_str(), &big) == 0 &&
             big.st_size == (off_t)strlen(kEarlierBig);
    });
    if (caught) return true;
    rel::WaitInstaller(box, child);
  }
  return false;
}

std::vector<std::string> Temporaries(const e2e::Sandbox& box) { return rel::TemporaryFiles(box.root.path); }

TEST(Signals, StopRequestRemovesTheTemporary) {
  ASSERT_FALSE(SignalPackage().bytes.empty());
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    e2e::Sandbox box;
    Child child;
    ASSERT_TRUE(StopDuringBigFile(box, child)) << "the installer was not caught inside BIG.BIN";
    kill(child.pid, signalNumber);
    kill(child.pid, SIGCONT);
    e2e::Run run = rel::WaitInstaller(box, child);
    EXPECT_EQ(run.exitCode, 4) << run.stderrText;
    EXPECT_EQ(Temporaries(box), std::vector<std::string>{});
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/EARLIER.TXT"), "earlier\n");
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/BIG.BIN"), kEarlierBig);
    EXPECT_FALSE(e2e::FileExists(Destination(box) + "/LATER.TXT"));
  }
}

TEST(Signals, KilledRunsTemporaryIsRemovedByTheNext) {
  const rel::Package& p = SignalPackage();
  ASSERT_FALSE(p.bytes.empty());
  e2e::Sandbox box;
  Child child;
  ASSERT_TRUE(StopDuringBigFile(box, child)) << "the installer was not caught inside BIG.BIN";
  kill(child.pid, SIGKILL);
  e2e::Run killed = rel::WaitInstaller(box, child);
  ASSERT_EQ(killed.exitCode, -SIGKILL);
  ASSERT_EQ(Temporaries(box).size(), 1u) << "a killed run leaves its temporary";
  EXPECT_EQ(e2e::ReadFile(Destination(box) + "/BIG.BIN"), kEarlierBig);

  rel::Outcome next;
  next.run = rel::RunInstaller(box, p.path, rel::InstallScript(false));
  rel::Rules rules;
  rules.exitCodes = {0};
  rel::CheckRun(box, rules, next);
  EXPECT_TRUE(next.problems.empty()) << next.Describe();
  std::vector<std::string> items = next.run.ListItems();
  EXPECT_NE(std::find(items.begin(), items.end(),
                      std::string("Removed ") + rel::kDestination +
                          "\\.~v00, a temporary file left by an interrupted installation"),
            items.end());
  EXPECT_EQ(next.installed.size(), p.files.size());
}

// A second installation into the same destination while the first is
// stopped inside BIG.BIN: the first one's temporary is locked, so the second
// leaves it alone and takes the next name; both then finish.
TEST(Signals, RunningInstallationsTemporaryIsLeftAlone) {
  const rel::Package& p = SignalPackage();
  ASSERT_FALSE(p.bytes.empty());
  e2e::Sandbox first, second;
  Child child;
  ASSERT_TRUE(StopDuringBigFile(first, child)) << "the installer was not caught inside BIG.BIN";
  // The second run's drive C is the first one's.
  e2e::Run other = rel::RunInstaller(second, p.path, rel::InstallScript(false), {{"VORN_DRIVE_C", first.DriveC()}});
  EXPECT_EQ(other.exitCode, 0) << other.stderrText;
  for (const std::string& item : other.ListItems()) EXPECT_NE(item.rfind("Removed ", 0), 0u) << item;
  EXPECT_TRUE(e2e::FileExists(Destination(first) + "/.~v00"));
  kill(child.pid, SIGCONT);
  e2e::Run run = rel::WaitInstaller(first, child);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(Temporaries(first), std::vector<std::string>{});
  EXPECT_EQ(e2e::ReadFile(Destination(first) + "/BIG.BIN").size(), kBigSize);
}

// vorn-pack extract, stopped inside BIG.BIN and sent SIGTERM: it ends as
// the signal ends it, without its temporary.
TEST(Signals, PackExtractRemovesItsTemporary) {
  const rel::Package& p = SignalPackage();
  ASSERT_FALSE(p.bytes.empty());
  bool caught = false;
  for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
    e2e::TempDir out;
    Child child = rel::Start({e2e::PackProgram(), "extract", p.path, out.path});
    caught = rel::StopWhen(child, [&] {
      struct stat temporary;
      return e2e::FileExists(out / "LATER.TXT") && stat((out / ".~v00").c_str(), &temporary) == 0 &&
             temporary.st_size > 0 && !e2e::FileExists(out / "BIG.BIN");
    });
    if (caught) {
      kill(child.pid, SIGTERM);
      kill(child.pid, SIGCONT);
    }
    e2e::Run run = rel::Wait(child);
    if (!caught) continue;
    EXPECT_EQ(run.exitCode, -SIGTERM);
    EXPECT_EQ(rel::TemporaryFiles(out.path), std::vector<std::string>{});
    EXPECT_EQ(e2e::ReadFile(out / "LATER.TXT"), "later\n");  // in package order, written first
    EXPECT_FALSE(e2e::FileExists(out / "BIG.BIN"));
  }
  EXPECT_TRUE(caught) << "vorn-pack was not caught inside BIG.BIN";
}

}  // namespace
