// The setup file's own command line: the options that answer without the
// wizard, --extract, --unattended against the script of vorn-pack script,
// --log after a run with a failure, and the free-space check on a small
// file system.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// The sandbox's environment without a script or a front end named: what
// an administrator's shell has.
std::vector<std::pair<std::string, std::string>> SandboxEnvironment(const e2e::Sandbox& box) {
  return {{"HOME", box.Home()},
          {"VORN_DRIVE_C", box.DriveC()},
          {"VORN_DESKTOP", box.Desktop()},
          {"VORN_DESKTOP_EXPORT", "0"},
          {"VORN_TRACE", box.Trace()},
          {"VORN_DISPLAY", ""},
          {"VORN_SCRIPT", ""},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""},
          {"XDG_DATA_HOME", box.root / "xdg"},
          {"XDG_CONFIG_HOME", box.root / "xdgconfig"}};
}

e2e::Run RunWith(const e2e::Sandbox& box, const std::string& setup, std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::string>> extra = {}) {
  args.insert(args.begin(), setup);
  std::vector<std::pair<std::string, std::string>> env = SandboxEnvironment(box);
  for (auto& kv : extra) {
    bool replaced = false;
    for (auto& e : env)
      if (e.first == kv.first) e.second = kv.second, replaced = true;
    if (!replaced) env.push_back(kv);
  }
  std::remove(box.Trace().c_str());
  e2e::Run r = e2e::RunProgram(args, env, box.root.path);
  if (e2e::FileExists(box.Trace())) {
    r.traceText = e2e::ReadFile(box.Trace());
    r.events = e2e::ParseTrace(r.traceText);
  }
  return r;
}

// Every regular file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!fs::exists(root, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = e2e::ReadFile(it->path().string());
  return files;
}

e2e::Manifest TwoFiles() {
  e2e::Manifest m;
  m.files = {{"README.TXT", "Read me\r\n", "T", "Read Me"}, {"PROG.EXE", std::string(5000, 'x'), "P", "Program"}};
  return m;
}

TEST(CommandLine, AnswersWithoutTheWizard) {
  e2e::TempDir dir;
  std::string setup = e2e::BuildPackage(dir, TwoFiles());
  ASSERT_FALSE(setup.empty());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out, err;  // each must appear
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, {"usage:", "--unattended", "--accept-licence", "--log FILE", "exit codes:", "64"}, {}},
      {{"--version"}, 0, {"vorn-setup "}, {}},
      {{"--info"},
       0,
       {"title: Test Product 1.0\n", "intro: This installs the test product\n", "default dir: \\APPS\\TEST\n",
        "files: 2\n", "decoded: 5009 bytes\n", "check: intact (CRC 0x"},
       {}},
      {{"--check"}, 0, {": intact (CRC 0x"}, {}},
      {{"--frobnicate"}, 64, {}, {"vorn: unknown option '--frobnicate'\n", "usage:"}},
      {{"--info", "--list"}, 64, {}, {"too many: '--list'", "usage:"}},
      {{"--extract"}, 64, {}, {"a value is missing for '--extract'"}},
      {{"--dest", "C:\\X"}, 64, {}, {"--dest goes with --unattended or --uninstall"}},
      {{"--accept-licence"}, 64, {}, {"--accept-licence goes with --unattended"}},
      {{"--quiet"}, 64, {}, {"--quiet goes with"}},
      {{"--list", "--log", "x.log"}, 64, {}, {"--log goes with"}},
      {{"--unattended", "--dest", "C:\\A*B"}, 64, {}, {"--dest 'C:\\A*B' has a character paths cannot hold"}},
      {{"--unattended"}, 64, {}, {"has a licence", "--accept-licence", "nothing was installed"}},
      {{"--uninstall", "--unattended"}, 6, {}, {"No installation of this package is recorded"}},
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    e2e::Run r = RunWith(box, setup, c.args);
    std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.stderrText;
    for (const std::string& s : c.out) {
      EXPECT_NE(r.stdoutText.find(s), std::string::npos) << shown << ": " << r.stdoutText;
    }
    for (const std::string& s : c.err) {
      EXPECT_NE(r.stderrText.find(s), std::string::npos) << shown << ": " << r.stderrText;
    }
    if (c.exitCode == 64) {
      EXPECT_EQ(r.stdoutText, "") << shown;
    }
    // Nothing starts: no window, no file installed, no desktop object.
    EXPECT_EQ(r.Of("window").size(), 0u) << shown;
    EXPECT_TRUE(Tree(box.DriveC()).empty()) << shown;
    EXPECT_TRUE(Tree(box.Desktop()).empty()) << shown;
  }
}

// --list and --check say what vorn-pack list and verify say, on an intact
// package and on damaged ones (a changed byte in a stream, a cut file).
TEST(CommandLine, ListAndCheckReadAsVornPack) {
  e2e::TempDir dir;
  std::string intact = e2e::BuildPackage(dir, TwoFiles());
  ASSERT_FALSE(intact.empty());
  std::string bytes = e2e::ReadFile(intact);
  std::string changed = dir / "changed", resealed = dir / "resealed", cut = dir / "cut";
  std::string flipped = bytes;
  flipped[bytes.size() - 200] ^= 0x55;  // inside the last file's stream
  e2e::WriteFile(changed, flipped, true);
  e2e::WriteFile(resealed, flipped, true);
  e2e::Reseal(resealed);  // damaged stream, intact CRC: list finds it
  e2e::WriteFile(cut, bytes.substr(0, bytes.size() - 7), true);
  for (const std::string& setup : {intact, changed, resealed, cut}) {
    e2e::Sandbox box;
    e2e::Run list = RunWith(box, setup, {"--list"});
    e2e::Run packList = e2e::RunProgram({e2e::PackProgram(), "list", setup});
    EXPECT_EQ(list.exitCode, packList.exitCode) << setup;
    // Both name the file as they were given it: the installer by its own path.
    auto body = [](const std::string& text) { return text.substr(text.find(':')); };
    if (packList.exitCode != 1 || setup == resealed) {
      EXPECT_EQ(body(list.stdoutText), body(packList.stdoutText)) << setup;
    }
    e2e::Run check = RunWith(box, setup, {"--check"});
    e2e::Run verify = e2e::RunProgram({e2e::PackProgram(), "verify", setup});
    EXPECT_EQ(check.exitCode, verify.exitCode) << setup;
    EXPECT_EQ(body(check.stdoutText + check.stderrText), body(verify.stdoutText + verify.stderrText)) << setup;
  }
}

TEST(CommandLine, ExtractWritesTheFilesUnderTheInstallationsRules) {
  e2e::TempDir dir;
  e2e::Manifest m = TwoFiles();
  m.files.push_back({"DATA.BIN", std::string("\x01\x02\x03", 3), "U", ""});
  std::string setup = e2e::BuildPackage(dir, m);
  ASSERT_FALSE(setup.empty());
  {
    e2e::Sandbox box;
    e2e::Run r = RunWith(box, setup, {"--extract", "out"});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    std::map<std::string, std::string> expected = {
        {"README.TXT", "Read me\r\n"}, {"PROG.EXE", std::string(5000, 'x')}, {"DATA.BIN", "\x01\x02\x03"}};
    EXPECT_EQ(Tree(box.root / "out"), expected);
    struct stat st {};
    ASSERT_EQ(stat((box.root / "out/PROG.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);  // the entry's stamp
    EXPECT_NE(r.stdoutText.find("Copy of 5000 bytes for"), std::string::npos) << r.stdoutText;
    EXPECT_EQ(r.stdoutText.find("Line one of the licence"), std::string::npos) << "the licence is no file";
    EXPECT_TRUE(Tree(box.Desktop()).empty()) << "no desktop objects";
    EXPECT_TRUE(Tree(box.root / "xdg").empty());
  }
  {
    // A directory where a file goes stays, the file fails, the rest is written.
    e2e::Sandbox box;
    e2e::MakeDirs(box.root / "out/README.TXT");
    e2e::Run r = RunWith(box, setup, {"--extract=out", "--quiet"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_NE(r.stderrText.find("Error: "), std::string::npos);
    EXPECT_NE(r.stderrText.find("README.TXT could not be created"), std::string::npos) << r.stderrText;
    EXPECT_TRUE(fs::is_directory(box.root / "out/README.TXT"));
    EXPECT_EQ(e2e::ReadFile(box.root / "out/PROG.EXE"), std::string(5000, 'x'));
  }
  {
    // A damaged package is refused before anything is written.
    e2e::Sandbox box;
    std::string bytes = e2e::ReadFile(setup);
    bytes[bytes.size() - 100] ^= 1;
    e2e::WriteFile(box.root / "bad-setup", bytes, true);
    e2e::Run r = RunWith(box, box.root / "bad-setup", {"--extract", "out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("damaged: CRC differs"), std::string::npos) << r.stderrText;
    EXPECT_FALSE(fs::exists(box.root / "out"));
  }
}

// --unattended takes the steps of the script vorn-pack script writes: the
// same files, desktop objects and message list, for a drive path; a host
// path installs the same files there.
TEST(CommandLine, UnattendedEqualsTheVornPackScript) {
  e2e::TempDir dir;
  std::string setup = e2e::BuildPackage(dir, TwoFiles());
  ASSERT_FALSE(setup.empty());
  for (bool exists : {false, true}) {
    e2e::Sandbox scripted, optioned;
    if (exists) {
      e2e::MakeDirs(scripted.DriveC() + "/APPS/DEST");
      e2e::MakeDirs(optioned.DriveC() + "/APPS/DEST");
    }
    e2e::Run script = e2e::RunProgram({e2e::PackProgram(), "script", setup, "--dest", "C:\\APPS\\DEST"});
    ASSERT_EQ(script.exitCode, 0) << script.stderrText;
    e2e::Run a = e2e::RunSetup(scripted, setup, script.stdoutText);
    e2e::Run b = RunWith(optioned, setup, {"--unattended", "--target", "C:\\APPS\\DEST", "--accept-licence"});
    EXPECT_EQ(a.exitCode, 0) << a.stderrText;
    EXPECT_EQ(b.exitCode, a.exitCode) << b.stderrText;
    EXPECT_EQ(Tree(optioned.DriveC()), Tree(scripted.DriveC()));
    EXPECT_EQ(Tree(optioned.DriveC() + "/APPS/DEST").size(), 2u);
    EXPECT_EQ(Tree(optioned.Desktop()).size(), Tree(scripted.Desktop()).size());
    EXPECT_FALSE(Tree(optioned.Desktop()).empty());
    std::vector<std::string> items = b.ListItems();
    EXPECT_EQ(items, a.ListItems());
    // Every message-list line on standard output, in order.
    std::string lines;
    for (const std::string& item : items) lines += item + "\n";
    EXPECT_EQ(b.stdoutText, lines);
  }
  e2e::Sandbox host;
  std::string target = host.root / "opt/dest";
  e2e::Run r = RunWith(host, setup, {"--unattended", "--dest=" + target, "--accept-licence", "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_EQ(r.stderrText, "");
  EXPECT_EQ(Tree(target).size(), 2u);
}

// The log holds every message-list line, time-stamped, as UTF-8, also after
// a failed file; with the wizard too; and replaces only a regular file that
// is none of the program's inputs.
TEST(CommandLine, LogRecordsEveryLine) {
  e2e::TempDir dir;
  e2e::Manifest m = TwoFiles();
  m.title = "Caf\xC3\xA9 1.0";  // é: code page 850 in the package, UTF-8 in the log
  m.files[0].name = "CAF\xC3\x89.TXT";
  std::string setup = e2e::BuildPackage(dir, m);
  ASSERT_FALSE(setup.empty());
  e2e::Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/DEST/PROG.EXE");  // in the way: that file fails
  e2e::WriteFile(box.root / "old.log", "old\n");
  e2e::Run r = RunWith(box, setup,
                       {"--unattended", "--dest", "C:\\APPS\\DEST", "--accept-licence", "--log", box.root / "old.log"});
  EXPECT_EQ(r.exitCode, 2) << r.stderrText;
  std::vector<std::string> items = r.ListItems();
  ASSERT_FALSE(items.empty());
  std::ifstream log(box.root / "old.log");
  std::vector<std::string> logged;
  std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (.*)$)");
  for (std::string line; std::getline(log, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
    logged.push_back(match[1]);
  }
  EXPECT_EQ(logged, items);
  std::string all = e2e::ReadFile(box.root / "old.log");
  EXPECT_NE(all.find("Error: C:\\APPS\\DEST\\PROG.EXE could not be created"), std::string::npos) << all;
  EXPECT_NE(all.find("CAF\xC3\x89.TXT"), std::string::npos);
  EXPECT_NE(r.stderrText.find("Error: C:\\APPS\\DEST\\PROG.EXE"), std::string::npos) << r.stderrText;

  // With the wizard (the headless front end following a script).
  e2e::Sandbox wizard;
  e2e::Run script = e2e::RunProgram({e2e::PackProgram(), "script", setup, "--dest", "C:\\APPS\\W"});
  e2e::WriteFile(wizard.ScriptPath(), script.stdoutText);
  e2e::Run w = RunWith(wizard, setup, {"--log", "w.log"}, {{"VORN_DISPLAY", "headless"}, {"VORN_SCRIPT", wizard.ScriptPath()}});
  EXPECT_EQ(w.exitCode, 0) << w.stderrText;
  EXPECT_EQ(w.stdoutText, "");
  std::string wlog = e2e::ReadFile(wizard.root / "w.log");
  EXPECT_EQ((size_t)std::count(wlog.begin(), wlog.end(), '\n'), w.ListItems().size());

  // Never one of the inputs, never through a link, never a directory.
  e2e::Sandbox refused;
  std::string target = refused.root / "target";
  e2e::WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (refused.root / "link").c_str()), 0);
  e2e::MakeDirs(refused.root / "dir");
  for (const std::string& bad : {setup, refused.root / "link", refused.root / "dir", refused.ScriptPath()}) {
    e2e::WriteFile(refused.ScriptPath(), "click 2\nclick 6\n");
    e2e::Run n = RunWith(refused, setup, {"--log", bad}, {{"VORN_DISPLAY", "headless"}, {"VORN_SCRIPT", refused.ScriptPath()}});
    EXPECT_EQ(n.exitCode, 64) << bad;
    EXPECT_NE(n.stderrText.find("vorn: --log "), std::string::npos) << n.stderrText;
  }
  e2e::Run sameAsTrace = RunWith(refused, setup, {"--log", refused.Trace()},
                                 {{"VORN_DISPLAY", "headless"}, {"VORN_SCRIPT", refused.ScriptPath()}});
  EXPECT_EQ(sameAsTrace.exitCode, 64);
  EXPECT_NE(sameAsTrace.stderrText.find("is the trace (VORN_TRACE)"), std::string::npos) << sameAsTrace.stderrText;
  EXPECT_EQ(e2e::ReadFile(target), "keep");
  EXPECT_EQ(e2e::ReadFile(refused.ScriptPath()), "click 2\nclick 6\n");
  EXPECT_GT(e2e::ReadFile(setup).size(), 1000u);
}

// A 3 MB file for a 1 MB file system: the question, with either answer, and
// the unattended refusal. Needs to mount a tmpfs (root).
TEST(CommandLine, FreeSpaceIsCheckedBeforeTheFirstFile) {
  e2e::TempDir dir;
  std::string mount = dir / "small";
  e2e::MakeDirs(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount};
  std::string big(3 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = char(random());
  e2e::Manifest m;
  m.files = {{"BIG.DAT", big, "U", ""}, {"SMALL.TXT", "small", "U", ""}};
  std::string setup = e2e::BuildPackage(dir, m);
  ASSERT_FALSE(setup.empty());
  std::string dest = mount + "/app";
  {
    e2e::Sandbox box;
    e2e::Run r = RunWith(box, setup, {"--unattended", "--accept-licence", "--dest", dest, "--quiet"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find("needs 4 MB, only 1 MB are free on Z:"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("Install anyway?"), std::string::npos);
    EXPECT_TRUE(Tree(mount).empty()) << "nothing written";
  }
  {
    // Without usable sizes there is no check: the record left out (a package
    // built before it existed), its count wrong, a size no stream of its
    // length decodes to. The files are tried, and the big one fails.
    std::string bytes = e2e::ReadFile(setup);
    size_t front = e2e::ReadFile(e2e::SetupProgram()).size() + 4;  // behind the chain start word
    auto le32 = [&bytes](size_t at) {
      return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
             uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    ASSERT_EQ(le32(front), 0x5A53564Eu) << "the sizes record comes first";
    uint32_t length = 16 + 8 * 2;
    ASSERT_EQ(le32(front + length - 4), length);
    struct Variant {
      const char* label;
      std::string bytes;
    };
    std::string without = bytes.substr(0, front) + bytes.substr(front + length);
    std::string wrongCount = bytes;
    wrongCount[front + 4] = 3;
    std::string tooLarge = bytes;
    tooLarge[front + 16 + 8 + 4] = 1;  // SMALL.TXT: 2^32 + 5 bytes from a few stored ones
    for (const Variant& v : {Variant{"no record", without}, Variant{"wrong count", wrongCount},
                             Variant{"impossible size", tooLarge}}) {
      e2e::Sandbox box;
      std::string variant = box.root / "variant-setup";
      e2e::WriteFile(variant, v.bytes, true);
      e2e::Reseal(variant);
      e2e::Run r = RunWith(box, variant, {"--unattended", "--accept-licence", "--dest", dest + "-" + v.label, "--quiet"});
      EXPECT_EQ(r.exitCode, 2) << v.label;
      EXPECT_EQ(r.stderrText.find("Install anyway?"), std::string::npos) << v.label << ": " << r.stderrText;
      EXPECT_NE(r.stderrText.find("BIG.DAT could not be written completely"), std::string::npos)
          << v.label << ": " << r.stderrText;
      EXPECT_EQ(e2e::ReadFile(dest + "-" + v.label + "/SMALL.TXT"), "small") << v.label;
      fs::remove_all(dest + "-" + v.label);
    }
  }
  e2e::Run script = e2e::RunProgram({e2e::PackProgram(), "script", setup, "--dest", dest});
  ASSERT_EQ(script.exitCode, 0);
  std::string steps = script.stdoutText;
  std::string untilInstall = steps.substr(0, steps.rfind("click 1\nclick 1\n")) + "click 1\n";
  {
    // No: back at the destination page with the chosen path; then quit.
    e2e::Sandbox box;
    e2e::Run r = e2e::RunSetup(box, setup, untilInstall + "click 7\nclick 2\nclick 6\n");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> asked = r.Texts(5003, 5004);
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.front().find("needs 4 MB, only 1 MB are free on Z:"), std::string::npos) << asked.front();
    EXPECT_NE(asked.front().find("Install anyway?"), std::string::npos) << asked.front();
    EXPECT_NE(r.LastText(100, 117).find("\\small\\app"), std::string::npos) << r.LastText(100, 117);
    EXPECT_TRUE(Tree(mount).empty());
  }
  {
    // Yes: the installation runs and the big file fails for want of space.
    e2e::Sandbox box;
    e2e::Run r = e2e::RunSetup(box, setup, untilInstall + "click 6\nclick 1\n");
    EXPECT_EQ(r.exitCode, 2) << r.stderrText;
    EXPECT_NE(r.LastText(5003, 5004).find("needs 4 MB"), std::string::npos);
    std::map<std::string, std::string> files = Tree(dest);
    EXPECT_EQ(files.count("BIG.DAT"), 0u);
    EXPECT_EQ(files["SMALL.TXT"], "small");
  }
  {
    // The space of a file it replaces counts as free: no question the
    // second time, though the new file is written beside the old one first
    // and then does not fit.
    e2e::Manifest two;
    two.files = {{"HALF.DAT", big.substr(0, 700 << 10), "U", ""}};
    e2e::TempDir dir2;
    std::string again = e2e::BuildPackage(dir2, two);
    ASSERT_FALSE(again.empty());
    e2e::Sandbox box;
    e2e::Run first = RunWith(box, again, {"--unattended", "--accept-licence", "--dest", dest, "--quiet"});
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    e2e::Run second = RunWith(box, again, {"--unattended", "--accept-licence", "--dest", dest, "--quiet"});
    EXPECT_EQ(second.stderrText.find("Install anyway?"), std::string::npos) << second.stderrText;
    EXPECT_EQ(e2e::ReadFile(dest + "/HALF.DAT"), big.substr(0, 700 << 10)) << "the earlier file stays";
  }
}

}  // namespace
