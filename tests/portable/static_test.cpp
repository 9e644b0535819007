// The fully static installer program (vorn-setup-static, `vorn-pack build
// --static`): no program interpreter and no shared library, none of the C
// library's calls that need more than the program's own file (user
// databases, locales, character-set converters, loadable modules), and in a
// root that holds nothing but the packed installer, its script and the
// folders it writes to, the same installation and screenshots as the dynamic
// program on the build machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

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

std::string Readelf(const std::vector<std::string>& args) {
  std::string readelf = Which("readelf");
  if (readelf.empty()) return "";
  std::vector<std::string> argv = {readelf};
  argv.insert(argv.end(), args.begin(), args.end());
  e2e::Run r = e2e::RunProgram(argv);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  return r.stdoutText;
}

TEST(StaticStub, NoInterpreterNoSharedLibraryStripped) {
  if (Which("readelf").empty()) GTEST_SKIP() << "readelf (binutils) is not installed";
  std::string headers = Readelf({"-l", "-W", VORN_SETUP_STATIC_PATH});
  EXPECT_NE(headers.find("LOAD"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("INTERP"), std::string::npos) << "a program interpreter is named:\n" << headers;
  EXPECT_EQ(headers.find("DYNAMIC"), std::string::npos) << headers;
  EXPECT_EQ(Readelf({"-d", "-W", VORN_SETUP_STATIC_PATH}).find("(NEEDED)"), std::string::npos);
  std::string sections = Readelf({"-S", "-W", VORN_SETUP_STATIC_PATH});
  EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "not stripped";
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << "not stripped";
  EXPECT_NE(Readelf({"-p", ".gnu_debuglink", VORN_SETUP_STATIC_PATH}).find("vorn-setup-static.debug"),
            std::string::npos);
  EXPECT_TRUE(e2e::FileExists(VORN_SETUP_STATIC_PATH ".debug"));
}

// The link's cross-reference table (vorn-setup-static.map) lists, under each
// symbol, every object that refers to it. These calls work in a static
// program only with the system's shared modules or data behind them (NSS
// for user names, locale archives, gconv modules, the dynamic loader), which
// a bare root lacks: nothing may refer to them.
TEST(StaticStub, CallsNothingThatNeedsTheSystemsModules) {
  std::string map = e2e::ReadFile(VORN_SETUP_STATIC_MAP);
  size_t table = map.find("\nCross Reference Table");
  ASSERT_NE(table, std::string::npos) << "the map has no cross-reference table (-Wl,--cref)";
  std::istringstream lines(map.substr(table));
  // A symbol's line names it and the object that defines it; each line
  // under it, indented, an object that refers to it.
  std::map<std::string, std::vector<std::string>> referrers;
  std::string line, symbol;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      std::istringstream fields(line);
      fields >> symbol;
      referrers[symbol];
      continue;
    }
    referrers[symbol].push_back(line.substr(line.find_first_not_of(' ')));
  }
  ASSERT_TRUE(referrers.count("main")) << "the table lists no main: it cannot be read";
  ASSERT_FALSE(referrers["fclose"].empty()) << "the table's references cannot be read";
  for (const char* name : {"getpwnam", "getpwuid", "getpwnam_r", "getpwuid_r", "getaddrinfo", "setlocale",
                           "newlocale", "iconv_open", "dlopen", "dlsym"}) {
    std::string who;
    for (const std::string& object : referrers[name]) who += "\n  " + object;
    EXPECT_TRUE(who.empty()) << name << " is called by:" << who;
  }
}

// ---------------------------------------------------------------- a bare root

std::string ExampleScript(const std::string& shots) {
  return "wait 600\nshot " + shots + "/1-licence.png\nclick 106\nclick 1\nwait 600\nclick 1\nwait 600\nshot " +
         shots + "/2-destination.png\nclick 1\nclick 6\nclick 1\nwait 600\nshot " + shots +
         "/3-installed.png\nclick 1\n";
}
const char* const kWritten[] = {"shots", "c", "home", "desktop"};

// Every file under `dir`: its contents, and its time stamp when it is older
// than `madeSince` (set from the package, not the time of the run).
std::map<std::string, std::string> Tree(const std::string& dir, time_t madeSince) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = entry.path().string().substr(dir.size());
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) {
      ADD_FAILURE() << entry.path() << " cannot be read";
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      files[name] = "(folder)";
      continue;
    }
    files[name] = e2e::ReadFile(entry.path().string());
    if (st.st_mtime < madeSince) files[name] += "\n(stamp " + std::to_string((long long)st.st_mtime) + ")";
  }
  return files;
}

class StaticRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "chroot needs root; this test runs as uid " << geteuid();
    chroot_ = Which("chroot");
    if (chroot_.empty()) GTEST_SKIP() << "chroot (coreutils) is not in PATH";
    e2e::Run probe = e2e::RunProgram({chroot_, "/", "/bin/true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "chroot is refused here: " << probe.stderrText;
    for (auto [flag, name] : {std::pair{"--static", "static-setup"}, std::pair{"", "setup"}}) {
      std::vector<std::string> argv = {e2e::PackProgram(), "build", VORN_EXAMPLES_DIR "/hello.toml", "-o",
                                       packages_ / name};
      // The dynamic program built beside the static one, with the same
      // compiler and libraries (the shipped one comes from another root,
      // whose PNG compressor writes other bytes for the same pixels).
      if (*flag)
        argv.push_back(flag);
      else
        argv.insert(argv.end(), {"--stub", VORN_SETUP_PATH});
      e2e::Run r = e2e::RunProgram(argv);
      ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    }
    std::string image = e2e::ReadFile(VORN_SETUP_STATIC_PATH), packed = e2e::ReadFile(packages_ / "static-setup");
    ASSERT_TRUE(packed.compare(0, image.size(), image) == 0) << "--static did not put vorn-setup-static in front";
    started_ = time(nullptr) - 5;
  }
  // A root holding the packed `program` as /hello-setup, its script and the
  // empty folders it writes to.
  void MakeRoot(const std::string& root, const std::string& program, const std::string& script) {
    e2e::WriteFile(root + "/hello-setup", e2e::ReadFile(program), true);
    e2e::WriteFile(root + "/script", script);
    for (const char* d : kWritten) e2e::MakeDirs(root + "/" + d);
  }
  // The environment for a root at `prefix` ("" inside the chroot, the root's
  // path on the build machine).
  std::vector<std::pair<std::string, std::string>> Env(const std::string& prefix) {
    return {{"PATH", prefix + "/"},         {"HOME", prefix + "/home"},
            {"VORN_DISPLAY", "headless"},   {"VORN_SCRIPT", prefix + "/script"},
            {"VORN_DRIVE_C", prefix + "/c"}, {"VORN_DESKTOP", prefix + "/desktop"},
            {"VORN_DESKTOP_EXPORT", "0"},   {"XDG_DATA_HOME", prefix + "/home/xdg"},
            {"VORN_TRACE", prefix + "/trace.txt"}};
  }
  std::string chroot_;
  e2e::TempDir packages_;
  time_t started_ = 0;
};

// The static installer in an empty root against the dynamic one on the
// build machine: the same files with the same time stamps, the same desktop
// store, the same trace and the same screenshots.
TEST_F(StaticRoot, InstallsAsTheDynamicProgramDoes) {
  e2e::TempDir here, bare;
  MakeRoot(here.path, packages_ / "setup", ExampleScript(here / "shots"));
  e2e::Run dynamic = e2e::RunProgram({here / "hello-setup"}, Env(here.path));
  ASSERT_EQ(dynamic.exitCode, 0) << dynamic.stderrText;
  MakeRoot(bare.path, packages_ / "static-setup", ExampleScript("/shots"));
  ASSERT_FALSE(e2e::FileExists(bare / "proc"));
  e2e::Run run = e2e::RunProgram({chroot_, bare.path, "hello-setup"}, Env(""));
  ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
  EXPECT_EQ(run.stderrText, dynamic.stderrText);
  // The install record and the uninstaller's copy lie outside drive C: they
  // name the root's own host paths, and the copy is each program itself.
  // What names them is compared without the build machine's prefix.
  std::string prefix = here.path, shown = here.path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  std::string escaped;  // as the trace writes a backslash: doubled
  for (char c : shown) escaped += c == '\\' ? std::string(2, c) : std::string(1, c);
  auto unprefixed = [&](std::string text) {
    for (const std::string& from : {escaped, shown, prefix})
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.erase(at, from.size());
    return text;
  };
  for (const char* d : kWritten) {
    std::map<std::string, std::string> expected = Tree(here / d, started_), got = Tree(bare / d, started_);
    for (auto* tree : {&expected, &got}) {
      for (auto it = tree->begin(); it != tree->end();)
        it = it->first.find("/vorn/installed/") != std::string::npos ? tree->erase(it) : std::next(it);
      for (auto& entry : *tree) entry.second = unprefixed(entry.second);
    }
    EXPECT_TRUE(!expected.empty() || std::string(d) == "home") << d << " is empty";
    for (const auto& [name, content] : expected) {
      auto it = got.find(name);
      if (it == got.end()) {
        ADD_FAILURE() << d << name << " is missing in the bare root";
        continue;
      }
      EXPECT_TRUE(it->second == content) << d << name << " differs from the dynamic program's";
    }
    for (const auto& [name, content] : got)
      EXPECT_TRUE(expected.count(name)) << d << name << " is written only by the static program";
  }
  EXPECT_EQ(e2e::ReadFile(bare / "c/APPS/HELLO/README.TXT"), e2e::ReadFile(VORN_EXAMPLES_DIR "/README.TXT"));
  std::string trace = e2e::ReadFile(here / "trace.txt");
  EXPECT_NE(trace.find("input"), std::string::npos) << "no trace written";
  EXPECT_TRUE(e2e::ReadFile(bare / "trace.txt") == unprefixed(trace)) << "the traces differ";
  for (e2e::TempDir* root : {&here, &bare})
    EXPECT_EQ(Tree(root->path + "/home/xdg/vorn/installed", 0).size(), 2u) << "no record and uninstaller in " << root->path;
}

// Where a display exists the static program says in one line that it has
// none and goes on with the script; with no script and no terminal, or asked
// for the window, it refuses.
TEST_F(StaticRoot, SaysItHasNoWindow) {
  e2e::TempDir bare;
  MakeRoot(bare.path, packages_ / "static-setup", ExampleScript("/shots"));
  auto env = Env("");
  for (auto& [name, value] : env)
    if (name == "VORN_DISPLAY") value = "";
  env.push_back({"DISPLAY", ":0"});
  e2e::Run run = e2e::RunProgram({chroot_, bare.path, "hello-setup"}, env);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "vorn: this installer has no window; it uses the terminal, or a script (VORN_SCRIPT)\n");
  EXPECT_TRUE(e2e::FileExists(bare / "c/APPS/HELLO/README.TXT"));
  // With neither a script nor a terminal it names those two ways, not the window.
  for (auto& [name, value] : env)
    if (name == "VORN_SCRIPT") value = "";
  e2e::Run none = e2e::RunProgram({chroot_, bare.path, "hello-setup"}, env);
  EXPECT_EQ(none.exitCode, 69);
  EXPECT_EQ(none.stderrText,
            "vorn: this installer has no window; it uses the terminal, or a script (VORN_SCRIPT)\n"
            "vorn: this installer has no window: start it in a terminal, or set VORN_DISPLAY=headless with "
            "VORN_SCRIPT naming a script of user actions\n");
  for (auto& [name, value] : env)
    if (name == "VORN_DISPLAY") value = "sdl";
  e2e::Run window = e2e::RunProgram({chroot_, bare.path, "hello-setup"}, env);
  EXPECT_EQ(window.exitCode, 69);
  EXPECT_NE(window.stderrText.find("not available in this build"), std::string::npos) << window.stderrText;
}

}  // namespace
