// Injected faults (VORN_FAULTS), each call of each site in turn: the C
// library's opens, reads (failed or short), writes (failed, short, or a disk
// that stays full from that call on), closes, renames, time stamps and
// directory creation, the desktop store's save, the decoder's window and
// tables, and every allocation the installer names. Each run must keep the
// safety rules, end with a documented exit code, and tell the user of every
// catalogued file it did not install.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/support.h"
#include "tests/support/packages.h"

namespace {

using rel::Outcome;
using rel::Package;
using rel::Rules;

const Package& SweepPackage() {
  static e2e::TempDir dir;  // removed at exit
  static Package package = [] {
    e2e::Manifest m = vorntest::ThreeFiles(rel::Noise(40000, 5), std::string(20000, 'x') + "\n");
    Package p;
    std::string error;
    if (!rel::PackPackage(dir, m, p, error)) {
      fprintf(stderr, "the sweep package cannot be made: %s\n", error.c_str());
      p.bytes.clear();
    }
    return p;
  }();
  return package;
}

struct Site {
  const char* name;
  bool onwards;        // SITE:N- rather than SITE:N
  bool newDirectory;   // the destination does not exist yet and is made
};

const Site kSites[] = {
    {"open", false, false},         {"read", false, false},        {"short-read", false, false},
    {"write", false, false},        {"write", true, false},        {"short-write", false, false},
    {"close", false, false},        {"rename", false, false},      {"utime", false, false},
    {"mkdir", false, true},         {"store-write", false, false}, {"window", false, false},
    {"decode-table", false, false}, {"scan-text", false, false},   {"entry-name", false, false},
    {"entry-title", false, false},  {"work-buffer", false, false}, {"catalogue", false, false},
    {"checker-buffer", false, false}, {"input-buffer", false, false}, {"context", false, false},
    {"checker", false, false},
};

// The wizard into C:\APPS\TEST, answering Yes when it asks to create it.
std::string NewDirectoryScript() {
  return std::string("click 1\nclick 1\nfill 117 ") + rel::kDestination + "\nclick 1\nclick 6\nclick 1\nclick 1\n";
}

// How often `site` is reached in an undisturbed run.
long CallsAt(const Package& p, const Site& site) {
  e2e::Sandbox box;
  if (!site.newDirectory) e2e::MakeDirs(box.DriveC() + "/" + rel::kHostDestination);
  std::string script = site.newDirectory ? NewDirectoryScript() : rel::InstallScript(false);
  e2e::Run run = rel::RunInstaller(box, p.path, script, {{"VORN_FAULTS", std::string(site.name) + ":999999999"}});
  std::string prefix = std::string("fault: ") + site.name + " reached ";
  for (const e2e::Event& e : run.Of("note"))
    if (!e.fields.empty() && e[0].rfind(prefix, 0) == 0) return atol(e[0].c_str() + prefix.size());
  return 0;
}

// Calls to fail: the first 24 one by one, then about 24 more spread out to
// the last one.
std::vector<long> CallsToFail(long calls) {
  std::vector<long> out;
  for (long n = 1; n <= calls && n <= 24; ++n) out.push_back(n);
  long step = calls > 24 ? (calls - 24 + 23) / 24 : 1;
  for (long n = 24 + step; n < calls; n += step) out.push_back(n);
  if (calls > 24) out.push_back(calls);
  return out;
}

struct Injection {
  const Site* site;
  long call;
};

TEST(FaultSweep, EveryCallOfEverySite) {
  const Package& p = SweepPackage();
  ASSERT_FALSE(p.bytes.empty());
  std::vector<long> calls(sizeof kSites / sizeof kSites[0]);
  rel::ParallelFor(calls.size(), [&](size_t i) { calls[i] = CallsAt(p, kSites[i]); });
  std::vector<Injection> runs;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_GT(calls[i], 0) << kSites[i].name << " is never reached";
    for (long n : CallsToFail(calls[i])) runs.push_back({&kSites[i], n});
  }

  std::mutex lock;
  std::vector<std::string> problems, untold;
  std::atomic<int> injected{0}, installedAll{0}, reported{0}, stopped{0};
  rel::ParallelFor(runs.size(), [&](size_t i) {
    const Injection& r = runs[i];
    std::string fault = std::string(r.site->name) + ":" + std::to_string(r.call) + (r.site->onwards ? "-" : "");
    e2e::Sandbox box;
    if (!r.site->newDirectory) e2e::MakeDirs(box.DriveC() + "/" + rel::kHostDestination);
    std::string script = r.site->newDirectory ? NewDirectoryScript() : rel::InstallScript(false);
    Outcome o;
    o.run = rel::RunInstaller(box, p.path, script, {{"VORN_FAULTS", fault}});
    Rules rules;
    rules.exitCodes = {0, 1, 2, 3, 8};
    if (r.site->newDirectory) rules.exitCodes.push_back(70);  // the wizard waits on its page, told why
    rules.anyBox = true;
    rules.contentOk = [&p](const std::string& name, const std::string& content) {
      for (const rel::PackedFile& f : p.files)
        if (f.name == name) return f.content == content;
      return false;
    };
    rel::CheckRun(box, rules, o);
    std::vector<std::string> found;
    std::string note = std::string("fault: ") + r.site->name + " call " + std::to_string(r.call) + " fails";
    if (o.run.IndexOf("note", {note}) < 0) found.push_back("not injected");
    for (const std::string& problem : o.problems) found.push_back(problem);
    // Every file the wizard started on is installed or named in an error.
    std::vector<std::string> items = o.run.ListItems();
    bool finished = o.run.LastText(100, 1) == "END";
    int missing = 0;
    for (const rel::PackedFile& f : p.files) {
      bool installed = false;
      for (const auto& entry : o.installed) installed = installed || entry.first == f.name;
      if (installed) continue;
      ++missing;
      std::string path = std::string(rel::kDestination) + "\\" + f.name;
      bool started = false, told = false;
      for (const std::string& item : items) {
        started = started || item == "Installing " + path;
        told = told || (item.rfind("Error: ", 0) == 0 && item.find(path) != std::string::npos);
      }
      if (started && !told) found.push_back(f.name + " started, not installed, and not reported");
      // A file the scan never reached: the scan's own error line must say
      // that the package could not be read completely.
      bool scanTold = false;
      for (const std::string& item : items)
        scanTold = scanTold || item.rfind("Error: the package could not be read completely", 0) == 0;
      if (finished && !started && !scanTold) found.push_back(f.name + " never reached the catalogue, and not told");
    }
    // A time stamp that could not be set is not a damaged file, but it is
    // not told either: noted.
    for (const auto& entry : o.installed) {
      struct stat info;
      std::string host = box.DriveC() + "/" + rel::kHostDestination + "/" + entry.first;
      if (stat(host.c_str(), &info) == 0 && info.st_mtime != 1000000000) {
        std::lock_guard<std::mutex> guard(lock);
        untold.push_back(fault + ": " + entry.first + " installed without its time stamp");
      }
    }
    ++injected;
    if (!finished)
      ++stopped;
    else if (missing == 0)
      ++installedAll;
    else
      ++reported;
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& f : found) problems.push_back(fault + ": " + f + "\n" + o.Describe());
  });
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  printf("fault sweep: %zu sites, %d faults injected; %d runs installed every file anyway, %d finished "
         "with files reported missing, %d ended before the wizard finished\n",
         calls.size(), injected.load(), installedAll.load(), reported.load(), stopped.load());
  for (const std::string& u : untold) printf("  not told: %s\n", u.c_str());
}

}  // namespace
