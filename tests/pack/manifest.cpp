// The manifest: what it turns into, and every way it can be wrong.
#include "pack/manifest.h"

#include <sys/stat.h>
#include <utime.h>

#include "support.h"

namespace {

using packtest::TempDirTest;
using vornpack::LoadManifest;
using vornpack::Manifest;

// Feeds small TOML manifests to LoadManifest and checks the error it reports or the payloads and
// file descriptions it builds. These two constants together make a valid manifest; a failing case
// adds to them or replaces a part, against the licence, source file and directory the fixture has
// put in place. SOURCE_DATE_EPOCH is state shared by the whole process, so the fixture clears it
// around each test and the error table sets or clears it for each case.
const std::string kHead = "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\APPS\\X'\n";
const std::string kFile = "[[file]]\nsource = \"a.txt\"\n";

class ManifestTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The base class makes the temporary directory that Write and Path need, so it goes first.
    TempDirTest::SetUp();
    Write("LIC.TXT", "Licence\n");
    Write("a.txt", "a");
    // Must come before the write into it, as opening a file does not create its directory. The
    // directory also serves as a source and a licence that are not regular files.
    mkdir(Path("sub").c_str(), 0755);
    Write("sub/x.bin", "x");
    // A value inherited from the caller's environment would change the time stamps the tests
    // expect.
    unsetenv("SOURCE_DATE_EPOCH");
  }
  void TearDown() override {
    unsetenv("SOURCE_DATE_EPOCH");
    // Last, because it removes the directory.
    TempDirTest::TearDown();
  }
  // Writes the text over the same m.toml each time, so the messages of each case can be expected
  // to start with that one path.
  bool Load(const std::string& text, Manifest& m, std::vector<std::string>& errors) {
    return LoadManifest(Write("m.toml", text), m, errors);
  }
};

// Makes `count` file tables that share one source. Each needs a name of its own, F0, F1 and so on,
// because without it the name would be taken from the source and the second table would be refused
// as a duplicate.
std::string Files(int count) {
  std::string out;
  for (int i = 0; i < count; i++)
    out += "[[file]]\nsource = \"a.txt\"\nname = \"F" + std::to_string(i) + "\"\n";
  return out;
}

TEST_F(ManifestTest, EveryErrorNamesManifestFieldAndProblem) {
  struct Case {
    const char* what;
    std::string text;
    const char* env;
    std::string message;
  } cases[] = {
      {"no files", kHead, nullptr, "file: no [[file]] tables"},
      {"empty file array", kHead + "file = []\n", nullptr, "file: must be [[file]] tables"},
      {"a single table", kHead + "[file]\nsource = \"a.txt\"\n", nullptr, "file: must be [[file]] tables"},
      {"41 files", kHead + Files(41), nullptr, "file: 41 files, more than the 40"},
      {"empty name", kHead + kFile + "name = \"\"\n", nullptr, "file[1].name: '' is empty"},
      {"directory part", kHead + kFile + "name = \"sub/a\"\n", nullptr,
       "file[1].name: 'sub/a' has a directory part"},
      {"backslash", kHead + kFile + "name = 'sub\\a'\n", nullptr, "has a directory part"},
      {"drive", kHead + kFile + "name = \"C:a\"\n", nullptr, "'C:a' has a drive"},
      {"dot dot", kHead + kFile + "name = \"..\"\n", nullptr, "file[1].name: '..' is '..'"},
      {"dot", kHead + kFile + "name = \".\"\n", nullptr, "'.' is '.'"},
      {"star", kHead + kFile + "name = \"a*\"\n", nullptr, "has the character '*'"},
      {"question mark", kHead + kFile + "name = \"a?\"\n", nullptr, "has the character '?'"},
      {"quote", kHead + kFile + "name = 'a\"'\n", nullptr, "has the character '\"'"},
      {"less", kHead + kFile + "name = \"a<\"\n", nullptr, "has the character '<'"},
      {"greater", kHead + kFile + "name = \"a>\"\n", nullptr, "has the character '>'"},
      {"bar", kHead + kFile + "name = \"a|\"\n", nullptr, "has the character '|'"},
      {"bang", kHead + kFile + "name = \"a!b\"\n", nullptr, "has a '!'"},
      {"control character", kHead + kFile + "name = \"a\\tb\"\n", nullptr,
       "file[1].name: control character 0x09"},
      {"duplicate name", kHead + kFile + "name = \"A.TXT\"\n" + kFile, nullptr,
       "file[2].name: 'a.txt' is already the name"},
      {"duplicate accented name",
       kHead + kFile + "name = \"\u00C9T\u00C9\"\n" + kFile + "name = \"\u00E9t\u00E9\"\n", nullptr,
       "file[2].name: '\u00E9t\u00E9' is already the name"},
      {"temporary name", kHead + kFile + "name = \".~v05\"\n", nullptr,
       "file[1].name: '.~v05' has the form of the installer's temporary files"},
      {"temporary name upper case", kHead + kFile + "name = \".~V00\"\n", nullptr,
       "file[1].name: '.~V00' has the form of the installer's temporary files"},
      {"kind X", kHead + kFile + "kind = \"X\"\n", nullptr, "file[1].kind: 'X' is not one of P H T V D U"},
      {"kind lower case", kHead + kFile + "kind = \"p\"\n", nullptr, "'p' is not one of"},
      {"kind of two letters", kHead + kFile + "kind = \"PT\"\n", nullptr, "'PT' is not one of"},
      {"kind empty", kHead + kFile + "kind = \"\"\n", nullptr, "'' is not one of"},
      {"kind not a string", kHead + kFile + "kind = 1\n", nullptr, "file[1].kind: must be a string"},
      {"default dir without backslash",
       "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = 'APPS'\n" + kFile, nullptr,
       "default_dir: must start with a backslash"},
      {"default dir with a drive",
       "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = 'C:\\APPS'\n" + kFile, nullptr,
       "default_dir: must start with a backslash"},
      {"default dir of 254 characters",
       "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\" + std::string(253, 'D') +
           "'\n" + kFile,
       nullptr, "default_dir: is longer than 253 characters"},
      {"default dir with dot dot",
       "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A\\..\\B'\n" + kFile, nullptr,
       "default_dir: has a '..' component"},
      {"missing source", kHead + "[[file]]\nsource = \"nothere.txt\"\n", nullptr,
       "file[1].source: 'nothere.txt' cannot be read"},
      {"source is a directory", kHead + "[[file]]\nsource = \"sub\"\n", nullptr,
       "'sub' is not a regular file"},
      {"no source", kHead + "[[file]]\nname = \"A\"\n", nullptr, "file[1].source: is missing"},
      {"unknown top-level key", kHead + "titel = \"x\"\n" + kFile, nullptr, "titel: unknown key 'titel'"},
      {"unknown file key", kHead + kFile + "knd = \"P\"\n", nullptr, "file[1]: unknown key 'knd'"},
      {"missing title", "intro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "title: is missing"},
      {"missing intro", "title = \"T\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "intro: is missing"},
      {"missing licence", "title = \"T\"\nintro = \"I\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "licence: is missing"},
      {"missing default dir", "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\n" + kFile, nullptr,
       "default_dir: is missing"},
      {"title not a string", "title = 5\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile,
       nullptr, "title: must be a string"},
      {"empty title", "title = \"\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile,
       nullptr, "title: is empty"},
      {"title without a CP850 form",
       "title = \"Price \u20AC\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile,
       nullptr, "title: character U+20AC '\u20AC' has no code page 850 form"},
      {"object title without a CP850 form", kHead + kFile + "title = \"\u4E16\"\n", nullptr,
       "file[1].title: character U+4E16"},
      {"intro of two lines",
       "title = \"T\"\nintro = \"\"\"\nLine one\nLine two\n\"\"\"\nlicence = \"LIC.TXT\"\ndefault_dir = "
       "'\\A'\n" +
           kFile,
       nullptr, "intro: must be one line"},
      {"intro with a lone CR",
       "title = \"T\"\nintro = \"a\\rb\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "intro: must be one line"},
      {"intro with Ctrl-Z",
       "title = \"T\"\nintro = \"a\\u001Ab\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "intro: control character 0x1A"},
      {"missing licence file",
       "title = \"T\"\nintro = \"I\"\nlicence = \"NOPE.TXT\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "licence: 'NOPE.TXT' cannot be read"},
      {"licence is a directory",
       "title = \"T\"\nintro = \"I\"\nlicence = \"sub\"\ndefault_dir = '\\A'\n" + kFile, nullptr,
       "licence: 'sub' cannot be read: it is a directory, not a regular file"},
      {"negative mtime", kHead + kFile + "mtime = -1\n", nullptr, "file[1].mtime: time stamp -1 is outside"},
      {"mtime past 2038", kHead + kFile + "mtime = 2147483648\n", nullptr,
       "time stamp 2147483648 is outside"},
      {"mtime a string", kHead + kFile + "mtime = \"2024\"\n", nullptr, "file[1].mtime: must be an integer"},
      {"bad SOURCE_DATE_EPOCH", kHead + kFile, "12x", "SOURCE_DATE_EPOCH: '12x' is not a number"},
      {"TOML syntax", kHead + "[[file]\n", nullptr, "m.toml:5:"},
  };
  for (const Case& c : cases) {
    if (c.env)
      setenv("SOURCE_DATE_EPOCH", c.env, 1);
    else
      unsetenv("SOURCE_DATE_EPOCH");
    Manifest m;
    std::vector<std::string> errors;
    EXPECT_FALSE(Load(c.text, m, errors)) << c.what;
    bool found = false;
    for (const std::string& e : errors)
      found = found || (e.find(c.message) != std::string::npos &&
                        (c.env != nullptr || e.rfind(Path("m.toml"), 0) == 0));
    EXPECT_TRUE(found) << c.what << ": expected \"" << c.message << "\" in:\n"
                       << (errors.empty() ? "(no errors)" : errors[0]);
  }
}

TEST_F(ManifestTest, TextsAndDescriptionsInPackageForm) {
  // Mixes what the loader has to even out: a byte order mark, line ends of LF, CR LF and CR alone,
  // a letter in UTF-8 and a last line without an end.
  Write("LIC.TXT", "\xEF\xBB\xBFOne\nTwo\r\nThree\rCaf\xC3\xA9");
  // The first number is the access time, the second the modification time. They differ so that the
  // 5000 expected below can come only from the modification time.
  struct utimbuf times = {1000, 5000};
  utime(Path("sub/x.bin").c_str(), &times);
  // The first file gives its kind, title and time stamp, the second only its source, so one load
  // shows both the given values and the defaults.
  std::string text =
      "title = \"Hello W\u00F6rld 1.0\"\nintro = \"\"\"\nLine one\n\n\"\"\"\n"
      "licence = \"LIC.TXT\"\ndefault_dir = '\\APPS\\HELLO'\n"
      "[[file]]\nsource = \"a.txt\"\nkind = \"T\"\ntitle = \"Read me! now\"\nmtime = 1700000000\n"
      "[[file]]\nsource = \"sub/x.bin\"\n";
  Manifest m;
  std::vector<std::string> errors;
  ASSERT_TRUE(Load(text, m, errors)) << errors[0];
  // The length is given because the payload includes its closing NUL: 15 characters and the NUL
  // make 16. The o with two dots becomes the single byte 0x94 in code page 850.
  EXPECT_EQ(m.titlePayload, std::string("Hello W\x94rld 1.0\0", 16));
  EXPECT_EQ(m.introPayload, "Line one\x1A\r\n");  // trailing line ends dropped
  // The mark at the front is gone, each kind of line end has become CR LF, and the last line has
  // gained one. Ctrl-Z and CR LF close the text; the introduction ends the same way but has no
  // line end in front of its Ctrl-Z.
  EXPECT_EQ(m.licencePayload, "One\r\nTwo\r\nThree\r\nCaf\x82\r\n\x1A\r\n");
  EXPECT_EQ(m.defaultDirPayload, std::string("\\APPS\\HELLO\0", 12));
  ASSERT_EQ(m.files.size(), 2u);
  // The form is name, '!', kind letter, title. A '!' is refused in a name but allowed in a title,
  // so the first one is the separator.
  EXPECT_EQ(m.files[0].description, "a.txt!TRead me! now");
  EXPECT_EQ(m.files[0].timeStamp, 1700000000u);
  EXPECT_EQ(m.files[1].description, "x.bin!Px.bin");  // name, kind and title by default
  EXPECT_EQ(m.files[1].timeStamp, 5000u);             // the source's own
  EXPECT_EQ(m.files[1].source, Path("sub/x.bin"));

  setenv("SOURCE_DATE_EPOCH", "4000", 1);
  // Loads into the manifest already filled above, so a load has to replace the old files: the
  // first stamp goes from 1700000000 to 4000. The cap also lowers the second, which came from the
  // source file.
  ASSERT_TRUE(Load(text, m, errors));
  EXPECT_EQ(m.files[0].timeStamp, 4000u);  // capped
  EXPECT_EQ(m.files[1].timeStamp, 4000u);
  // Later than both stamps, so this time the cap must change nothing.
  setenv("SOURCE_DATE_EPOCH", "1800000000", 1);
  ASSERT_TRUE(Load(text, m, errors));
  EXPECT_EQ(m.files[0].timeStamp, 1700000000u);  // older stamps stay
}

// 253 characters fit: with the drive letter and colon in front, the
// destination entry holds 255.
TEST_F(ManifestTest, DefaultDirOf253CharactersFits) {
  const std::string dir = "\\" + std::string(252, 'D');
  // Guards the test's own arithmetic, one backslash and 252 letters, so that it stays exactly at
  // the limit.
  ASSERT_EQ(dir.size(), 253u);
  Manifest m;
  std::vector<std::string> errors;
  EXPECT_TRUE(Load("title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '" + dir + "'\n" + kFile, m,
                   errors))
      << (errors.empty() ? "" : errors[0]);
  // The stored form adds a NUL, 254 bytes in all.
  EXPECT_EQ(m.defaultDirPayload, dir + std::string(1, '\0'));
}

// The allowed side of the limit whose other side is the 41 files row of the error table.
TEST_F(ManifestTest, FortyFilesFit) {
  Manifest m;
  std::vector<std::string> errors;
  EXPECT_TRUE(Load(kHead + Files(40), m, errors)) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(m.files.size(), 40u);
}

}  // namespace
