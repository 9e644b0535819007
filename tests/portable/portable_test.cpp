// The installer programs as they travel: what their dynamic sections name,
// how large the one-file installer is over its payload, which glibc and
// processor they need, that the shipped ones have no test hooks, that the
// program installs in a root that holds nothing but the C library (with
// /proc and without), that the shipped ones install the same in a Debian 11
// root and, for arm64, under emulation, and that the installed tools
// (cmake --install, the Debian package) pack and install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {



// The first executable `name` in PATH, or "".
std::string Which(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern, int group = 1) {
  std::vector<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[group].str());
  return found;
}

// The shipped stub is checked for what it links and how large it is only in
// an optimised build without the sanitizers, which add their own runtime.
#define SKIP_UNLESS_SHIPPED_BUILD()                                                                 \
  if (!VORN_STUB_SHIPPED) GTEST_SKIP() << "not an optimised build without sanitizers (" VORN_BUILD_KIND ")"

// The installer programs vorn-pack ships, one per architecture, with the
// machine field readelf -h gives for each.
struct Shipped {
  std::string arch, path, machine;
};
std::vector<Shipped> ShippedPrograms() {
  std::vector<Shipped> programs;
  std::stringstream arches(VORN_STUB_ARCHES);
  std::string arch;
  while (std::getline(arches, arch, ','))
    programs.push_back({arch, std::string(VORN_STUB_DIR) + "/" + arch + "/vorn-setup",
                        arch == "aarch64" ? "AArch64" : "Advanced Micro Devices X86-64"});
  return programs;
}
const Shipped* ShippedFor(const std::string& arch) {
  static const std::vector<Shipped> programs = ShippedPrograms();
  for (const Shipped& p : programs)
    if (p.arch == arch) return &p;
  return nullptr;
}

// The highest GLIBC_ symbol version `program` asks for, as numbers and text.
std::pair<std::vector<int>, std::string> HighestGlibc(const std::string& readelf, const std::string& program) {
  e2e::Run r = e2e::RunProgram({readelf, "-V", "-W", program});
  std::pair<std::vector<int>, std::string> highest;
  for (const std::string& v : Matches(r.stdoutText, R"(GLIBC_([0-9]+(\.[0-9]+)*))")) {
    std::vector<int> parts;
    std::stringstream in(v);
    std::string part;
    while (std::getline(in, part, '.')) parts.push_back(std::stoi(part));
    if (parts > highest.first) highest = {parts, v};
  }
  return highest;
}

// The program the tests run and every shipped one: the C library only,
// stripped with the debug information beside it, the right processor.
TEST(ShippedStub, DynamicSectionNamesOnlyTheCLibrary) {
  SKIP_UNLESS_SHIPPED_BUILD();
  std::string readelf = Which("readelf");
  if (readelf.empty()) GTEST_SKIP() << "readelf (binutils) is not installed";
  std::vector<Shipped> programs = ShippedPrograms();
  ASSERT_FALSE(programs.empty());
  programs.push_back({"this machine's (tests)", e2e::SetupProgram(), ""});
  for (const Shipped& program : programs) {
    SCOPED_TRACE(program.arch + ": " + program.path);
    e2e::Run r = e2e::RunProgram({readelf, "-d", "-W", program.path});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> needed = Matches(r.stdoutText, R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    ASSERT_FALSE(needed.empty()) << r.stdoutText;
    const std::regex allowed(R"((libc|libm|libdl|libpthread|librt)\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+)");
    for (const std::string& name : needed) {
      if (VORN_SDL_LINKED && name == "libSDL2-2.0.so.0") {
        std::printf("note: %s is named while the window front end links SDL2\n", name.c_str());
        continue;
      }
      EXPECT_TRUE(std::regex_match(name, allowed)) << "vorn-setup needs " << name;
    }
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    // Stripped, with its debug information beside it.
    e2e::Run sections = e2e::RunProgram({readelf, "-S", "-W", program.path});
    EXPECT_EQ(sections.stdoutText.find(".debug_info"), std::string::npos);
    EXPECT_EQ(sections.stdoutText.find(".symtab"), std::string::npos);
    EXPECT_NE(sections.stdoutText.find(".gnu_debuglink"), std::string::npos);
    e2e::Run link = e2e::RunProgram({readelf, "-p", ".gnu_debuglink", program.path});
    // Named by the program's own file name, so that a debugger finds it beside it.
    const std::string debugName = program.path.substr(program.path.rfind('/') + 1) + ".debug";
    EXPECT_NE(link.stdoutText.find(" " + debugName + "\n"), std::string::npos) << link.stdoutText;
    EXPECT_TRUE(e2e::FileExists(program.path + ".debug"));
    if (!program.machine.empty()) {
      e2e::Run header = e2e::RunProgram({readelf, "-h", program.path});
      EXPECT_NE(header.stdoutText.find("Machine:                           " + program.machine), std::string::npos)
          << header.stdoutText;
    }
  }
}

// The highest GLIBC_ symbol version a shipped program uses is the lowest
// glibc it runs on; built in the Debian 11 root it is 2.28 at most, and
// docs/installer.md must name it.
TEST(ShippedStub, LowestGlibcIsDocumented) {
  SKIP_UNLESS_SHIPPED_BUILD();
  std::string readelf = Which("readelf");
  if (readelf.empty()) GTEST_SKIP() << "readelf (binutils) is not installed";
  std::pair<std::vector<int>, std::string> highest;
  for (const Shipped& program : ShippedPrograms()) {
    std::pair<std::vector<int>, std::string> its = HighestGlibc(readelf, program.path);
    ASSERT_FALSE(its.second.empty()) << program.path;
    std::printf("%s: highest GLIBC_ symbol version %s\n", program.arch.c_str(), its.second.c_str());
    if (VORN_FLOOR_BUILT) {
      EXPECT_LE(its.first, (std::vector<int>{2, 28})) << program.path;
    }
    if (its.first > highest.first) highest = its;
  }
  // The vorn-pack that is installed comes from the same root.
  if (VORN_FLOOR_BUILT) {
    std::pair<std::vector<int>, std::string> pack = HighestGlibc(readelf, VORN_SHIPPED_PACK_PATH);
    std::printf("installed vorn-pack: highest GLIBC_ symbol version %s\n", pack.second.c_str());
    EXPECT_FALSE(pack.second.empty());
    EXPECT_LE(pack.first, (std::vector<int>{2, 28}));
  }
  std::printf("the tests' program: highest GLIBC_ symbol version %s\n",
              HighestGlibc(readelf, e2e::SetupProgram()).second.c_str());
  if (!VORN_FLOOR_BUILT) {
    GTEST_SKIP() << "built without the Debian 11 root (VORN_FLOOR=OFF): the shipped program needs " << highest.second
                 << ", not the documented floor";
  }
  std::string doc = e2e::ReadFile(VORN_DOCS_DIR "/installer.md");
  size_t section = doc.find("## What a machine needs to run an installer");
  ASSERT_NE(section, std::string::npos) << "docs/installer.md has no such section";
  std::vector<std::string> said = Matches(doc.substr(section), R"(glibc ([0-9]+(\.[0-9]+)+) or later)");
  ASSERT_FALSE(said.empty()) << "the section names no \"glibc X.Y or later\"";
  EXPECT_EQ(said[0], highest.second) << "docs/installer.md names glibc " << said[0] << ", the programs need "
                                     << highest.second;
}

// A one-file installer with a payload of a few bytes, for each architecture:
// what it costs beyond the payload, part by part.
TEST(ShippedStub, SizeBudget) {
  SKIP_UNLESS_SHIPPED_BUILD();
  std::string size = Which("size");
  for (const Shipped& program : ShippedPrograms()) {
    SCOPED_TRACE(program.arch);
    e2e::TempDir dir;
    e2e::Manifest m;
    m.licence = "Licence\n";
    m.files = {{"A.TXT", "alpha", "U", ""}};
    std::string error, setup = e2e::BuildPackage(dir, m, "setup", &error, program.path.c_str());
    ASSERT_FALSE(setup.empty()) << error;
    size_t total = e2e::ReadFile(setup).size(), image = e2e::ReadFile(program.path).size();
    size_t payload = 5, overhead = total - payload;
    std::printf("%s one-file installer: %zu bytes = program image %zu + record chain %zu + trailer 50\n",
                program.arch.c_str(), total, image, total - image - 50);
    if (!size.empty()) {
      e2e::Run parts = e2e::RunProgram({size, "-A", program.path});
      std::printf("program image by section:\n%s", parts.stdoutText.c_str());
    }
    std::printf("%s overhead over the payload: %zu bytes (budget 1000000, aim 600000)\n", program.arch.c_str(),
                overhead);
    EXPECT_LE(overhead, 1000000u);
  }
}

// The shipped stub never reads the fault switchboard's variable; its test
// variant does.
TEST(ShippedStub, NoTestHooks) {
  std::vector<std::string> programs = {e2e::SetupProgram()};
  for (const Shipped& p : ShippedPrograms()) programs.push_back(p.path);
  for (const std::string& program : programs) {
    std::string shipped = e2e::ReadFile(program);
    ASSERT_FALSE(shipped.empty()) << program;
    EXPECT_EQ(shipped.find("VORN_FAULTS"), std::string::npos) << program;
    EXPECT_EQ(shipped.find("VORN_FAIL_ALLOC"), std::string::npos) << program;
  }
  std::string hooked = e2e::ReadFile(e2e::HookedSetupProgram());
  EXPECT_NE(hooked.find("VORN_FAULTS"), std::string::npos);
  e2e::TempDir dir;
  std::string setup = e2e::BuildOneFilePackage(dir);
  ASSERT_FALSE(setup.empty());
  e2e::Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Run run = e2e::RunSetup(box, setup, "click 2\nclick 6\n", {{"VORN_FAULTS", "input-buffer"}});
  EXPECT_EQ(run.exitCode, 0) << "the shipped stub made a fault: " << run.stderrText;
}

// ---------------------------------------------------------------- a bare root

// Walks the example through the wizard, installs it and takes a screenshot
// at the licence, the destination page and the end, into `shots`.
std::string ExampleScript(const std::string& shots) {
  return "wait 600\nshot " + shots + "/1-licence.png\nclick 106\nclick 1\nwait 600\nclick 1\nwait 600\nshot " +
         shots + "/2-destination.png\nclick 1\nclick 6\nclick 1\nwait 600\nshot " + shots +
         "/3-installed.png\nclick 1\n";
}

std::string PackExample(const e2e::TempDir& dir) {
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "build", VORN_EXAMPLES_DIR "/hello.toml", "-o", dir / "hello-setup",
                           "--stub", e2e::SetupProgram()});
  return r.exitCode == 0 ? dir / "hello-setup" : "";
}

const char* const kShots[] = {"1-licence.png", "2-destination.png", "3-installed.png"};

// The root: the loader and the libraries ldd names for the stub, the packed
// installer, its script and the empty directories it writes into.
bool MakeBareRoot(const std::string& root, const std::string& setup, std::string& why) {
  std::string ldd = Which("ldd");
  if (ldd.empty()) {
    why = "ldd is not installed";
    return false;
  }
  e2e::Run r = e2e::RunProgram({ldd, e2e::SetupProgram()});
  if (r.exitCode != 0) {
    why = "ldd: " + r.stdoutText + r.stderrText;
    return false;
  }
  std::set<std::string> libraries;
  for (const std::string& p : Matches(r.stdoutText, R"((^|\s)(/[^\s]+)\s+\(0x)", 2)) libraries.insert(p);
  const std::regex allowed(R"(.*/((libc|libm|libdl|libpthread|librt)\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+))");
  for (const std::string& lib : libraries) {
    if (!VORN_SDL_LINKED && !std::regex_match(lib, allowed)) {
      why = "ldd names " + lib + " beside the C library";
      return false;
    }
    std::string copy = root + lib;
    e2e::MakeDirs(copy.substr(0, copy.rfind('/')));
    e2e::WriteFile(copy, e2e::ReadFile(lib), true);
  }
  e2e::WriteFile(root + "/hello-setup", e2e::ReadFile(setup), true);
  e2e::WriteFile(root + "/script", ExampleScript("/shots"));
  for (const char* d : {"/shots", "/c", "/home", "/desktop"}) e2e::MakeDirs(root + d);
  return true;
}

const std::vector<std::pair<std::string, std::string>> kRootEnv = {
    {"PATH", "/"},           {"HOME", "/home"},          {"VORN_DISPLAY", "headless"},
    {"VORN_SCRIPT", "/script"}, {"VORN_DRIVE_C", "/c"},  {"VORN_DESKTOP", "/desktop"},
    {"VORN_DESKTOP_EXPORT", "0"}};

class BareRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VORN_SANITIZED) GTEST_SKIP() << "the sanitizers' runtime needs /proc and more than the C library";
    if (geteuid() != 0) GTEST_SKIP() << "chroot needs root; this test runs as uid " << geteuid();
    chroot_ = Which("chroot");
    if (chroot_.empty()) GTEST_SKIP() << "chroot (coreutils) is not in PATH";
    e2e::Run probe = e2e::RunProgram({chroot_, "/", "/bin/true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "chroot is refused here: " << probe.stderrText;
    setup_ = PackExample(packages_);
    ASSERT_FALSE(setup_.empty());
    // The same walk on the build machine gives the screenshots to compare with.
    e2e::Sandbox box;
    e2e::MakeDirs(box.DriveC());
    e2e::MakeDirs(box.root / "shots");
    e2e::Run here = e2e::RunSetup(box, setup_, ExampleScript(box.root / "shots"));
    ASSERT_EQ(here.exitCode, 0) << here.stderrText;
    for (const char* shot : kShots) expected_.push_back(e2e::ReadFile(box.root / "shots/" + shot));
  }
  void CheckInstalled(const std::string& root, const e2e::Run& run) {
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    for (size_t i = 0; i < std::size(kShots); i++) {
      std::string shot = root + "/shots/" + kShots[i];
      ASSERT_TRUE(e2e::FileExists(shot)) << kShots[i];
      EXPECT_TRUE(e2e::ReadFile(shot) == expected_[i]) << kShots[i] << " differs from the build machine's";
    }
    EXPECT_EQ(e2e::ReadFile(root + "/c/APPS/HELLO/README.TXT"),
              e2e::ReadFile(VORN_EXAMPLES_DIR "/README.TXT"));
  }
  std::string chroot_, setup_;
  e2e::TempDir packages_;
  std::vector<std::string> expected_;
};

// Without /proc the program finds itself through PATH: it is started by its
// bare name, as a shell would find it.
TEST_F(BareRoot, InstallsWithoutProc) {
  e2e::TempDir root;
  std::string why;
  ASSERT_TRUE(MakeBareRoot(root.path, setup_, why)) << why;
  ASSERT_FALSE(e2e::FileExists(root / "proc"));
  e2e::Run run = e2e::RunProgram({chroot_, root.path, "hello-setup"}, kRootEnv);
  CheckInstalled(root.path, run);
}

TEST_F(BareRoot, InstallsWithProcMounted) {
  std::string unshare = Which("unshare"), mount = Which("mount");
  if (unshare.empty() || mount.empty()) GTEST_SKIP() << "unshare or mount (util-linux) is not in PATH";
  e2e::TempDir root;
  std::string why;
  ASSERT_TRUE(MakeBareRoot(root.path, setup_, why)) << why;
  e2e::MakeDirs(root / "proc");
  // A private mount namespace: the mount ends with the process.
  e2e::Run probe = e2e::RunProgram({unshare, "--mount", "--propagation", "private", mount, "-t", "proc", "proc",
                                    root / "proc"});
  if (probe.exitCode != 0) GTEST_SKIP() << "/proc cannot be mounted here: " << probe.stderrText;
  e2e::Run run = e2e::RunProgram({unshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
                                  "\"$3\" -t proc proc \"$1/proc\" && exec \"$2\" \"$1\" /hello-setup", "sh",
                                  root.path, chroot_, mount},
                            kRootEnv);
  CheckInstalled(root.path, run);
}

// ---------------------------------------------------------------- other systems

// Every file under `dir` by its path below it: contents and modification time.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files[it->path().string().substr(dir.size())] =
        e2e::ReadFile(it->path().string()) + "\n@" + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec);
  }
  return files;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One unattended walk through the example: its screenshots, the files it
// installed on drive C and its trace, with the folder it ran in written ROOT.
struct Outcome {
  std::vector<e2e::Picture> shots;
  std::map<std::string, std::string> drive;
  std::string trace;
};

// The environment of a run in folder `dir` (as the program sees it).
std::vector<std::pair<std::string, std::string>> RunEnv(const std::string& dir) {
  return {{"PATH", "/usr/bin:/bin"},          {"HOME", dir + "/home"},
          {"VORN_DISPLAY", "headless"},       {"VORN_SCRIPT", dir + "/script"},
          {"VORN_TRACE", dir + "/trace"},     {"VORN_DRIVE_C", dir + "/c"},
          {"VORN_DESKTOP", dir + "/desktop"}, {"VORN_DESKTOP_EXPORT", "0"},
          {"XDG_DATA_HOME", dir + "/xdg"},    {"XDG_CONFIG_HOME", dir + "/xdgconfig"}};
}

// Lays out folder `dir` for a run of installer `setup`.
void PrepareRun(const std::string& dir, const std::string& setup, const std::string& seenAs) {
  for (const char* d : {"/shots", "/c", "/home", "/desktop"}) e2e::MakeDirs(dir + d);
  e2e::WriteFile(dir + "/hello-setup", e2e::ReadFile(setup), true);
  e2e::WriteFile(dir + "/script", ExampleScript(seenAs + "/shots"));
}

Outcome Collect(const std::string& dir, const std::string& seenAs) {
  Outcome o;
  for (const char* shot : kShots) {
    o.shots.emplace_back();
    if (!e2e::ReadPng(dir + "/shots/" + shot, o.shots.back())) o.shots.back() = e2e::Picture();
  }
  o.drive = Tree(dir + "/c");
  o.trace = Replaced(e2e::ReadFile(dir + "/trace"), seenAs, "ROOT");
  // The uninstaller's copy beside the install record, named in platform
  // form (Z:, backslashes, doubled in the trace).
  std::string shown = "Z:" + seenAs;
  for (size_t at = shown.find('/'); at != std::string::npos; at = shown.find('/', at + 2)) shown.replace(at, 1, "\\\\");
  o.trace = Replaced(o.trace, shown, "ROOT");
  return o;
}

void ExpectSame(const Outcome& here, const Outcome& there, const e2e::Run& run) {
  EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
  for (size_t i = 0; i < std::size(kShots); i++) {
    EXPECT_GT(there.shots[i].width, 0) << kShots[i] << " was not written";
    EXPECT_EQ(there.shots[i].width, here.shots[i].width) << kShots[i];
    EXPECT_EQ(there.shots[i].height, here.shots[i].height) << kShots[i];
    EXPECT_TRUE(there.shots[i].px == here.shots[i].px) << kShots[i] << "'s pixels differ from the build machine's";
  }
  EXPECT_FALSE(here.drive.empty());
  EXPECT_FALSE(here.trace.empty());
  EXPECT_TRUE(there.drive == here.drive) << "the installed files or their time stamps differ";
  EXPECT_EQ(there.trace, here.trace);
}

// The example packed behind `stub` and walked through here, with the
// program the tests run: what the other systems must match.
class OtherSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VORN_SANITIZED) GTEST_SKIP() << "the sanitizers' runtime is not in the shipped programs";
    SKIP_UNLESS_SHIPPED_BUILD();
    ASSERT_FALSE(PackExample(packages_).empty());
    PrepareRun(here_.path, packages_ / "hello-setup", here_.path);
    e2e::Run run = e2e::RunProgram({here_ / "hello-setup"}, RunEnv(here_.path), here_.path);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    expected_ = Collect(here_.path, here_.path);
  }
  // The cached Debian 11 root the shipped programs are built in, or "".
  static std::string DebianRoot() {
    if (!VORN_FLOOR_BUILT) return "";
    e2e::Run r = e2e::RunProgram({"/bin/bash", VORN_ROOTS_SCRIPT, "root"}, {}, "", 600);
    std::string root = r.stdoutText.substr(0, r.stdoutText.find('\n'));
    return r.exitCode == 0 && e2e::FileExists(root + "/etc/debian_version") ? root : "";
  }
  e2e::TempDir packages_, here_;
  Outcome expected_;
};

// A folder inside another root, removed with everything in it at the end.
struct FolderIn {
  std::string path;
  explicit FolderIn(const std::string& root) {
    std::string pattern = root + "/tmp/vorn-test-XXXXXX";
    e2e::MakeDirs(root + "/tmp");
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~FolderIn() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
  }
};

// The x86-64 installer in a real Debian 11 (glibc 2.31) root, with /proc.
TEST_F(OtherSystems, DebianElevenRootInstallsTheExample) {
  if (geteuid() != 0) GTEST_SKIP() << "chroot needs root; this test runs as uid " << geteuid();
  const Shipped* program = ShippedFor("x86_64");
  std::string root = DebianRoot(), unshare = Which("unshare"), chroot = Which("chroot");
  if (!program || root.empty()) GTEST_SKIP() << "no Debian 11 root (built with VORN_FLOOR=OFF)";
  if (unshare.empty() || chroot.empty()) GTEST_SKIP() << "unshare or chroot is not in PATH";
  EXPECT_EQ(e2e::ReadFile(root + "/etc/debian_version").substr(0, 3), "11.");
  // Packed as a vendor would, with no --stub: the shipped program goes in front.
  e2e::TempDir packed;
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "build", VORN_EXAMPLES_DIR "/hello.toml", "-o",
                                packed / "hello-setup"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string image = e2e::ReadFile(program->path);
  ASSERT_TRUE(e2e::ReadFile(packed / "hello-setup").compare(0, image.size(), image) == 0)
      << "vorn-pack build did not put the shipped x86-64 program in front";
  FolderIn work(root);
  ASSERT_FALSE(work.path.empty());
  std::string inside = work.path.substr(root.size());
  PrepareRun(work.path, packed / "hello-setup", inside);
  // With /proc where a mount namespace may be made; in a container that
  // refuses one, without, the program found through PATH.
  e2e::Run probe = e2e::RunProgram({unshare, "--mount", "--propagation", "private", "/bin/true"});
  std::vector<std::pair<std::string, std::string>> env = RunEnv(inside);
  e2e::Run run;
  if (probe.exitCode == 0) {
    run = e2e::RunProgram({unshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
                           "mount -t proc proc \"$1/proc\" && exec \"$2\" \"$1\" \"$3/hello-setup\"", "sh", root,
                           chroot, inside},
                          env, "", 120);
  } else {
    std::printf("note: no mount namespace here (%s): the root runs without /proc\n", probe.stderrText.c_str());
    env[0].second = inside;
    run = e2e::RunProgram({chroot, root, "hello-setup"}, env, "", 120);
  }
  ExpectSame(expected_, Collect(work.path, inside), run);
}

// The arm64 installer, packed with --arch aarch64, under user-mode
// emulation with an arm64 C library.
TEST_F(OtherSystems, Arm64UnderEmulationInstallsTheExample) {
  const Shipped* program = ShippedFor("aarch64");
  if (!program) GTEST_SKIP() << "no arm64 installer program in this build (VORN_FLOOR=OFF)";
  std::string qemu = Which("qemu-aarch64-static");
  if (qemu.empty()) GTEST_SKIP() << "qemu-aarch64-static (qemu-user-static) is not installed";
  std::string libc = DebianRoot();
  if (libc.empty() && e2e::FileExists("/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1"))
    libc = "/usr/aarch64-linux-gnu";
  if (libc.empty()) GTEST_SKIP() << "no arm64 C library (the Debian 11 root or libc6-arm64-cross)";
  e2e::TempDir packed, there;
  e2e::Run r = e2e::RunProgram({e2e::PackProgram(), "build", "--arch", "aarch64", VORN_EXAMPLES_DIR "/hello.toml",
                                "-o", packed / "hello-setup"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string setup = e2e::ReadFile(packed / "hello-setup"), image = e2e::ReadFile(program->path);
  ASSERT_TRUE(setup.compare(0, image.size(), image) == 0) << "--arch aarch64 did not put the arm64 program in front";
  PrepareRun(there.path, packed / "hello-setup", there.path);
  e2e::Run run = e2e::RunProgram({qemu, "-L", libc, there / "hello-setup"}, RunEnv(there.path), there.path, 120);
  ExpectSame(expected_, Collect(there.path, there.path), run);
}

// --arch names a processor vorn-pack has a program for, and is not given
// with --stub; both mistakes write nothing.
TEST(PackArch, RefusesWhatItCannotPack) {
  e2e::TempDir out;
  struct Case {
    std::vector<std::string> options;
    std::string said;
  } cases[] = {
      {{"--arch", "sparc"}, "sparc"},
      {{"--arch", "aarch64", "--stub", e2e::SetupProgram()}, "excludes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {e2e::PackProgram(), "build", VORN_EXAMPLES_DIR "/hello.toml", "-o",
                                     out / "hello-setup"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    e2e::Run r = e2e::RunProgram(argv);
    EXPECT_EQ(r.exitCode, 2) << c.said;
    EXPECT_NE((r.stdoutText + r.stderrText).find(c.said), std::string::npos) << r.stdoutText << r.stderrText;
    EXPECT_FALSE(e2e::FileExists(out / "hello-setup"));
  }
}

// ---------------------------------------------------------------- installed tools

// Packs the example with an installed vorn-pack (no --stub: it finds the
// stub in ../lib/vorn/) and installs it. `debugBeside`: the stub's debug
// file is beside it (cmake --install; the Debian package keeps it in its
// -dbgsym package instead).
void PackAndInstallWith(const std::string& prefix, bool debugBeside = true) {
  std::string pack = prefix + "/bin/vorn-pack", stub = prefix + "/lib/vorn/vorn-setup";
  ASSERT_TRUE(e2e::FileExists(pack));
  ASSERT_TRUE(e2e::FileExists(stub));
  EXPECT_TRUE(e2e::FileExists(prefix + "/share/doc/vorn/licences/DejaVu-fonts.txt"));
  e2e::TempDir out;
  e2e::Run r = e2e::RunProgram({pack, "build", VORN_EXAMPLES_DIR "/hello.toml", "-o", out / "hello-setup"});
  ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  std::string setup = e2e::ReadFile(out / "hello-setup"), image = e2e::ReadFile(stub);
  EXPECT_TRUE(setup.compare(0, image.size(), image) == 0) << "the package does not start with the installed stub";
  // Each architecture's program in lib/vorn/<arch>/, and --arch picks it.
  for (const Shipped& program : ShippedPrograms()) {
    std::string installed = prefix + "/lib/vorn/" + program.arch + "/vorn-setup";
    ASSERT_TRUE(e2e::FileExists(installed)) << installed;
    EXPECT_EQ(e2e::FileExists(installed + ".debug"), debugBeside && VORN_STUB_SHIPPED) << installed;
    EXPECT_TRUE(e2e::ReadFile(installed) == e2e::ReadFile(program.path)) << installed;
    e2e::Run a = e2e::RunProgram(
        {pack, "build", "--arch", program.arch, VORN_EXAMPLES_DIR "/hello.toml", "-o", out / program.arch});
    ASSERT_EQ(a.exitCode, 0) << a.stdoutText << a.stderrText;
    std::string packed = e2e::ReadFile(out / program.arch), its = e2e::ReadFile(installed);
    EXPECT_TRUE(packed.compare(0, its.size(), its) == 0) << "--arch " << program.arch;
  }
  e2e::Sandbox box;
  e2e::MakeDirs(box.DriveC());
  e2e::Run run = e2e::RunSetup(box, out / "hello-setup", "click 1\nclick 1\nclick 1\nclick 6\nclick 1\nclick 1\n");
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(e2e::ReadFile(box.DriveC() + "/APPS/HELLO/README.TXT"), e2e::ReadFile(VORN_EXAMPLES_DIR "/README.TXT"));
}

TEST(InstalledTools, CmakeInstallIntoAPrefix) {
  e2e::TempDir prefix;
  e2e::Run r = e2e::RunProgram({VORN_CMAKE_COMMAND, "--install", VORN_BUILD_DIR, "--prefix", prefix.path}, {}, "", 120);
  ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  PackAndInstallWith(prefix.path);
}

TEST(InstalledTools, DebianPackageUnpackedIntoAPrefix) {
  std::string dpkgDeb = Which("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  e2e::TempDir work;
  e2e::Run r = e2e::RunProgram({VORN_CPACK_COMMAND, "-G", "DEB", "-B", work / "deb", "--config",
                           VORN_BUILD_DIR "/CPackConfig.cmake"},
                          {}, VORN_BUILD_DIR, 180);
  ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  std::vector<std::string> debs = Matches(r.stdoutText, R"(package: (/\S+\.deb) generated)");
  ASSERT_EQ(debs.size(), 1u) << r.stdoutText;
  e2e::Run info = e2e::RunProgram({dpkgDeb, "--field", debs[0], "Package", "Depends", "Architecture"});
  std::printf("%s", info.stdoutText.c_str());
  // The machine's own architecture, and the C library the programs that run
  // there ask for: the glibc floor once they come from the Debian 11 root.
  e2e::Run dpkg = e2e::RunProgram({"/usr/bin/dpkg", "--print-architecture"});
  if (dpkg.exitCode == 0) {
    EXPECT_NE(info.stdoutText.find("Architecture: " + dpkg.stdoutText.substr(0, dpkg.stdoutText.find('\n'))),
              std::string::npos);
  }
  std::string readelf = Which("readelf");
  const Shipped* own = ShippedFor(VORN_HOST_ARCH);
  if (VORN_FLOOR_BUILT && VORN_STUB_SHIPPED && !readelf.empty() && own) {
    std::vector<std::string> libc = Matches(info.stdoutText, R"(libc6 \(>= ([0-9.]+)\))");
    ASSERT_EQ(libc.size(), 1u) << info.stdoutText;
    EXPECT_EQ(libc[0], HighestGlibc(readelf, own->path).second) << info.stdoutText;
  }
  e2e::Run x = e2e::RunProgram({dpkgDeb, "-x", debs[0], work / "root"});
  ASSERT_EQ(x.exitCode, 0) << x.stderrText;
  PackAndInstallWith(work / "root/usr", false);
}

}  // namespace
