// vorn-pack extract by the installer's rules for writing a file: execute
// bits for programs only, a file replaced only when it decoded and was
// written completely (a full disk keeps the earlier file and says so), a
// damaged package refused before anything is written unless --force, and
// what a failed extract created and left empty removed again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "package/records.h"
#include "support.h"

namespace {

using packtest::Quote;

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}

// A package file: records behind a small program image, sealed with the
// trailer that makes it intact.
struct Crafted {
  std::string bytes = "#!/bin/sh\necho stub\n";
  Crafted() { Put32(bytes, TAG_CHAIN_END); }
  void Record(uint32_t tag, const std::string& payload) {
    Put32(bytes, tag);
    bytes += payload;
    Put32(bytes, uint32_t(payload.size() + 8));
  }
  // A file: its description ("NAME!K", or "NAME!" for none) and its content
  // as one stored block.
  void File(const std::string& description, const std::string& content) {
    std::string info;
    Put32(info, 1000000000);
    Record(TAG_FILE_INFO, info + description + std::string(1, '\0'));
    std::string data = "\x01";
    uint16_t n = uint16_t(content.size());
    data += char(n & 0xFF);
    data += char(n >> 8);
    data += char(~n & 0xFF);
    data += char((~n >> 8) & 0xFF);
    Record(TAG_FILE_DATA, data + content);
  }
  std::string Sealed() const {
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
      crc ^= uint16_t(b << 8);
      for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0xA097) : uint16_t(crc << 1);
    }
    std::string t = bytes + TRAILER_SIGNATURE;
    t += char(crc & 0xFF);
    t += char(crc >> 8);
    Put32(t, uint32_t(bytes.size()));
    return t + std::string(TRAILER_FREE_SIZE, ' ');
  }
};

class PackExtract : public packtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    umask(022);
  }
  unsigned Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
  }
  std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    if (!std::filesystem::exists(dir)) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.path().filename().string().rfind(".~v", 0) == 0) found.push_back(e.path().string());
    return found;
  }
};

// Execute bits go to programs only: by their kind letter (P, a lower-case or
// unknown letter, no letter at all) or by their first bytes (an ELF header
// or "#!"), never to help, text, command, shadow or object-less files.
TEST_F(PackExtract, ExecuteBitsForProgramsOnly) {
  struct Case {
    const char* description;
    std::string content;
    unsigned mode;
  } cases[] = {
      {"PROG!P", "plain bytes", 0755},
      {"LOWER!p", "plain bytes", 0755},
      {"ODD!Q", "plain bytes", 0755},
      {"NONE!", "plain bytes", 0755},
      {"HELP!H", "plain bytes", 0644},
      {"TEXT!T", "plain bytes", 0644},
      {"CMD!V", "plain bytes", 0644},
      {"SHADOW!D", "plain bytes", 0644},
      {"DATA!U", "plain bytes", 0644},
      {"SCRIPT!T", "#!/bin/sh\n", 0755},
      {"ELF!U",
       "\x7f"
       "ELF\x02\x01",
       0755},
      {"SHORT!U", "#", 0644},
  };
  Crafted package;
  for (const Case& c : cases) package.File(c.description, c.content);
  Write("pkg", package.Sealed());
  int code = 0;
  std::string out = Pack("extract pkg out", &code);
  ASSERT_EQ(code, 0) << out;
  for (const Case& c : cases) {
    std::string name(c.description, strchr(c.description, '!'));
    EXPECT_EQ(Mode(Path("out/" + name)), c.mode) << c.description << "\n" << out;
  }
}

// A full disk in the middle of a file: said as such, exit 1, the earlier
// file of that name intact and no temporary left. A read-only earlier file
// is replaced when the stream is whole (the user asked for this directory).
TEST_F(PackExtract, FullDiskKeepsTheEarlierFile) {
  Crafted package;
  package.File("BIG.BIN!U", std::string(60000, 'b'));
  Write("pkg", package.Sealed());
  std::filesystem::create_directories(Path("out"));
  Write("out/BIG.BIN", "the earlier file\n");
  int code = 0;
  std::string out = Pack("extract pkg out", &code, "VORN_FAULTS=short-write:1-");
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("BIG.BIN: cannot be written: No space left on device (the disk is full)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("decoded cleanly"), std::string::npos) << out;
  EXPECT_EQ(Read(Path("out/BIG.BIN")), "the earlier file\n");
  EXPECT_EQ(Temporaries(Path("out")), std::vector<std::string>{});

  chmod(Path("out/BIG.BIN").c_str(), 0444);
  out = Pack("extract pkg out", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(Read(Path("out/BIG.BIN")), std::string(60000, 'b'));
  EXPECT_EQ(Mode(Path("out/BIG.BIN")), 0444u);  // a replaced file keeps its mode bits
}

// A damaged package (a changed byte, or cut at a record boundary so that
// what is left still decodes) is refused before anything is written: exit 1,
// not even the directory made. With --force the files that decode cleanly
// are written, every damaged one is named and not kept, and the exit is 1.
TEST_F(PackExtract, DamagedPackageIsRefusedUnlessForced) {
  Crafted package;
  package.File("ONE.TXT!T", "one\n");
  package.File("TWO.TXT!T", "two\n");
  std::string intact = package.Sealed();
  size_t second = intact.find("TWO.TXT");
  struct Case {
    const char* label;
    std::string bytes;
    bool twoDamaged;
    bool oneKept;  // a cut package has no chain left to walk
  } cases[] = {
      // TWO.TXT's info (10 bytes and its length), its data tag, the stored
      // block's header (5 bytes), "two\n".
      {"byte changed in a stream",
       intact.substr(0, second + 23) + char(intact[second + 23] ^ 0x40) + intact.substr(second + 24), false,
       true},
      {"stream block type broken", intact.substr(0, second + 18) + "\x07" + intact.substr(second + 19), true,
       true},
      {"cut at a record boundary", intact.substr(0, intact.size() - TRAILER_SIZE - 17), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Write("pkg", c.bytes);
    std::filesystem::remove_all(Path("new"));
    int code = 0;
    std::string out = Pack("extract pkg new/folder", &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("pkg: damaged: "), std::string::npos) << out;
    EXPECT_NE(out.find("nothing was extracted"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(Path("new"))) << out;

    out = Pack("extract --force pkg new/folder", &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("warning: pkg: damaged: "), std::string::npos) << out;
    if (c.oneKept) {
      EXPECT_EQ(Read(Path("new/folder/ONE.TXT")), "one\n") << out;
    } else {
      EXPECT_FALSE(std::filesystem::exists(Path("new"))) << "the empty new folder is removed again\n" << out;
    }
    if (c.twoDamaged) {
      EXPECT_NE(out.find("TWO.TXT: 0 bytes written, stream damaged"), std::string::npos) << out;
      EXPECT_FALSE(std::filesystem::exists(Path("new/folder/TWO.TXT")));
    }
    EXPECT_EQ(Temporaries(Path("new")), std::vector<std::string>{});
  }
}

// What a failed extract created and left empty is removed: the new folder
// of a package whose only file is refused, and the nested folders of a
// directory path too long to be made.
TEST_F(PackExtract, FailedExtractLeavesNoEmptyFolders) {
  Crafted package;
  package.File(".~V05!T", "a reserved name\n");
  Write("pkg", package.Sealed());
  int code = 0;
  std::string out = Pack("extract pkg fresh/inner", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find(".~V05: refused: the name is that of the temporary files"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(Path("fresh"))) << out;

  Crafted good;
  good.File("A.TXT!T", "a\n");
  Write("good", good.Sealed());
  std::string deep = "deep";
  for (int i = 0; i < 25; ++i) deep += "/" + std::string(200, char('a' + i % 26));
  out = Pack("extract good " + Quote(deep), &code);
  EXPECT_EQ(code, 2) << out;
  EXPECT_NE(out.find("cannot be created"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(Path("deep"))) << out;
}

}  // namespace
