// The desktop shell: setup strings, the object store across processes and
// after torn writes, and the export to a host desktop directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/faults.h"
#include "platform/dos/paths.h"
#include "platform/wp/shell.h"
#include "platform/dos/trace.h"
#include "platform/pmwp.h"
#include "env_guard.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using namespace vorn::wp;
using Pairs = vorn::wp::Setup;  // gtest's Test has a member of that name

namespace {

using platformtest::EnvGuard;

// A file that cannot be opened gives an empty string, so a comparison with "" does not tell a
// missing file from an empty one.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the old contents. The temporary stream is destroyed at the end of the statement, so the
// bytes are in the file before the next line reads it.
void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A store, an export directory, drive C: and the trace, all in a temporary
// directory; PATH leads to a stand-in gio that logs its arguments.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    fs::create_directories(root_ + "/c/My Apps");
    fs::create_directories(root_ + "/bin");
    Spit(root_ + "/bin/gio", "#!/bin/sh\necho \"$@\" >> '" + root_ + "/gio.log'\nexit 1\n");
    fs::permissions(root_ + "/bin/gio", fs::perms::owner_all);
    store_ = root_ + "/store";
    desktop_.Set(store_);
    export_.Set(root_ + "/export");
    trace_.Set(root_ + "/trace");
    drive_.Set(root_ + "/c");
    path_.Set(root_ + "/bin:/usr/bin:/bin");
    data_.Set(root_ + "/data");
    vorn::paths::ReloadDriveMap();
    vorn::trace::Open();
  }
  void TearDown() override {
    SaveChanges();
    SetIconSource(nullptr);
  }
  vorntest::TempDir temp_{"shell"};

  std::string Trace() { return Slurp(root_ + "/trace"); }
  // The store file as the changes made so far leave it.
  Store Load() {
    // Without this flush the file would lack what the test has just created. A store written by
    // the shell itself must read back with no damage reported.
    EXPECT_TRUE(SaveChanges());
    std::string damage;
    Store s = LoadStore(store_ + "/objects", damage);
    EXPECT_EQ(damage, "");
    return s;
  }
  // The id is passed with its angle brackets. With the default flags a second call with the same
  // id updates the folder and returns the same handle.
  HOBJECT Folder(const char* title, const char* id, ULONG flags = CO_UPDATEIFEXISTS) {
    std::string setup = std::string("MINWIN=DESKTOP;OBJECTID=") + id;
    return WinCreateObject("WPFolder", title, setup.c_str(), "<WP_DESKTOP>", flags);
  }

  // Destroyed last: the trace and drive map follow the restored settings.
  struct Restore {
    // Members are destroyed in reverse order of declaration. As restore_ stands before the
    // EnvGuard members, this runs after they have put the environment back; declared below them,
    // it would reload the temporary settings.
    ~Restore() {
      vorn::paths::ReloadDriveMap();
      vorn::trace::Open();
    }
  } restore_;
  std::string root_, store_;
  EnvGuard desktop_{"VORN_DESKTOP"}, export_{"VORN_DESKTOP_EXPORT"}, trace_{"VORN_TRACE"}, drive_{"VORN_DRIVE_C"},
      path_{"PATH"}, data_{"XDG_DATA_HOME"};
};

TEST(ShellSetup, ParsesPairsWithEscapes) {  // through both readers of the format
  const struct {
    const char* setup;
    std::optional<Pairs> pairs;
  } cases[] = {
      {"A=1;B=2;", Pairs{{"A", "1"}, {"B", "2"}}},
      {"A=1;B=2", Pairs{{"A", "1"}, {"B", "2"}}},  // the final ';' may be missing
      {"title=x^;y;", Pairs{{"TITLE", "x;y"}}},
      {"A=x^^;B=2", Pairs{{"A", "x^"}, {"B", "2"}}},  // "^^" is a caret; the ';' after it ends the value
      {"A=x^^^;y", Pairs{{"A", "x^;y"}}},
      {"A=c:\\a^b.txt^", Pairs{{"A", "c:\\a^b.txt^"}}},  // a caret before anything else stays
      {"A=1;;B=2;", Pairs{{"A", "1"}, {"B", "2"}}},
      {"A=;", Pairs{{"A", ""}}},
      {"A=b=c;", Pairs{{"A", "b=c"}}},
      {"A=1;a=2;", Pairs{{"A", "2"}}},  // the last value of a key counts
      {"OBJECTID=<X>;", Pairs{{"OBJECTID", "<X>"}}},
      {"no_default_icon=yes;", Pairs{{"NO_DEFAULT_ICON", "yes"}}},  // keys hold letters, digits and '_'
      {"", Pairs{}},
      {"A", std::nullopt},
      {"=1;", std::nullopt},
      {"A B=1;", std::nullopt},
      {"A=1;junk;", std::nullopt},
      {"KEY-X=1", std::nullopt},
      {"A=1^;B", Pairs{{"A", "1;B"}}},  // an escaped semicolon ends no pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    std::optional<Pairs> got = ParseSetup(c.setup);
    ASSERT_EQ(got.has_value(), c.pairs.has_value());
    EXPECT_EQ(IsSoundSetup(c.setup), c.pairs.has_value());  // the store's lazy reading checks lines with it
    if (!got) continue;
    ASSERT_EQ(got->size(), c.pairs->size());
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].key, (*c.pairs)[i].key);
      EXPECT_EQ((*got)[i].value, (*c.pairs)[i].value);
    }
    std::optional<Pairs> again = ParseSetup(FormatSetup(*got));  // what the store writes reads back
    ASSERT_TRUE(again.has_value());
    for (size_t i = 0; i < got->size(); ++i) EXPECT_EQ((*again)[i].value, (*got)[i].value);
  }
}

// Follows one folder and one program through creation, update, refusal, replacement and the trace.
// The store is read back in between, so the answers to the caller and the contents of the file are
// both checked.
TEST_F(ShellTest, CreateUpdateQueryAndRefusals) {
  // "0" turns the export off, so this test concerns the store and the trace alone.
  export_.Set("0");
  EXPECT_EQ(WinQueryObject("<WP_DESKTOP>"), kDesktopHandle);
  EXPECT_EQ(WinQueryObject("<HELLO_FOLDER>"), 0u);
  HOBJECT folder = Folder("Hello", "<HELLO_FOLDER>");
  ASSERT_NE(folder, 0u);
  EXPECT_EQ(WinQueryObject("<HELLO_FOLDER>"), folder);
  EXPECT_EQ(Folder("Hello again", "<HELLO_FOLDER>"), folder);  // updated, not doubled

  const char* setup = "PROGTYPE=PM;EXENAME=C:\\APPS\\a.exe;OBJECTID=<A_SHORTCUT>;";
  HOBJECT program = WinCreateObject("WPProgram", "A", setup, "<HELLO_FOLDER>", CO_UPDATEIFEXISTS);
  ASSERT_NE(program, 0u);
  EXPECT_NE(program, folder);
  // An update merges setup strings. The first creation set PROGTYPE, EXENAME and OBJECTID; this
  // one names the last two, so below PROGTYPE=PM is still there, EXENAME is b.exe in its old
  // position, and the title is A2.
  EXPECT_EQ(WinCreateObject("WPProgram", "A2", "EXENAME=b.exe;OBJECTID=<A_SHORTCUT>", "<HELLO_FOLDER>", CO_UPDATEIFEXISTS),
            program);
  // The id is taken, so CO_FAILIFEXISTS answers 0; the title A2 found below shows that the object
  // was left alone.
  EXPECT_EQ(WinCreateObject("WPProgram", "A3", setup, "<HELLO_FOLDER>", CO_FAILIFEXISTS), 0u);

  Store store = Load();
  ASSERT_EQ(store.objects.size(), 2u);
  EXPECT_EQ(store.objects[0].title, "Hello again");
  EXPECT_EQ(store.objects[1].title, "A2");
  EXPECT_EQ(FormatSetup(store.objects[1].setup), "PROGTYPE=PM;EXENAME=b.exe;OBJECTID=<A_SHORTCUT>;");

  // Replacing, unlike updating, drops the old setup and gives a new handle. The id now leads to
  // the new handle, and the stored setup shrinks to the OBJECTID pair.
  HOBJECT replaced = WinCreateObject("WPProgram", "R", "OBJECTID=<A_SHORTCUT>", "<HELLO_FOLDER>", CO_REPLACEIFEXISTS);
  EXPECT_NE(replaced, 0u);
  EXPECT_NE(replaced, program);
  EXPECT_EQ(WinQueryObject("<A_SHORTCUT>"), replaced);
  EXPECT_EQ(FormatSetup(Load().objects[1].setup), "OBJECTID=<A_SHORTCUT>;");

  // Most rows use the id <B>, which must not come into being: the store still holds two objects
  // after the loop. The last row names as its location the very folder it would create.
  const struct {
    const char *cls, *setup, *location;
    ULONG flags;
  } refused[] = {
      {"WPProgram", "OBJECTID=<B>", "<NO_SUCH_FOLDER>", CO_UPDATEIFEXISTS},
      {"WPProgram", "OBJECTID=<B>", "<A_SHORTCUT>", CO_UPDATEIFEXISTS},  // a program is no folder
      {"WPProgram", "OBJECTID=<B>", "", CO_UPDATEIFEXISTS},
      {"WPBogus", "OBJECTID=<B>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS},
      {"WPProgram", "OBJECTID=<B>;broken", "<WP_DESKTOP>", CO_UPDATEIFEXISTS},
      {"WPProgram", "OBJECTID=NO_BRACKETS", "<WP_DESKTOP>", CO_UPDATEIFEXISTS},
      {"WPProgram", "OBJECTID=<B>", "<WP_DESKTOP>", 7},
      {"WPFolder", "OBJECTID=<A_SHORTCUT>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS},  // another class
      {"WPFolder", "OBJECTID=<WP_DESKTOP>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS},
      {"WPFolder", "OBJECTID=<SELF>", "<SELF>", CO_UPDATEIFEXISTS},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.cls) + " " + r.setup + " " + r.location);
    EXPECT_EQ(WinCreateObject(r.cls, "T", r.setup, r.location, r.flags), 0u);
  }
  // Null pointers for all strings are refused with 0 as well.
  EXPECT_EQ(WinCreateObject(nullptr, nullptr, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(WinQueryObject(nullptr), 0u);
  EXPECT_EQ(Load().objects.size(), 2u);

  // A create line holds the class, title, setup, location, flags and resulting handle, separated
  // by tabs. A refused call is traced too, with 0 as its handle; a query line ends the same way.
  std::string trace = Trace();
  EXPECT_NE(trace.find("create\tWPFolder\tHello\tMINWIN=DESKTOP;OBJECTID=<HELLO_FOLDER>\t<WP_DESKTOP>\t2\t" +
                       std::to_string(folder) + "\n"),
            std::string::npos);
  EXPECT_NE(trace.find("create\tWPProgram\tT\tOBJECTID=<B>\t<NO_SUCH_FOLDER>\t2\t0\n"), std::string::npos);
  EXPECT_NE(trace.find("query\t<HELLO_FOLDER>\t" + std::to_string(folder) + "\n"), std::string::npos);
  EXPECT_NE(trace.find("query\t<HELLO_FOLDER>\t0\n"), std::string::npos);
  EXPECT_NE(trace.find("note\tWinCreateObject: malformed setup string"), std::string::npos);
}

// A child process creates two objects and sends their handles through a pipe; the parent then has
// to find the same handles through the store on disk.
TEST_F(ShellTest, HandlesAndIdsLastAcrossProcesses) {
  export_.Set("0");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HOBJECT handles[2] = {Folder("Tools", "<TOOLS_FOLDER>"),
                          WinCreateObject("WPShadow", "x^y;z", "SHADOWID=C:\\x;OBJECTID=<X_SHORTCUT>", "<TOOLS_FOLDER>",
                                          CO_UPDATEIFEXISTS)};
    // The child must write its changes itself before it leaves, because the parent sees nothing
    // but the file.
    SaveChanges();
    // _exit ends the child without returning into the test framework. Otherwise the child would go
    // on with the test and its TearDown would remove the directory the parent is still using.
    _exit(write(pipeFds[1], handles, sizeof handles) == sizeof handles ? 0 : 1);
  }
  // The parent gives up its own write end before reading; otherwise a child that dies without
  // writing would leave the read waiting forever instead of ending it.
  close(pipeFds[1]);
  HOBJECT handles[2] = {};
  ASSERT_EQ(read(pipeFds[0], handles, sizeof handles), (ssize_t)sizeof handles);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_NE(handles[0], 0u);
  ASSERT_NE(handles[1], 0u);

  EXPECT_EQ(WinQueryObject("<TOOLS_FOLDER>"), handles[0]);
  EXPECT_EQ(WinQueryObject("<X_SHORTCUT>"), handles[1]);
  // Creating the folder again in this process is an update of the child's object, so the handle
  // stays.
  EXPECT_EQ(Folder("Tools", "<TOOLS_FOLDER>"), handles[0]);
  HOBJECT later = Folder("More", "<MORE_FOLDER>");
  // Handles grow across processes: the counter for the next one is taken from the store and does
  // not restart.
  EXPECT_GT(later, handles[1]);
  Store store = Load();
  ASSERT_EQ(store.objects.size(), 3u);
  // A title is not a setup string, so its caret and semicolon are kept as they are. The index 1
  // holds because objects are stored in the order of creation.
  EXPECT_EQ(store.objects[1].title, "x^y;z");
  EXPECT_EQ(store.objects[1].className, "WPShadow");
  EXPECT_EQ(store.objects[1].location, "<TOOLS_FOLDER>");
}

// Spoils the store file behind the shell's back in several ways and checks which objects are still
// found, then that the next change works on what was left.
TEST_F(ShellTest, TornWritesLoseOnlyWhatWasNotWritten) {
  export_.Set("0");
  // The title of C contains a tab, which is also the separator inside the store file, so the store
  // has to escape it.
  HOBJECT a = Folder("A", "<A>"), b = Folder("B", "<B>"), c = Folder("C\tC", "<C>");
  ASSERT_TRUE(SaveChanges());
  std::string file = store_ + "/objects";
  std::string whole = Slurp(file);

  // A crash before the rename leaves a temporary file beside the intact store.
  Spit(file + ".tmp-99999", "VORN-DESKTOP\t1\nobject\tgarbage");
  // The leftover temporary file must not be taken for the store.
  EXPECT_EQ(WinQueryObject("<C>"), c);

  // A store cut inside its third object keeps the first two.
  size_t cut = whole.find("object\t" + std::to_string(c)) + 12;
  // third is the handle expected for <C>: 0 where its record is incomplete, and c where all three
  // records are whole and just the closing line is missing.
  const struct {
    std::string text;
    HOBJECT third;
  } damaged[] = {
      {whole.substr(0, cut), 0},                                  // cut inside the third object
      {whole.substr(0, whole.find("end\t")), c},                  // cut before the end line
      {whole.substr(0, cut) + "\x01\xFF garbage\n", 0},           // overwritten with garbage
  };
  // LoadStore is called directly to see the damage text. The queries go through the shell, which
  // has to notice that the file has changed under it: <C> was found before the loop and is gone in
  // the first round.
  for (const auto& d : damaged) {
    Spit(file, d.text);
    std::string damage;
    LoadStore(file, damage);
    EXPECT_NE(damage, "");
    EXPECT_EQ(WinQueryObject("<A>"), a);
    EXPECT_EQ(WinQueryObject("<B>"), b);
    EXPECT_EQ(WinQueryObject("<C>"), d.third);
  }
  EXPECT_NE(Trace().find("note\tthe desktop store " + file + " is damaged"), std::string::npos);

  // Writing again keeps the damaged file and never gives out a used handle.
  HOBJECT d = Folder("D", "<D>");
  // The record of C was lost in the last damaged text, yet its handle is not given to D. A program
  // that still holds c therefore does not get D by it.
  EXPECT_GT(d, c);
  // A and B survived, and D was added.
  EXPECT_EQ(Load().objects.size(), 3u);
  // The copy holds the last of the three texts. The earlier two were only read, and no change was
  // saved while they were in place.
  EXPECT_EQ(Slurp(file + ".damaged"), damaged[2].text);

  // Garbage from the first byte is an empty store, and still no crash.
  Spit(file, std::string("\0\xFF\n\t\t\\x", 7));
  // The text above starts with a NUL byte, so its length of 7 has to be passed; otherwise the
  // string would be empty.
  EXPECT_EQ(WinQueryObject("<A>"), 0u);
  EXPECT_NE(Folder("E", "<E>"), 0u);
  EXPECT_EQ(WinQueryObject("<E>"), Load().objects[0].handle);
}

// Every store cut short, or with any one byte changed to a separator, an
// escape, a letter or NUL, reads as a prefix of the objects it held, with the
// damage reported when objects were lost.
TEST_F(ShellTest, DamagedStoresReadAsASoundPrefix) {
  // The three objects cover the awkward parts of the format: a tab in a title, an escaped
  // semicolon in a value, and a shadow without an OBJECTID.
  export_.Set("0");
  Folder("A", "<A>");
  WinCreateObject("WPProgram", "P\tq", "EXENAME=C:\\x^;y.exe;OBJECTID=<P>", "<A>", CO_UPDATEIFEXISTS);
  WinCreateObject("WPShadow", "S", "SHADOWID=C:\\x", "<A>", CO_UPDATEIFEXISTS);
  ASSERT_TRUE(SaveChanges());
  std::string file = store_ + "/objects", whole = Slurp(file);
  std::vector<Object> all = Load().objects;
  ASSERT_EQ(all.size(), 3u);
  // Writes one damaged text and reads it twice, at once and lazily. The two readings must agree,
  // and the handles must match those of the undamaged store position by position, which makes the
  // result a prefix and not just a subset.
  auto check = [&](const std::string& text) {
    Spit(file, text);
    std::string damage;
    Store store = LoadStore(file, damage);
    ASSERT_LE(store.objects.size(), all.size());
    // Damage is not demanded when all three objects are there, since a changed byte may equal the
    // old one or sit in a title, where nothing is lost.
    if (store.objects.size() < all.size()) {
      EXPECT_NE(damage, "");
    }
    for (size_t i = 0; i < store.objects.size(); ++i) EXPECT_EQ(store.objects[i].handle, all[i].handle);
    // Holds for an empty file too, so that even then the next handle given out is in the valid
    // range.
    EXPECT_GE(store.next, kFirstHandle);
    // The lazy reading takes the same prefix, and its objects, once used,
    // are the same.
    std::string lazyDamage;
    Store lazy = LoadStoreLazily(file, lazyDamage);
    EXPECT_EQ(lazyDamage, damage);
    EXPECT_EQ(lazy.next, store.next);
    ASSERT_EQ(lazy.objects.size(), store.objects.size());
    for (size_t i = 0; i < lazy.objects.size(); ++i) {
      // Makes the lazy store finish reading the objects at this location; their fields are
      // compared after that.
      ObjectsIn(lazy, lazy.objects[i].location);
      const Object &a = lazy.objects[i], &b = store.objects[i];
      EXPECT_TRUE(a.id == b.id && a.title == b.title && a.exported == b.exported &&
                  FormatSetup(a.setup) == FormatSetup(b.setup));
    }
  };
  // Starts with the empty file and stops one byte short of the full text.
  for (size_t n = 0; n < whole.size(); ++n) check(whole.substr(0, n));
  for (size_t i = 0; i < whole.size(); ++i) {
    // Five replacements for each byte: a store of 300 bytes takes 300 checks for the cuts and 1500
    // for the changes.
    for (char flip : {'\n', '\t', '\\', 'x', '\0'}) {
      std::string text = whole;
      text[i] = flip;
      check(text);
    }
  }
}

// The store's directory would have to lie below a regular file, so it cannot be made, whatever
// rights the user has. The failure shows at the creation itself, not only when the changes are
// saved: the caller gets 0 and the trace records the refused call.
TEST_F(ShellTest, AStoreThatCannotBeWrittenGivesNoHandle) {
  Spit(root_ + "/plain", "a file, not a directory");
  desktop_.Set(root_ + "/plain/store");
  EXPECT_EQ(Folder("A", "<A>"), 0u);
  EXPECT_EQ(WinQueryObject("<A>"), 0u);
  EXPECT_NE(Trace().find("note\tthe desktop store directory cannot be made"), std::string::npos);
  EXPECT_NE(Trace().find("create\tWPFolder\tA\tMINWIN=DESKTOP;OBJECTID=<A>\t<WP_DESKTOP>\t2\t0\n"), std::string::npos);
}

// The arguments of an Exec value as a launcher reads them: first the string
// escapes of the file format, then the quoting of the Exec key.
std::vector<std::string> ExecArguments(const std::string& value) {
  // First pass, the string escapes. An escape other than s, n, t and r stands for the character
  // itself, so two backslashes become one.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      unescaped += value[i];
    }
  }
  // Second pass, the quoting. any records that an argument has begun even if it is still empty: a
  // pair of quotes with nothing between them gives one empty argument, while extra spaces give
  // none.
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, any = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    // Within quotes a backslash takes the next character literally, so an escaped quote does not
    // end the argument. After the first pass, "say \"hi\"" with its outer quotes gives the single
    // argument say "hi".
    if (quoted && c == '\\' && i + 1 < unescaped.size()) {
      arg += unescaped[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(arg);
      arg.clear();
      any = false;
    } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      arg += unescaped[++i];
      any = true;
    } else {
      arg += c;
      any = true;
    }
  }
  if (any) args.push_back(arg);
  return args;
}

// Reads a launcher strictly: the group header comes first, and the other lines are split at their
// first '='. A key that appears twice fails the test, because emplace does not insert it again.
std::map<std::string, std::string> EntryKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << line;
  }
  return keys;
}

// Names are relative to dir, and directories count as entries of their own. Links to directories
// are listed but not entered.
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

TEST_F(ShellTest, ExportShowsEachKindOfObject) {
  std::string apps = root_ + "/c/My Apps";
  auto install = [&](const char* helloTitle) {
    ASSERT_NE(Folder("Hello World", "<Hello Wo_FOLDER>"), 0u);
    const struct {
      const char *cls, *title, *setup;
    } objects[] = {
        {"WPProgram", helloTitle,
         "PROGTYPE=PM;EXENAME=C:\\My Apps\\hello.exe;STARTUPDIR=C:\\My Apps\\;OBJECTID=<hello_exe_SHORTCUT>;"},
        {"WPProgram", "Help", "PROGTYPE=PM;EXENAME=view.exe;PARAMETERS=C:\\My Apps\\say \"hi\" $5.inf;OBJECTID=<help_SHORTCUT>;"},
        {"WPProgram", "Notes 100%", "PROGTYPE=PM;EXENAME=e.exe;PARAMETERS=c:\\my apps\\NOTES.TXT;OBJECTID=<notes_SHORTCUT>;"},
        {"WPProgram", "Run", "PROGTYPE=WINDOWABLEVIO;EXENAME=cmd.exe;PARAMETERS=/K C:\\My Apps\\run.cmd;OBJECTID=<run_SHORTCUT>;"},
        {"WPShadow", "readme.txt", "SHADOWID=C:\\My Apps\\readme.txt;OBJECTID=<readme_SHORTCUT>;"},
    };
    for (const auto& o : objects)
      EXPECT_NE(WinCreateObject(o.cls, o.title, o.setup, "<Hello Wo_FOLDER>", CO_UPDATEIFEXISTS), 0u) << o.setup;
  };
  Spit(apps + "/notes.txt", "notes");
  Spit(apps + "/hello.exe", "#!/bin/sh\n");
  fs::permissions(apps + "/hello.exe", fs::perms(0644));
  install("Hello");
  EXPECT_EQ(fs::status(apps + "/hello.exe").permissions(), fs::perms(0644));  // the export changes no file's mode
  EXPECT_EQ(fs::status(apps + "/notes.txt").permissions() & fs::perms::owner_exec, fs::perms::none);

  ASSERT_TRUE(SaveChanges());  // launchers are marked trusted once the store's lock is let go
  std::string folder = root_ + "/export/Hello World";
  EXPECT_EQ(Tree(folder), (std::set<std::string>{"hello_exe_SHORTCUT.desktop", "help_SHORTCUT.desktop",
                                                 "notes_SHORTCUT.desktop", "run_SHORTCUT.desktop", "readme.txt"}));
  const struct {
    const char* file;
    std::string name;
    std::vector<std::string> exec;
    std::string path, terminal;
  } launchers[] = {
      {"hello_exe_SHORTCUT", "Hello", {apps + "/hello.exe"}, apps, "false"},
      {"help_SHORTCUT", "Help", {"xdg-open", apps + "/say \"hi\" $5.inf"}, "", "false"},
      {"notes_SHORTCUT", "Notes 100%", {"xdg-open", apps + "/notes.txt"}, "", "false"},
      {"run_SHORTCUT", "Run", {"sh", apps + "/run.cmd"}, "", "true"},
  };
  for (const auto& l : launchers) {
    SCOPED_TRACE(l.file);
    std::string file = folder + "/" + l.file + ".desktop";
    std::map<std::string, std::string> keys = EntryKeys(file);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], l.name);
    EXPECT_EQ(ExecArguments(keys["Exec"]), l.exec) << keys["Exec"];
    EXPECT_EQ(keys.count("Path") ? keys["Path"] : "", l.path);
    EXPECT_EQ(keys["Terminal"], l.terminal);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_NE(Slurp(root_ + "/gio.log").find("set " + file + " metadata::trusted true\n"), std::string::npos);
  }
  EXPECT_EQ(fs::read_symlink(folder + "/readme.txt"), apps + "/readme.txt");

  // Once more, with a new title for the program: the same entries, updated.
  std::set<std::string> before = Tree(root_ + "/export");
  install("Hello, again");
  EXPECT_EQ(Tree(root_ + "/export"), before);
  EXPECT_EQ(EntryKeys(folder + "/hello_exe_SHORTCUT.desktop")["Name"], "Hello, again");

  // A retitled shadow and a retitled folder move instead of doubling.
  ASSERT_NE(WinCreateObject("WPShadow", "read me", "OBJECTID=<readme_SHORTCUT>", "<Hello Wo_FOLDER>", CO_UPDATEIFEXISTS), 0u);
  ASSERT_NE(Folder("Hello Everyone", "<Hello Wo_FOLDER>"), 0u);
  EXPECT_EQ(Tree(root_ + "/export"),
            (std::set<std::string>{"Hello Everyone", "Hello Everyone/hello_exe_SHORTCUT.desktop",
                                   "Hello Everyone/help_SHORTCUT.desktop", "Hello Everyone/notes_SHORTCUT.desktop",
                                   "Hello Everyone/run_SHORTCUT.desktop", "Hello Everyone/read me"}));
  ASSERT_NE(WinCreateObject("WPProgram", "Run", "PROGTYPE=PM", "<Hello Wo_FOLDER>", CO_UPDATEIFEXISTS), 0u);
  EXPECT_EQ(Tree(root_ + "/export").size(), 7u);  // an object without an ID gets a launcher of its own
}

// Uses awkward titles for folders and awkward ids for programs. File names are made harmless,
// while the Name key inside a launcher keeps the title.
TEST_F(ShellTest, HostileTitlesStayInsideTheExportDirectory) {
  // Slashes and control characters become underscores, and so do leading dots: "../evil" has two
  // dots and a slash and gives "___evil". The last title is in code page 850, where 0x82 is an e
  // with an acute accent, and comes out as UTF-8.
  const struct {
    const char* title;
    const char* entry;
  } cases[] = {
      {"../evil", "___evil"}, {"..", "__"}, {".", "_"}, {".hidden", "_hidden"}, {"a/b", "a_b"},
      {"x\ny\x7F", "x_y_"},  {"", "_"},   {"/", "_"}, {"Caf\x82", "Caf\xC3\xA9"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // n is raised here, so the program below gets the following number: the second title, "..",
    // makes the folder <F1> and the program P2.
    std::string id = "<F" + std::to_string(n++) + ">";
    ASSERT_NE(Folder(c.title, id.c_str()), 0u);
    EXPECT_TRUE(fs::is_directory(root_ + "/export/" + c.entry));
    std::string program = "EXENAME=C:\\a.exe;OBJECTID=<../../P" + std::to_string(n) + ">";
    ASSERT_NE(WinCreateObject("WPProgram", c.title, program.c_str(), id.c_str(), CO_UPDATEIFEXISTS), 0u);
  }
  EXPECT_EQ(Tree(root_ + "/export/__").size(), 1u);
  // From <../../P2> the brackets are dropped, the leading dots and both slashes become
  // underscores, and the inner ".." stays, since without slashes it is just part of a name.
  EXPECT_EQ(*Tree(root_ + "/export/__").begin(), "___.._P2.desktop");
  // The newline is escaped as the file format requires, because a raw one would end the line and
  // start another key.
  EXPECT_EQ(EntryKeys(root_ + "/export/x_y_/___.._P6.desktop")["Name"], "x\\ny\x7F");
  EXPECT_EQ(EntryKeys(root_ + "/export/__/___.._P2.desktop")["Name"], "..");
  for (const auto& e : fs::directory_iterator(root_))  // nothing escaped into the parent
    EXPECT_TRUE(std::set<std::string>({"c", "bin", "gio.log", "store", "export", "trace"}).count(e.path().filename()))
        << e.path();
  // Long names are cut to 200 bytes, which leaves room for an ending.
  EXPECT_EQ(SafeFileName(std::string(300, 'x')).size(), 200u);
}

// Checks the order in which the export directory is chosen: the variable first, then the desktop
// entry of user-dirs.dirs, then Desktop in the home directory.
TEST_F(ShellTest, ExportDirectoryFollowsTheSettings) {
  // These two variables are not among the fixture's guards, so the test guards them itself.
  EnvGuard home("HOME"), config("XDG_CONFIG_HOME");
  home.Set(root_ + "/home");
  config.Set(root_ + "/config");
  fs::create_directories(root_ + "/config");
  // A desktop entry that is just the home directory counts as none, so "$HOME/" leads to the
  // default instead of filling the home directory with launchers. Escaped quotes within the value
  // are resolved.
  const struct {
    const char* setting;  // VORN_DESKTOP_EXPORT; nullptr: unset
    const char* userDirs;  // user-dirs.dirs; nullptr: none
    std::string expected;
  } cases[] = {
      {"0", nullptr, ""},
      {"/somewhere/else", nullptr, "/somewhere/else"},
      {nullptr, nullptr, root_ + "/home/Desktop"},
      {nullptr, "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", root_ + "/home/Schreibtisch"},
      {nullptr, "XDG_DESKTOP_DIR=\"/srv/desk \\\"top\\\"\"\n", "/srv/desk \"top\""},
      {nullptr, "XDG_DESKTOP_DIR=\"$HOME/\"\n", root_ + "/home/Desktop"},
      {nullptr, "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", root_ + "/home/Desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.setting) export_.Set(c.setting);
    else export_.Unset();
    // Takes away the file of the previous case, so that a case without one really has none.
    // Removing a file that is not there is no error.
    fs::remove(root_ + "/config/user-dirs.dirs");
    if (c.userDirs) Spit(root_ + "/config/user-dirs.dirs", c.userDirs);
    EXPECT_EQ(ExportDirectory(), c.expected);
  }
  export_.Set("0");
  ASSERT_NE(Folder("Quiet", "<Q>"), 0u);
  // With the export off neither the earlier export directory nor the home directory may appear;
  // asking for the path above must not have made one either.
  EXPECT_FALSE(fs::exists(root_ + "/export"));
  EXPECT_FALSE(fs::exists(root_ + "/home"));
}

// Covers one layer only, the quoting of the Exec key. A percent sign is doubled but needs no
// quotes, so 100% stays unquoted while "50% off" is quoted for its space. The empty argument must
// become a pair of quotes or it would vanish from the command line.
TEST(ShellExec, ArgumentsAreQuotedByTheLauncherRules) {
  const struct {
    const char *arg, *quoted;
  } cases[] = {
      {"/usr/bin/plain", "/usr/bin/plain"},
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"$x`y\\z", "\"\\$x\\`y\\\\z\""},
      {"it's", "\"it's\""},
      {"100%", "100%%"},
      {"50% off", "\"50%% off\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.arg), c.quoted) << c.arg;
}

// A launcher runs exactly the installed file, whatever its name holds:
// trailing blanks, quotes, '%', '=', '$'; a program path with '%' or '='
// goes through sh, since readers look up the program as it stands. A name
// no desktop entry can hold (a control character, not UTF-8) gets no
// launcher, and the export result says why; no name adds a line to a
// launcher.
TEST_F(ShellTest, LaunchersKeepTheExactName) {
  std::string apps = root_ + "/c/My Apps";
  ASSERT_NE(Folder("Names", "<NAMES_FOLDER>"), 0u);
  const std::vector<std::string> wrap = {"sh", "-c", "exec \"$0\" \"$@\""};
  const struct {
    std::string name;  // CP850, in the installation directory
    char kind;         // P program, T text, V command
    ULONG shown;
    std::vector<std::string> exec;  // without the sh wrapper's three words
    bool wrapped = false;
  } cases[] = {
      {"HELLO ", 'P', EXPORT_SHOWN, {apps + "/HELLO "}},
      {"  two  ", 'T', EXPORT_SHOWN, {"xdg-open", apps + "/  two  "}},
      {"run .cmd ", 'V', EXPORT_SHOWN, {"sh", apps + "/run .cmd "}},
      {"100%.EXE", 'P', EXPORT_SHOWN, {apps + "/100%.EXE"}, true},
      {"A=B", 'P', EXPORT_SHOWN, {apps + "/A=B"}, true},
      {"50% \"off\".txt", 'T', EXPORT_SHOWN, {"xdg-open", apps + "/50% \"off\".txt"}},
      {"$x`y'z", 'P', EXPORT_SHOWN, {apps + "/$x`y'z"}},
      {"x\nExec=/bin/evil", 'P', EXPORT_SHOWN, {apps + "/x\nExec=/bin/evil"}, true},
      {"cr\rExec=/bin/evil", 'T', EXPORT_SHOWN, {"xdg-open", apps + "/cr\rExec=/bin/evil"}},
      {"vt\vExec=/bin/evil", 'P', EXPORT_UNEXPRESSIBLE, {}},
      {"esc\x1b[2J", 'T', EXPORT_UNEXPRESSIBLE, {}},
      {"del\x7F", 'V', EXPORT_UNEXPRESSIBLE, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(vorn::trace::EscapeBytes(c.name));
    std::string id = "<N" + std::to_string(n++) + ">";
    std::string file = "C:\\My Apps\\" + c.name;
    std::string setup = c.kind == 'P' ? "EXENAME=" + file + ";STARTUPDIR=C:\\My Apps\\"
                        : c.kind == 'T' ? "EXENAME=e.exe;PARAMETERS=" + file
                                        : "PROGTYPE=WINDOWABLEVIO;EXENAME=cmd.exe;PARAMETERS=/K " + file;
    setup += ";OBJECTID=" + id + ";";
    HOBJECT object = WinCreateObject("WPProgram", ("T " + c.name).c_str(), setup.c_str(), "<NAMES_FOLDER>", CO_UPDATEIFEXISTS);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(WpQueryObjectExport(object), c.shown);
    std::string launcher = root_ + "/export/Names/" + id.substr(1, id.size() - 2) + ".desktop";
    if (c.shown != EXPORT_SHOWN) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(launcher)));
      continue;
    }
    std::map<std::string, std::string> keys = EntryKeys(launcher);  // one line per key, each known
    for (const auto& [key, value] : keys)
      EXPECT_TRUE(std::set<std::string>({"Type", "Version", "Name", "Exec", "Path", "Terminal"}).count(key)) << key;
    std::vector<std::string> exec = c.exec;
    if (c.wrapped) exec.insert(exec.begin(), wrap.begin(), wrap.end());
    EXPECT_EQ(ExecArguments(keys["Exec"]), exec) << keys["Exec"];
  }
  EXPECT_NE(Trace().find("note\tdesktop export: no launcher for T vt"), std::string::npos);
}

// What a directory holds, entry by entry, without following links: the type
// and mode of each entry, the bytes of a file, the target of a link.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  // A directory that does not exist gives an empty map, so a state with nothing planted can be
  // compared like the others.
  if (!fs::exists(fs::symlink_status(dir))) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat info;
    // lstat describes the link and not its target, so a link that replaced a file shows up as a
    // different mode.
    EXPECT_EQ(lstat(e.path().c_str(), &info), 0) << e.path();
    std::string what = std::to_string(info.st_mode);
    if (S_ISREG(info.st_mode)) what += " " + Slurp(e.path());
    if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(e.path()).string();
    out[fs::relative(e.path(), dir).string()] = what;
  }
  return out;
}

// Builds an object with a handle of the caller's choice. No counter is advanced, so whoever puts
// it into a store must also set next above the handles used. exported is the path at which the
// object is recorded as shown.
Object MakeObject(HOBJECT handle, const char* cls, const char* location, const std::string& id, const char* title,
                  const Pairs& setup, const std::string& exported) {
  Object o;
  o.handle = handle;
  o.className = cls;
  o.location = location;
  o.id = id;
  o.title = title;
  o.setup = setup;
  o.exported = exported;
  return o;
}

// Looks at the last part of the path, so it works for names in subfolders. The first prefix
// belongs to the export and the second to the store.
bool IsTemporaryName(const std::string& name) {
  std::string base = fs::path(name).filename();
  return base.starts_with(".vorn-") || base.starts_with("objects.tmp-");
}

// The bytes contain the icon's name, so a test can tell which icon went into which file.
bool FakeIconSource(ObjectIcon icon, std::string& png) {
  png = "PNG " + IconName(icon);
  return true;
}

// A folder and one object of each kind installed into an export directory
// and a store with something planted in them: a link or another entry where
// an entry or a temporary goes, store entries that name places outside. In
// every case nothing outside the two changes (bytes, modes, link targets),
// no temporary is left, and every launcher and link names a file of the
// installation directory.
TEST_F(ShellTest, PlantedStatesChangeNothingOutsideTheExport) {
  const std::string apps = root_ + "/c/My Apps", outside = root_ + "/c/outside", pid = std::to_string(getpid());
  Spit(apps + "/hello.exe", "#!/bin/sh\n");
  fs::create_directories(outside + "/victimdir");
  Spit(outside + "/victim.sh", "#!/bin/sh\necho victim\n");
  fs::permissions(outside + "/victim.sh", fs::perms(0644));
  Spit(outside + "/victimdir/hello_SHORTCUT.desktop", "[Desktop Entry]\nName=mine\n");
  fs::create_symlink(outside + "/victim.sh", outside + "/link");
  SetIconSource(FakeIconSource);

  // A store whose folder and program were shown at the places given.
  auto plantStore = [](const std::string& store, const std::string& folderAt, const std::string& programAt) {
    Store s;
    AddObject(s, MakeObject(kFirstHandle, "WPFolder", "<WP_DESKTOP>", "<HELLO_FOLDER>", "Old", {}, folderAt));
    AddObject(s, MakeObject(kFirstHandle + 1, "WPProgram", "<HELLO_FOLDER>", "<hello_SHORTCUT>", "Hello", {}, programAt));
    s.next = kFirstHandle + 2;
    fs::create_directories(store);
    ASSERT_TRUE(SaveStore(store + "/objects", s));
  };
  auto link = [](const std::string& target, const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    fs::create_symlink(target, at);
  };
  using Plant = std::function<void(const std::string& exp, const std::string& store)>;
  const struct {
    const char* state;
    Plant plant;
    std::set<std::string> entries;  // what the folder shows in the end, planted entries included
    const char* folder = "Hello";
  } cases[] = {
      {"nothing planted", [](auto&, auto&) {}, {"hello_SHORTCUT.desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"a link where the launcher goes",
       [&](auto& exp, auto&) { link(outside + "/victim.sh", exp + "/Hello/hello_SHORTCUT.desktop"); },
       {"hello_SHORTCUT.desktop", "hello_SHORTCUT (2).desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"a dangling link where the launcher goes",
       [&](auto& exp, auto&) { link(outside + "/new.desktop", exp + "/Hello/hello_SHORTCUT.desktop"); },
       {"hello_SHORTCUT.desktop", "hello_SHORTCUT (2).desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"a FIFO where the launcher goes",
       [](auto& exp, auto&) {
         fs::create_directories(exp + "/Hello");
         mkfifo((exp + "/Hello/hello_SHORTCUT.desktop").c_str(), 0644);
       },
       {"hello_SHORTCUT.desktop", "hello_SHORTCUT (2).desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"a directory where the launcher goes",
       [](auto& exp, auto&) { fs::create_directories(exp + "/Hello/hello_SHORTCUT.desktop"); },
       {"hello_SHORTCUT.desktop", "hello_SHORTCUT (2).desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"a link where the shadow goes", [&](auto& exp, auto&) { link(outside + "/victim.sh", exp + "/Hello/readme.txt"); },
       {"hello_SHORTCUT.desktop", "notes_SHORTCUT.desktop", "readme.txt", "readme.txt (2)"}},
      {"a linked folder in the export directory", [&](auto& exp, auto&) { link(outside + "/victimdir", exp + "/Hello"); },
       {"hello_SHORTCUT.desktop", "notes_SHORTCUT.desktop", "readme.txt"}, "Hello (2)"},
      {"links at the temporaries' names",
       [&](auto& exp, auto& store) {
         link(outside + "/t1", exp + "/Hello/.vorn-" + pid + ".tmp");
         link(outside + "/t2", exp + "/Hello/.vorn-" + pid + "-0.link");
         link(outside + "/t3", store + "/objects.tmp-" + pid);
         link(outside + "/victimdir/hello_SHORTCUT.desktop", exp + "/Hello/.directory");
         link(outside + "/victim.sh", fs::path(exp).parent_path().string() + "/data/icons/hicolor/32x32/apps/vorn-program.png");
       },
       {".vorn-" + pid + ".tmp", ".vorn-" + pid + "-0.link", "hello_SHORTCUT.desktop", "notes_SHORTCUT.desktop",
        "readme.txt"}},
      {"the store shows the folder and launcher outside",
       [&](auto& exp, auto& store) {
         // "..": up from the export directory and its case to the real outside
         plantStore(store, exp + "/../../c/outside/victimdir", exp + "/../../c/outside/victimdir/hello_SHORTCUT.desktop");
       },
       {"hello_SHORTCUT.desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"the store shows the folder at a link to outside",
       [&](auto& exp, auto& store) {
         link(outside + "/victimdir", exp + "/Old");
         plantStore(store, exp + "/Old", exp + "/Old/hello_SHORTCUT.desktop");
       },
       {"hello_SHORTCUT.desktop", "notes_SHORTCUT.desktop", "readme.txt"}},
      {"a link at the store's lock", [&](auto&, auto& store) { link(outside + "/lock", store + "/lock"); }, {}, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    std::string base = root_ + "/case" + std::to_string(n++), exp = base + "/export", store = base + "/store";
    fs::create_directories(base);
    desktop_.Set(store);
    export_.Set(exp);
    data_.Set(base + "/data");
    c.plant(exp, store);
    std::map<std::string, std::string> before = Snapshot(outside), plantedExport = Snapshot(exp),
                                       plantedStore = Snapshot(store);
    fs::permissions(outside + "/victim.sh", fs::perms(0644));
    const struct {
      const char *cls, *setup;
    } objects[] = {  // titled "Hello", the shadows by their file names
        {"WPProgram", "PROGTYPE=PM;EXENAME=C:\\My Apps\\hello.exe;STARTUPDIR=C:\\My Apps\\;OBJECTID=<hello_SHORTCUT>;"},
        {"WPProgram", "PROGTYPE=PM;EXENAME=e.exe;PARAMETERS=C:\\My Apps\\notes.txt;OBJECTID=<notes_SHORTCUT>;"},
        {"WPShadow", "SHADOWID=C:\\My Apps\\readme.txt;OBJECTID=<readme_SHORTCUT>;"},
        {"WPProgram", "PROGTYPE=PM;EXENAME=C:\\My Apps\\..\\outside\\victim.sh;STARTUPDIR=C:\\My Apps\\;OBJECTID=<v1>;"},
        {"WPProgram", "PROGTYPE=PM;EXENAME=view.exe;PARAMETERS=C:\\My Apps\\\\outside\\victim.sh;OBJECTID=<v2>;"},
        {"WPProgram", "PROGTYPE=PM;EXENAME=C:\\My Apps\\Z:\\bin\\sh;OBJECTID=<v3>;"},
        {"WPShadow", "SHADOWID=C:\\My Apps\\..\\outside;OBJECTID=<v4>;"},
    };
    HOBJECT folder = Folder("Hello", "<HELLO_FOLDER>");
    EXPECT_EQ(folder != 0, c.folder != nullptr);
    for (const auto& o : objects)
      if (folder) {
        EXPECT_NE(WinCreateObject(o.cls, std::string(o.cls) == "WPShadow" ? nullptr : "Hello", o.setup, "<HELLO_FOLDER>",
                                  CO_UPDATEIFEXISTS),
                  0u);
      }
    SaveChanges();

    EXPECT_EQ(Snapshot(outside), before);
    for (const auto& [name, what] : Snapshot(exp)) {
      SCOPED_TRACE(name);
      if (IsTemporaryName(name)) {
        EXPECT_EQ(plantedExport[name], what);
      }
      if (plantedExport.count(name)) continue;
      if (name.ends_with(".desktop")) {
        for (const std::string& arg : ExecArguments(EntryKeys(exp + "/" + name)["Exec"]))
          if (arg.starts_with("/")) {
            EXPECT_TRUE(arg.starts_with(apps + "/")) << arg;
          }
      }
      if (fs::is_symlink(exp + "/" + name)) {
        EXPECT_TRUE(fs::read_symlink(exp + "/" + name).string().starts_with(apps + "/"));
      }
    }
    for (const auto& [name, what] : Snapshot(store))
      if (IsTemporaryName(name)) {
        EXPECT_EQ(plantedStore[name], what) << name;
      }
    if (!c.folder) {
      EXPECT_NE(Trace().find("note\tthe desktop store cannot be locked: " + store + "\n"), std::string::npos);
      continue;
    }
    std::set<std::string> shown;
    for (const auto& e : fs::directory_iterator(exp + "/" + c.folder)) shown.insert(e.path().filename());
    shown.erase(".directory");
    EXPECT_EQ(shown, c.entries);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(exp + "/" + c.folder + "/.directory")));
    EXPECT_EQ(Slurp(base + "/data/icons/hicolor/32x32/apps/vorn-program.png"), "PNG vorn-program");
  }
  SetIconSource(nullptr);
  EXPECT_NE(Trace().find("note\tdesktop export: no launcher for Hello: C:\\\\My Apps\\\\..\\\\outside\\\\victim.sh climbs out\n"),
            std::string::npos);
}

// A store of many objects is read once for all the queries and creations of
// an installation, and written once, after them, keeping what it held.
TEST_F(ShellTest, ALargeStoreIsReadOnceAndWrittenOnce) {
  export_.Set("0");
  Store big;
  AddObject(big, MakeObject(kFirstHandle, "WPFolder", "<WP_DESKTOP>", "<BIG_FOLDER>", "Big", {}, ""));
  // Together with the folder this makes 20000 objects. The ids for i 1 and 2 occupy two names that
  // the program "hello" would otherwise take below.
  for (HOBJECT i = 1; i < 20000; ++i) {
    std::string id = i == 1 ? "<hello_SHORTCUT>" : i == 2 ? "<hello_SHORTCAT>" : "<P" + std::to_string(i) + "_SHORTCUT>";
    AddObject(big, MakeObject(kFirstHandle + i, "WPProgram", "<BIG_FOLDER>", id, "P", *ParseSetup("EXENAME=C:\\x.exe"), ""));
  }
  big.next = kFirstHandle + 20000;
  fs::create_directories(store_);
  ASSERT_TRUE(SaveStore(store_ + "/objects", big));
  std::string file = Slurp(store_ + "/objects");

  // StoreReads counts on through the whole run, so the test compares differences from this value.
  long reads = StoreReads();
  ASSERT_NE(Folder("Hello", "<HELLO_FOLDER>"), 0u);
  std::vector<std::string> made;
  for (const char* name : {"hello", "a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
    std::string id = std::string("<") + name + "_SHORTCUT>";
    // Looks for a free id as an installer would: the third character from the end, the U of
    // SHORTCUT, is replaced by A, B and so on. For "hello" the variants with U and A are taken, so
    // the loop stops at <hello_SHORTCBT>.
    for (char letter = 'A'; WinQueryObject(id.c_str()) != 0 && letter <= 'Y'; ++letter) id[id.size() - 3] = letter;
    std::string setup = "EXENAME=C:\\APPS\\" + std::string(name) + ".exe;OBJECTID=" + id;
    ASSERT_NE(WinCreateObject("WPProgram", name, setup.c_str(), "<HELLO_FOLDER>", CO_UPDATEIFEXISTS), 0u);
    made.push_back(id);
  }
  EXPECT_EQ(StoreReads() - reads, 1);
  EXPECT_EQ(Slurp(store_ + "/objects"), file);  // nothing written before the batch ends
  EXPECT_EQ(made[0], "<hello_SHORTCBT>");

  Store after = Load();
  // The 20000 old objects, the new folder and ten programs. The folder sits at index 20000, so the
  // programs begin at 20001.
  ASSERT_EQ(after.objects.size(), 20011u);
  for (size_t i = 0; i < 20000; ++i) EXPECT_EQ(after.objects[i].id, big.objects[i].id);
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(after.objects[20001 + i].id, made[i]);
  EXPECT_EQ(WinQueryObject("<i_SHORTCUT>"), after.objects.back().handle);
  EXPECT_EQ(StoreReads() - reads, 1);  // what it wrote itself is not read again
}

// Another process's lock is waited for a few seconds, then the change fails
// with a note; reading needs no lock.
TEST_F(ShellTest, ALockHeldElsewhereIsWaitedForBoundedly) {
  export_.Set("0");
  ASSERT_NE(Folder("Before", "<BEFORE>"), 0u);
  // Ends the shell's own batch, so that its lock is free again; the flock below has no time limit
  // and would wait for it.
  ASSERT_TRUE(SaveChanges());
  // flock belongs to the open file description, so this separate open counts as another holder
  // even within the same process.
  int held = open((store_ + "/lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // A steady clock, so setting the system time cannot change the measured wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Folder("Hello", "<HELLO_FOLDER>"), 0u);
  long waited = (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, kLockWaitMs);
  // Two seconds of slack for a slow machine; the lower bound has none, as giving up early would be
  // an error.
  EXPECT_LT(waited, kLockWaitMs + 2000);
  EXPECT_NE(Trace().find("note\tthe desktop store " + store_ + " is locked by another process; gave up after 3 seconds\n"),
            std::string::npos);
  EXPECT_NE(WinQueryObject("<BEFORE>"), 0u);
  // Closing the descriptor releases the lock, and the same creation that failed above now
  // succeeds.
  close(held);
  EXPECT_NE(Folder("Hello", "<HELLO_FOLDER>"), 0u);
}

// A second installation of the same product makes the A variants of the
// object IDs; its launchers replace the first ones that have the same name
// and command instead of adding copies beside them.
TEST_F(ShellTest, ASecondInstallationReplacesIdenticalLaunchers) {
  // The variant letter goes into the id, giving <hello_SHORTCUT>, <hello_SHORTCAT> or
  // <hello_SHORTCBT>.
  auto install = [&](const char* variant, const char* helloTitle) {
    ASSERT_NE(Folder("Hello", "<HELLO_FOLDER>"), 0u);
    std::string hello = "EXENAME=C:\\My Apps\\hello.exe;STARTUPDIR=C:\\My Apps\\;OBJECTID=<hello_SHORTC" +
                        std::string(variant) + "T>;";
    std::string notes = "EXENAME=e.exe;PARAMETERS=C:\\My Apps\\notes.txt;OBJECTID=<notes_SHORTC" + std::string(variant) + "T>;";
    ASSERT_NE(WinCreateObject("WPProgram", helloTitle, hello.c_str(), "<HELLO_FOLDER>", CO_UPDATEIFEXISTS), 0u);
    ASSERT_NE(WinCreateObject("WPProgram", "Notes", notes.c_str(), "<HELLO_FOLDER>", CO_UPDATEIFEXISTS), 0u);
  };
  install("U", "Hello");
  install("A", "Hello");
  install("B", "Hello, the new one");
  std::string folder = root_ + "/export/Hello";
  // The second round matches the first in name and command and takes over its launchers. In the
  // third round the program's title differs, so it gets a file of its own, while Notes is the same
  // again. That leaves three files for six programs.
  EXPECT_EQ(Tree(folder), (std::set<std::string>{"hello_SHORTCUT.desktop", "hello_SHORTCBT.desktop",
                                                 "notes_SHORTCUT.desktop"}));
  EXPECT_EQ(EntryKeys(folder + "/hello_SHORTCUT.desktop")["Name"], "Hello");
  EXPECT_EQ(EntryKeys(folder + "/hello_SHORTCBT.desktop")["Name"], "Hello, the new one");
  Store store = Load();
  // One folder and three rounds of two programs.
  EXPECT_EQ(store.objects.size(), 7u);  // the store keeps every variant
  // The newest object owns the launcher, which keeps the file name given by the first variant; the
  // earlier object no longer records an entry, so one file does not have two owners.
  EXPECT_EQ(FindObject(store, "<notes_SHORTCBT>")->exported, folder + "/notes_SHORTCUT.desktop");
  EXPECT_EQ(FindObject(store, "<notes_SHORTCUT>")->exported, "");
}

// Launchers and folders name the platform's icons, installed once as PNG
// files into the icon theme directory; with no icons to be had they name none.
TEST_F(ShellTest, LaunchersNameTheInstalledIcons) {
  SetIconSource(FakeIconSource);
  ASSERT_NE(Folder("Hello", "<HELLO_FOLDER>"), 0u);
  // The icon follows what is opened: e.exe means a text and view.exe a help file, while a command
  // file run by cmd.exe counts as a program.
  const struct {
    const char *setup, *icon;
  } cases[] = {
      {"EXENAME=C:\\a.exe;OBJECTID=<a>", "vorn-program"},
      {"EXENAME=cmd.exe;PARAMETERS=/K C:\\a.cmd;OBJECTID=<b>", "vorn-program"},
      {"EXENAME=e.exe;PARAMETERS=C:\\a.txt;OBJECTID=<c>", "vorn-text"},
      {"EXENAME=view.exe;PARAMETERS=C:\\a.inf;OBJECTID=<d>", "vorn-help"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(WinCreateObject("WPProgram", "A", c.setup, "<HELLO_FOLDER>", CO_UPDATEIFEXISTS), 0u);
    // OBJECTID is the last pair in these setups, so back() finds it; the substr takes off the
    // brackets, turning <a> into a for the file name.
    std::string id = ParseSetup(c.setup).value().back().value;
    EXPECT_EQ(EntryKeys(root_ + "/export/Hello/" + id.substr(1, id.size() - 2) + ".desktop")["Icon"], c.icon) << c.setup;
  }
  std::string icons = root_ + "/data/icons/hicolor/32x32/apps";
  // Four files for five objects, because two programs share an icon; the folder icon comes from
  // the folder itself.
  EXPECT_EQ(Tree(icons), (std::set<std::string>{"vorn-folder.png", "vorn-help.png", "vorn-program.png", "vorn-text.png"}));
  EXPECT_EQ(Slurp(icons + "/vorn-help.png"), "PNG vorn-help");
  EXPECT_EQ(Slurp(root_ + "/export/Hello/.directory"), "[Desktop Entry]\nIcon=vorn-folder\n");
  SetIconSource(nullptr);
  ASSERT_NE(WinCreateObject("WPProgram", "A", "EXENAME=C:\\e.exe;OBJECTID=<e>", "<HELLO_FOLDER>", CO_UPDATEIFEXISTS), 0u);
  // The key is left out altogether and not written with an empty value.
  EXPECT_EQ(EntryKeys(root_ + "/export/Hello/e.desktop").count("Icon"), 0u);
}

// The entries of a directory without their bytes: name, inode, type, size
// and a link's target.
std::map<std::string, std::string> Shape(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat info;
    EXPECT_EQ(lstat(e.path().c_str(), &info), 0);
    std::string what = std::to_string(info.st_ino) + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_size);
    if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(e.path()).string();
    out[e.path().filename()] = what;
  }
  return out;
}

// Each damaged store is kept beside the new one under a name of its own:
// objects.damaged, then objects.damaged.1 and on; none is overwritten.
TEST_F(ShellTest, DamagedStoresAreKeptInNumberedBackups) {
  export_.Set("0");
  std::string file = store_ + "/objects";
  fs::create_directories(store_);
  Spit(store_ + "/objects.damaged.1", "someone else's file\n");
  const char* const kept[] = {"objects.damaged", "objects.damaged.2", "objects.damaged.3"};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::string garbage = "VORN-DESKTOP\t1\ngarbage " + std::to_string(run) + "\n";
    Spit(file, garbage);
    std::string id = "<R" + std::to_string(run) + ">";
    ASSERT_NE(Folder("R", id.c_str()), 0u);
    ASSERT_TRUE(SaveChanges());
    EXPECT_EQ(Slurp(store_ + "/" + kept[run]), garbage);
  }
  EXPECT_EQ(Slurp(store_ + "/objects.damaged.1"), "someone else's file\n");
  EXPECT_EQ(Load().objects.size(), 1u);
}

// A store file that cannot be read as a store (a link, a FIFO, a file too
// large to be one) is refused with a note saying why and left as it is: no
// change is made that would replace it, nothing waits on it, and it is not
// called damaged. A regular file named as the store's directory is said to
// be no directory.
TEST_F(ShellTest, StoreFilesThatCannotBeReadAreLeftAsTheyAre) {
  export_.Set("0");
  std::string elsewhere = root_ + "/elsewhere";
  ASSERT_NE(Folder("Kept", "<KEPT>"), 0u);
  ASSERT_TRUE(SaveChanges());
  fs::create_directories(elsewhere);
  fs::rename(store_ + "/objects", elsewhere + "/objects");
  std::string kept = Slurp(elsewhere + "/objects");
  using Plant = std::function<void(const std::string& dir)>;
  const struct {
    const char* label;
    Plant plant;
    std::string note;  // after the store's directory
    bool directoryIsFile = false;
  } cases[] = {
      {"a link to a store", [&](auto& dir) { fs::create_symlink(elsewhere + "/objects", dir + "/objects"); },
       "/objects is a symbolic link; it is not read or replaced"},
      {"a FIFO", [](auto& dir) { ASSERT_EQ(mkfifo((dir + "/objects").c_str(), 0644), 0); },
       "/objects cannot be read (not a regular file); it is left as it is"},
      {"a file too large",
       [](auto& dir) {
         Spit(dir + "/objects", "VORN-DESKTOP\t1\n");
         fs::resize_file(dir + "/objects", kMaxStoreBytes + 1);  // sparse: nothing is written
       },
       "/objects cannot be read (larger than " + std::to_string(kMaxStoreBytes) + " bytes); it is left as it is"},
      {"a regular file as the directory", [](auto& dir) { Spit(dir, "not a directory\n"); }, " is not a directory", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string dir = root_ + "/stores/" + std::to_string(n++);
    fs::create_directories(c.directoryIsFile ? root_ + "/stores" : dir);
    c.plant(dir);
    desktop_.Set(dir);
    std::map<std::string, std::string> before = Shape(c.directoryIsFile ? root_ + "/stores" : dir);
    EXPECT_EQ(Folder("New", "<NEW>"), 0u);
    EXPECT_EQ(WinQueryObject("<KEPT>"), 0u);
    SaveChanges();
    EXPECT_EQ(Shape(c.directoryIsFile ? root_ + "/stores" : dir), before);
    std::string trace = Trace();
    EXPECT_NE(trace.find("note\tthe desktop store " + std::string(c.directoryIsFile ? "directory " : "") + dir + c.note + "\n"),
              std::string::npos)
        << trace.substr(trace.size() > 600 ? trace.size() - 600 : 0);
    EXPECT_EQ(trace.find("is damaged"), std::string::npos);
  }
  EXPECT_EQ(Slurp(elsewhere + "/objects"), kept);
}


// The PID of a process that has ended.
pid_t DeadProcess() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A kind of entry planted under a temporary's name.
enum class Planted { File, Link, Fifo };

void PlantEntry(const std::string& path, Planted kind) {
  if (kind == Planted::File) Spit(path, "stale");
  if (kind == Planted::Link) fs::create_symlink("/nonexistent/target", path);
  if (kind == Planted::Fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  }
}

// The store's sweep, under its lock, removes its own temporaries of any
// process, and only those: regular files of the exact names, never a link or
// FIFO of such a name, nothing else.
TEST_F(ShellTest, TheStoreSweepRemovesOnlyItsOwnTemporaries) {
  export_.Set("0");
  fs::create_directories(store_);
  const struct {
    const char* name;
    Planted kind;
    bool removed;
  } cases[] = {
      {"objects.tmp-123", Planted::File, true},       {"objects.tmp-123-4", Planted::File, true},
      {"objects.tmp-124", Planted::Link, false},      {"objects.tmp-125", Planted::Fifo, false},
      {"objects.tmp-126-1", Planted::Link, false},    {"objects.tmp-", Planted::File, false},
      {"objects.tmp-12a", Planted::File, false},      {"objects.tmp-1-2-3", Planted::File, false},
      {"objects.tmp-1-", Planted::File, false},       {"objects.tmp--1", Planted::File, false},
      {"objects.tmpx-1", Planted::File, false},       {"Objects.tmp-1", Planted::File, false},
      {"other.tmp-1", Planted::File, false},          {"objects.damaged", Planted::File, false},
      {".vorn-1.tmp", Planted::File, false},
  };
  for (const auto& c : cases) PlantEntry(store_ + "/" + c.name, c.kind);
  ASSERT_NE(Folder("A", "<A>"), 0u);
  ASSERT_TRUE(SaveChanges());
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(store_ + "/" + c.name)), !c.removed) << c.name;
}

// The export's sweep removes the temporaries of processes that have ended,
// each of the type its name stands for, and leaves those of a running
// process and everything else.
TEST_F(ShellTest, TheExportSweepRemovesTheTemporariesOfEndedProcesses) {
  std::string dead = std::to_string(DeadProcess()), live = std::to_string(getppid());
  std::string folder = root_ + "/export/Hello";
  fs::create_directories(folder);
  const struct {
    std::string name;
    Planted kind;
    bool removed;
  } cases[] = {
      {".vorn-" + dead + ".tmp", Planted::File, true},     {".vorn-" + dead + "-3.tmp", Planted::File, true},
      {".vorn-" + dead + "-0.link", Planted::Link, true},  {".vorn-" + dead + "-1.link", Planted::File, false},
      {".vorn-" + dead + "-2.tmp", Planted::Link, false},  {".vorn-" + dead + "-4.tmp", Planted::Fifo, false},
      {".vorn-" + live + ".tmp", Planted::File, false},    {".vorn-" + dead + "x.tmp", Planted::File, false},
      {".vorn-" + dead + ".link", Planted::Link, false},   {".vorn-.tmp", Planted::File, false},
      {"vorn-" + dead + ".tmp", Planted::File, false},     {".vorn-" + dead + ".tmp.desktop", Planted::File, false},
  };
  for (const auto& c : cases) PlantEntry(folder + "/" + c.name, c.kind);
  ASSERT_NE(Folder("Hello", "<HELLO_FOLDER>"), 0u);
  ASSERT_NE(WinCreateObject("WPProgram", "P", "EXENAME=C:\\p.exe;OBJECTID=<P>", "<HELLO_FOLDER>", CO_UPDATEIFEXISTS), 0u);
  ASSERT_TRUE(SaveChanges());
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(folder + "/" + c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(folder + "/P.desktop"));
}

// A stop signal while the export writes a launcher: the handler's
// WpRemoveTemporaries removes the launcher's temporary and the store's next
// version; the store and what was shown before stay as they were.
TEST_F(ShellTest, AStopInTheExportLeavesNoTemporary) {
  ASSERT_NE(Folder("Hello", "<HELLO_FOLDER>"), 0u);
  ASSERT_TRUE(SaveChanges());
  std::string storeBefore = Slurp(store_ + "/objects");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VORN_FAULTS", "pause-in-export", 1);
    vorn::faults::Reload();
    signal(SIGTERM, [](int) {
      WpRemoveTemporaries();
      _exit(4);
    });
    WinCreateObject("WPProgram", "P", "EXENAME=C:\\p.exe;OBJECTID=<P>", "<HELLO_FOLDER>", CO_UPDATEIFEXISTS);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  std::string pid = std::to_string(child), folder = root_ + "/export/Hello";
  EXPECT_TRUE(fs::exists(folder + "/.vorn-" + pid + ".tmp"));
  EXPECT_TRUE(fs::exists(store_ + "/objects.tmp-" + pid));
  kill(child, SIGTERM);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
  EXPECT_EQ(Tree(folder), std::set<std::string>{});
  EXPECT_EQ(Tree(store_), (std::set<std::string>{"objects", "lock"}));
  EXPECT_EQ(Slurp(store_ + "/objects"), storeBefore);
}


// An object ID given twice makes the line of its second object the first
// unsound one: the objects before it are read, whole and lazily, and the
// next handle is the one the lines before it give.
TEST_F(ShellTest, ARepeatedObjectIdKeepsTheObjectsBeforeIt) {
  Store s;
  const char* const ids[] = {"<A>", "<B>", "<C>", "<B>", "<D>"};
  for (HOBJECT i = 0; i < 5; ++i)
    AddObject(s, MakeObject(kFirstHandle + i, "WPFolder", "<WP_DESKTOP>", ids[i], "T", {}, ""));
  s.next = kFirstHandle + 5;
  fs::create_directories(store_);
  std::string file = store_ + "/objects";
  Spit(file, StoreText(s));
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy);
    std::string damage;
    Store read = lazy ? LoadStoreLazily(file, damage) : LoadStore(file, damage);
    ASSERT_EQ(read.objects.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(read.objects[i].id, ids[i]);
    EXPECT_EQ(damage, "line 6 is unsound");  // the version and next lines, then <A>, <B>, <C>
    EXPECT_GE(read.next, kFirstHandle + 3);
    EXPECT_EQ(FindObject(read, "<D>"), nullptr);
  }
}

// One object line after a sound first object, field by field: what the
// reader takes and what makes it stop (both readers alike). Handles are
// decimal, from the first handle up to 32 bits; classes are the three the
// shell makes; object IDs are "<...>" with something inside; escapes are
// \\, \t, \n, \r and \xHH in either case; the record ends with a TAB.
TEST_F(ShellTest, ObjectLinesFieldByField) {
  const std::string first = "object\t65537\tWPFolder\t<WP_DESKTOP>\t<A>\tA\t\t\t\n";
  struct Case {
    const char* label;
    std::string line;
    bool taken;
    const char* title = nullptr;  // the title read, when taken
  };
  const Case cases[] = {
      {"a sound line", "object\t65538\tWPFolder\t<A>\t<B>\tB\t\t\t\n", true, "B"},
      {"a handle of ten digits", "object\t4294967295\tWPFolder\t<A>\t<B>\tB\t\t\t\n", true},
      {"a handle above 32 bits", "object\t4294967296\tWPFolder\t<A>\t<B>\tB\t\t\t\n", false},
      {"a handle whose low 32 bits are sound", "object\t4295032834\tWPFolder\t<A>\t<B>\tB\t\t\t\n", false},
      {"a handle of eleven digits", "object\t04294967295\tWPFolder\t<A>\t<B>\tB\t\t\t\n", false},
      {"a handle below the first", "object\t65536\tWPFolder\t<A>\t<B>\tB\t\t\t\n", false},
      {"an unknown class", "object\t65538\tWPDevice\t<A>\t<B>\tB\t\t\t\n", false},
      {"an empty location ID", "object\t65538\tWPFolder\t<>\t<B>\tB\t\t\t\n", false},
      {"an empty object ID", "object\t65538\tWPFolder\t<A>\t<>\tB\t\t\t\n", false},
      {"no object ID", "object\t65538\tWPFolder\t<A>\t\tB\t\t\t\n", true, "B"},
      {"a field after the exported path", "object\t65538\tWPFolder\t<A>\t<B>\tB\t\t\tx\t\n", false},
      {"no TAB at the end", "object\t65538\tWPFolder\t<A>\t<B>\tB\t\t\n", false},
      {"lower-case hex", "object\t65538\tWPFolder\t<A>\t<B>\t\\x4a\\x4A\t\t\t\n", true, "JJ"},
      {"a bad escape", "object\t65538\tWPFolder\t<A>\t<B>\t\\q\t\t\t\n", false},
  };
  // What the shell writes has no raw control byte: DEL is escaped as well.
  export_.Set("0");
  WinCreateObject("WPFolder", "x\x7Fy\tz", "OBJECTID=<DEL>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS);
  ASSERT_TRUE(SaveChanges());
  std::string file = store_ + "/objects", written = Slurp(file);
  EXPECT_NE(written.find("\tx\\x7Fy\\tz\t"), std::string::npos) << written;
  EXPECT_EQ(written.find('\x7F'), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Spit(file, "VORN-DESKTOP\t1\nnext\t4294967295\n" + first + c.line + "end\t2\n");
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(lazy ? "lazily" : "eagerly");
      std::string damage;
      Store read = lazy ? LoadStoreLazily(file, damage) : LoadStore(file, damage);
      ASSERT_EQ(read.objects.size(), c.taken ? 2u : 1u) << damage;
      EXPECT_EQ(damage.empty(), c.taken) << damage;
      EXPECT_EQ(read.objects[0].id, "<A>");
      if (c.taken && c.title) {
        ObjectsIn(read, "<A>");
        EXPECT_EQ(read.objects[1].title, c.title);
      }
    }
  }
}

// Titles as the real desktop shows them: a blank at either end of a
// launcher's name is kept ("\s"), and two folders of one title in one place
// get a directory each.
TEST_F(ShellTest, TitlesKeepTheirBlanksAndFoldersOfOneTitleTheirOwnDirectories) {
  ASSERT_NE(Folder("Same", "<S1>"), 0u);
  ASSERT_NE(Folder("Same", "<S2>"), 0u);
  ASSERT_NE(Folder("Same", "<S1>"), 0u);  // updated: still its own directory
  EXPECT_EQ(Tree(root_ + "/export"), (std::set<std::string>{"Same", "Same (2)"}));
  const struct {
    const char* title;
    const char* name;  // the Name value
  } cases[] = {{" Lead", "\\sLead"}, {"Trail ", "Trail\\s"}, {"  both  ", "\\s both \\s"}, {"in side", "in side"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string id = "<T" + std::to_string(n++) + ">", setup = "EXENAME=C:\\a.exe;OBJECTID=" + id;
    ASSERT_NE(WinCreateObject("WPProgram", c.title, setup.c_str(), "<S2>", CO_UPDATEIFEXISTS), 0u);
    std::string launcher = root_ + "/export/Same (2)/" + id.substr(1, id.size() - 2) + ".desktop";
    EXPECT_EQ(EntryKeys(launcher)["Name"], c.name);
  }
}

}  // namespace
