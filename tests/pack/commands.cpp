// vorn-pack given bad input by the person or program that drives it: crafted
// packages whose texts would add lines to a script, inputs that fail while
// they are read, outputs that name an input or something that is no file.
// Each row checks the exit code and a part of the message, and that nothing
// was replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cstring>
#include <functional>

#include "pack/build.h"
#include "package/records.h"
#include "startup/signature.h"
#include "startup/verify.h"
#include "support.h"

namespace {

using packtest::Quote;

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}

void PutRecord(std::string& s, uint32_t tag, const std::string& payload) {
  Put32(s, tag);
  s += payload;
  Put32(s, uint32_t(payload.size() + 8));
}

// `covered` followed by a trailer whose CRC and length match it.
std::string Sealed(std::string covered) {
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  UpdateCrc(checker, reinterpret_cast<const uint8_t*>(covered.data()), uint32_t(covered.size()));
  uint16_t crc = checker->crc;
  ReleasePackageChecker(checker);
  std::string trailer(TRAILER_SIGNATURE, TRAILER_SIGNATURE_SIZE);
  trailer += char(crc & 0xFF);
  trailer += char(crc >> 8);
  Put32(trailer, uint32_t(covered.size()));
  trailer += std::string(TRAILER_FREE_SIZE, ' ');
  return covered + trailer;
}

const std::string kEpoch = "SOURCE_DATE_EPOCH=1700000000";

class PackCommands : public packtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    stub_ = Write("stub", "#!/bin/sh\necho stub program image\n");
    Write("LIC.TXT", "Licence\n");
    Write("a.txt", "alpha");
    Write("good.toml",
          "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n[[file]]\nsource = \"a.txt\"\n");
  }
  // A package with this title and default directory (CP850 payloads without
  // their zero byte), sealed so that it verifies.
  // `files` holds each file's description (name, '!', kind, title) and its
  // DEFLATE stream; by default one stored file A.TXT.
  std::string Crafted(const std::string& name, const std::string& title, const std::string& defaultDir,
                      const std::vector<std::pair<std::string, std::string>>& files = {
                          {"A.TXT!U", std::string("\x01\x02\x00\xFD\xFFhi", 7)}},
                      const std::string& front = "", int64_t titleLink = -1) {
    std::string file = Read(stub_) + front;  // `front`: bytes in front of the chain start word
    Put32(file, TAG_CHAIN_END);
    if (titleLink >= 0) {
      Put32(file, TAG_TITLE);
      file += title + '\0';
      Put32(file, uint32_t(titleLink));
    } else {
      PutRecord(file, TAG_TITLE, title + '\0');
    }
    PutRecord(file, TAG_INTRO, "Intro\x1A");
    PutRecord(file, TAG_LICENCE, "L\x1A");
    PutRecord(file, TAG_DEFAULT_DIR, defaultDir + '\0');
    for (const auto& [description, stream] : files) {
      PutRecord(file, TAG_FILE_INFO, std::string(4, '\0') + description + '\0');
      PutRecord(file, TAG_FILE_DATA, stream);
    }
    return Write(name, Sealed(file));
  }
  // Every entry of the directory with its kind and size, in order.
  std::string Listing() const {
    std::string command = "cd " + Quote(dir_) + " && stat -c '%n %F %s' .[!.]* * 2>/dev/null | sort";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, p)) out += line;
    pclose(p);
    return out;
  }
  std::string stub_;
};

// The lines a script of `vorn-pack script` may hold besides comments.
bool IsScriptAction(const std::string& line) {
  return line == "click 1" || line == "click 2" || line == "click 6" || line.rfind("fill 117 ", 0) == 0;
}

// A crafted package's texts with line feeds, carriage returns and escape
// sequences go into the script's comments escaped: every line printed is a
// comment or one of the script's own actions, and the text is still there
// to read.
TEST_F(PackCommands, ScriptEscapesEveryPackageText) {
  struct Case {
    const char* label;
    std::string package, title, defaultDir, options;
    int code;
    std::string shown;  // part of the script, or of the message
  } cases[] = {
      {"title with a line feed", "p1", "T\nshot /tmp/x.png", "\\APPS", "", 0, "T\\x0Ashot /tmp/x.png"},
      {"default dir with a line feed", "p2", "T", "\\A\nfill 117 Z:\\ELSEWHERE", "", 0,
       "\\A\\x0Afill 117 Z:\\ELSEWHERE on the boot drive"},
      {"carriage return and escape", "p3", "T\r\x1B]0;x\x07", "\\A\rclick 2", "", 0, "T\\x0D\\x1B]0;x\\x07"},
      {"declining, title with a line feed", "p4", "T\nclick 1", "\\A", "--decline-licence", 0, "T\\x0Aclick 1"},
      {"dest given, title with a line feed", "p6", "T\nkey enter", "\\A", "--dest 'C:\\X'", 0, "fill 117 C:\\X\n"},
      // The installer could not read its own file under such a name either.
      {"package name with a line feed", "p5\nshot x.png", "T", "\\A", "", 2, "p5\\x0Ashot x.png: cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = Crafted(c.package, c.title, c.defaultDir);
    int code = 0;
    std::string out = Pack("script " + Quote(path) + " " + c.options, &code);
    EXPECT_EQ(code, c.code) << out;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    size_t start = 0, actions = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      std::string line = out.substr(start, end - start);
      start = end == std::string::npos ? out.size() : end + 1;
      for (char ch : line) EXPECT_TRUE((unsigned char)ch >= 0x20 && ch != 0x7F) << line;
      if (line.empty() || line[0] == '#' || c.code != 0) continue;
      EXPECT_TRUE(IsScriptAction(line)) << "a line the script did not mean: " << line << "\n" << out;
      actions++;
    }
    EXPECT_TRUE(c.code != 0 || actions >= 2) << out;
  }
}

// A source read through one descriptor: whatever the manifest's check saw,
// the read itself refuses what is not a regular file, what is larger than a
// package holds, a read error, and a file whose size is not what fstat said.
// /proc and /sys files are regular files whose size is not their content's.
TEST_F(PackCommands, SourceReadsRefuseWhatChanges) {
  Write("five", "12345");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint64_t maxBytes;
    std::string message;  // "" when the read succeeds
  } cases[] = {
      {Path("five"), 5, ""},
      {Path("five"), 4, "it is larger than the 4 bytes a package can hold"},
      {Path("fifo"), 100, "it is a FIFO, not a regular file"},
      {"/dev/zero", 100, "it is a device, not a regular file"},
      {dir_, 100, "it is a directory, not a regular file"},
      {Path("missing"), 100, "No such file or directory"},
      {"/proc/self/mem", 100, "Input/output error"},
      {"/proc/self/status", 1 << 20, "it became longer while it was read"},
      {"/sys/kernel/profiling", 1 << 20, "it became shorter while it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat info {};
    if (c.path.rfind("/sys/", 0) == 0 && (stat(c.path.c_str(), &info) != 0 || access(c.path.c_str(), R_OK) != 0))
      continue;  // not on this machine
    std::string out = "stale", error;
    bool ok = vornpack::ReadSourceFile(c.path, c.maxBytes, out, error);
    EXPECT_EQ(ok, c.message.empty()) << error;
    if (ok) {
      EXPECT_EQ(out, "12345");
      continue;
    }
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, "cannot read '" + c.path + "': " + c.message);
  }
}

// `build -o` naming one of the build's inputs, or something that is no
// regular file, is refused before anything is written; a source that fails
// while it is read ends the build with the manifest's code. The old file at
// the output's name and every input keep their bytes; no temporary stays.
TEST_F(PackCommands, BuildRefusesOutputsAndFailingSources) {
  Write("out", "old package");
  ASSERT_EQ(symlink("a.txt", Path("link").c_str()), 0);
  ASSERT_EQ(link(Path("a.txt").c_str(), Path("alias").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  auto manifestWith = [&](const std::string& name, const std::string& source) {
    Write(name, "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n[[file]]\nsource = \"" +
                    source + "\"\nmtime = 1000000000\n");
  };
  manifestWith("eio.toml", "/proc/self/mem");
  Write("longkey.toml", "title = \"T\"\n\"\\u001B[2J" + std::string(100000, 'k') + "\" = 1\n");
  manifestWith("grows.toml", "/proc/self/status");
  auto licenceAt = [&](const std::string& name, const std::string& licence) {
    Write(name, "title = \"T\"\nintro = \"I\"\nlicence = \"" + licence +
                    "\"\ndefault_dir = '\\A'\n[[file]]\nsource = \"a.txt\"\nmtime = 1000000000\n");
  };
  licenceAt("zero.toml", "/dev/zero");
  licenceAt("fifolicence.toml", "fifo");
  struct Case {
    const char* label;
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"the manifest", "build good.toml -o good.toml --stub stub", 2, "good.toml: is the manifest; the package would replace one of its own inputs"},
      {"a source", "build good.toml -o a.txt --stub stub", 2, "a.txt: is the source of file[1] ('a.txt'); the package would"},
      {"a source by another name", "build good.toml -o alias --stub stub", 2, "alias: is the source of file[1] ('a.txt')"},
      {"the licence", "build good.toml -o LIC.TXT --stub stub", 2, "LIC.TXT: is the licence ('LIC.TXT'); the package would"},
      {"the stub", "build good.toml -o stub --stub stub", 2, "stub: is the stub; the package would"},
      {"a link", "build good.toml -o link --stub stub", 2, "link: is a symbolic link; the package replaces only a regular file"},
      {"a directory", "build good.toml -o folder --stub stub", 2, "folder: is a directory; the package replaces only"},
      {"a FIFO", "build good.toml -o fifo --stub stub", 2, "fifo: is a FIFO; the package replaces only"},
      {"a device", "build good.toml -o /dev/null --stub stub", 2, "/dev/null: is a device; the package replaces only"},
      {"no name", "build good.toml -o '' --stub stub", 2, "vorn-pack: -o: no output file is named (give -o FILE)"},
      {"a read error", "build eio.toml -o out --stub stub", 1, "out: cannot read '/proc/self/mem': Input/output error"},
      {"a source that grows", "build grows.toml -o out --stub stub", 1, "it became longer while it was read"},
      {"an unknown command", "frob good.toml", 2,
       "vorn-pack: unknown command \"frob\": the commands are build, list, verify, keygen, extract and script"},
      {"an unknown command with an escape sequence", "\"$(printf 'fr\\033[2Job')\"", 2, "unknown command \"fr\\x1B[2Job\""},
      {"a manifest key of 100000 characters with an escape sequence", "build longkey.toml -o out --stub stub", 1,
       "longkey.toml: \\x1B[2Jkkkk"},
      {"a destination with an escape sequence", "script out --dest \"$(printf 'C:\\\\\\033[2J')\"", 2,
       "--dest: 'C:\\\\x1B[2J' control character 0x1B"},
      {"a FIFO as the manifest", "build fifo -o out --stub stub", 1, "fifo: cannot be read: it is a FIFO, not a regular file"},
      {"a directory as the manifest", "build folder -o out --stub stub", 1, "folder: cannot be read: it is a directory, not a regular file"},
      {"a device as the manifest", "build /dev/zero -o out --stub stub", 1, "/dev/zero: cannot be read: it is a device, not a regular file"},
      {"a device as the licence", "build zero.toml -o out --stub stub", 1,
       "zero.toml: licence: '/dev/zero' cannot be read: it is a device, not a regular file"},
      {"a FIFO as the licence", "build fifolicence.toml -o out --stub stub", 1,
       "fifolicence.toml: licence: 'fifo' cannot be read: it is a FIFO, not a regular file"},
      {"a stub that grows", "build good.toml -o out --stub /proc/self/status", 2,
       "cannot read the stub '/proc/self/status': it became longer while it was read"},
  };
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : {"out", "good.toml", "a.txt", "LIC.TXT", "stub"}) kept.push_back({name, Read(Path(name))});
  std::string before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int code = 0;
    std::string out = Pack(c.args, &code, kEpoch);
    EXPECT_EQ(code, c.code) << out.substr(0, 2000);
    EXPECT_NE(out.find(c.message), std::string::npos) << out.substr(0, 2000);
    // Raw input reaches the terminal escaped, and cut to a readable length.
    for (char ch : out) EXPECT_TRUE(ch == '\n' || ((unsigned char)ch >= 0x20 && ch != 0x7F)) << (int)ch;
    EXPECT_LT(out.size(), 8000u);
    for (const auto& [name, bytes] : kept) EXPECT_EQ(Read(Path(name)), bytes) << name;
    EXPECT_EQ(Listing(), before);
  }
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
  // The same command with an output of its own replaces the old package.
  int code = 0;
  std::string out = Pack("build good.toml -o out --stub stub", &code, kEpoch);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(Read(Path("out")), "old package");
}

// The destination a script fills in is counted in the entry field's
// characters (code page 850, so "é" is one), a host path with its drive
// "Z:" included: 255 is taken, 256 refused before the package is read.
TEST_F(PackCommands, ScriptDestinationFitsTheEntryField) {
  std::string path = Crafted("p", "T", "\\A");
  struct Case {
    const char* label;
    std::string dest;
    int code;
  } cases[] = {
      {"255 characters", "C:\\" + std::string(252, 'D'), 0},
      {"256 characters", "C:\\" + std::string(253, 'D'), 2},
      {"255 characters in 256 bytes", "C:\\" + std::string(251, 'D') + "\xC3\xA9", 0},
      {"a host path of 255 with its drive", "/" + std::string(252, 'D'), 0},
      {"a host path of 256 with its drive", "/" + std::string(253, 'D'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int code = 0;
    std::string out = Pack("script " + Quote(path) + " --dest " + Quote(c.dest), &code);
    EXPECT_EQ(code, c.code) << out.substr(0, 2000);
    if (c.code == 0)
      EXPECT_NE(out.find("fill 117 "), std::string::npos) << out;
    else
      EXPECT_NE(out.find("is longer than the 255 characters"), std::string::npos) << out;
  }
}

// The characters of a UTF-8 line (what a terminal gives a column each).
size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// `vorn-pack list`: a stream that does not decode, or is cut short, is
// "damaged" with exit 1 even when the trailer's CRC is right; the file table's columns line up in
// characters when a name or title is not ASCII.
TEST_F(PackCommands, ListShowsDamagedStreamsAndAlignsColumns) {
  const std::string stored = std::string("\x01\x02\x00\xFD\xFFhi", 7);
  const std::string badLength = std::string("\x01\x02\x00\x00\x00hi", 7);  // NLEN is not ~LEN
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    int code;
  } cases[] = {
      {"all intact", {{"A.TXT!U", stored}, {"\x90T\x90.TXT!U\x82t\x82", stored}, {"LONGNAME.EXE!PProgram", stored}}, 0},
      {"one damaged", {{"A.TXT!U", stored}, {"\x90T\x90.TXT!U", badLength}}, 1},
      // An empty fixed-code block cut before its end-of-block code.
      {"one cut before its end", {{"A.TXT!U", stored}, {"\x90T\x90.TXT!U", "\x03"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = Crafted(std::string("l") + std::to_string(&c - cases), "T", "\\A", c.files);
    int code = 0;
    std::string out = Pack("list " + Quote(path), &code);
    EXPECT_EQ(code, c.code) << out;
    EXPECT_NE(out.find("intact (CRC"), std::string::npos) << out;
    EXPECT_EQ(out.find("damaged") != std::string::npos, c.code == 1) << out;
    // The table: the header and one row a file, all as wide as the header.
    size_t head = out.find("  name");
    ASSERT_NE(head, std::string::npos) << out;
    std::vector<std::string> table;
    for (size_t at = head; at < out.size();) {
      size_t end = out.find('\n', at);
      table.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(table.size(), c.files.size() + 1) << out;
    EXPECT_NE(out.find("\xC3\x89T\xC3\x89.TXT"), std::string::npos) << out;
    for (const std::string& row : table) EXPECT_EQ(Characters(row), Characters(table[0])) << out;
  }
}

// Damage behind a correct CRC still makes `vorn-pack list` exit 1: a record
// chain that breaks, a signature block that cannot be read.
TEST_F(PackCommands, ListExitsOneForDamageTheCrcDoesNotSee) {
  std::string block = "not a signature";
  Put32(block, uint32_t(block.size()));
  block += SIGNATURE_MARK;
  struct Case {
    const char* label;
    std::string front;
    int64_t titleLink;
    std::string warning;
  } cases[] = {
      {"a chain that breaks", "", 3, "warning: the record chain breaks at offset"},
      {"a signature that cannot be read", block, -1, "signature: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = Crafted(std::string("d") + std::to_string(&c - cases), "T", "\\A",
                               {{"A.TXT!U", std::string("\x01\x02\x00\xFD\xFFhi", 7)}}, c.front, c.titleLink);
    int code = 0;
    std::string out = Pack("list " + Quote(path), &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("intact (CRC"), std::string::npos) << out;
    EXPECT_NE(out.find(c.warning), std::string::npos) << out;
  }
}

}  // namespace
