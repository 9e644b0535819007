// vorn-pack as a user runs it: build, list, verify, extract, on intact and
// damaged packages.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fcntl.h>

#include <cstring>
#include <functional>
#include <random>

#include "package/records.h"
#include "support.h"

namespace {

using packtest::Bytes;
using packtest::Quote;

// Runs the vorn-pack executable in a temporary directory and checks its output, its exit codes and
// the bytes it writes. A package, as these tests read it, is the stub, a chain start word, records
// that each end in their own length, and a 50-byte trailer. Records finds the records by walking
// back from the trailer, ZlibInflate decodes streams independently of the tool, and FileTable
// takes the tool's listing apart. Damaged packages are good ones with bytes changed, or are put
// together with Put32 and PutRecord. This fixed epoch keeps time stamps, and so whole packages,
// the same from run to run.
const std::string kEpoch = "SOURCE_DATE_EPOCH=1700000000";

// Little-endian u32 onto a crafted package.
void Put32(std::string& s, uint32_t v) {
  // Lowest byte first: 0x01020304 is added as 04 03 02 01.
  for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}

// One record as the chain stores it: tag, payload, then the record's length.
void PutRecord(std::string& s, uint32_t tag, const std::string& payload) {
  Put32(s, tag);
  s += payload;
  // The length counts the tag and itself as well as the payload, so an empty payload gives 8, the
  // smallest valid value.
  Put32(s, uint32_t(payload.size() + 8));
}

class PackTool : public packtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The stub is copied as plain bytes, so any content will do. It lies in the directory where
    // Pack runs its commands, which is why tests can write `--stub stub`.
    stub_ = Write("stub", "#!/bin/sh\necho stub program image\n");
  }
  // Builds examples/hello.toml into `output`.
  std::string BuildExample(const std::string& output, int* code, const std::string& level = "") {
    // `level` goes onto the command line as it stands, so a caller has to begin it with a space.
    // The exit code comes back through `code`, the tool's output as the result.
    return Pack("build " + Quote(std::string(VORN_EXAMPLES_DIR) + "/hello.toml") + " -o " +
                    Quote(Path(output)) + " --stub " + Quote(stub_) + level,
                code, kEpoch);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // -A also shows names that begin with a dot, so a leftover temporary file would be seen. ls
    // sorts, so two listings can be compared directly; each name keeps its newline.
    std::string command = "ls -A " + Quote(dir_);
    FILE* p = popen(command.c_str(), "r");
    char line[512];
    while (fgets(line, sizeof line, p)) names.push_back(line);
    pclose(p);
    return names;
  }
  std::string stub_;
};

uint32_t Le32(const std::string& s, size_t at) {
  // Read as unsigned bytes: where char is signed, a byte of 0x80 or more would spread ones into
  // the higher bytes. The caller must make sure that four bytes lie at `at`.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Overwrites four bytes in place, so the file's size and all other offsets stay as they were.
void SetLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = char(v >> (8 * i));
}

// `payload` is an offset into the file. `length` is the payload alone, 8 less than the stored
// number, so payload + length is the offset of the record's own link word.
struct Record {
  uint32_t tag;
  size_t payload;
  uint32_t length;
};

// The records of a package in package order, read by walking the links
// from the trailer back to the chain start word.
std::vector<Record> Records(const std::string& file) {
  std::vector<Record> out;
  size_t link = file.size() - 54;
  while (Le32(file, link) != TAG_CHAIN_END) {
    uint32_t length = Le32(file, link);
    size_t start = link + 4 - length;
    out.insert(out.begin(), Record{Le32(file, start), start + 4, length - 8});
    link = start - 4;
  }
  // The decoded sizes that build puts first are not one of the package's
  // texts or files (the installer's free-space check reads them).
  if (!out.empty() && out.front().tag == TAG_FILE_SIZES) out.erase(out.begin());
  return out;
}

// The cells of `list`'s file table, one vector a row: name, kind and title
// cut at the columns of the heading line ("  name  kind  title  time stamp
// stored  decoded"), the last three taken as words. A row that is not as
// wide as the heading ends the table: the right-aligned sizes line up.
std::vector<std::vector<std::string>> FileTable(const std::string& listing) {
  std::vector<std::vector<std::string>> rows;
  // The newline in the search ties the heading to the start of a line; stepping over it makes
  // `head` the heading's first column, from which the column offsets count.
  size_t head = listing.find("\n  name ");
  if (head == std::string::npos) return rows;
  head++;
  std::string heading = listing.substr(head, listing.find('\n', head) - head);
  // The 2 skips the blanks in front of each word, leaving the offset where the column's text
  // begins.
  size_t kind = heading.find("  kind  ") + 2, title = heading.find("  title  ") + 2;
  size_t stamp = heading.find("  time stamp  ") + 2;
  auto trim = [](std::string cell) {
    cell.erase(0, cell.find_first_not_of(' '));
    // Also right for a cell of blanks only: it is empty by now, the search gives npos, and npos +
    // 1 wraps to 0.
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
  };
  for (size_t at = head + heading.size() + 1; at < listing.size();) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.rfind("  ", 0) != 0 || line.size() != heading.size()) break;
    // Names and titles may contain blanks, so these cells are cut by position and not split into
    // words.
    std::vector<std::string> row = {trim(line.substr(2, kind - 2)), trim(line.substr(kind, title - kind)),
                                    trim(line.substr(title, stamp - title))};
    std::istringstream words(line.substr(stamp));
    // Adds the stamp, the stored size and the decoded size, so a normal row has six cells and the
    // decoded size is cell 5.
    for (std::string word; words >> word;) row.push_back(word);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(PackTool, ExampleRoundTrip) {
  int code = 0;
  std::string out = BuildExample("hello-setup", &code);
  ASSERT_EQ(code, 0) << out;
  std::string file = Read(Path("hello-setup"));
  struct stat info {};
  ASSERT_EQ(stat(Path("hello-setup").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // Stub, chain start word, records in their order, trailer.
  std::string stub = Read(stub_);
  ASSERT_EQ(file.compare(0, stub.size(), stub), 0);
  EXPECT_EQ(Le32(file, stub.size()), TAG_CHAIN_END);
  std::vector<Record> records = Records(file);
  ASSERT_EQ(records.size(), 4u + 2 * 6);
  uint32_t order[] = {TAG_TITLE, TAG_INTRO, TAG_LICENCE, TAG_DEFAULT_DIR};
  for (int i = 0; i < 4; i++) EXPECT_EQ(records[i].tag, order[i]) << i;
  for (size_t i = 4; i < records.size(); i++)
    EXPECT_EQ(records[i].tag, i % 2 == 0 ? TAG_FILE_INFO : TAG_FILE_DATA) << i;
  // The decoded sizes come first, directly behind the chain start word:
  // tag, count 6, 0, six sizes, link.
  EXPECT_EQ(Le32(file, stub.size() + 4), TAG_FILE_SIZES);
  EXPECT_EQ(Le32(file, stub.size() + 8), 6u);
  EXPECT_EQ(Le32(file, stub.size() + 4 + 16 + 6 * 8 - 4), 16u + 6 * 8);
  EXPECT_EQ(records[0].payload, stub.size() + 4 + 16 + 6 * 8 + 4);
  EXPECT_EQ(file.substr(records[0].payload, records[0].length), std::string("Hello World 1.0\0", 16));
  EXPECT_EQ(file.substr(records[4].payload, records[4].length),
            std::string("\x00\xF1\x53\x65hello!PHello World\0", 23));  // 1700000000, little-endian
  std::string licence = file.substr(records[2].payload, records[2].length);
  EXPECT_EQ(licence.substr(licence.size() - 6), ".\r\n\x1A\r\n");
  EXPECT_EQ(licence.find("\n\n"), std::string::npos);  // every line end is CR LF
  size_t trailer = file.size() - TRAILER_SIZE;
  EXPECT_EQ(file.substr(trailer, 25), TRAILER_SIGNATURE);
  EXPECT_EQ(Le32(file, trailer + 27), trailer);
  EXPECT_EQ(file.substr(trailer + 31), "vorn-pack          ");

  out = Pack("verify hello-setup", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("hello-setup: intact (CRC 0x"), std::string::npos) << out;

  out = Pack("list hello-setup", &code);
  EXPECT_EQ(code, 0) << out;
  for (const char* line : {"hello-setup: intact", "title: Hello World 1.0",
                           "intro: This program installs Hello World 1.0 on your computer.",
                           "default dir: \\APPS\\HELLO", "\n6 files:\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const char* files[][3] = {
      {"hello", "P", "Hello World"},          {"README.TXT", "T", "Read Me"},
      {"HELLO.INF", "H", "Hello World Help"}, {"SETUP.CMD", "V", "Hello World Command Window"},
      {"WHATSNEW.TXT", "D", "What's New"},    {"HELLO.DAT", "U", "HELLO.DAT"}};
  std::vector<std::vector<std::string>> rows = FileTable(out);
  ASSERT_EQ(rows.size(), std::size(files)) << out;
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(files[i][0]);
    std::vector<std::string> expected = {
        files[i][0],
        files[i][1],
        files[i][2],
        "2023-11-14T22:13:20Z",
        std::to_string(records[5 + 2 * i].length),
        std::to_string(Read(std::string(VORN_EXAMPLES_DIR) + "/" + files[i][0]).size())};
    EXPECT_EQ(rows[i], expected) << "in package order\n" << out;
  }

  out = Pack("extract hello-setup unpacked", &code);
  EXPECT_EQ(code, 0) << out;
  for (auto& f : files) {
    std::string source = std::string(VORN_EXAMPLES_DIR) + "/" + f[0];
    std::string target = Path("unpacked/") + f[0];
    EXPECT_EQ(Read(target), Read(source)) << f[0];
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1700000000) << f[0];
    EXPECT_NE(out.find(std::string("unpacked/") + f[0] + ": " + std::to_string(Read(source).size()) +
                       " bytes written, decoded cleanly"),
              std::string::npos)
        << out;
  }
}

TEST_F(PackTool, EveryLevelDecodesToTheSource) {
  std::mt19937 random(5);
  std::string noise(200000, '\0'), text;
  for (char& c : noise) c = char(random());
  for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i % 97) + " of some text\n";
  Write("noise.bin", noise);
  Write("text.txt", text);
  Write("empty", "");
  Write("LIC.TXT", "L\n");
  Write("m.toml",
        "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n"
        "[[file]]\nsource = \"noise.bin\"\n[[file]]\nsource = \"text.txt\"\n"
        "[[file]]\nsource = \"empty\"\n");
  const std::string sources[] = {noise, text, ""};
  for (int level : {0, 1, 6, 12}) {
    int code = 0;
    std::string out = Pack("build m.toml -o pkg --stub stub --level " + std::to_string(level), &code);
    ASSERT_EQ(code, 0) << out;
    std::string file = Read(Path("pkg"));
    std::vector<Record> records = Records(file);
    ASSERT_EQ(records.size(), 10u);
    for (int i = 0; i < 3; i++) {
      const Record& data = records[5 + 2 * i];
      ASSERT_EQ(data.tag, TAG_FILE_DATA);
      std::string stream = file.substr(data.payload, data.length), decoded;
      EXPECT_TRUE(packtest::ZlibInflateAll(stream, decoded)) << "level " << level << " file " << i;
      EXPECT_EQ(decoded, sources[i]) << "level " << level << " file " << i;
      if (level == 0) {
        EXPECT_EQ((uint8_t(stream[0]) >> 1) & 3, 0) << "stored block at level 0";
      }
    }
    if (level == 12) {
      EXPECT_LT(records[7].length, text.size() / 10);
    }
    out = Pack("extract pkg x" + std::to_string(level), &code);
    EXPECT_EQ(code, 0) << out;
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(Read(Path("x" + std::to_string(level) + "/") + (i == 0   ? "noise.bin"
                                                                : i == 1 ? "text.txt"
                                                                         : "empty")),
                sources[i]);
  }
  int code = 0;
  std::string out = Pack("build m.toml -o pkg13 --stub stub --level 13", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(access(Path("pkg13").c_str(), F_OK), 0);
}

TEST_F(PackTool, SameInputsGiveIdenticalBytes) {
  int code = 0;
  // The comma runs the build first and then yields the exit code it has set.
  ASSERT_EQ((BuildExample("one", &code), code), 0);
  // Newer time stamps on the sources change nothing under SOURCE_DATE_EPOCH.
  Write("hello.toml", Read(std::string(VORN_EXAMPLES_DIR) + "/hello.toml"));
  // Without an option to keep them, cp gives the copies new modification times. The second build
  // also uses another manifest path and output name, which must not show in the bytes either.
  std::string copy = "cp " + Quote(std::string(VORN_EXAMPLES_DIR)) + "/* " + Quote(dir_);
  ASSERT_EQ(std::system(copy.c_str()), 0);
  std::string out = Pack("build hello.toml -o two --stub stub", &code, kEpoch);
  ASSERT_EQ(code, 0) << out;
  // Compared inside EXPECT_TRUE, so a failure does not print two whole packages.
  EXPECT_TRUE(Read(Path("one")) == Read(Path("two")));
}

TEST_F(PackTool, FailedBuildsLeaveNothingBehind) {
  Write("LIC.TXT", "L\n");
  Write("a", "a");
  Write("bad.toml",
        "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = 'A'\n[[file]]\nsource = \"a\"\n");
  Write(
      "good.toml",
      "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\A'\n[[file]]\nsource = \"a\"\n");
  // A stub of 4 GiB (sparse) leaves no room for the package in 32-bit offsets.
  int fd = open(Path("huge").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(0xFFFFFFF0ll)), 0);
  close(fd);
  // The expected code is 1 when the manifest is at fault, and 2 when the stub, the output or the
  // command line is.
  struct Case {
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"build bad.toml -o out --stub stub", 1, "bad.toml: default_dir: must start with a backslash"},
      {"build missing.toml -o out --stub stub", 1, "missing.toml: cannot be read"},
      {"build good.toml -o out --stub nostub", 2, "the stub 'nostub' does not exist"},
      {"build good.toml -o out --stub huge", 2, "does not fit 32-bit offsets"},
      {"build good.toml -o nodir/out --stub stub", 2, "cannot create a file in 'nodir'"},
      {"build good.toml --stub stub", 2, "--output is required"},
  };
  // Taken after all inputs are written, so any difference afterwards was made by a failed build.
  std::vector<std::string> before = Entries();
  for (const Case& c : cases) {
    int code = 0;
    std::string out = Pack(c.args, &code);
    EXPECT_EQ(code, c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(Entries(), before) << c.args;
  }
  // Without --stub the installer beside vorn-pack is the default.
  int code = 0;
  std::string out = Pack("build good.toml -o out", &code);
  std::string beside = std::string(VORN_PACK_EXE);
  beside = beside.substr(0, beside.rfind('/')) + "/vorn-setup";
  // Whether an installer lies beside the tested executable depends on the build, so both outcomes
  // are accepted: an error that names the path, or a successful build.
  if (access(beside.c_str(), F_OK) != 0) {
    EXPECT_NE(out.find("'" + beside + "' does not exist"), std::string::npos) << out;
  } else {
    EXPECT_EQ(code, 0) << out;
  }
}

// Without --stub, vorn-pack looks beside itself (a build tree), then in
// ../lib/vorn/ (an installed tree); the one beside it wins.
TEST_F(PackTool, DefaultStubBesideItselfThenInLibVorn) {
  const std::string bin = Path("tree/bin"), lib = Path("tree/lib/vorn");
  ASSERT_EQ(system(("mkdir -p " + Quote(bin) + " " + Quote(lib)).c_str()), 0);
  const std::string pack = bin + "/vorn-pack";
  // The search starts from where the program lies, so a copy in an empty tree keeps a vorn-setup
  // beside the real executable out of the test.
  ASSERT_EQ(system(("cp " + Quote(VORN_PACK_EXE) + " " + Quote(pack)).c_str()), 0);
  const std::string manifest = Quote(std::string(VORN_EXAMPLES_DIR) + "/hello.toml");
  // Pack runs the executable from the build, so the copy needs a runner of its own.
  auto packWith = [&](const std::string& output, int* code) {
    std::string command = Quote(pack) + " build " + manifest + " -o " + Quote(Path(output)) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, p)) out += line;
    *code = WEXITSTATUS(pclose(p));
    return out;
  };
  int code = 0;
  std::string out = packWith("none", &code);
  EXPECT_NE(code, 0);
  // With no stub in either place, the message names the first place searched.
  EXPECT_NE(out.find("'" + bin + "/vorn-setup' does not exist"), std::string::npos) << out;
  Write("tree/lib/vorn/vorn-setup", "installed stub image\n");
  out = packWith("installed", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Read(Path("installed")).rfind("installed stub image\n", 0), 0u);
  // The one in lib/vorn is still there, so this build shows which of the two is preferred.
  Write("tree/bin/vorn-setup", "build tree stub image\n");
  out = packWith("beside", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Read(Path("beside")).rfind("build tree stub image\n", 0), 0u);
}

TEST_F(PackTool, VerifySaysWhatIsWrong) {
  int code = 0;
  ASSERT_EQ((BuildExample("good", &code), code), 0);
  const std::string good = Read(Path("good"));
  // Both the trailer's offset and the length the trailer should store.
  const size_t t = good.size() - TRAILER_SIZE;
  // The CRC follows the 25-byte signature, low byte first. It is printed as four hexadecimal
  // digits to match the tool's message.
  uint16_t crc = uint16_t(uint8_t(good[t + 25]) | uint8_t(good[t + 26]) << 8);
  char stored[16];
  snprintf(stored, sizeof stored, "0x%04X", crc);
  // Each row changes a fresh copy of the good package. Free text at t + 40 lies outside what the
  // CRC covers, so that row stays intact. An appended byte shifts the last 50 bytes by one, so the
  // signature is no longer where the tool looks for it.
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    int code;
    std::string message;
  } cases[] = {
      {"intact", [](std::string&) {}, 0, "intact (CRC " + std::string(stored)},
      {"free text changed", [&](std::string& f) { f[t + 40] = 'x'; }, 0, "intact"},
      {"image byte flipped", [](std::string& f) { f[3] ^= 1; }, 1,
       "damaged: CRC differs: stored " + std::string(stored) + ", computed 0x"},
      {"length off by one", [&](std::string& f) { SetLe32(f, t + 27, uint32_t(t + 1)); }, 1,
       "damaged: stored length " + std::to_string(t + 1) + " differs from the " + std::to_string(t) +
           " bytes"},
      {"signature gone", [&](std::string& f) { f[t + 5] = 'X'; }, 1, "damaged: no trailer signature"},
      {"byte appended", [](std::string& f) { f += 'x'; }, 1, "damaged: no trailer signature"},
      {"cut to 20 bytes", [](std::string& f) { f.resize(20); }, 1,
       "20 bytes, too short for the 50-byte trailer"},
      {"empty", [](std::string& f) { f.clear(); }, 1, "the file is empty"},
      {"only a trailer",
       [&](std::string& f) {
         f = f.substr(t);
         // With nothing in front of the trailer the right length is 0; the old one would be a
         // second thing wrong.
         SetLe32(f, 27, 0);
       },
       1, "nothing in front of the trailer"},
  };
  for (const Case& c : cases) {
    std::string file = good;
    c.change(file);
    Write("case", file);
    std::string out = Pack("verify case", &code);
    EXPECT_EQ(code, c.code) << c.what << "\n" << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
  }
  std::string out = Pack("verify nothere", &code);
  // Code 2 means the file could not be read, code 1 that it was read and found damaged. A
  // directory counts as unreadable.
  EXPECT_EQ(code, 2) << out;
  EXPECT_NE(out.find("nothere: cannot be read"), std::string::npos) << out;
  for (const char* command : {"list nothere", "extract nothere", "verify .", "list .", "extract . x"}) {
    out = Pack(command, &code);
    EXPECT_EQ(code, 2) << command << "\n" << out;
    EXPECT_NE(out.find("cannot be read"), std::string::npos) << command << "\n" << out;
  }
}

TEST_F(PackTool, ListAndExtractDamagedPackages) {
  int code = 0;
  ASSERT_EQ((BuildExample("good", &code), code), 0);
  const std::string good = Read(Path("good"));
  std::vector<Record> records = Records(good);

  // The title's link set to 3: the files behind it are still listed.
  std::string broken = good;
  size_t titleLink = records[0].payload + records[0].length;
  SetLe32(broken, titleLink, 3);
  Write("broken", broken);
  std::string out = Pack("list broken", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("damaged: CRC differs"), std::string::npos) << out;
  EXPECT_NE(out.find("breaks at offset " + std::to_string(titleLink) + ": link 3, link smaller than 8"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("title: (none)"), std::string::npos) << out;
  EXPECT_NE(out.find("default dir: \\APPS\\HELLO"), std::string::npos) << out;
  EXPECT_NE(out.find("\n6 files:\n"), std::string::npos) << out;

  // The last link leading in front of the file.
  std::string outside = good;
  SetLe32(outside, good.size() - 54, 0x7FFFFFFF);
  Write("outside", outside);
  out = Pack("list outside", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("link 2147483647, link leads in front of the start of the file"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n0 files:\n"), std::string::npos) << out;

  // An unsafe name is refused; an invalid block type is reported as damage.
  std::string unsafe = good;
  size_t name = unsafe.find("hello!P");
  unsafe.replace(name, 5, "../lo");
  unsafe[records[7].payload] = char(0x07);  // README.TXT: final block of type 3
  Write("unsafe", unsafe);
  out = Pack("list unsafe", &code);
  EXPECT_EQ(code, 1) << out;  // the CRC differs, and a stream is damaged
  std::vector<std::vector<std::string>> rows = FileTable(out);
  ASSERT_EQ(rows.size(), 6u) << out;
  EXPECT_EQ(rows[1][0], "README.TXT");
  EXPECT_EQ(rows[1][5], "damaged");
  EXPECT_EQ(rows[2][5], std::to_string(Read(std::string(VORN_EXAMPLES_DIR) + "/HELLO.INF").size()));
  // Damaged as it is, it is extracted only with --force.
  out = Pack("extract unsafe dest", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("unsafe: damaged: CRC differs"), std::string::npos) << out;
  EXPECT_NE(access(Path("dest").c_str(), F_OK), 0) << "nothing is written, not even the directory";
  out = Pack("extract --force unsafe dest", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("../lo: refused: the name has a directory part"), std::string::npos) << out;
  EXPECT_NE(access(Path("lo").c_str(), F_OK), 0);
  EXPECT_NE(out.find("README.TXT: 0 bytes written, stream damaged"), std::string::npos) << out;
  EXPECT_NE(out.find("HELLO.INF: "), std::string::npos) << out;  // the rest goes on
  EXPECT_EQ(Read(Path("dest/HELLO.INF")), Read(std::string(VORN_EXAMPLES_DIR) + "/HELLO.INF"));
}

// A text too wide for its control is a warning, and the package is written;
// with --strict it is an error, and nothing is written.
TEST_F(PackTool, TextsThatDoNotFitWarnOrFail) {
  Write("LIC.TXT", "Short line\n" + std::string(120, 'x') + "\n");
  Write("a.txt", "a");
  Write("m.toml", std::string("title = \"T\"\nintro = \"") +
                      "This program installs Hello World 1.0, its help, its documentation and its examples "
                      "on your computer." +
                      "\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\X'\n[[file]]\nsource = \"a.txt\"\n");
  int code = 0;
  std::string out = Pack("build m.toml -o warned --stub " + Quote(stub_), &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(access(Path("warned").c_str(), F_OK), 0);
  for (const char* piece :
       {"vorn-pack: warning: m.toml: intro: ", "vorn-pack: warning: m.toml: licence ('LIC.TXT') line 2: "})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  out = Pack("build m.toml -o strict --strict --stub " + Quote(stub_), &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("vorn-pack: error: m.toml: intro: "), std::string::npos) << out;
  EXPECT_NE(access(Path("strict").c_str(), F_OK), 0);
  // The stub, the licence, a.txt, m.toml and the package built with warnings.
  EXPECT_EQ(Entries().size(), 5u) << "no temporary file is left";
}

// One file with a long name and title: "1 file", and the columns stay
// aligned (every row as wide as the heading).
TEST_F(PackTool, ListKeepsItsColumns) {
  const std::string name = "A rather long file name with blanks, " + std::string(40, 'n') + ".txt";
  const std::string title = "An object title that is longer than the rest " + std::string(30, 't');
  Write("LIC.TXT", "L\n");
  Write("a.txt", std::string(5000, 'a'));
  // An mtime of 0 is a valid stamp and must be listed as 1970-01-01, not replaced by the source's
  // own time.
  Write("m.toml",
        "title = \"T\"\nintro = \"I\"\nlicence = \"LIC.TXT\"\ndefault_dir = '\\X'\n[[file]]\n"
        "source = \"a.txt\"\nname = \"" +
            name + "\"\nkind = \"T\"\ntitle = \"" + title + "\"\nmtime = 0\n");
  int code = 0;
  std::string out = Pack("build m.toml -o one --stub " + Quote(stub_), &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("one: 1 file\n"), std::string::npos) << out;
  out = Pack("list one", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\n1 file:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("licence: 6 bytes"), std::string::npos) << out;  // "L", CR LF, Ctrl-Z CR LF
  std::vector<std::vector<std::string>> rows = FileTable(out);
  ASSERT_EQ(rows.size(), 1u) << out;
  // Record 5 is the data of the only file, after four texts and the file's info record.
  std::string stored = std::to_string(Records(Read(Path("one")))[5].length);
  EXPECT_EQ(rows[0], (std::vector<std::string>{name, "T", title, "1970-01-01T00:00:00Z", stored, "5000"}));
}

TEST_F(PackTool, HelpForEveryCommandAndVersion) {
  int code = 0;
  for (const char* command : {"build", "list", "verify", "extract", "script"}) {
    std::string out = Pack(std::string(command) + " --help", &code);
    EXPECT_EQ(code, 0) << command;
    EXPECT_NE(out.find(std::string("Usage: vorn-pack ") + command), std::string::npos) << out;
    EXPECT_NE(out.find("Exit codes: 0 "), std::string::npos) << out;
  }
  std::string out = Pack("--help", &code);
  EXPECT_EQ(code, 0);
  // The blanks on both sides make this match the entry in the list of commands, not the word
  // inside a sentence.
  for (const char* command : {"build", "list", "verify", "extract", "script"})
    EXPECT_NE(out.find(std::string("  ") + command + " "), std::string::npos) << out;
  out = Pack("--version", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.rfind("vorn-pack ", 0), 0u) << out;
  // A command without its file is a usage error.
  out = Pack("list", &code);
  EXPECT_EQ(code, 2) << out;
}

// The trailer that makes `covered` an intact package: the signature, the
// CRC-16 (polynomial 0xA097) and the covered length.
std::string Trailer(const std::string& covered) {
  uint16_t crc = 0;
  for (unsigned char b : covered) {
    crc ^= uint16_t(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0xA097) : uint16_t(crc << 1);
  }
  std::string t = TRAILER_SIGNATURE;
  t += char(crc & 0xFF);
  t += char(crc >> 8);
  uint32_t size = uint32_t(covered.size());
  for (int i = 0; i < 4; ++i) t += char(size >> (8 * i));
  return t + std::string(TRAILER_FREE_SIZE, ' ');
}

// A data record without a payload is an empty file, as the installer
// writes it; a payload of one stored block beside it decodes as usual.
TEST_F(PackTool, ExtractEmptyPayload) {
  std::string file = Read(stub_);
  Put32(file, TAG_CHAIN_END);
  PutRecord(file, TAG_FILE_INFO, std::string("\0\0\0\0EMPTY.DAT!UEmpty\0", 20));
  PutRecord(file, TAG_FILE_DATA, "");
  PutRecord(file, TAG_FILE_INFO, std::string("\0\0\0\0TWO.TXT!TTwo\0", 17));
  PutRecord(file, TAG_FILE_DATA, std::string("\x01\x02\x00\xFD\xFFhi", 7));
  file += Trailer(file);
  Write("crafted", file);
  int code = 0;
  std::string out = Pack("extract crafted x", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("x/EMPTY.DAT: 0 bytes written, decoded cleanly"), std::string::npos) << out;
  EXPECT_NE(out.find("x/TWO.TXT: 2 bytes written, decoded cleanly"), std::string::npos) << out;
  EXPECT_EQ(Read(Path("x/EMPTY.DAT")), "");
  EXPECT_EQ(Read(Path("x/TWO.TXT")), "hi");
}

// Names and titles from a package reach the terminal with their control
// characters escaped: a package cannot send escape sequences to it.
TEST_F(PackTool, ListAndExtractEscapeControlCharacters) {
  std::string file = Read(stub_);
  Put32(file, TAG_CHAIN_END);
  PutRecord(file, TAG_TITLE, std::string("\x1B]0;owned\x07Title\0", 16));
  PutRecord(file, TAG_INTRO, "Intro\x1B[2J\x7F\x1A");
  PutRecord(file, TAG_DEFAULT_DIR, std::string("\\APPS\x1B[5m\0", 11));
  PutRecord(file, TAG_FILE_INFO, std::string("\0\0\0\0A\x1B[31mB.TXT!\x01Ti\x9Btle\x1B[0m\0", 29));
  PutRecord(file, TAG_FILE_DATA, std::string("\x01\x02\x00\xFD\xFFhi", 7));
  file += std::string(TRAILER_SIZE, ' ');
  Write("hostile", file);
  int code = 0;
  for (const char* command : {"list hostile", "extract --force hostile x"}) {
    SCOPED_TRACE(command);
    std::string out = Pack(command, &code);
    for (char c : out) EXPECT_TRUE(c == '\n' || ((unsigned char)c >= 0x20 && c != 0x7F)) << (int)(unsigned char)c;
    EXPECT_NE(out.find("A\\x1B[31mB.TXT"), std::string::npos) << out;
  }
  std::string list = Pack("list hostile", &code);
  EXPECT_NE(list.find("title: \\x1B]0;owned\\x07Title"), std::string::npos) << list;
  EXPECT_NE(list.find("intro: Intro\\x1B[2J\\x7F"), std::string::npos) << list;
  EXPECT_NE(list.find("default dir: \\APPS\\x1B[5m"), std::string::npos) << list;
  EXPECT_NE(list.find("\\x01  Ti\xC3\xB8tle\\x1B[0m"), std::string::npos) << list;  // the kind, the title (0x9B is a CP850 letter)
}

}  // namespace
