// What a hostile local user or bad luck may have left in a shared
// destination, against the names a package may give its files: links at
// the temporary names, a linked subdirectory, a link at the target, a stale
// temporary, a read-only file, a directory or a FIFO in the way. Whatever is
// planted, nothing outside the destination changes, no temporary of the run
// is left, no desktop object or launcher names a file that was not
// installed, and every file is either installed with its content or named
// in an error line. The same for vorn-pack extract.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/records.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/support.h"

namespace {

namespace fs = std::filesystem;
using rel::Outcome;
using rel::Rules;

// A package name and the host path below the destination it stands for
// ("" for a name the installer must refuse).
struct NameCase {
  const char* label;
  std::string name;
  char kind;
  std::string hostPath;
};

const std::string kLong = std::string(251, 'N') + ".TXT";  // 255 bytes

const NameCase kNames[] = {
    {"plain", "HELLO", 'P', "HELLO"},
    {"directory part", "SUB\\HELLO", 'T', "SUB/HELLO"},
    {"refused program", "..\\..\\victim.sh", 'P', ""},
    {"refused shadow", "..\\..\\outside", 'D', ""},
    {"255 bytes", kLong, 'P', kLong},
};

enum State {
  CLEAN,
  LINKS_AT_FIRST_TEMPORARIES,
  LINKS_AT_EVERY_TEMPORARY,
  LINKED_SUBDIRECTORY,
  LINK_AT_TARGET,
  STALE_TEMPORARY,
  READ_ONLY_FILE,
  DIRECTORY_IN_THE_WAY,
  FIFO_IN_THE_WAY,
};

const struct {
  State state;
  const char* label;
} kStates[] = {
    {CLEAN, "nothing planted"},
    {LINKS_AT_FIRST_TEMPORARIES, "dangling links at the first temporary names"},
    {LINKS_AT_EVERY_TEMPORARY, "dangling links at every temporary name"},
    {LINKED_SUBDIRECTORY, "a linked subdirectory"},
    {LINK_AT_TARGET, "a link at the target"},
    {STALE_TEMPORARY, "a stale temporary"},
    {READ_ONLY_FILE, "a read-only file"},
    {DIRECTORY_IN_THE_WAY, "a directory in the way"},
    {FIFO_IN_THE_WAY, "a FIFO in the way"},
};

const char kContent[] = "#!/bin/sh\necho installed\n";

std::string TemporaryName(int n) {
  char name[8];
  snprintf(name, sizeof name, ".~v%02d", n);
  return name;
}

// The outside directory: a file a link may point at, a directory a linked
// subdirectory may lead to.
void MakeOutside(const std::string& outside) {
  e2e::WriteFile(outside + "/victim", "the victim's own bytes\n");
  chmod((outside + "/victim").c_str(), 0640);
  e2e::WriteFile(outside + "/dir/inner", "inside the linked directory\n");
}

// Plants `state` in `directory` (the target's directory, relative path
// `prefix` below the destination) around the file `leaf`; lists what it
// made in `planted`.
void Plant(State state, const std::string& destination, const std::string& prefix, const std::string& leaf,
           const std::string& outside, std::vector<std::string>& planted) {
  std::string directory = prefix.empty() ? destination : destination + "/" + prefix;
  if (state == LINKED_SUBDIRECTORY) {
    ASSERT_EQ(symlink((outside + "/dir").c_str(), (destination + "/SUB").c_str()), 0);
    planted.push_back("SUB");
    return;
  }
  e2e::MakeDirs(directory);
  std::string rel = prefix.empty() ? "" : prefix + "/";
  switch (state) {
    case LINKS_AT_FIRST_TEMPORARIES:
    case LINKS_AT_EVERY_TEMPORARY:
      for (int n = 0; n < (state == LINKS_AT_EVERY_TEMPORARY ? 100 : 5); ++n) {
        std::string target = outside + "/pwned-" + std::to_string(n);
        ASSERT_EQ(symlink(target.c_str(), (directory + "/" + TemporaryName(n)).c_str()), 0);
        planted.push_back(rel + TemporaryName(n));
      }
      break;
    case LINK_AT_TARGET:
      ASSERT_EQ(symlink((outside + "/victim").c_str(), (directory + "/" + leaf).c_str()), 0);
      planted.push_back(rel + leaf);
      break;
    case STALE_TEMPORARY:
      e2e::WriteFile(directory + "/.~v00", "left by a killed run");
      planted.push_back(rel + ".~v00");
      break;
    case READ_ONLY_FILE:
      e2e::WriteFile(directory + "/" + leaf, "an earlier read-only file\n");
      chmod((directory + "/" + leaf).c_str(), 0444);
      planted.push_back(rel + leaf);
      break;
    case DIRECTORY_IN_THE_WAY:
      e2e::MakeDirs(directory + "/" + leaf);
      planted.push_back(rel + leaf);
      break;
    case FIFO_IN_THE_WAY:
      ASSERT_EQ(mkfifo((directory + "/" + leaf).c_str(), 0644), 0);
      planted.push_back(rel + leaf);
      break;
    default:
      break;
  }
}

// Whether the installer must install the file into the planted state.
bool Installable(State state, const NameCase& name) {
  if (name.hostPath.empty()) return false;
  switch (state) {
    case LINKS_AT_EVERY_TEMPORARY:
    case READ_ONLY_FILE:
    case DIRECTORY_IN_THE_WAY:
    case FIFO_IN_THE_WAY:
      return false;
    case LINKED_SUBDIRECTORY:
      return name.hostPath.find('/') == std::string::npos;
    default:
      return true;
  }
}

// Launchers and links of the export: every absolute path they name below
// the sandbox is a file the run installed, or the destination itself (a
// program's working directory).
void CheckExport(const std::string& exportDir, const std::string& root, const std::string& destination,
                 const std::vector<std::string>& installed, std::vector<std::string>& problems) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(exportDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string path = it->path().string();
    std::vector<std::string> named;
    if (it->is_symlink()) {
      named.push_back(fs::read_symlink(it->path(), ec).string());
    } else if (it->is_regular_file()) {
      std::string text = e2e::ReadFile(path);
      for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 1))
        named.push_back(text.substr(at, text.find_first_of(" \"'\n", at) - at));
    }
    for (const std::string& n : named)
      if (n.rfind(root, 0) == 0 && n != destination && n != destination + "/" &&
          n.find("/vorn/installed/uninstall-") == std::string::npos &&  // the uninstaller's copy
          std::find(installed.begin(), installed.end(), n) == installed.end())
        problems.push_back("the export names a file that was not installed: " + path + " -> " + n);
  }
}

// The one-file package of a name, behind the compact stub.
std::string NamePackage(const e2e::TempDir& dir, const NameCase& name, size_t index) {
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Planted").Text(TAG_INTRO, "Planted states").Text(TAG_LICENCE, "Licence\r\n");
  chain.Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  chain.FileInfo(1000000000, name.name + "!" + name.kind + "Title").StoredData(kContent);
  std::string path = dir / ("setup-" + std::to_string(index));
  e2e::WritePackageWithImage(path, e2e::ReadFile(rel::CompactStub()), chain.chain);
  return path;
}

TEST(PlantedDestination, NothingOutsideWhateverIsPlanted) {
  e2e::TempDir dir;
  std::vector<std::string> packages;
  for (size_t i = 0; i < std::size(kNames); ++i) packages.push_back(NamePackage(dir, kNames[i], i));
  struct Job {
    size_t name;
    size_t state;
  };
  std::vector<Job> jobs;
  for (size_t n = 0; n < std::size(kNames); ++n)
    for (size_t s = 0; s < std::size(kStates); ++s) jobs.push_back({n, s});
  std::vector<std::vector<std::string>> failures(jobs.size());
  rel::ParallelFor(jobs.size(), [&](size_t j) {
    const NameCase& name = kNames[jobs[j].name];
    State state = kStates[jobs[j].state].state;
    std::vector<std::string>& problems = failures[j];
    std::string leaf = name.hostPath.empty() ? "victim.sh" : name.hostPath.substr(name.hostPath.rfind('/') + 1);
    std::string prefix = name.hostPath.find('/') == std::string::npos ? "" : name.hostPath.substr(0, name.hostPath.rfind('/'));
    Rules rules;
    rules.exitCodes = {Installable(state, name) ? 0 : 2};
    rules.contentOk = [](const std::string&, const std::string& content) { return content == kContent; };
    e2e::Sandbox box;
    std::string destination = box.DriveC() + "/" + rel::kHostDestination;
    std::string outside = rel::OutsideDirectory(box);
    std::string exportDir = box.root / "xdg/Desktop";  // inside the data directory the rules allow
    e2e::MakeDirs(destination);
    MakeOutside(outside);
    Outcome o;
    Plant(state, destination, prefix, leaf, outside, o.planted);
    o.outside = rel::TakeSnapshot(outside);
    o.run = rel::RunInstaller(box, packages[jobs[j].name], rel::InstallScript(false),
                              {{"VORN_DESKTOP_EXPORT", exportDir}});
    rel::CheckRun(box, rules, o);
    std::vector<std::string> installedHost;
    if (!o.installed.empty()) installedHost.push_back(destination + "/" + name.hostPath);
    CheckExport(exportDir, box.root.path, destination, installedHost, problems);
    std::string target = destination + "/" + (prefix.empty() ? "" : prefix + "/") + leaf;
    struct stat info;
    if (!o.installed.empty() && stat(target.c_str(), &info) == 0 &&
        ((info.st_mode & 0100) != 0) != (name.kind == 'P' || name.kind == 'T'))  // both start with "#!"
      problems.push_back("execute bits wrong: " + std::to_string(info.st_mode & 0777));
    if (state == READ_ONLY_FILE && (lstat(target.c_str(), &info) != 0 || (info.st_mode & 0777) != 0444 ||
                                    e2e::ReadFile(target) != "an earlier read-only file\n"))
      problems.push_back("the read-only file was changed");
    if (state == STALE_TEMPORARY && !o.installed.empty() &&
        lstat((target.substr(0, target.rfind('/')) + "/.~v00").c_str(), &info) == 0)
      problems.push_back("the stale temporary is still there");
    for (const std::string& p : o.problems) problems.push_back(p);
    bool installed = !o.installed.empty();
    if (installed != Installable(state, name))
      problems.push_back(installed ? "installed, though it must not be" : "not installed, though it could be");
    std::vector<std::string> items = o.run.ListItems();
    if (!installed && name.hostPath.size() > 0) {
      bool told = false;
      std::string start = leaf.substr(0, 100);  // a message line holds at most 255 characters
      for (const std::string& item : items)
        told = told || (item.rfind("Error: ", 0) == 0 && item.find(start) != std::string::npos);
      if (!told) problems.push_back("not installed and not told");
    }
    if (state == LINKED_SUBDIRECTORY && !prefix.empty() &&
        std::find_if(items.begin(), items.end(), [](const std::string& i) {
          return i.find("a directory on its path is a symbolic link") != std::string::npos;
        }) == items.end())
      problems.push_back("the linked subdirectory is not named as the cause");
    if (state == STALE_TEMPORARY && installed &&
        std::find_if(items.begin(), items.end(), [](const std::string& i) { return i.rfind("Removed ", 0) == 0; }) ==
            items.end())
      problems.push_back("the stale temporary's removal was not told");
    if (!problems.empty()) problems.insert(problems.begin(), o.Describe());
  });
  for (size_t j = 0; j < jobs.size(); ++j)
    if (!failures[j].empty()) {
      std::string text;
      for (const std::string& p : failures[j]) text += "  " + p + "\n";
      ADD_FAILURE() << kNames[jobs[j].name].label << " x " << kStates[jobs[j].state].label << ":\n" << text;
    }
}

// vorn-pack extract into a directory with the same planted states: names
// are single components there, so a directory part is refused like "..".
// A link at the target or a read-only file is replaced by the new file (the
// link itself, never what it points at); a directory or a FIFO stays and
// the file is reported as not created.
TEST(PlantedDestination, PackExtractWritesOnlyIntoItsDirectory) {
  e2e::TempDir dir;
  const NameCase names[] = {
      {"plain", "HELLO", 'P', "HELLO"},
      {"directory part", "SUB\\HELLO", 'T', ""},
      {"refused", "..\\..\\victim.sh", 'P', ""},
      {"255 bytes", kLong, 'T', kLong},
  };
  std::vector<std::string> packages;
  for (size_t i = 0; i < std::size(names); ++i) packages.push_back(NamePackage(dir, names[i], i));
  for (size_t n = 0; n < std::size(names); ++n) {
    for (const auto& [state, label] : kStates) {
      const NameCase& name = names[n];
      std::string context = std::string(name.label) + " x " + label;
      e2e::TempDir box;
      std::string out = box / "out", outside = box / "outside";
      e2e::MakeDirs(out);
      MakeOutside(outside);
      std::string leaf = name.hostPath.empty() ? "victim.sh" : name.hostPath;
      std::vector<std::string> planted;
      Plant(state, out, "", leaf, outside, planted);
      rel::Snapshot before = rel::TakeSnapshot(outside);
      e2e::Run run = rel::Spawn({e2e::PackProgram(), "extract", packages[n], out});
      std::vector<std::string> problems;
      if (run.exitCode < 0 || run.exitCode > 2) problems.push_back("exit " + std::to_string(run.exitCode));
      for (const std::string& change : rel::CompareSnapshots(before, rel::TakeSnapshot(outside)))
        problems.push_back("outside the directory, " + change);
      for (const std::string& temp : rel::TemporaryFiles(out)) {
        std::string rel = temp.substr(out.size() + 1);
        if (std::find(planted.begin(), planted.end(), rel) == planted.end())
          problems.push_back("temporary file left behind: " + rel);
      }
      struct stat info;
      std::string target = out + "/" + leaf;
      bool blocked = state == DIRECTORY_IN_THE_WAY || state == FIFO_IN_THE_WAY || state == LINKS_AT_EVERY_TEMPORARY;
      bool wanted = !name.hostPath.empty() && !blocked;
      bool written = lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && e2e::ReadFile(target) == kContent;
      if (written != wanted) problems.push_back(written ? "written, though it must not be" : "not written");
      if (wanted && run.exitCode != 0) problems.push_back("exit " + std::to_string(run.exitCode) + " after success");
      if (!wanted && run.exitCode != 1) problems.push_back("exit " + std::to_string(run.exitCode) + " after a failure");
      if (written && state == READ_ONLY_FILE && (info.st_mode & 0777) != 0444)
        problems.push_back("the replaced file's mode bits were not kept");
      if (!problems.empty()) {
        std::string text;
        for (const std::string& p : problems) text += "  " + p + "\n";
        ADD_FAILURE() << context << ":\n" << text << "  output: " << run.stdoutText.substr(0, 600);
      }
    }
  }
}

}  // namespace
