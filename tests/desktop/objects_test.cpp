// The desktop folder and its objects in-process: the setup strings made for
// each entry, with every ';' and '^' of the destination path, the names and
// the IDs escaped. desktop/desktop.cpp is compiled into this test's namespace
// (tests/README.md) with a guarded allocator, so that writing one byte past a
// block fails the test in every build, not only under the address sanitizer.
// What the user sees of the objects is tested end to end in
// tests/e2e/desktop_objects.cpp.
#include <sys/stat.h>
#include <utime.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace desktop_probe {

// Every block carries kGuard bytes of a known pattern behind it; free counts
// the blocks whose pattern was overwritten.
constexpr size_t kGuard = 16;
constexpr unsigned char kPattern = 0xA5;
static std::map<void*, size_t>& Blocks() {
  static std::map<void*, size_t> blocks;
  return blocks;
}
static int Overruns = 0;

void* malloc(size_t size) {
  unsigned char* block = (unsigned char*)::malloc(size + kGuard);
  if (block == nullptr) return nullptr;
  memset(block + size, kPattern, kGuard);
  Blocks()[block] = size;
  return block;
}

void free(void* block) {
  if (block == nullptr) return;
  auto it = Blocks().find(block);
  if (it == Blocks().end()) {
    ADD_FAILURE() << "free of a block this allocator did not give";
    return;
  }
  const unsigned char* guard = (const unsigned char*)block + it->second;
  for (size_t i = 0; i < kGuard; i++)
    if (guard[i] != kPattern) {
      Overruns++;
      break;
    }
  Blocks().erase(it);
  ::free(block);
}

#include "desktop/desktop.cpp"
}  // namespace desktop_probe

namespace desktop_probe {

#include "tests/support/standins.h"

// The uninstaller's copy is tested end to end (tests/e2e/uninstall_test.cpp):
// here there is none, and the folder gets no object for it.
std::string WriteUninstallerCopy(const char*) { return ""; }
std::string RecordFileName(const std::string&) { return "dest-0123456789abcdef.toml"; }

// One WinCreateObject call.
struct Create {
  std::string className, title, setup, location;
  bool operator==(const Create& o) const {
    return className == o.className && title == o.title && setup == o.setup && location == o.location;
  }
};
std::ostream& operator<<(std::ostream& out, const Create& c) {
  return out << "{" << c.className << " | " << c.title << " | " << c.setup << " | " << c.location << "}";
}
static std::vector<Create> Creates;

HOBJECT WinCreateObject(PCSZ className, PCSZ title, PCSZ setup, PCSZ location, ULONG) {
  Creates.push_back({className, title, setup, location});
  return (HOBJECT)Creates.size();
}
HOBJECT WinQueryObject(PCSZ) { return NULLHANDLE; }
// The export result of each handle (the n-th creation's), EXPORT_SHOWN when
// not set.
static std::map<HOBJECT, ULONG> ExportResults;
ULONG WpQueryObjectExport(HOBJECT object) {
  auto it = ExportResults.find(object);
  return it == ExportResults.end() ? EXPORT_SHOWN : it->second;
}

class DesktopSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.lastEntryIndex = NO_ENTRY;
    Creates.clear();
    ExportResults.clear();
    ProbeCalls.clear();
    Overruns = 0;
  }
  void TearDown() override {
    EXPECT_EQ(Overruns, 0) << "a block was written past its end";
    EXPECT_TRUE(Blocks().empty()) << "a block was not freed";
  }
  void Add(const char* name, char kind, const char* title) {
    int i = catalogue.lastEntryIndex == NO_ENTRY ? 0 : catalogue.lastEntryIndex + 1;
    catalogue.entries[i].name = (char*)name;
    catalogue.entries[i].kindLetter = kind;
    catalogue.entries[i].objectTitle = (char*)title;
    catalogue.entries[i].installed = 1;  // objects are made for installed files only
    catalogue.lastEntryIndex = i;
  }
  InstallCatalogue catalogue;
};

// The destination path enters every setup string escaped: a ';' in it cannot
// end the value and start a key of its own, a '^' cannot escape what follows.
TEST_F(DesktopSetup, DestinationPathIsEscapedInEverySetupString) {
  catalogue.titleText = (char*)"Product";
  Add("PROG.EXE", 'P', "Program");
  Add("READ.TXT", 'T', "Read");
  Add("DATA.DAT", 'D', "Data");
  CreateDesktopObjects(&catalogue, "C:\\A;OBJECTID=<WP_DESKTOP>;B^\\");
  const std::string f = "<Product_FOLDER>";
  const std::string path = "C:\\A^;OBJECTID=<WP_DESKTOP>^;B^^\\";
  const std::vector<Create> expected = {
      {"WPFolder", "Product", "MINWIN=DESKTOP;OBJECTID=<Product_FOLDER>", "<WP_DESKTOP>"},
      {"WPProgram", "Program",
       "PROGTYPE=PM;EXENAME=" + path + "PROG.EXE;STARTUPDIR=" + path + ";OBJECTID=<PROG_EXE_SHORTCUT>;", f},
      {"WPProgram", "Read", "PROGTYPE=PM;EXENAME=e.exe;PARAMETERS=" + path + "READ.TXT;OBJECTID=<READ_TXT_SHORTCUT>;",
       f},
      {"WPShadow", "DATA.DAT", "SHADOWID=" + path + "DATA.DAT;OBJECTID=<DATA_DAT_SHORTCUT>;", f},
  };
  EXPECT_EQ(Creates, expected);
  EXPECT_TRUE(ProbeCalls.empty());
}

// An entry whose file was not installed gets no object: one line says so,
// unless it asked for none; the entries after it get theirs.
TEST_F(DesktopSetup, NoObjectForAFileNotInstalled) {
  catalogue.titleText = (char*)"Product";
  Add("..\\..\\VICTIM.SH", 'P', "Victim");
  Add("OUTSIDE", 'D', "Shadow");
  Add("NONE.DAT", 'U', "");
  Add("GOOD.EXE", 'P', "Good");
  for (int i = 0; i < 3; i++) catalogue.entries[i].installed = 0;
  EXPECT_EQ(CreateDesktopObjects(&catalogue, "C:\\D\\"), DESKTOP_DONE);
  ASSERT_EQ(Creates.size(), 2u);
  EXPECT_EQ(Creates[1].setup, "PROGTYPE=PM;EXENAME=C:\\D\\GOOD.EXE;STARTUPDIR=C:\\D\\;OBJECTID=<GOOD_EXE_SHORTCUT>;");
  EXPECT_EQ(ProbeCalls, (std::vector<std::string>{
                            "line No desktop object for C:\\D\\..\\..\\VICTIM.SH: the file was not installed",
                            "line No desktop object for C:\\D\\OUTSIDE: the file was not installed",
                        }));
}

// Values made only of the two special characters, or holding them at either
// end, come out escaped and whole, in blocks that hold them exactly.
TEST_F(DesktopSetup, EscapingFillsItsBlockExactly) {
  struct Case {
    const char* value;
    const char* escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {";", "^;"},
      {"^", "^^"},
      {"^^^^", "^^^^^^^^"},
      {";^;^", "^;^^^;^^"},
      {"^a;", "^^a^;"},
      {"a^b^c^d^e^f^g^h", "a^^b^^c^^d^^e^^f^^g^^h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char* escaped = EscapeSetupValue(c.value);
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, c.escaped);
    EXPECT_EQ(Blocks()[escaped], strlen(c.escaped) + 1);
    free(escaped);
    EXPECT_EQ(Overruns, 0);
  }
}

// What the user's desktop does not show is told, object by object, and the
// run ends as one with errors; a folder that is not shown is told once, and
// nothing more about what it holds.
TEST_F(DesktopSetup, ObjectsTheDesktopDoesNotShowAreTold) {
  const struct {
    const char* label;
    std::map<HOBJECT, ULONG> results;  // 1 is the folder, 2 to 4 the objects
    int outcome;
    std::vector<std::string> lines;
  } cases[] = {
      {"all shown", {}, DESKTOP_DONE, {}},
      {"each reason",
       {{2, EXPORT_UNEXPRESSIBLE}, {3, EXPORT_OUTSIDE}, {4, EXPORT_FAILED}},
       DESKTOP_NOT_SHOWN,
       {"line No launcher for C:\\D\\A%.EXE on your desktop: its name cannot be written in one",
        "line No launcher for C:\\D\\B.TXT on your desktop: it lies outside the destination",
        "line Error showing C:\\D\\C.DAT on your desktop"}},
      {"the folder", {{1, EXPORT_FAILED}, {2, EXPORT_FAILED}}, DESKTOP_NOT_SHOWN,
       {"line Error showing the application folder on your desktop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    catalogue.titleText = (char*)"Product";
    Add("A%.EXE", 'P', "A");
    Add("NONE", 'U', "");
    Add("B.TXT", 'T', "B");
    Add("C.DAT", 'D', "C");
    ExportResults = c.results;
    EXPECT_EQ(CreateDesktopObjects(&catalogue, "C:\\D\\"), c.outcome);
    EXPECT_EQ(Creates.size(), 4u);
    EXPECT_EQ(ProbeCalls, c.lines);
  }
}

}  // namespace desktop_probe
