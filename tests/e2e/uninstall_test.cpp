// The install record, the uninstaller and upgrades end to end: what an
// uninstall removes and keeps, by the package and by the desktop's
// launcher with the package gone, a second uninstall, records that are
// damaged or point elsewhere, an upgrade that drops files, and a stop in the
// middle of an uninstall.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {


using e2e::Sandbox;
using Env = std::vector<std::pair<std::string, std::string>>;

const char kInstallScript[] = "click 1\nclick 1\nclick 1\nclick 6\nclick 1\nclick 1\n";  // Yes creates the destination

// The sandbox's settings, with the desktop export on (below the sandbox).
Env Settings(const Sandbox& box) {
  return {{"VORN_DISPLAY", "headless"},     {"VORN_SCRIPT", box.ScriptPath()},
          {"VORN_TRACE", box.Trace()},      {"HOME", box.Home()},
          {"VORN_DRIVE_C", box.DriveC()},   {"VORN_DESKTOP", box.Desktop()},
          {"VORN_DESKTOP_EXPORT", box.root / "export"},
          {"XDG_DATA_HOME", box.root / "xdg"}, {"XDG_CONFIG_HOME", box.root / "xdgconfig"}};
}

// Runs a program with arguments in the sandbox, following `script`.
e2e::Run RunIn(const Sandbox& box, const std::vector<std::string>& argv, const std::string& script = "") {
  e2e::WriteFile(box.ScriptPath(), script);
  std::remove(box.Trace().c_str());
  e2e::Run r = e2e::RunProgram(argv, Settings(box), box.root.path);
  r.traceText = e2e::ReadFile(box.Trace());
  r.events = e2e::ParseTrace(r.traceText);
  return r;
}

std::string Destination(const Sandbox& box) { return box.DriveC() + "/APPS/TEST"; }
std::string RecordDir(const Sandbox& box) { return box.root / "xdg/vorn/installed"; }

e2e::Manifest ThreeFiles() {
  e2e::Manifest manifest;
  manifest.files = {{"PROG.EXE", "program", "P", "Program"},
                    {"README.TXT", "readme", "T", "Read me"},
                    {"DATA.DAT", "data", "D", "Data"}};
  return manifest;
}

std::string Build(const Sandbox& box, const e2e::Manifest& manifest, const std::string& name = "setup",
                  const char* stub = nullptr) {
  std::string error;
  std::string setup = e2e::BuildPackage(box.root, manifest, name, &error, stub);
  EXPECT_FALSE(setup.empty()) << error;
  return setup;
}

// The package behind the test variant of the program, which pauses where
// VORN_FAULTS says.
std::string BuildHooked(const Sandbox& box, const e2e::Manifest& manifest) {
  return Build(box, manifest, "setup-hooked", e2e::HookedSetupProgram());
}

// Starts `program` with `args` in the sandbox's settings and VORN_FAULTS set
// to `faults`, its standard input and output on /dev/null, ended after 60
// seconds at the latest; returns its process ID.
pid_t StartWithFaults(const Sandbox& box, const std::string& program, const std::string& faults,
                      std::vector<std::string> args = {}) {
  Env env = Settings(box);
  env.push_back({"VORN_FAULTS", faults});
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    alarm(60);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Every path below `root`, relative, sorted.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Records(const Sandbox& box) { return Tree(RecordDir(box)); }

// The Exec line of the uninstaller's launcher, split at blanks.
std::vector<std::string> LauncherCommand(const Sandbox& box) {
  for (const std::string& path : Tree(box.root / "export")) {
    if (path.find("UNINSTALL") == std::string::npos || !path.ends_with(".desktop")) continue;
    std::string text = e2e::ReadFile(box.root / ("export/" + path));
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\nExec=([^\n]*)"))) continue;
    std::vector<std::string> words;
    std::string exec = m[1], word;
    for (char c : exec + " ") {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    return words;
  }
  return {};
}

std::string Lines(const e2e::Run& run) { return run.stdoutText + run.stderrText; }

// The uninstaller's window (5010) as the user saw it when the work was done:
// its list (5012) told every line as it went, the changed file among them,
// scrolled to the last; the summary below it, and Close enabled only then.
void ExpectUninstallWindow(const e2e::Run& run, const std::string& shot) {
  std::vector<std::string> items = run.ListItems(5010, 5012);
  ASSERT_FALSE(items.empty()) << run.traceText;
  EXPECT_EQ(items.front(), "Removing Test Product 1.0 from C:\\APPS\\TEST\\");
  EXPECT_NE(std::find(items.begin(), items.end(), "Kept C:\\APPS\\TEST\\README.TXT: you changed it"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "Removed C:\\APPS\\TEST\\PROG.EXE"), items.end());
  std::string summary = "Test Product 1.0 was removed; what you changed or added was kept.";
  EXPECT_EQ(items.back(), summary);
  EXPECT_TRUE(run.Has("text", {"5010", "5013", summary})) << run.traceText;
  // Each line is in the list as it is done, before the next piece of work.
  int removed = run.IndexOf("list", {"5010", "5012", "Removed C:\\APPS\\TEST\\PROG.EXE"});
  EXPECT_GE(removed, 0);
  EXPECT_LT(removed, run.IndexOf("destroy", {})) << "the lines came only at the end";
  int enabled = run.IndexOf("enable", {"5010", "1"});
  EXPECT_GT(enabled, run.IndexOf("list", {"5010", "5012", summary})) << "Close was enabled before the work was done";
  const e2e::Event* window = nullptr;
  std::vector<e2e::Event> dialogs = run.Of("dialog");
  for (const e2e::Event& e : dialogs)
    if (e.fields.size() >= 5 && e.fields[0] == "5010") window = &e;
  ASSERT_NE(window, nullptr) << run.traceText;
  e2e::Picture picture;
  ASSERT_TRUE(e2e::ReadPng(shot, picture));
  // The list box (5, 40, 272 x 99 dialog units, 2 pixels each) is drawn
  // with its lines down to its last row, above the horizontal scroll bar.
  int x = std::stoi(window->fields[1]), y = std::stoi(window->fields[2]);
  int dark = 0;
  for (int sy = y + 2 * 40 + 20; sy < y + 2 * 40 + 36; ++sy)
    for (int sx = x + 2 * 5 + 4; sx < x + 2 * 277 - 24; ++sx) dark += picture.AtScreen(sx, sy) != 0xFFFFFF;
  EXPECT_GT(dark, 50) << "no text in the list's last row at " << x << "," << y;
}

// Installs the three files, changes one, adds one, and puts a file outside
// the destination that nothing may touch; then uninstalls the way the case
// says. What the installation wrote is gone, the rest stays.
TEST(Uninstall, RemovesWhatIsUnchangedAndKeepsTheRest) {
  struct Case {
    const char* label;
    bool viaLauncher;  // the launcher's command, with the package file deleted; else the package, unattended
  } cases[] = {{"the package, unattended", false}, {"the launcher, package deleted", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    std::string setup = Build(box, ThreeFiles());
    e2e::WriteFile(box.DriveC() + "/APPS/OTHER/KEEP.TXT", "not ours");
    e2e::WriteFile(box.root / "export/mine.txt", "the user's own desktop file");
    std::vector<std::string> storeBefore = Tree(box.Desktop());
    e2e::Run install = RunIn(box, {setup}, kInstallScript);
    ASSERT_EQ(install.exitCode, 0) << Lines(install);
    ASSERT_EQ(Records(box).size(), 2u) << "a record and the uninstaller's copy";
    ASSERT_EQ(LauncherCommand(box).size(), 4u) << "no launcher for the uninstaller";
    ASSERT_FALSE(Tree(box.root / "xdg/icons/hicolor/32x32/apps").empty());
    e2e::WriteFile(Destination(box) + "/README.TXT", "the user's notes");
    e2e::WriteFile(Destination(box) + "/ADDED.TXT", "added by the user");

    e2e::Run uninstall;
    if (c.viaLauncher) {
      std::vector<std::string> command = LauncherCommand(box);
      fs::remove(setup);
      std::string shot = box.root / "uninstall.png";
      uninstall = RunIn(box, command, "click 6\nshot " + shot + "\nclick 1\n");
      EXPECT_TRUE(uninstall.Of("msgbox").empty()) << uninstall.traceText;
      EXPECT_TRUE(uninstall.Has("text", {"5003", "5004", "Remove Test Product 1.0 from C:\\APPS\\TEST\\? Files you changed are kept."}))
          << uninstall.traceText;
      ExpectUninstallWindow(uninstall, shot);
    } else {
      uninstall = RunIn(box, {setup, "--uninstall", "--unattended"});
      EXPECT_NE(uninstall.stdoutText.find("Kept C:\\APPS\\TEST\\README.TXT: you changed it"), std::string::npos)
          << Lines(uninstall);
      EXPECT_NE(uninstall.stdoutText.find("Kept C:\\APPS\\TEST\\ADDED.TXT: the installation did not write it"),
                std::string::npos)
          << Lines(uninstall);
    }
    EXPECT_EQ(uninstall.exitCode, 5) << Lines(uninstall);
    EXPECT_EQ(Tree(Destination(box)), (std::vector<std::string>{"ADDED.TXT", "README.TXT"}));
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/README.TXT"), "the user's notes");
    EXPECT_EQ(e2e::ReadFile(box.DriveC() + "/APPS/OTHER/KEEP.TXT"), "not ours");
    EXPECT_EQ(Tree(box.root / "export"), std::vector<std::string>{"mine.txt"}) << "launchers or the folder left";
    EXPECT_EQ(Tree(box.root / "xdg/icons/hicolor/32x32/apps"), std::vector<std::string>{}) << "icons left";
    EXPECT_EQ(Records(box), std::vector<std::string>{}) << "the record or the uninstaller left";
    std::string store = e2e::ReadFile(box.Desktop() + "/objects");
    EXPECT_EQ(store.find("Test Pro"), std::string::npos) << store;
    EXPECT_EQ(store.find("SHORTCUT"), std::string::npos) << store;
  }
}

// A second uninstall finds no record and touches nothing; so does one
// asked of a destination nothing was installed into.
TEST(Uninstall, SecondRunAndUnknownDestinationFindNoRecord) {
  Sandbox box;
  std::string setup = Build(box, ThreeFiles());
  ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
  e2e::Run first = RunIn(box, {setup, "--uninstall", "--unattended"});
  ASSERT_EQ(first.exitCode, 0) << Lines(first);
  EXPECT_FALSE(fs::exists(Destination(box))) << "the emptied destination stays";
  e2e::WriteFile(Destination(box) + "/PROG.EXE", "program");  // the same content, put back by the user
  for (std::vector<std::string> argv : {std::vector<std::string>{setup, "--uninstall", "--unattended"},
                                        {setup, "--uninstall", "--unattended", "--dest", "C:\\APPS\\NOTHING"}}) {
    e2e::Run again = RunIn(box, argv);
    EXPECT_EQ(again.exitCode, 6) << Lines(again);
    EXPECT_NE(again.stderrText.find("No installation"), std::string::npos) << again.stderrText;
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/PROG.EXE"), "program");
  }
}

// A record that is damaged or was edited to point elsewhere is refused:
// nothing is removed, here or there, and the record stays.
TEST(Uninstall, RefusesDamagedOrRedirectedRecords) {
  struct Case {
    const char* label;
    std::string from, to;  // replaced in the record's text
  } cases[] = {
      {"a file name that climbs out", "name = \"DATA.DAT\"", "name = \"../OTHER/DATA.DAT\""},
      {"an absolute file name", "name = \"DATA.DAT\"", "name = \"/etc/DATA.DAT\""},
      {"the destination moved", "/APPS/TEST\"", "/APPS/OTHER\""},
      {"a line that is no key = value", "[[file]]", "[[file]]\nrm -rf /"},
      {"a size that is no number", "size = 4", "size = \"4\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    std::string setup = Build(box, ThreeFiles());
    ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
    e2e::WriteFile(box.DriveC() + "/APPS/OTHER/DATA.DAT", "data");  // what the redirected record would match
    std::string record;
    for (const std::string& name : Records(box))
      if (name.ends_with(".toml")) record = RecordDir(box) + "/" + name;
    ASSERT_FALSE(record.empty());
    std::string text = e2e::ReadFile(record);
    size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, c.from.size(), c.to);
    e2e::WriteFile(record, text);
    e2e::Run uninstall = RunIn(box, {setup, "--uninstall", "--unattended", "--dest", "C:\\APPS\\TEST"});
    EXPECT_EQ(uninstall.exitCode, 6) << Lines(uninstall);
    EXPECT_NE(uninstall.stderrText.find("refused"), std::string::npos) << uninstall.stderrText;
    EXPECT_EQ(Tree(Destination(box)), (std::vector<std::string>{"DATA.DAT", "PROG.EXE", "README.TXT"}));
    EXPECT_EQ(e2e::ReadFile(box.DriveC() + "/APPS/OTHER/DATA.DAT"), "data");
    EXPECT_EQ(e2e::ReadFile(record), text);
  }
}

// A link planted in place of an installed file is neither followed nor
// removed as the file: its target stays whole.
TEST(Uninstall, FollowsNoLink) {
  Sandbox box;
  std::string setup = Build(box, ThreeFiles());
  ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
  e2e::WriteFile(box.root / "target/DATA.DAT", "data");
  fs::remove(Destination(box) + "/DATA.DAT");
  fs::create_symlink(box.root / "target/DATA.DAT", Destination(box) + "/DATA.DAT");
  e2e::Run uninstall = RunIn(box, {setup, "--uninstall", "--unattended"});
  EXPECT_EQ(uninstall.exitCode, 5) << Lines(uninstall);
  EXPECT_EQ(e2e::ReadFile(box.root / "target/DATA.DAT"), "data");
  EXPECT_TRUE(fs::is_symlink(Destination(box) + "/DATA.DAT"));
  EXPECT_FALSE(fs::exists(Destination(box) + "/PROG.EXE"));
}

// Version 2 drops two files of version 1: the unchanged one is removed and
// said so, the changed one is kept and said so; the record then describes
// version 2, so that its uninstall leaves the kept file alone too.
TEST(Uninstall, UpgradeRemovesDroppedFilesUnlessChanged) {
  Sandbox box;
  std::string v1 = Build(box, ThreeFiles(), "setup1");
  e2e::Manifest two;
  two.files = {{"PROG.EXE", "program 2", "P", "Program"}, {"NEW.TXT", "new", "T", "New"}};
  std::string v2 = Build(box, two, "setup2");
  ASSERT_EQ(RunIn(box, {v1}, kInstallScript).exitCode, 0);
  e2e::WriteFile(Destination(box) + "/README.TXT", "the user's notes");
  e2e::Run upgrade = RunIn(box, {v2}, kInstallScript);
  EXPECT_EQ(upgrade.exitCode, 0) << Lines(upgrade);
  std::vector<std::string> items = upgrade.ListItems();
  auto said = [&](const std::string& line) { return std::find(items.begin(), items.end(), line) != items.end(); };
  EXPECT_TRUE(said("Removed C:\\APPS\\TEST\\DATA.DAT: this version no longer has it"));
  EXPECT_TRUE(said("Kept C:\\APPS\\TEST\\README.TXT: you changed it, and this version no longer has it"));
  EXPECT_EQ(Tree(Destination(box)), (std::vector<std::string>{"NEW.TXT", "PROG.EXE", "README.TXT"}));
  e2e::Run uninstall = RunIn(box, {v2, "--uninstall", "--unattended"});
  EXPECT_EQ(uninstall.exitCode, 5) << Lines(uninstall);
  EXPECT_EQ(Tree(Destination(box)), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(uninstall.stdoutText.find("DATA.DAT"), std::string::npos) << "version 1's file is still in the record";
  EXPECT_EQ(Records(box), std::vector<std::string>{});
}

// An uninstall stopped after its first file keeps the record; a second
// run removes the rest and ends as if it had run at once.
TEST(Uninstall, StopInTheMiddleThenRerunFinishes) {
  Sandbox box;
  std::string hooked = BuildHooked(box, ThreeFiles());
  ASSERT_EQ(RunIn(box, {hooked}, kInstallScript).exitCode, 0);

  pid_t pid = StartWithFaults(box, hooked, "pause-uninstall-file:2", {"--uninstall", "--unattended"});
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the uninstaller did not stop before its second file";
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
  EXPECT_EQ(Tree(Destination(box)).size(), 2u) << "one file was removed before the stop";
  EXPECT_EQ(Records(box).size(), 2u) << "the record and the copy stay after a stop";

  e2e::Run rerun = RunIn(box, {hooked, "--uninstall", "--unattended"});
  EXPECT_EQ(rerun.exitCode, 0) << Lines(rerun);
  EXPECT_NE(rerun.stdoutText.find("is gone already"), std::string::npos) << rerun.stdoutText;
  EXPECT_FALSE(fs::exists(Destination(box)));
  EXPECT_EQ(Records(box), std::vector<std::string>{});
  EXPECT_EQ(Tree(box.root / "export"), std::vector<std::string>{});
}

// The same package installed into two destinations: without --dest the
// uninstaller asks which; with it, only that installation goes, and the
// shared desktop folder stays while it holds the other's objects.
TEST(Uninstall, TwoInstallationsOfOnePackage) {
  Sandbox box;
  std::string setup = Build(box, ThreeFiles());
  ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
  e2e::Run second =
      RunIn(box, {setup}, "click 1\nclick 1\nfill 117 C:\\APPS\\TWO\nclick 1\nclick 6\nclick 1\nclick 1\n");
  ASSERT_EQ(second.exitCode, 0) << Lines(second);
  ASSERT_EQ(Records(box).size(), 4u);
  e2e::Run ambiguous = RunIn(box, {setup, "--uninstall", "--unattended"});
  EXPECT_EQ(ambiguous.exitCode, 6) << Lines(ambiguous);
  EXPECT_NE(ambiguous.stderrText.find("C:\\APPS\\TWO\\"), std::string::npos) << ambiguous.stderrText;
  e2e::Run first = RunIn(box, {setup, "--uninstall", "--unattended", "--dest", "C:\\APPS\\TEST"});
  EXPECT_EQ(first.exitCode, 5) << Lines(first);
  EXPECT_NE(first.stdoutText.find("Kept the desktop folder <Test Pro_FOLDER>"), std::string::npos) << first.stdoutText;
  EXPECT_FALSE(fs::exists(Destination(box)));
  EXPECT_EQ(Tree(box.DriveC() + "/APPS/TWO"), (std::vector<std::string>{"DATA.DAT", "PROG.EXE", "README.TXT"}));
  EXPECT_EQ(LauncherCommand(box).size(), 4u) << "the other installation's uninstaller went too";
  e2e::Run other = RunIn(box, {setup, "--uninstall", "--unattended"});
  EXPECT_EQ(other.exitCode, 0) << Lines(other);
  EXPECT_EQ(Records(box), std::vector<std::string>{});
  EXPECT_EQ(Tree(box.root / "export"), std::vector<std::string>{});
}

// The record is text a person can read: every written file with its size
// and SHA-256, and the desktop objects with what the desktop shows.
TEST(Uninstall, RecordNamesFilesObjectsAndLaunchers) {
  Sandbox box;
  std::string setup = Build(box, ThreeFiles());
  ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
  std::string text;
  for (const std::string& name : Records(box))
    if (name.ends_with(".toml")) text = e2e::ReadFile(RecordDir(box) + "/" + name);
  EXPECT_NE(text.find("title = \"Test Product 1.0\""), std::string::npos) << text;
  EXPECT_NE(text.find("drive_path = \"C:\\\\APPS\\\\TEST\\\\\""), std::string::npos) << text;
  // sha256 of "program", as sha256sum gives it
  EXPECT_NE(text.find("name = \"PROG.EXE\"\nsize = 7\n"
                      "sha256 = \"1310ca2c8932dbd118668bd97442558a3e1f546b5e15c69699dfbd6024f548d8\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("id = \"<Test Pro_FOLDER>\"\nexported = \"" + box.root / "export/Test Product 1.0\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("id = \"<Test Pro_UNINSTALL_"), std::string::npos) << text;
  EXPECT_NE(text.find("[[icon]]\npath = \""), std::string::npos) << text;
}

// A key pair made with vorn-pack keygen, without a password.
struct Key {
  std::string key, id;
};
Key MakeKey(const Sandbox& box, const std::string& name, const std::string& signer) {
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "keygen", box.root / name, "-W", "--comment", signer});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  size_t at = r.stdoutText.find("key ");
  return {box.root / (name + ".key"), at == std::string::npos ? "" : r.stdoutText.substr(at + 4, 16)};
}

// The manifest packed into box/name, signed with `key` when given.
std::string BuildSigned(const Sandbox& box, const e2e::Manifest& manifest, const std::string& name, const Key* key) {
  std::string out = Build(box, manifest, name);
  if (key == nullptr) return out;
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "build", box.root / "src/manifest.toml", "-o", out, "--stub",
                                e2e::SetupProgram(), "--sign", key->key});
  EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  return out;
}

std::string RecordText(const Sandbox& box) {
  for (const std::string& name : Records(box))
    if (name.ends_with(".toml")) return e2e::ReadFile(RecordDir(box) + "/" + name);
  return "";
}

// The signer is pinned to the destination: a second installation from a
// package that is unsigned or signed by another key asks first (No by
// default, and No writes nothing, exit 3); unattended it is refused unless
// --allow-signer-change is given. The same key, or no key on either side,
// asks nothing.
TEST(Uninstall, SignerPinnedPerDestination) {
  const char kUpgrade[] = "click 1\nclick 1\nclick 1\n";  // to the destination's check; the answer follows
  struct Case {
    const char* label;
    int first, second;   // the signing key of each package: 0 none, 1 Acme, 2 Other
    const char* answer;  // the script's line after the check (the interactive runs)
    bool unattended, allow;
    bool asks;
    int exitCode;
    bool installed;  // the second package's files are there afterwards
  } cases[] = {
      {"the same key", 1, 1, "", false, false, false, 0, true},
      {"unsigned over unsigned", 0, 0, "", false, false, false, 0, true},
      {"unsigned over Acme, No", 1, 0, "click 7\n", false, false, true, 3, false},
      {"unsigned over Acme, Enter takes No", 1, 0, "key enter\n", false, false, true, 3, false},
      {"Other over Acme, Yes", 1, 2, "click 6\n", false, false, true, 0, true},
      {"Other over Acme, unattended", 1, 2, "", true, false, true, 3, false},
      {"unsigned over Acme, unattended, allowed", 1, 0, "", true, true, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    Key keys[3] = {{}, MakeKey(box, "acme", "Acme Ltd"), MakeKey(box, "other", "Other Ltd")};
    std::string v1 = BuildSigned(box, ThreeFiles(), "setup1", c.first ? &keys[c.first] : nullptr);
    e2e::Manifest two = ThreeFiles();
    two.files[0].content = "program 2";
    std::string v2 = BuildSigned(box, two, "setup2", c.second ? &keys[c.second] : nullptr);
    ASSERT_EQ(RunIn(box, {v1}, kInstallScript).exitCode, 0);
    std::string before = RecordText(box);
    if (c.first)
      ASSERT_NE(before.find("signer_key = \"" + keys[c.first].id + "\""), std::string::npos) << before;
    else
      ASSERT_EQ(before.find("signer"), std::string::npos) << before;

    e2e::Run second;
    if (c.unattended) {
      std::vector<std::string> argv = {v2, "--unattended", "--accept-licence", "--dest", "C:\\APPS\\TEST"};
      if (c.allow) argv.push_back("--allow-signer-change");
      second = RunIn(box, argv);
    } else {
      second = RunIn(box, {v2}, std::string(kUpgrade) + c.answer + "click 1\nclick 1\n");
    }
    EXPECT_EQ(second.exitCode, c.exitCode) << Lines(second);
    std::string question = "C:\\APPS\\TEST\\ was installed from a package signed by key " + keys[c.first].id +
                           " (Acme Ltd). This package is " +
                           (c.second ? "signed by key " + keys[c.second].id + " (Other Ltd)" : std::string("not signed")) +
                           ". Install it anyway?";
    EXPECT_EQ(second.Has("text", {"5003", "5004", question}), c.asks && !c.unattended) << second.traceText;
    if (c.unattended) {
      EXPECT_EQ(Lines(second).find(question) != std::string::npos, c.asks) << Lines(second);
    }
    if (c.unattended && !c.allow) {
      EXPECT_NE(second.stderrText.find("--allow-signer-change"), std::string::npos) << second.stderrText;
    }
    EXPECT_EQ(e2e::ReadFile(Destination(box) + "/PROG.EXE"), c.installed ? "program 2" : "program");
    std::string after = RecordText(box);
    if (!c.installed) {
      EXPECT_EQ(after, before) << "the record changed though nothing was installed";
    } else if (c.second) {
      EXPECT_NE(after.find("signer_key = \"" + keys[c.second].id + "\""), std::string::npos) << after;
      EXPECT_NE(after.find(c.second == 1 ? "signer = \"Acme Ltd\"" : "signer = \"Other Ltd\""), std::string::npos)
          << after;
    } else {
      EXPECT_EQ(after.find("signer"), std::string::npos) << "the record describes the unsigned installation";
    }
  }
}

// The directories the desktop export made for its icons go with the icons
// when nothing else is in them; one that was there before stays, and so
// does everything in a record written before they were recorded.
TEST(Uninstall, RemovesTheIconDirectoriesTheExportMade) {
  struct Case {
    const char* label;
    const char* before;       // a file below xdg/ the user had before the installation, or none
    bool oldRecord;           // the record's icon_directories line taken out, as an earlier version wrote it
    std::vector<std::string> left;  // what stays below xdg/icons
  } cases[] = {
      {"all made by the export", nullptr, false, {}},
      {"hicolor was there", "icons/hicolor/index.theme", false, {"hicolor", "hicolor/index.theme"}},
      {"a record without them", nullptr, true, {"hicolor", "hicolor/32x32", "hicolor/32x32/apps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    if (c.before != nullptr) e2e::WriteFile(box.root / (std::string("xdg/") + c.before), "the user's");
    std::string setup = Build(box, ThreeFiles());
    ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
    std::string record;
    for (const std::string& name : Records(box))
      if (name.ends_with(".toml")) record = RecordDir(box) + "/" + name;
    std::string text = e2e::ReadFile(record);
    std::string apps = box.root / "xdg/icons/hicolor/32x32/apps";
    std::string made = c.before == nullptr ? "icon_directories = [\"" + box.root / "xdg/icons\", \"" +
                                                 box.root / "xdg/icons/hicolor\", \"" + box.root /
                                                 "xdg/icons/hicolor/32x32\", \"" + apps + "\"]\n"
                                           : "icon_directories = [\"" + box.root / "xdg/icons/hicolor/32x32\", \"" +
                                                 apps + "\"]\n";
    size_t at = text.find(made);
    ASSERT_NE(at, std::string::npos) << text;
    if (c.oldRecord) e2e::WriteFile(record, text.erase(at, made.size()));
    e2e::Run uninstall = RunIn(box, {setup, "--uninstall", "--unattended"});
    EXPECT_EQ(uninstall.exitCode, 0) << Lines(uninstall);
    EXPECT_EQ(Tree(apps), std::vector<std::string>{}) << "icons left";
    EXPECT_EQ(Tree(box.root / "xdg/icons"), c.left);
    if (c.left.empty()) {
      EXPECT_FALSE(fs::exists(box.root / "xdg/icons"));
      EXPECT_NE(uninstall.stdoutText.find("Removed the directory " + box.root / "xdg/icons\n"), std::string::npos)
          << uninstall.stdoutText;
    }
    if (c.before != nullptr) {
      EXPECT_EQ(e2e::ReadFile(box.root / (std::string("xdg/") + c.before)), "the user's");
    }
  }
}

// The uninstaller's copy started with no arguments (a double click in a
// file manager) is the uninstaller of its installation: it asks, then
// removes. A copy whose record is gone says that nothing is recorded; the
// program alone anywhere else still gets the corrupt-file box.
TEST(Uninstall, TheCopyStartedAloneUninstalls) {
  struct Case {
    const char* label;
    bool recordGone, elsewhere;
    const char* script;
    int exitCode;
  } cases[] = {
      {"the copy of a recorded installation", false, false, "click 6\nclick 1\n", 0},
      {"a copy whose record is gone", true, false, "click 1\n", 6},
      {"the program alone elsewhere", false, true, "click 1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    std::string setup = Build(box, ThreeFiles());
    ASSERT_EQ(RunIn(box, {setup}, kInstallScript).exitCode, 0);
    std::string copy, record;
    for (const std::string& name : Records(box)) {
      if (name.starts_with("uninstall-")) copy = RecordDir(box) + "/" + name;
      if (name.ends_with(".toml")) record = RecordDir(box) + "/" + name;
    }
    ASSERT_FALSE(copy.empty());
    if (c.recordGone) fs::remove(record);
    if (c.elsewhere) {
      e2e::WriteFile(box.root / "alone", e2e::ReadFile(copy), true);
      copy = box.root / "alone";
    }
    e2e::Run run = RunIn(box, {copy}, c.script);
    EXPECT_EQ(run.exitCode, c.exitCode) << Lines(run) << run.traceText;
    bool asked = run.Has("text", {"5003", "5004", "Remove Test Product 1.0 from C:\\APPS\\TEST\\? Files you changed are kept."});
    EXPECT_EQ(asked, c.exitCode == 0) << run.traceText;
    std::vector<e2e::Event> boxes = run.Of("msgbox");
    if (c.exitCode == 0) {
      EXPECT_TRUE(boxes.empty()) << run.traceText;
      EXPECT_FALSE(fs::exists(Destination(box)));
      EXPECT_EQ(Records(box), std::vector<std::string>{});
    } else {
      ASSERT_EQ(boxes.size(), 1u) << run.traceText;
      EXPECT_NE(boxes[0][2].find(c.elsewhere ? "This program file is corrupt" : "No installation of this package"),
                std::string::npos)
          << boxes[0][2];
      EXPECT_EQ(Tree(Destination(box)), (std::vector<std::string>{"DATA.DAT", "PROG.EXE", "README.TXT"}));
    }
  }
}

// Each file is hashed for the record through the directory it was written
// in, not found again by its path: the destination moved away while the
// installation is stopped before its second file, and another directory
// with other files of the same names put in its place, the record still
// describes the files written (which went on into the held directory).
TEST(Uninstall, RecordHashesTheFilesWrittenNotWhatThePathNamesLater) {
  Sandbox box;
  std::string hooked = BuildHooked(box, ThreeFiles());
  e2e::WriteFile(box.ScriptPath(), kInstallScript);
  pid_t pid = StartWithFaults(box, hooked, "pause-before-file:2");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the installer did not stop before its second file";
  fs::rename(Destination(box), box.DriveC() + "/APPS/MOVED");
  for (const char* name : {"PROG.EXE", "README.TXT", "DATA.DAT"})
    e2e::WriteFile(Destination(box) + "/" + name, "a decoy of another length");
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Tree(box.DriveC() + "/APPS/MOVED"), (std::vector<std::string>{"DATA.DAT", "PROG.EXE", "README.TXT"}));
  std::string text = RecordText(box);
  EXPECT_NE(text.find("name = \"PROG.EXE\"\nsize = 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name = \"README.TXT\"\nsize = 6\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name = \"DATA.DAT\"\nsize = 4\n"), std::string::npos) << text;
}

}  // namespace
