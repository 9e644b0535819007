// Start-up and shutdown: the integrity check's outcomes, the corrupt-file
// box and its answers, the input buffer and other allocations that fail,
// and the exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::Run;
using e2e::Sandbox;

const char kCorruptText[] =
    "This program file is corrupt, this may be caused by a virus or a download error, Press OK to stop "
    "operations";

// The platform form of a host path outside every mapped drive but Z:.
std::string PlatformName(const std::string& host) {
  std::string name = "Z:";
  for (char c : host) name += c == '/' ? '\\' : c;
  return name;
}

e2e::Manifest TwoFiles() {
  e2e::Manifest m;
  m.licence = "Original licence line\nSecond line\n";
  m.files = {{"A.TXT", "alpha", "T", "Alpha"}, {"B.EXE", "beta", "P", "Beta"}};
  return m;
}

// Changes one character of the licence in the chain, leaving the trailer.
void DamageLicence(const std::string& path) {
  std::string bytes = e2e::ReadFile(path);
  size_t at = bytes.rfind("Original");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  e2e::WriteFile(path, bytes, true);
}

struct StartCase {
  const char* label;
  bool damaged;
  std::string failAlloc;  // VORN_FAIL_ALLOC
  std::string script;
  int exitCode;
  bool boxShown;
  std::string boxAnswer;
  bool wizardShown;
  std::string firstLicenceItem;  // "" when the wizard does not run
};

TEST(StartupTable, OutcomesAndExitCodes) {
  e2e::TempDir packages;
  std::string error;
  std::string intact = e2e::BuildPackage(packages, TwoFiles(), "intact", &error);
  ASSERT_FALSE(intact.empty()) << error;
  std::string damaged = e2e::BuildPackage(packages, TwoFiles(), "damaged", &error);
  ASSERT_FALSE(damaged.empty()) << error;
  DamageLicence(damaged);

  const char* quit = "click 2\nclick 6\n";
  const std::vector<StartCase> cases = {
      {"intact", false, "", quit, 0, false, "", true, "Original licence line"},
      {"intact, finished after installing", false, "", "click 1\nclick 1\nclick 1\nclick 1\nclick 1\n", 0,
       false, "", true, "Original licence line"},
      {"corrupt, OK stops", true, "", "click 1\n", 1, true, "1", false, ""},
      {"corrupt, Cancel goes on with the package as it is", true, "", std::string("click 2\n") + quit, 0,
       true, "2", true, "Xriginal licence line"},
      {"unverifiable: the checker has no read buffer", true, "checker-buffer", quit, 0, false, "", true,
       "Xriginal licence line"},
      {"no input buffer", false, "input-buffer", quit, 8, false, "", false, ""},
      {"no install context", false, "context", quit, 8, false, "", false, ""},
      {"no checker", false, "checker", quit, 8, false, "", false, ""},
      {"no catalogue", false, "catalogue", quit, 8, false, "", true, ""},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    std::vector<std::pair<std::string, std::string>> env;
    if (!c.failAlloc.empty()) env.push_back({"VORN_FAIL_ALLOC", c.failAlloc});
    std::string program = c.damaged ? damaged : intact;
    e2e::Run run = e2e::RunSetup(box, program, c.script, env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText;
    std::vector<e2e::Event> boxes = run.Of("msgbox");
    ASSERT_EQ(boxes.size(), c.boxShown ? 1u : 0u);
    if (c.boxShown) {
      EXPECT_EQ(boxes[0][0], "0x1041");
      EXPECT_EQ(boxes[0][1], PlatformName(program)) << "the title is the program's full path";
      EXPECT_EQ(boxes[0][2], kCorruptText);
      EXPECT_EQ(boxes[0][3], c.boxAnswer);
    }
    EXPECT_EQ(run.Has("dialog", {"100"}), c.wizardShown);
    if (c.wizardShown) {
      EXPECT_TRUE(run.Has("dismiss", {"100", std::to_string(c.exitCode)}));
    }
    std::vector<std::string> items = run.ListItems();
    EXPECT_EQ(items.empty() ? "" : items[0], c.firstLicenceItem);
  }
}

// With the input buffer missing, nothing at all is shown: no window is made.
TEST(StartupTable, NoWindowBeforeTheInputBuffer) {
  e2e::TempDir packages;
  std::string program = e2e::BuildPackage(packages, TwoFiles());
  ASSERT_FALSE(program.empty());
  Sandbox box;
  e2e::Run run = e2e::RunSetup(box, program, "click 2\n", {{"VORN_FAIL_ALLOC", "input-buffer"}});
  EXPECT_EQ(run.exitCode, 8);
  EXPECT_EQ(run.IndexOf("dialog", {}), -1);
  EXPECT_EQ(run.IndexOf("msgbox", {}), -1);
}

// A program whose own file cannot be opened under its name (a colon in a
// directory name is no part of a platform file name): neither the check nor
// the package file can be had, so the user is told and nothing is read.
TEST(StartupTable, PackageFileThatCannotBeReopened) {
  e2e::TempDir packages;
  std::string built = e2e::BuildPackage(packages, TwoFiles());
  ASSERT_FALSE(built.empty());
  std::string program = packages / "odd:name/setup";
  e2e::WriteFile(program, e2e::ReadFile(built), true);
  Sandbox box;
  e2e::Run run = e2e::RunSetup(box, program, "click 1\n");
  EXPECT_EQ(run.exitCode, 3) << run.stderrText;
  std::vector<e2e::Event> boxes = run.Of("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0][1], PlatformName(program));
  EXPECT_EQ(boxes[0][2],
            "The package file " + PlatformName(program) + " cannot be opened, so nothing can be installed.");
  EXPECT_FALSE(run.Has("dialog", {"100"}));
}

}  // namespace
