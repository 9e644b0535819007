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

// One row sets the fields it needs by name; the others keep these defaults.
struct StartCase {
  const char* label = "";
  bool damaged = false;
  std::string failAlloc = "";  // VORN_FAULTS, run with the test variant of the program
  std::string script = "";
  int exitCode = 0;
  bool boxShown = false;
  std::string boxAnswer = "";
  bool wizardShown = false;
  std::string firstLicenceItem = "";  // "" when the wizard does not run
};

TEST(StartupTable, OutcomesAndExitCodes) {
  e2e::TempDir packages;
  std::string error;
  std::string intact = e2e::BuildPackage(packages, TwoFiles(), "intact", &error);
  ASSERT_FALSE(intact.empty()) << error;
  std::string damaged = e2e::BuildPackage(packages, TwoFiles(), "damaged", &error);
  ASSERT_FALSE(damaged.empty()) << error;
  DamageLicence(damaged);
  const char* hooked = e2e::HookedSetupProgram();
  std::string intactHooked = e2e::BuildPackage(packages, TwoFiles(), "intact-hooked", &error, hooked);
  ASSERT_FALSE(intactHooked.empty()) << error;
  std::string damagedHooked = e2e::BuildPackage(packages, TwoFiles(), "damaged-hooked", &error, hooked);
  ASSERT_FALSE(damagedHooked.empty()) << error;
  DamageLicence(damagedHooked);

  const char* quit = "click 2\nclick 6\n";
  const std::vector<StartCase> cases = {
      {.label = "intact",
       .script = quit,
       .wizardShown = true,
       .firstLicenceItem = "Original licence line"},
      {.label = "intact, finished after installing",
       .script = "click 1\nclick 1\nclick 1\nclick 1\nclick 1\n",
       .wizardShown = true,
       .firstLicenceItem = "Original licence line"},
      {.label = "corrupt, OK stops",
       .damaged = true,
       .script = "click 1\n",
       .exitCode = 1,
       .boxShown = true,
       .boxAnswer = "1",
       .wizardShown = false},
      {.label = "corrupt, Cancel goes on with the package as it is",
       .damaged = true,
       .script = std::string("click 2\n") + quit,
       .boxShown = true,
       .boxAnswer = "2",
       .wizardShown = true,
       .firstLicenceItem = "Xriginal licence line"},
      {.label = "unverifiable: the checker has no read buffer",
       .damaged = true,
       .failAlloc = "checker-buffer",
       .script = quit,
       .wizardShown = true,
       .firstLicenceItem = "Xriginal licence line"},
      {.label = "no input buffer",
       .failAlloc = "input-buffer",
       .script = quit,
       .exitCode = 8,
       .wizardShown = false},
      {.label = "no install context",
       .failAlloc = "context",
       .script = quit,
       .exitCode = 8,
       .wizardShown = false},
      {.label = "no checker",
       .failAlloc = "checker",
       .script = quit,
       .exitCode = 8,
       .wizardShown = false},
      {.label = "no catalogue",
       .failAlloc = "catalogue",
       .script = quit,
       .exitCode = 8,
       .wizardShown = true},

  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    std::vector<std::pair<std::string, std::string>> env;
    if (!c.failAlloc.empty()) env.push_back({"VORN_FAULTS", c.failAlloc});
    std::string program = c.failAlloc.empty() ? (c.damaged ? damaged : intact) : (c.damaged ? damagedHooked : intactHooked);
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
  std::string program = e2e::BuildPackage(packages, TwoFiles(), "setup", nullptr, e2e::HookedSetupProgram());
  ASSERT_FALSE(program.empty());
  Sandbox box;
  e2e::Run run = e2e::RunSetup(box, program, "click 2\n", {{"VORN_FAULTS", "input-buffer"}});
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
