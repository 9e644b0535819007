// The desktop folder and its objects end to end: the requests made of the
// desktop shell for each kind, object IDs made unique over repeated runs,
// setup strings that names cannot rewrite, failures, and the export to a
// real desktop directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/records.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::Run;
using e2e::Sandbox;

const char kInstallScript[] = "click 1\nclick 1\nclick 1\nclick 1\nclick 1\n";
const char kFolderError[] = "Error creating application folder on your desktop";
const char kObjectError[] = "Error creating application incon in application folder";

// One `create` request: class, title, setup string, location, flags.
struct Request {
  std::string className, title, setup, location;
  bool operator==(const Request& o) const {
    return className == o.className && title == o.title && setup == o.setup && location == o.location;
  }
};
std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << "{" << r.className << " | " << r.title << " | " << r.setup << " | " << r.location << "}";
}

// The requests for the package's folder and objects; the last object, the
// one that starts the uninstaller, is tested in uninstall_test.cpp.
std::vector<Request> Creates(const Run& run) {
  std::vector<Request> out;
  for (const e2e::Event& e : run.Of("create"))
    if (e[2].find("_UNINSTALL_") == std::string::npos) out.push_back({e[0], e[1], e[2], e[3]});
  return out;
}

// Every create carries CO_UPDATEIFEXISTS and, unless `failed` says which one
// failed, a handle.
void ExpectFlagsAndHandles(const Run& run, int failedIndex = -1) {
  std::vector<e2e::Event> creates = run.Of("create");
  for (size_t i = 0; i < creates.size(); i++) {
    EXPECT_EQ(creates[i][4], "2") << i;
    if ((int)i == failedIndex)
      EXPECT_EQ(creates[i][5], "0") << i;
    else
      EXPECT_NE(creates[i][5], "0") << i;
  }
}

std::vector<std::string> Queries(const Run& run) {
  std::vector<std::string> out;
  for (const e2e::Event& e : run.Of("query")) out.push_back(e[0]);
  return out;
}

std::string BuildOrFail(const Sandbox& box, const e2e::Manifest& manifest) {
  std::string error;
  std::string setup = e2e::BuildPackage(box.root, manifest, "setup", &error);
  EXPECT_FALSE(setup.empty()) << error;
  return setup;
}

e2e::Manifest SixKinds() {
  e2e::Manifest manifest;
  manifest.files = {{"PROG.EXE", "program", "P", "Program"}, {"GUIDE.INF", "guide", "H", "Guide"},
                    {"README.TXT", "readme", "T", "Read me"}, {"RUN.CMD", "@echo off", "V", "Run it"},
                    {"DATA.DAT", "data", "D", "Data"},       {"NONE.BIN", "none", "U", "None"}};
  return manifest;
}

const Request kFolder = {"WPFolder", "Test Product 1.0", "MINWIN=DESKTOP;OBJECTID=<Test Pro_FOLDER>", "<WP_DESKTOP>"};

// The folder first, then one object per entry in catalogue order (reverse
// package order), none for KIND_NONE, each with the setup string of its kind.
TEST(DesktopObjects, SixKindsOnFirstRun) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  std::string setup = BuildOrFail(box, SixKinds());
  ASSERT_FALSE(setup.empty());
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::string f = "<Test Pro_FOLDER>";
  const std::vector<Request> expected = {
      kFolder,
      {"WPShadow", "DATA.DAT", "SHADOWID=C:\\APPS\\TEST\\DATA.DAT;OBJECTID=<DATA_DAT_SHORTCUT>;", f},
      {"WPProgram", "Run it",
       "PROGTYPE=WINDOWABLEVIO;EXENAME=cmd.exe;PARAMETERS=/K C:\\APPS\\TEST\\RUN.CMD;OBJECTID=<RUN_CMD_SHORTCUT>;", f},
      {"WPProgram", "Read me",
       "PROGTYPE=PM;EXENAME=e.exe;PARAMETERS=C:\\APPS\\TEST\\README.TXT;OBJECTID=<README_TXT_SHORTCUT>;", f},
      {"WPProgram", "Guide",
       "PROGTYPE=PM;EXENAME=view.exe;PARAMETERS=C:\\APPS\\TEST\\GUIDE.INF;OBJECTID=<GUIDE_INF_SHORTCUT>;", f},
      {"WPProgram", "Program",
       "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\PROG.EXE;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<PROG_EXE_SHORTCUT>;", f},
  };
  EXPECT_EQ(Creates(run), expected);
  ExpectFlagsAndHandles(run);
  EXPECT_EQ(Queries(run), (std::vector<std::string>{"<NONE_BIN_SHORTCUT>", "<DATA_DAT_SHORTCUT>", "<RUN_CMD_SHORTCUT>",
                                                    "<README_TXT_SHORTCUT>", "<GUIDE_INF_SHORTCUT>",
                                                    "<PROG_EXE_SHORTCUT>"}));
  std::vector<std::string> items = run.ListItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), kFolderError), 0);
  EXPECT_EQ(std::count(items.begin(), items.end(), kObjectError), 0);
}

// A later run into the same desktop updates the folder and gives each entry
// the next free letter in place of the 'U' of "_SHORTCUT>"; an entry that
// never got an object keeps its plain ID.
TEST(DesktopObjects, LaterRunsTakeTheNextLetter) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  manifest.files = {{"APP.EXE", "program", "P", "App"}, {"NONE.BIN", "none", "U", "None"}};
  std::string setup = BuildOrFail(box, manifest);
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(e2e::RunSetup(box, setup, kInstallScript).exitCode, 0);
  e2e::Run second = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(second.exitCode, 0) << second.stderrText;
  EXPECT_EQ(Queries(second),
            (std::vector<std::string>{"<NONE_BIN_SHORTCUT>", "<APP_EXE_SHORTCUT>", "<APP_EXE_SHORTCAT>"}));
  std::vector<Request> creates = Creates(second);
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0], kFolder);
  EXPECT_EQ(creates[1].setup,
            "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\APP.EXE;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<APP_EXE_SHORTCAT>;");
  ExpectFlagsAndHandles(second);
  e2e::Run third = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(third.exitCode, 0) << third.stderrText;
  EXPECT_EQ(Queries(third), (std::vector<std::string>{"<NONE_BIN_SHORTCUT>", "<APP_EXE_SHORTCUT>",
                                                      "<APP_EXE_SHORTCAT>", "<APP_EXE_SHORTCBT>"}));
}

// After the letters A to X are taken, 25 queries have been made and Y is
// used without asking; the run after that reuses Y, updating that object. A
// creation that fails in the middle ends the objects there.
TEST(DesktopObjects, LettersEndAtYAndAFailureStopsThere) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  manifest.files = {{"APP", "program", "P", "App"}};
  std::string setup = BuildOrFail(box, manifest);
  ASSERT_FALSE(setup.empty());
  for (int run = 0; run < 25; run++) ASSERT_EQ(e2e::RunSetup(box, setup, kInstallScript).exitCode, 0) << run;
  for (int run = 0; run < 2; run++) {
    e2e::Run last = e2e::RunSetup(box, setup, kInstallScript);
    ASSERT_EQ(last.exitCode, 0) << last.stderrText;
    std::vector<std::string> queries = Queries(last);
    ASSERT_EQ(queries.size(), 25u);
    EXPECT_EQ(queries.front(), "<APP_SHORTCUT>");
    EXPECT_EQ(queries.back(), "<APP_SHORTCXT>");
    std::vector<Request> creates = Creates(last);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[1].setup,
              "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\APP;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<APP_SHORTCYT>;");
    ExpectFlagsAndHandles(last);
  }

  // The same name as a shadow now: its ID, the Y variant, is a program
  // object, which the shell will not turn into a shadow. The object before it
  // stays and the one after it is not made.
  manifest.files = {{"LAST.EXE", "last", "P", "Last"}, {"APP", "program", "D", "App"}, {"FIRST.EXE", "first", "P", "First"}};
  setup = BuildOrFail(box, manifest);
  ASSERT_FALSE(setup.empty());
  e2e::Run mixed = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(mixed.exitCode, 2) << mixed.stderrText;
  std::vector<Request> creates = Creates(mixed);
  ASSERT_EQ(creates.size(), 3u);
  EXPECT_EQ(creates[1].setup,
            "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\FIRST.EXE;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<FIRST_EXE_SHORTCUT>;");
  EXPECT_EQ(creates[2], (Request{"WPShadow", "APP", "SHADOWID=C:\\APPS\\TEST\\APP;OBJECTID=<APP_SHORTCYT>;",
                                 "<Test Pro_FOLDER>"}));
  ExpectFlagsAndHandles(mixed, 2);
  std::vector<std::string> items = mixed.ListItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), kObjectError), 1);
  EXPECT_EQ(std::count(items.begin(), items.end(), "Copy of 4 bytes for C:\\APPS\\TEST\\LAST.EXE done."), 1);
  EXPECT_EQ(mixed.LastText(100, 104), "The installation completed with errors.");
}

// A folder that cannot be made (the desktop store's directory lies under a
// file) gets one message and no objects; the installation ends with errors,
// and the closing text does not speak of a program group.
TEST(DesktopObjects, FolderFailureMakesNoObjects) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  std::string setup = BuildOrFail(box, SixKinds());
  ASSERT_FALSE(setup.empty());
  e2e::WriteFile(box.root / "blocker", "a file where the store's directory would be");
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript, {{"VORN_DESKTOP", box.root / "blocker/desktop"}});
  ASSERT_EQ(run.exitCode, 2) << run.stderrText;
  EXPECT_EQ(Creates(run), std::vector<Request>{kFolder});
  ExpectFlagsAndHandles(run, 0);
  EXPECT_TRUE(Queries(run).empty());
  std::vector<std::string> items = run.ListItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), kFolderError), 1);
  EXPECT_EQ(std::count(items.begin(), items.end(), kObjectError), 0);
  EXPECT_EQ(run.LastText(100, 104), "The installation completed with errors.");
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back(), "Press End to exit");
  EXPECT_EQ(std::count(items.begin(), items.end(), "A program group has been created on your desktop,"), 0);
}

// Another installer holding the desktop store: the folder's creation waits
// for it a few seconds, then fails, and the message list says so; no object
// follows and the installation goes on to its end.
TEST(DesktopObjects, AStoreLockedElsewhereIsWaitedForBoundedly) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  std::string setup = BuildOrFail(box, SixKinds());
  ASSERT_FALSE(setup.empty());
  e2e::MakeDirs(box.Desktop());
  int held = open((box.Desktop() + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto start = std::chrono::steady_clock::now();
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(held);
  EXPECT_EQ(Creates(run), std::vector<Request>{kFolder});
  ExpectFlagsAndHandles(run, 0);
  std::vector<std::string> items = run.ListItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), kFolderError), 1);
  EXPECT_GE(seconds, 3.0);
  EXPECT_LT(seconds, 20.0);
  bool noted = false;
  for (const e2e::Event& e : run.Of("note")) noted = noted || e[0].find("is locked by another process") != std::string::npos;
  EXPECT_TRUE(noted);
  EXPECT_FALSE(run.Of("dismiss").empty());  // the wizard ran to its end
}

// Packages the packer would not make: a lower-case kind letter and
// descriptions without a kind letter are program objects; a name with two
// dots has only its first replaced. A package without title and files still
// makes its folder, "<_FOLDER>", and asks nothing.
TEST(DesktopObjects, CraftedPackages) {
  const std::string f = "<Kinds_FOLDER>";
  struct Case {
    const char* label;
    const char* title;  // nullptr: no title record
    std::vector<std::pair<std::string, std::string>> files;  // description, content
    std::vector<Request> expected;
  };
  const Case cases[] = {
      {"unusual kind letters",
       "Kinds",
       {{"LOWER.EXE!hLower", "l"}, {"BARE.EXE", "b"}, {"A.B.C!", "t"}},
       {
           {"WPFolder", "Kinds", "MINWIN=DESKTOP;OBJECTID=<Kinds_FOLDER>", "<WP_DESKTOP>"},
           {"WPProgram", "", "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\A.B.C;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<A_B.C_SHORTCUT>;", f},
           {"WPProgram", "", "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\BARE.EXE;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<BARE_EXE_SHORTCUT>;", f},
           {"WPProgram", "Lower",
            "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\LOWER.EXE;STARTUPDIR=C:\\APPS\\TEST\\;OBJECTID=<LOWER_EXE_SHORTCUT>;", f},
       }},
      {"no title and no files", nullptr, {}, {{"WPFolder", "", "MINWIN=DESKTOP;OBJECTID=<_FOLDER>", "<WP_DESKTOP>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    e2e::ChainBuilder chain;
    if (c.title) chain.Text(TAG_TITLE, c.title);
    chain.Text(TAG_INTRO, "Kinds").Text(TAG_LICENCE, "L\r\n").Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
    for (const auto& [description, content] : c.files) chain.FileInfo(1000000000, description).StoredData(content);
    std::string setup = box.root / "crafted-setup";
    e2e::WritePackage(setup, chain.chain);
    e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(Creates(run), c.expected);
    ExpectFlagsAndHandles(run);
    if (c.files.empty()) {
      EXPECT_TRUE(Queries(run).empty());
    }
    EXPECT_EQ(run.LastText(100, 104), "The installation completed without error.");
  }
}

// Control bytes in a package text reach the trace escaped, DEL as well as
// those below the blank: a trace line never carries a raw control byte.
TEST(DesktopObjects, ControlBytesInTitlesAreEscapedInTheTrace) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Del\x7FTab\x1F").Text(TAG_INTRO, "I").Text(TAG_LICENCE, "L\r\n").Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  chain.FileInfo(1000000000, "A.TXT!UAlpha").StoredData("a");
  std::string setup = box.root / "del-setup";
  e2e::WritePackage(setup, chain.chain);
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_NE(run.traceText.find("Del\\x7FTab\\x1F"), std::string::npos) << run.traceText;
  EXPECT_EQ(run.traceText.find('\x7F'), std::string::npos);
  EXPECT_EQ(run.traceText.find('\x1F'), std::string::npos);
  ASSERT_FALSE(Creates(run).empty());
  EXPECT_EQ(Creates(run)[0].title, "Del\x7FTab\x1F");  // the event's field, unescaped
}

// A ';' or '^' in a name or title is escaped in every setup string it enters,
// so that it cannot end a value or add a key; object IDs and titles passed
// outside setup strings keep them as they are.
TEST(DesktopObjects, SetupStringsEscapeNames) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  manifest.title = "A;B^C Suite";
  manifest.files = {{"X;OBJECTID=EVIL.EXE", "program", "P", "Evil"}, {"S^M.TXT", "shadow", "D", "Shadow"}};
  std::string setup = BuildOrFail(box, manifest);
  ASSERT_FALSE(setup.empty());
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::string f = "<A;B^C Su_FOLDER>";
  const std::vector<Request> expected = {
      {"WPFolder", "A;B^C Suite", "MINWIN=DESKTOP;OBJECTID=<A^;B^^C Su_FOLDER>", "<WP_DESKTOP>"},
      {"WPShadow", "S^M.TXT", "SHADOWID=C:\\APPS\\TEST\\S^^M.TXT;OBJECTID=<S^^M_TXT_SHORTCUT>;", f},
      {"WPProgram", "Evil",
       "PROGTYPE=PM;EXENAME=C:\\APPS\\TEST\\X^;OBJECTID=EVIL.EXE;STARTUPDIR=C:\\APPS\\TEST\\;"
       "OBJECTID=<X^;OBJECTID=EVIL_EXE_SHORTCUT>;",
       f},
  };
  EXPECT_EQ(Creates(run), expected);
  ExpectFlagsAndHandles(run);
  EXPECT_EQ(Queries(run), (std::vector<std::string>{"<S^M_TXT_SHORTCUT>", "<X;OBJECTID=EVIL_EXE_SHORTCUT>"}));
}

// The folder and its objects appear in the exported desktop directory: a
// directory for the folder, launchers for programs, a link for the shadow.
TEST(DesktopObjects, ExportedToDesktopDirectory) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  std::string setup = BuildOrFail(box, SixKinds());
  ASSERT_FALSE(setup.empty());
  std::string exportDir = box.root / "export";
  e2e::MakeDirs(exportDir);
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript, {{"VORN_DESKTOP_EXPORT", exportDir}});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(exportDir))
    if (entry.is_directory()) folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(folders[0].filename().string().find("Test Product"), std::string::npos) << folders[0];
  int launchers = 0, links = 0;
  std::string launcherText;
  for (const auto& entry : fs::directory_iterator(folders[0])) {
    if (entry.is_symlink()) {
      links++;
      EXPECT_EQ(fs::read_symlink(entry.path()), fs::path(box.DriveC() + "/APPS/TEST/DATA.DAT"));
    } else if (entry.path().extension() == ".desktop") {
      launchers++;
      launcherText += e2e::ReadFile(entry.path());
    }
  }
  EXPECT_EQ(launchers, 5);  // four objects and the uninstaller's
  EXPECT_EQ(links, 1);
  EXPECT_NE(launcherText.find("[Desktop Entry]"), std::string::npos);
  EXPECT_NE(launcherText.find(box.DriveC() + "/APPS/TEST/PROG.EXE"), std::string::npos) << launcherText;
}

}  // namespace
