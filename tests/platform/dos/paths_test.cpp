// The path layer: code page 850, drive mapping, the platform's path rules, and
// the C library's file calls over a temporary tree.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/crtio.h"
#include "platform/dos/paths.h"
#include "env_guard.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using namespace vorn::paths;

namespace {

using platformtest::EnvGuard;

// A tree under a fresh temporary directory, drives C:, D: and E: mapped into
// it (E: holds C: and D:, so the longest root decides), and the working
// directory at C:\APPS.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    for (const char* dir : {"c/APPS/Hello", "c/DIR", "c/dup", "c/DUP", "c/Caf\xC3\xA9", "d", "cx"})
      fs::create_directories(root_ + "/" + dir);
    Touch("c/APPS/Hello/readme.txt", "hello");
    Touch("c/DIR/FILE", "12345");
    cDrive_.Set(root_ + "/c");
    dDrive_.Set(root_ + "/d/");  // a trailing slash is fine
    eDrive_.Set(root_);
    zDrive_.Set("");  // unmapped, so that nothing of the test reaches the host's root
    ReloadDriveMap();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir((root_ + "/c/APPS").c_str()), 0);
  }
  void TearDown() override {
    if (!oldCwd_.empty()) {
      EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
  }
  vorntest::TempDir temp_{"paths"};
  void Touch(const std::string& rel, const std::string& text) { std::ofstream(root_ + "/" + rel) << text; }
  static std::string Slurp(const std::string& host) {
    std::ifstream in(host);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Destroyed last, after the guards restored the settings.
  struct Reload {
    ~Reload() { ReloadDriveMap(); }
  } reload_;
  std::string root_, oldCwd_;
  EnvGuard cDrive_{"VORN_DRIVE_C"}, dDrive_{"VORN_DRIVE_D"}, eDrive_{"VORN_DRIVE_E"}, zDrive_{"VORN_DRIVE_Z"};
};

struct ToHostCase {
  const char* platform;
  const char* host;  // below the temporary root; nullptr: the path fails
};

TEST_F(PathsTest, PlatformPathsMapToHostPaths) {
  const ToHostCase cases[] = {
      {"C:\\APPS\\Hello\\readme.txt", "/c/APPS/Hello/readme.txt"},
      {"c:/apps/hello/README.TXT", "/c/APPS/Hello/readme.txt"},    // slashes; case of single matches
      {"C:\\APPS\\", "/c/APPS"},                                    // trailing separator
      {"C:\\APPS\\\\Hello/", "/c/APPS/Hello"},                      // doubled and mixed separators
      {"C:\\DIR\\FILE\\.", "/c/DIR/FILE"},                          // FILE\. is FILE
      {"C:\\DIR\\.\\FILE", "/c/DIR/FILE"},
      {"C:\\..\\..\\APPS", "/c/APPS"},                              // never above the root
      {"C:\\APPS\\Hello\\..\\..\\DIR", "/c/DIR"},
      {"C:\\APPS\\NoSuch\\..\\Hello", "/c/APPS/Hello"},             // '..' is lexical
      {"C:", "/c"},
      {"C:\\", "/c"},
      {"C:APPS", "/c/APPS"},                                        // drive-relative: from the root
      {"Hello\\readme.txt", "/c/APPS/Hello/readme.txt"},            // relative to C:\APPS
      {"..\\DIR", "/c/DIR"},
      {".", "/c/APPS"},
      {"\\DIR", "/c/DIR"},                                          // root of the current drive
      {"D:\\new\\file", "/d/new/file"},                             // missing names kept as given
      {"d:\\", "/d"},
      {"E:\\c\\DIR", "/c/DIR"},
      {"C:\\dup\\x", "/c/dup/x"},                                   // the exact name wins
      {"C:\\Dup\\x", "/c/Dup/x"},                                   // two case matches: none chosen
      {"C:\\Caf\x82", "/c/Caf\xC3\xA9"},                            // CP850 inside, UTF-8 outside
      {"C:\\CAF\x90\\..\\DIR", "/c/DIR"},
      {"C:\\CAF\x90", "/c/Caf\xC3\xA9"},                            // accented letters fold too
      {"", nullptr},
      {"\\\\server\\share\\file", nullptr},                         // UNC: no server answers
      {"//server/share", nullptr},
      {"\\/server", nullptr},
      {"Q:\\x", nullptr},                                           // unmapped drive
      {"Z:\\", nullptr},                                            // Z: unmapped in this test
      {"/tmp", nullptr},                                            // a host path is on Z:
  };
  for (const ToHostCase& c : cases) {
    SCOPED_TRACE(c.platform);
    std::optional<std::string> host = ToHost(c.platform);
    if (!c.host) {
      EXPECT_FALSE(host.has_value()) << *host;
      continue;
    }
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(*host, root_ + c.host);
  }
}

TEST_F(PathsTest, HostPathsAreOnZWhenItIsMapped) {
  zDrive_.Set("/");
  ReloadDriveMap();
  EXPECT_EQ(ToHost(root_ + "/c/APPS/../DIR"), root_ + "/c/DIR");
  EXPECT_EQ(ToHost("Z:\\"), "/");
  EXPECT_EQ(ToHost("Z:\\..\\usr"), "/usr");
  EXPECT_EQ(FromHost("/usr/bin"), "Z:\\usr\\bin");
  // The longest mapped root holds the path; E: is the temporary root itself.
  EXPECT_EQ(FromHost(root_ + "/cx/y"), "E:\\cx\\y");
  EXPECT_EQ(FromHost(root_ + "/c/APPS/Hello"), "C:\\APPS\\Hello");
}

TEST_F(PathsTest, HostPathsMapBackToDrives) {
  const struct {
    std::string host;
    std::optional<std::string> platform;
  } cases[] = {
      {root_ + "/c/APPS/Hello", "C:\\APPS\\Hello"},
      {root_ + "/c", "C:\\"},
      {root_ + "/c/", "C:\\"},
      {root_ + "/d/x/../y", "D:\\y"},
      {root_ + "/cx", "E:\\cx"},  // a sibling of C:'s root is not on C:
      {root_ + "/c/Caf\xC3\xA9", "C:\\Caf\x82"},
      {root_ + "/c/\xE6\x97\xA5", std::nullopt},  // no CP850 form
      {"/usr", std::nullopt},                     // Z: unmapped
      {"Hello", "C:\\APPS\\Hello"},               // relative to the host's working directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(FromHost(c.host), c.platform);
  }
  EXPECT_EQ(CurrentDirectory(), "C:\\APPS\\");

  // A drive whose root is a symbolic link holds the working directory that
  // the host reports with the link resolved.
  fs::create_directories(root_ + "/real/sub");
  fs::create_directory_symlink(root_ + "/real", root_ + "/link");
  EnvGuard linked("VORN_DRIVE_L");
  linked.Set(root_ + "/link");
  ReloadDriveMap();
  ASSERT_EQ(chdir((root_ + "/link/sub").c_str()), 0);
  EXPECT_EQ(CurrentDirectory(), "L:\\sub\\");
  EXPECT_EQ(ToHost("..\\x"), root_ + "/link/x");
}

TEST_F(PathsTest, DriveMapFollowsTheEnvironment) {
  std::string letters;
  for (const Drive& d : Drives()) letters += d.letter;
  EXPECT_EQ(letters, "CDE");
  EXPECT_EQ(Drives()[1].hostRoot, root_ + "/d");

  // An empty setting unmaps a drive that has a default; HOME gives C: its default.
  EnvGuard home("HOME");
  home.Set(root_ + "/d");
  cDrive_.Unset();
  zDrive_.Set("");
  ReloadDriveMap();
  letters.clear();
  for (const Drive& d : Drives()) letters += d.letter;
  EXPECT_EQ(letters, "CDE");
  EXPECT_EQ(Drives()[0].hostRoot, root_ + "/d");
  // Without HOME, C: is the home the password database gives this user.
  home.Unset();
  ReloadDriveMap();
  struct passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(ToHost("C:\\"), std::filesystem::path(user->pw_dir).lexically_normal().string());
  // Without a drive holding the working directory, relative paths fail.
  eDrive_.Unset();
  ReloadDriveMap();
  EXPECT_EQ(CurrentDirectory(), "");
  EXPECT_FALSE(Resolve("Hello").has_value());
  EXPECT_TRUE(Resolve("D:\\x").has_value());
}

// Why a drive cannot take files, naming the setting behind it.
TEST_F(PathsTest, DriveProblemNamesTheSetting) {
  std::ofstream(root_ + "/file") << "x";
  struct Case {
    std::string value;  // VORN_DRIVE_C; "(unset)" leaves it out and sets HOME to root_/d
    std::string problem;
  } cases[] = {
      {root_ + "/d", ""},
      {"(unset)", ""},
      {root_ + "/file", "Drive C: is not available: VORN_DRIVE_C=" + root_ + "/file is not a directory"},
      {root_ + "/gone", "Drive C: is not available: VORN_DRIVE_C=" + root_ + "/gone: No such file or directory"},
      {"", "Drive C: is not available: VORN_DRIVE_C is set empty, which leaves the drive unmapped"},
      {"/" + std::string(5000, 'x'), "(5001 bytes): File name too long"},
  };
  EnvGuard home("HOME");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 60));
    if (c.value == "(unset)") {
      cDrive_.Unset();
      home.Set(root_ + "/d");
    } else {
      cDrive_.Set(c.value);
    }
    ReloadDriveMap();
    std::string problem = DriveProblem('C');
    if (c.problem.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  EXPECT_EQ(DriveProblem('Q'), "Drive Q: is not available: VORN_DRIVE_Q is not set; set it to the host directory that is drive Q:");
}

TEST_F(PathsTest, ResolveKeepsComponentsInCp850) {
  std::optional<Resolved> r = Resolve("c:\\APPS\\..\\Caf\x82\\.\\x\\");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->drive, 'C');
  EXPECT_EQ(r->parts, (std::vector<std::string>{"Caf\x82", "x"}));
}

TEST_F(PathsTest, FileCallsWorkEndToEnd) {
  FILE* out = CrtOpen("C:\\APPS\\Hello\\NEW.BIN", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(CrtWrite("abcdefgh", 1, 8, out), 8u);
  EXPECT_EQ(CrtTell(out), 8);
  EXPECT_EQ(CrtClose(out), 0);

  FILE* in = CrtOpen("c:/apps/HELLO/new.bin", "rb");
  ASSERT_NE(in, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(CrtSeek(in, 3, SEEK_SET), 0);
  EXPECT_EQ(CrtRead(buffer, 1, sizeof buffer, in), 5u);
  EXPECT_EQ(std::string(buffer, 5), "defgh");
  EXPECT_EQ(CrtSeek(in, -2, SEEK_END), 0);
  EXPECT_EQ(CrtTell(in), 6);
  EXPECT_EQ(CrtClose(in), 0);

  struct stat info;
  ASSERT_EQ(CrtStat("C:\\APPS\\Hello\\NEW.BIN\\.", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 8);
  ASSERT_EQ(CrtStat("C:\\APPS\\.", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(CrtStat("C:", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));

  utimbuf times{0, 946684800};  // 2000-01-01
  ASSERT_EQ(CrtUtime("C:\\APPS\\Hello\\NEW.BIN", &times), 0);
  ASSERT_EQ(stat((root_ + "/c/APPS/Hello/NEW.BIN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 946684800);
  EXPECT_EQ(info.st_atime, 0);

  ASSERT_EQ(CrtRename("C:\\APPS\\Hello\\NEW.BIN", "D:\\Caf\x82.bin"), 0);
  EXPECT_EQ(Slurp(root_ + "/d/Caf\xC3\xA9.bin"), "abcdefgh");
  ASSERT_EQ(CrtRemove("D:\\CAF\x90.BIN"), 0);
  EXPECT_FALSE(fs::exists(root_ + "/d/Caf\xC3\xA9.bin"));
}

TEST_F(PathsTest, MkdirCreatesOneLevelUnderTheUmask) {
  mode_t old = umask(022);
  EXPECT_EQ(CrtMkdir("C:\\APPS\\New Dir"), 0);
  umask(old);
  struct stat info;
  ASSERT_EQ(stat((root_ + "/c/APPS/New Dir").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  const struct {
    const char* path;
    int error;
  } failures[] = {
      {"C:\\APPS\\new dir", EEXIST},  // the existing directory, matched by case
      {"C:", EEXIST},                 // only the drive: its root exists
      {"C:\\", EEXIST},
      {"C:\\no\\such\\deep", ENOENT},
      {"\\\\server", ENOENT},
      {"\\\\server\\share", ENOENT},
      {"Q:\\x", ENOENT},
      {"", ENOENT},
      {" C:\\APPS\\X", EINVAL},  // a relative name " C:" the file system refuses
      {"C:\\a*b", EINVAL},
      {"C:\\a\x01", EINVAL},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.path);
    errno = 0;
    EXPECT_EQ(CrtMkdir(f.path), -1);
    EXPECT_EQ(errno, f.error);
  }
}

TEST_F(PathsTest, BadPathsFailWithoutTouchingTheDisk) {
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"\\\\server\\share\\file", ENOENT},
      {"C:\\APPS\\missing.txt", ENOENT},
      {"Q:\\x", ENOENT},
      {"", ENOENT},
      {"C:\\DIR\\FILE\\x", ENOTDIR},
      {"C:\\a?b", EINVAL},
      {"C:\\APPS", EISDIR},  // a directory opens as no file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat info;
    errno = 0;
    EXPECT_EQ(CrtOpen(c.path, "rb"), nullptr);
    EXPECT_EQ(errno, c.error);
    if (c.error != EISDIR) {
      errno = 0;
      EXPECT_EQ(CrtStat(c.path, &info), -1);
      EXPECT_EQ(errno, c.error);
    }
  }
  EXPECT_EQ(CrtOpen(nullptr, "rb"), nullptr);
  EXPECT_EQ(CrtOpen("\\\\server\\share\\new", "wb"), nullptr);
  EXPECT_EQ(CrtRead(nullptr, 1, 1, nullptr), 0u);
  EXPECT_EQ(CrtClose(nullptr), EOF);
  EXPECT_EQ(CrtTell(nullptr), -1);
}

TEST(PathsCp850, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, (char)b);
    EXPECT_EQ(Utf8ToCp850(Cp850ToUtf8(one)), one) << b;
  }
}

TEST(PathsCp850, KnownCharacters) {
  const struct {
    const char* cp850;
    const char* utf8;
  } cases[] = {
      {"A~\x7F", "A~\x7F"},
      {"\x80\x81\x82", "\xC3\x87\xC3\xBC\xC3\xA9"},  // Ç ü é
      {"\x9C\x9E\x9F", "\xC2\xA3\xC3\x97\xC6\x92"},  // £ × ƒ
      {"\xB0\xC4\xDB", "\xE2\x96\x91\xE2\x94\x80\xE2\x96\x88"},  // ░ ─ █
      {"\xD5\xE1\xEE", "\xC4\xB1\xC3\x9F\xC2\xAF"},  // ı ß ¯
      {"\xF0\xF2\xFF", "\xC2\xAD\xE2\x80\x97\xC2\xA0"},  // soft hyphen, ‗, no-break space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp850ToUtf8(c.cp850), c.utf8);
    EXPECT_EQ(Utf8ToCp850(c.utf8), c.cp850);
  }
}

TEST(PathsCp850, TextWithoutAFormFails) {
  const char* bad[] = {
      "\xE2\x82\xAC",      // the euro sign is not in the code page
      "ok\xF0\x9F\x98\x80",  // nor is anything outside the basic plane
      "\xC3",              // truncated
      "\xC3\x28",          // bad continuation
      "\x80",              // stray continuation byte
      "\xC0\x80",          // overlong NUL
      "\xED\xA0\x80",      // surrogate
      "\xFF",
  };
  for (const char* s : bad) EXPECT_FALSE(Utf8ToCp850(s).has_value()) << s;
  EXPECT_EQ(Utf8ToCp850(""), "");
}

TEST(PathsCp850, UpperCaseFoldsPairsTheCodePageHas) {
  EXPECT_EQ(Cp850Upper("abz{\x82\x81\xA4\x91\xE4"), "ABZ{\x90\x9A\xA5\x92\xE5");
  EXPECT_EQ(Cp850Upper("\x98\xE1\xD5"), "\x98\xE1\xD5");  // ÿ ß ı have no partner here
}

}  // namespace
