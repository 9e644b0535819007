// The installer program as it travels: what its dynamic section names, how
// large the one-file installer is over its payload, which glibc it needs,
// that the shipped stub has no test hooks, that it installs in a root that
// holds nothing but the C library (with /proc and without), and that the
// installed tools (cmake --install, the Debian package) pack and install.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

TEST(ShippedStub, DynamicSectionNamesOnlyTheCLibrary) {
  SKIP_UNLESS_SHIPPED_BUILD();
  std::string readelf = Which("readelf");
  if (readelf.empty()) GTEST_SKIP() << "readelf (binutils) is not installed";
  e2e::Run r = e2e::RunProgram({readelf, "-d", "-W", e2e::SetupProgram()});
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
  e2e::Run sections = e2e::RunProgram({readelf, "-S", "-W", e2e::SetupProgram()});
  EXPECT_EQ(sections.stdoutText.find(".debug_info"), std::string::npos);
  EXPECT_EQ(sections.stdoutText.find(".symtab"), std::string::npos);
  EXPECT_NE(sections.stdoutText.find(".gnu_debuglink"), std::string::npos);
  e2e::Run link = e2e::RunProgram({readelf, "-p", ".gnu_debuglink", e2e::SetupProgram()});
  EXPECT_NE(link.stdoutText.find("vorn-setup.debug"), std::string::npos) << link.stdoutText;
  EXPECT_TRUE(e2e::FileExists(std::string(e2e::SetupProgram()) + ".debug"));
}

// The highest GLIBC_ symbol version the stub uses is the lowest glibc it
// runs on; docs/installer.md must say so.
TEST(ShippedStub, LowestGlibcIsDocumented) {
  SKIP_UNLESS_SHIPPED_BUILD();
  std::string readelf = Which("readelf");
  if (readelf.empty()) GTEST_SKIP() << "readelf (binutils) is not installed";
  e2e::Run r = e2e::RunProgram({readelf, "-V", "-W", e2e::SetupProgram()});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::vector<int> highest;
  std::string highestText;
  for (const std::string& v : Matches(r.stdoutText, R"(GLIBC_([0-9]+(\.[0-9]+)*))")) {
    std::vector<int> parts;
    std::stringstream in(v);
    std::string part;
    while (std::getline(in, part, '.')) parts.push_back(std::stoi(part));
    if (parts > highest) highest = parts, highestText = v;
  }
  ASSERT_FALSE(highestText.empty()) << r.stdoutText;
  std::printf("highest GLIBC_ symbol version: %s\n", highestText.c_str());
  std::string doc = e2e::ReadFile(VORN_DOCS_DIR "/installer.md");
  size_t section = doc.find("## What a machine needs to run an installer");
  ASSERT_NE(section, std::string::npos) << "docs/installer.md has no such section";
  std::vector<std::string> said = Matches(doc.substr(section), R"(glibc ([0-9]+(\.[0-9]+)+) or later)");
  ASSERT_FALSE(said.empty()) << "the section names no \"glibc X.Y or later\"";
  EXPECT_EQ(said[0], highestText) << "docs/installer.md names glibc " << said[0] << ", the stub needs "
                                  << highestText;
}

// A one-file installer with a payload of a few bytes: what it costs beyond
// the payload, part by part.
TEST(ShippedStub, SizeBudget) {
  SKIP_UNLESS_SHIPPED_BUILD();
  e2e::TempDir dir;
  e2e::Manifest m;
  m.licence = "Licence\n";
  m.files = {{"A.TXT", "alpha", "U", ""}};
  std::string error, setup = e2e::BuildPackage(dir, m, "setup", &error);
  ASSERT_FALSE(setup.empty()) << error;
  size_t total = e2e::ReadFile(setup).size(), image = e2e::ReadFile(e2e::SetupProgram()).size();
  size_t payload = 5, overhead = total - payload;
  std::printf("one-file installer: %zu bytes = program image %zu + record chain %zu + trailer 50\n", total, image,
              total - image - 50);
  std::string size = Which("size");
  if (!size.empty()) {
    e2e::Run parts = e2e::RunProgram({size, "-A", e2e::SetupProgram()});
    std::printf("program image by section:\n%s", parts.stdoutText.c_str());
  }
  std::printf("overhead over the payload: %zu bytes (budget 1000000, aim 600000)\n", overhead);
  EXPECT_LE(overhead, 1000000u);
}

// The shipped stub never reads the fault switchboard's variable; its test
// variant does.
TEST(ShippedStub, NoTestHooks) {
  std::string shipped = e2e::ReadFile(e2e::SetupProgram()), hooked = e2e::ReadFile(e2e::HookedSetupProgram());
  EXPECT_EQ(shipped.find("VORN_FAULTS"), std::string::npos);
  EXPECT_EQ(shipped.find("VORN_FAIL_ALLOC"), std::string::npos);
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

// ---------------------------------------------------------------- installed tools

// Packs the example with an installed vorn-pack (no --stub: it finds the
// stub in ../lib/vorn/) and installs it. `debugBeside`: the stub's debug
// file is beside it (cmake --install; the Debian package keeps it in its
// -dbgsym package instead).
void PackAndInstallWith(const std::string& prefix, bool debugBeside = true) {
  std::string pack = prefix + "/bin/vorn-pack", stub = prefix + "/lib/vorn/vorn-setup";
  ASSERT_TRUE(e2e::FileExists(pack));
  ASSERT_TRUE(e2e::FileExists(stub));
  EXPECT_EQ(e2e::FileExists(stub + ".debug"), debugBeside && VORN_STUB_SHIPPED);
  EXPECT_TRUE(e2e::FileExists(prefix + "/share/doc/vorn/licences/DejaVu-fonts.txt"));
  e2e::TempDir out;
  e2e::Run r = e2e::RunProgram({pack, "build", VORN_EXAMPLES_DIR "/hello.toml", "-o", out / "hello-setup"});
  ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  std::string setup = e2e::ReadFile(out / "hello-setup"), image = e2e::ReadFile(stub);
  EXPECT_TRUE(setup.compare(0, image.size(), image) == 0) << "the package does not start with the installed stub";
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
  e2e::Run info = e2e::RunProgram({dpkgDeb, "--field", debs[0], "Package", "Depends"});
  std::printf("%s", info.stdoutText.c_str());
  e2e::Run x = e2e::RunProgram({dpkgDeb, "-x", debs[0], work / "root"});
  ASSERT_EQ(x.exitCode, 0) << x.stderrText;
  PackAndInstallWith(work / "root/usr", false);
}

}  // namespace
