// Finding the program's own file: through /proc/self/exe when it can be read,
// else from the invocation name and PATH, as in a root without /proc.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "env_guard.h"
#include "platform/dos/ownfile.h"
#include "tests/support/tempdir.h"

namespace {

class OwnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char real[PATH_MAX];
    ASSERT_NE(realpath(temp_.c_str(), real), nullptr);
    dir_ = real;
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    for (const char* sub : {"bin", "plain", "other"}) ASSERT_EQ(mkdir((dir_ + "/" + sub).c_str(), 0755), 0);
    Make("bin/setup", 0755);
    Make("plain/setup", 0644);   // not executable: PATH passes it over
    ASSERT_EQ(mkdir((dir_ + "/other/setup").c_str(), 0755), 0);  // a directory: passed over too
    ASSERT_EQ(symlink((dir_ + "/bin/setup").c_str(), (dir_ + "/other/link").c_str()), 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(cwd_) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
  }
  vorntest::TempDir temp_{"ownfile"};
  void Make(const std::string& name, mode_t mode) {
    FILE* f = fopen((dir_ + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(chmod((dir_ + "/" + name).c_str(), mode), 0);
  }
  std::string dir_;
  char cwd_[PATH_MAX];
};

struct FindCase {
  const char* name;
  // A relative path here starts from the test directory, where SetUp leaves the process.
  const char* invocation;
  const char* path;      // PATH, with @ for the test directory; nullptr: unset
  const char* expected;  // under the test directory; "" for none
};

TEST_F(OwnFile, WithoutProcFromTheInvocationNameAndPath) {
  const FindCase cases[] = {
      {"absolute path", "@/bin/setup", "/nowhere", "/bin/setup"},
      {"relative path, from the current directory", "bin/setup", "/nowhere", "/bin/setup"},
      {"dot-slash path", "./bin/../bin/setup", nullptr, "/bin/setup"},
      {"symbolic link resolved", "other/link", "/nowhere", "/bin/setup"},
      {"a path is never searched in PATH", "x/setup", "@/bin", ""},
      {"bare name in PATH", "setup", "/nowhere:@/bin", "/bin/setup"},
      {"not executable, a directory: passed over", "setup", "@/plain:@/other:@/bin", "/bin/setup"},
      {"empty entry is the current directory", "setup", "/nowhere::/also-nowhere", ""},
      {"bare name nowhere in PATH", "setup", "@/plain:@/other", ""},
      {"directory given as the name", "@/bin", "/nowhere", ""},
      {"empty name", "", "@/bin", ""},
  };
  platformtest::EnvGuard path("PATH");
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto expand = [&](std::string s) {
      for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_);
      return s;
    };
    if (c.path) path.Set(expand(c.path)); else path.Unset();
    std::string expected = *c.expected ? dir_ + c.expected : "";
    EXPECT_EQ(vorn::dos::FindOwnFile(expand(c.invocation).c_str(), "/nonexistent/proc/self/exe"), expected);
    EXPECT_EQ(vorn::dos::FindOwnFile(expand(c.invocation).c_str(), nullptr), expected);
  }
  EXPECT_EQ(vorn::dos::FindOwnFile(nullptr, nullptr), "");
  ASSERT_EQ(chdir((dir_ + "/bin").c_str()), 0);
  path.Set("/nowhere::/also-nowhere");
  EXPECT_EQ(vorn::dos::FindOwnFile("setup", nullptr), dir_ + "/bin/setup");
}

TEST_F(OwnFile, ProcLinkWinsWhenItCanBeRead) {
  platformtest::EnvGuard path("PATH");
  path.Set(dir_ + "/bin");
  EXPECT_EQ(vorn::dos::FindOwnFile("setup", (dir_ + "/other/link").c_str()), dir_ + "/bin/setup");
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) GTEST_SKIP() << "/proc is not mounted here";
  self[n] = 0;
  EXPECT_EQ(vorn::dos::FindOwnFile("anything"), self);
}

}  // namespace
