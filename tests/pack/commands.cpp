// vorn-pack given bad input by the person or program that drives it: crafted
// packages whose texts would add lines to a script, inputs that fail while
// they are read, outputs that name an input or something that is no file.
// Each row checks the exit code and a part of the message, and that nothing
// was replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "package/records.h"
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
  std::string Crafted(const std::string& name, const std::string& title, const std::string& defaultDir) {
    std::string file = Read(stub_);
    Put32(file, TAG_CHAIN_END);
    PutRecord(file, TAG_TITLE, title + '\0');
    PutRecord(file, TAG_INTRO, "Intro\x1A");
    PutRecord(file, TAG_LICENCE, "L\x1A");
    PutRecord(file, TAG_DEFAULT_DIR, defaultDir + '\0');
    PutRecord(file, TAG_FILE_INFO, std::string("\0\0\0\0A.TXT!U\0", 12));
    PutRecord(file, TAG_FILE_DATA, std::string("\x01\x02\x00\xFD\xFFhi", 7));
    return Write(name, Sealed(file));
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

}  // namespace
