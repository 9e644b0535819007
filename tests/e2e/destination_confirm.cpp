// The destination page end to end: every outcome of checking the entered
// directory, and browsing to a directory through the file dialog. The
// file-dialog block and MakePath's walk are observed in-process in
// tests/wizard/destination_test.cpp.
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/records.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::Run;
using e2e::Sandbox;

const char kAccepted[] = "The next step will ask for a path to install to.";
const char kPrompt[] = "Enter or select the path to install to:";
const std::vector<std::string> kPathHelp = {"Enter a path for the application files",
                                            "If the path does'nt exist, it will be", "created for you."};
const char kReadyHelp[] = "The installation will be done";

// The list items appended after the last acceptance of the licence.
std::vector<std::string> ItemsAfterAcceptance(const Run& run) {
  std::vector<std::string> items = run.ListItems();
  size_t start = 0;
  for (size_t i = 0; i < items.size(); i++)
    if (items[i] == kAccepted) start = i + 1;
  return std::vector<std::string>(items.begin() + (long)start, items.end());
}

// Whether control (100, id) was last shown (1), hidden (0) or never touched (-1).
int LastShown(const Run& run, int id) {
  int shown = -1;
  for (const e2e::Event& e : run.events)
    if ((e.name == "show" || e.name == "hide") && e[0] == "100" && e[1] == std::to_string(id))
      shown = e.name == "show";
  return shown;
}

std::vector<std::string> Beeps(const Run& run) {
  std::vector<std::string> out;
  for (const e2e::Event& e : run.Of("beep")) out.push_back(e[0] + "/" + e[1]);
  return out;
}

std::string BuildSimplePackage(const Sandbox& box) {
  e2e::Manifest manifest;
  manifest.files.push_back({"HELLO.TXT", "hello\n", "T", "Hello"});
  std::string error;
  std::string setup = e2e::BuildPackage(box.root, manifest, "setup", &error);
  EXPECT_FALSE(setup.empty()) << error;
  return setup;
}

// One row sets the fields it needs by name; the others keep these defaults.
struct ConfirmCase {
  const char* name = "";
  std::function<void(const Sandbox&)> prepare = nullptr;
  std::string entry = "";                // typed into the entry field; "" clears it
  const char* answer = "";               // "6" Yes, "7" No, "" when no question is expected
  std::string question = "";             // the create question's path, when one is asked
  std::vector<std::string> items = {};   // appended after the acceptance, Help's included
  bool errorSound = false;
  int entryShown = 0;                    // the entry field afterwards
  std::string prompt = "";
  std::string createdDir = "";           // host directory (under drive C) that must exist afterwards
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

std::string Question(const std::string& path) { return "Path \n[" + path + "] \ndoesn't exist ! Create it ?"; }

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DestinationConfirm : public ::testing::TestWithParam<ConfirmCase> {};

// Next on the destination page, then Help to tell which step the wizard is in.
TEST_P(DestinationConfirm, Outcome) {
  const ConfirmCase& c = GetParam();
  Sandbox box;
  std::string setup = BuildSimplePackage(box);
  ASSERT_FALSE(setup.empty());
  if (c.prepare) c.prepare(box);
  std::string script = "click 1\nclick 1\n";
  script += c.entry.empty() ? "fill 117 x\nkey backspace\n" : "fill 117 " + c.entry + "\n";
  script += "click 1\n";
  if (*c.answer) script += std::string("click ") + c.answer + "\n";
  script += "click 106\nclick 2\nclick 6\n";
  e2e::Run run = e2e::RunSetup(box, setup, script);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.traceText;

  std::vector<std::string> questions = run.Texts(5003, 5004);
  questions.erase(std::remove(questions.begin(), questions.end(),
                              "Are you sure you want to quit the installation program ?"),
                  questions.end());
  if (c.question.empty())
    EXPECT_TRUE(questions.empty());
  else
    EXPECT_EQ(questions, std::vector<std::string>{Question(c.question)});
  EXPECT_EQ(ItemsAfterAcceptance(run), c.items);
  EXPECT_EQ(Beeps(run), c.errorSound ? (std::vector<std::string>{"1000/100", "300/300"}) : std::vector<std::string>{});
  EXPECT_EQ(LastShown(run, 117), c.entryShown);
  EXPECT_EQ(LastShown(run, 118), c.entryShown);
  EXPECT_EQ(run.LastText(100, 104), c.prompt);
  if (!c.createdDir.empty()) {
    struct stat info;
    ASSERT_EQ(stat((box.DriveC() + "/" + c.createdDir).c_str(), &info), 0) << c.createdDir;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
  }
}

void MakeDir(const Sandbox& box, const std::string& dir) { e2e::MakeDirs(box.DriveC() + "/" + dir); }

const std::string kLongDir(200, 'a');
const std::string kLongTail(52, 'b');

const std::string kInstalledReady = "The next step will install the software";

INSTANTIATE_TEST_SUITE_P(
    Table, DestinationConfirm,
    ::testing::Values(
        ConfirmCase{.name = "MissingNo",
                    .entry = "C:\\NEW",
                    .answer = "7",
                    .question = "C:\\NEW\\",
                    .items = kPathHelp,
                    .errorSound = false,
                    .entryShown = 1,
                    .prompt = kPrompt},
        ConfirmCase{.name = "MissingYes",
                    .entry = "C:\\NEW",
                    .answer = "6",
                    .question = "C:\\NEW\\",
                    .items = {"The program will be installed in [C:\\NEW\\] ", kReadyHelp},
                    .errorSound = false,
                    .entryShown = 1,
                    .prompt = kPrompt,
                    .createdDir = "NEW"},
        ConfirmCase{.name = "MissingNotCreatable",
                    .prepare = [](const Sandbox& box) { e2e::WriteFile(box.DriveC() + "/BLOCK", "a file"); },
                    .entry = "C:\\BLOCK\\NEW",
                    .answer = "6",
                    .question = "C:\\BLOCK\\NEW\\",
                    .items = Join({"Unable to create path [C:\\BLOCK\\NEW\\]", "be sure this not the name of a file",
                                   "retry or cancel"},
                                  kPathHelp),
                    .errorSound = true,
                    .entryShown = 1,
                    .prompt = kPrompt},
        ConfirmCase{.name = "RegularFile",
                    .prepare = [](const Sandbox& box) { e2e::WriteFile(box.DriveC() + "/FILE.TXT", "a file"); },
                    .entry = "C:\\FILE.TXT",
                    .answer = "",
                    .items = Join({"You selected a filename instead of a path", "Please retry"}, kPathHelp),
                    .errorSound = true,
                    .entryShown = 1,
                    .prompt = kPrompt},
        ConfirmCase{.name = "ExistingDirectory",
                    .prepare = [](const Sandbox& box) { MakeDir(box, "APPS/OLD"); },
                    .entry = "C:\\APPS\\OLD\\",
                    .answer = "",
                    .items = {"The program will be installed in [C:\\APPS\\OLD\\] ", kReadyHelp},
                    .errorSound = false,
                    .entryShown = 0,
                    .prompt = kInstalledReady},
        ConfirmCase{.name = "DriveRoot",
                    .entry = "C:",
                    .answer = "",
                    .items = {"The program will be installed in [C:\\] ", kReadyHelp},
                    .errorSound = false,
                    .entryShown = 0,
                    .prompt = kInstalledReady},
        ConfirmCase{.name = "EmptyEntry",
                    .entry = "",
                    .answer = "",
                    .items = {"The program will be installed in [\\] ", kReadyHelp},
                    .errorSound = false,
                    .entryShown = 0,
                    .prompt = kInstalledReady},
        ConfirmCase{.name = "Entry256Characters",
                    .entry = "C:\\" + kLongDir + "\\" + kLongTail,
                    .answer = "7",
                    .question = "C:\\" + kLongDir + "\\" + kLongTail.substr(0, 51) + "\\",
                    .items = kPathHelp,
                    .errorSound = false,
                    .entryShown = 1,
                    .prompt = kPrompt},
        ConfirmCase{.name = "DeepMissingPath",
                    .prepare = [](const Sandbox& box) { MakeDir(box, "TOP"); },
                    .entry = "C:\\TOP\\D1\\D2\\D3",
                    .answer = "6",
                    .question = "C:\\TOP\\D1\\D2\\D3\\",
                    .items = {"The program will be installed in [C:\\TOP\\D1\\D2\\D3\\] ", kReadyHelp},
                    .errorSound = false,
                    .entryShown = 1,
                    .prompt = kPrompt,
                    .createdDir = "TOP/D1/D2/D3"},
        ConfirmCase{.name = "RelativePath",
                    .entry = "REL\\NEW",
                    .answer = "6",
                    .question = "REL\\NEW\\",
                    .items = Join({"Unable to create path [REL\\NEW\\]", "be sure this not the name of a file",
                                   "retry or cancel"},
                                  kPathHelp),
                    .errorSound = true,
                    .entryShown = 1,
                    .prompt = kPrompt}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

// The right edge of the progress bar on a screenshot, in wizard window
// coordinates: the bar starts at x = 10 inside the groove and is drawn in one
// colour; -1 when no picture or no wizard position is at hand.
int BarRightEdge(const e2e::Run& run, const std::string& shot) {
  e2e::Picture picture;
  if (!e2e::ReadPng(shot, picture)) return -1;
  std::vector<e2e::Event> moves = run.Of("pos");
  moves.erase(std::remove_if(moves.begin(), moves.end(), [](const e2e::Event& e) { return e[0] != "100"; }),
              moves.end());
  if (moves.empty()) return -1;
  int x0 = std::stoi(moves.back()[1]), y0 = std::stoi(moves.back()[2]), height = std::stoi(moves.back()[4]);
  int y = y0 + (height / 7 + 1 + height / 5) / 2;
  uint32_t bar = picture.AtScreen(x0 + 11, y);
  int x = 11;
  while (x0 + x + 1 < picture.width && picture.AtScreen(x0 + x + 1, y) == bar) x++;
  return x;
}

// The progress bar follows the page: 30 while the page is shown or a path is
// refused, 50 once a destination is accepted. The bar's right edge is
// (448 - 19) * percent / 100 + 10 in the 448-pixel-wide wizard.
TEST(DestinationPage, ProgressOfThePage) {
  struct Case {
    const char* name;
    const char* actions;
    int percent;
  };
  const Case cases[] = {
      {"page shown", "", 30},
      {"missing, No", "fill 117 C:\\NEW\nclick 1\nclick 7\n", 30},
      {"a file", "fill 117 C:\\FILE.TXT\nclick 1\n", 30},
      {"created", "fill 117 C:\\NEW\nclick 1\nclick 6\n", 50},
      {"existing", "click 1\n", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    std::string setup = BuildSimplePackage(box);
    ASSERT_FALSE(setup.empty());
    MakeDir(box, "APPS/TEST");
    e2e::WriteFile(box.DriveC() + "/FILE.TXT", "a file");
    std::string shot = box.root / "shot.png";
    e2e::Run run = e2e::RunSetup(box, setup,
                                 std::string("click 1\nclick 1\n") + c.actions + "wait 600\nshot " + shot +
                                     "\nclick 2\nclick 6\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(BarRightEdge(run, shot), (448 - 19) * c.percent / 100 + 10);
  }
}

const std::string kLongestDefault = "\\" + std::string(252, 'D');
const std::string kLongestDefaultShown = "C:" + kLongestDefault;

// The entry field shows the boot drive's letter, a colon and the package's
// default directory as stored; without one, the drive alone.
TEST(DestinationPage, DefaultDirectoryOnTheBootDrive) {
  struct Case {
    const char* bootDrive;
    const char* defaultDir;  // nullptr: the package has none
    const char* expected;
  };
  const Case cases[] = {
      {"C", "\\APPS\\TEST", "C:\\APPS\\TEST"},
      {"D", "\\APPS\\TEST", "D:\\APPS\\TEST"},
      {"C", "odd text, kept as it is", "C:odd text, kept as it is"},
      {"E", nullptr, "E:"},
      {"Z", "\\APPS\\TEST", "Z:\\APPS\\TEST"},
      {"C", kLongestDefault.c_str(), kLongestDefaultShown.c_str()},  // the packer's limit: 255 in the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Sandbox box;
    e2e::ChainBuilder chain;
    chain.Text(TAG_TITLE, "Product").Text(TAG_INTRO, "Intro").Text(TAG_LICENCE, "Licence\r\n");
    if (c.defaultDir) chain.Text(TAG_DEFAULT_DIR, c.defaultDir);
    chain.FileInfo(1000000000, "A.TXT!TA").StoredData("a");
    std::string setup = box.root / "setup";
    e2e::WritePackage(setup, chain.chain);
    e2e::Run run = e2e::RunSetup(box, setup, "click 1\nclick 1\nclick 2\nclick 6\n",
                                 {{"VORN_BOOT_DRIVE", c.bootDrive}, {"VORN_DRIVE_D", box.root / "d"},
                                  {"VORN_DRIVE_E", box.root / "e"}});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.Texts(100, 117), std::vector<std::string>{c.expected});
  }
}

// The longest default directory the packer accepts fills the entry field to
// its 255 characters, all of which Next then checks.
TEST(DestinationPage, LongestDefaultDirectoryIsCheckedWhole) {
  Sandbox box;
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Product").Text(TAG_INTRO, "Intro").Text(TAG_LICENCE, "Licence\r\n");
  chain.Text(TAG_DEFAULT_DIR, kLongestDefault);
  chain.FileInfo(1000000000, "A.TXT!TA").StoredData("a");
  std::string setup = box.root / "setup";
  e2e::WritePackage(setup, chain.chain);
  e2e::Run run = e2e::RunSetup(box, setup, "click 1\nclick 1\nclick 1\nclick 7\nclick 2\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  ASSERT_EQ(kLongestDefaultShown.size(), 255u);
  std::vector<std::string> questions = run.Texts(5003, 5004);
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.front(), Question(kLongestDefaultShown + "\\"));
}

// A file named as the destination sends the wizard back one step: the next
// Next shows the page afresh with the default directory.
TEST(DestinationPage, FileEntryShowsThePageAgain) {
  Sandbox box;
  std::string setup = BuildSimplePackage(box);
  ASSERT_FALSE(setup.empty());
  e2e::WriteFile(box.DriveC() + "/FILE.TXT", "a file");
  e2e::Run run = e2e::RunSetup(box, setup, "click 1\nclick 1\nfill 117 C:\\FILE.TXT\nclick 1\nclick 1\nclick 2\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.Texts(100, 117), (std::vector<std::string>{"C:\\APPS\\TEST", "C:\\APPS\\TEST"}));
}

// Leading blanks stay in the path: in the question, in the messages, and in
// every name passed to mkdir. On this platform "  C:" is a relative name with
// a colon, which no file system entry can have, so nothing is created.
TEST(DestinationPage, LeadingBlanksStay) {
  Sandbox box;
  std::string setup = BuildSimplePackage(box);
  ASSERT_FALSE(setup.empty());
  e2e::Run run =
      e2e::RunSetup(box, setup, "click 1\nclick 1\nfill 117   C:\\LEAD\nclick 1\nclick 6\nclick 2\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.Texts(5003, 5004).front(), Question("  C:\\LEAD\\"));
  EXPECT_EQ(ItemsAfterAcceptance(run),
            (std::vector<std::string>{"Unable to create path [  C:\\LEAD\\]", "be sure this not the name of a file",
                                      "retry or cancel"}));
  EXPECT_EQ(Beeps(run), (std::vector<std::string>{"1000/100", "300/300"}));
}

// A cancelled file dialog changes nothing: the entry keeps the default
// directory, which Next then checks.
TEST(DestinationPage, BrowseCancelled) {
  Sandbox box;
  std::string setup = BuildSimplePackage(box);
  ASSERT_FALSE(setup.empty());
  MakeDir(box, "APPS/TEST");
  e2e::Run run = e2e::RunSetup(box, setup, "click 1\nclick 1\nclick 118\nopen 264 c\nclick 2\nclick 1\nclick 2\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_TRUE(run.Has("dismiss", {"256", "2"}));
  EXPECT_EQ(run.Texts(100, 117), std::vector<std::string>{"C:\\APPS\\TEST"});
  EXPECT_EQ(ItemsAfterAcceptance(run), std::vector<std::string>{"The program will be installed in [C:\\APPS\\TEST\\] "});
}

// Browse: the file dialog trimmed to drive and directory; opening a directory
// and pressing OK puts it into the entry field, and Next accepts it. OK is
// reached with the keyboard: the template's Help button lies over its centre.
TEST(DestinationPage, BrowseToDirectory) {
  Sandbox box;
  std::string setup = BuildSimplePackage(box);
  ASSERT_FALSE(setup.empty());
  MakeDir(box, "PICK/INNER");
  e2e::Run run = e2e::RunSetup(box, setup,
                          "click 1\nclick 1\nclick 118\nselect 260 C:\nopen 264 PICK\nkey tab\nkey enter\nclick 1\n"
                          "click 2\nclick 6\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.traceText;
  EXPECT_TRUE(run.Has("text", {"256", "257", "Enter output file name"}));
  for (const char* id : {"261", "262", "266", "265", "258", "257"}) EXPECT_TRUE(run.Has("hide", {"256", id})) << id;
  EXPECT_TRUE(run.Has("dismiss", {"256", "1"}));
  EXPECT_EQ(run.LastText(100, 117), "C:\\PICK\\");
  EXPECT_EQ(ItemsAfterAcceptance(run), std::vector<std::string>{"The program will be installed in [C:\\PICK\\] "});
  EXPECT_EQ(LastShown(run, 117), 0);
}

// A destination accepted by creating it leaves Browse on the page; browsing
// then replaces the path that the installation writes into.
TEST(DestinationPage, BrowseAfterCreatingReplacesTheDestination) {
  Sandbox box;
  std::string setup = BuildSimplePackage(box);
  ASSERT_FALSE(setup.empty());
  MakeDir(box, "PICK");
  e2e::Run run = e2e::RunSetup(box, setup,
                               "click 1\nclick 1\nfill 117 C:\\NEW\nclick 1\nclick 6\nclick 118\nselect 260 C:\n"
                               "open 264 PICK\nkey tab\nkey enter\nclick 1\nclick 1\n");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.traceText;
  std::vector<std::string> items = ItemsAfterAcceptance(run);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front(), "The program will be installed in [C:\\NEW\\] ");
  EXPECT_NE(std::find(items.begin(), items.end(), "Installing C:\\PICK\\HELLO.TXT"), items.end());
  EXPECT_EQ(e2e::ReadFile(box.DriveC() + "/PICK/HELLO.TXT"), "hello\n");
  EXPECT_FALSE(e2e::FileExists(box.DriveC() + "/NEW/HELLO.TXT"));
}

}  // namespace
