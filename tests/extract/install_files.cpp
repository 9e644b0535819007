// The installation end to end: files written with their time stamps, every
// kind of failure reported per file without losing an earlier file, names
// that would leave the destination refused, and a full disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/records.h"
#include "tests/e2e/harness.h"
#include "tests/support/noise.h"

namespace {

using e2e::Run;
using e2e::Sandbox;

const char kDestination[] = "C:\\APPS\\TEST\\";
const char kInstalledIn[] = "The program will be installed in [C:\\APPS\\TEST\\] ";
const char kWithoutError[] = "The installation completed without error.";
const char kWithErrors[] = "The installation completed with errors.";
const std::vector<std::string> kClosing = {"A program group has been created on your desktop,", "Press End to exit"};

// The line for an entry whose file was not installed, which gets no object.
std::vector<std::string> NoObject(const std::string& path) {
  return {"No desktop object for " + path + ": the file was not installed"};
}

// Licence, destination page, the existing destination accepted, install, END.
const char kInstallScript[] = "click 1\nclick 1\nclick 1\nclick 1\nclick 1\n";

std::string Installed(const Sandbox& box, const std::string& name) { return box.DriveC() + "/APPS/TEST/" + name; }

// The list items from the acceptance of the destination to the end.
std::vector<std::string> InstallItems(const Run& run, const std::string& accepted = kInstalledIn) {
  std::vector<std::string> items = run.ListItems();
  size_t start = items.size();
  for (size_t i = 0; i < items.size(); i++)
    if (items[i] == accepted) start = i + 1;
  return std::vector<std::string>(items.begin() + (long)std::min(start, items.size()), items.end());
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Names in a host directory, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

long long ModificationTime(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return (long long)info.st_mtime;
}

// A stored-block chain with the usual texts; each file is a description
// ("NAME!KTitle") and its raw DEFLATE payload, in package order.
struct CraftedFile {
  std::string description;
  std::string stream;
  uint32_t stamp = 1000000000;
};

std::string StoredStream(const std::string& content) {
  std::string s;
  s += (char)0x01;
  uint16_t len = (uint16_t)content.size();
  s += (char)(len & 0xFF);
  s += (char)(len >> 8);
  s += (char)(~len & 0xFF);
  s += (char)((uint16_t)~len >> 8);
  return s + content;
}

std::string CraftPackage(const Sandbox& box, const std::vector<CraftedFile>& files) {
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Crafted Product")
      .Text(TAG_INTRO, "Crafted package")
      .Text(TAG_LICENCE, "Licence\r\n")
      .Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  for (const CraftedFile& f : files) {
    chain.FileInfo(f.stamp, f.description);
    chain.Record(TAG_FILE_DATA, f.stream);
  }
  std::string path = box.root / "crafted-setup";
  e2e::WritePackage(path, chain.chain);
  return path;
}

// The expected lines of one file: "Installing" and its outcome.
std::vector<std::string> FileLines(const std::string& fullPath, const std::string& outcome) {
  return {"Installing " + fullPath, outcome};
}
std::string Copied(size_t bytes, const std::string& fullPath) {
  return "Copy of " + std::to_string(bytes) + " bytes for " + fullPath + " done.";
}

// Files are written in reverse package order with their contents and time
// stamps; an existing file is overwritten and re-stamped; nothing else is
// left in the destination.
TEST(InstallFiles, WritesContentsAndStamps) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  std::string big = vorntest::Noise(70000, 7) + std::string(50000, 'z');
  manifest.files = {{"A.TXT", "alpha\n", "T", "A", 946684800},
                    {"B.BIN", big, "P", "B", 1234567890},
                    {"EMPTY.DAT", "", "U", "", 1000000000}};
  std::string error;
  std::string setup = e2e::BuildPackage(box.root, manifest, "setup", &error);
  ASSERT_FALSE(setup.empty()) << error;
  e2e::WriteFile(Installed(box, "A.TXT"), "an older and longer content of A");
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;

  std::string dest = kDestination;
  EXPECT_EQ(InstallItems(run), Join(Join(Join(FileLines(dest + "EMPTY.DAT", Copied(0, dest + "EMPTY.DAT")),
                                              FileLines(dest + "B.BIN", Copied(big.size(), dest + "B.BIN"))),
                                         FileLines(dest + "A.TXT", Copied(6, dest + "A.TXT"))),
                                    kClosing));
  EXPECT_EQ(e2e::ReadFile(Installed(box, "A.TXT")), "alpha\n");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "B.BIN")), big);
  EXPECT_EQ(e2e::ReadFile(Installed(box, "EMPTY.DAT")), "");
  EXPECT_EQ(ModificationTime(Installed(box, "A.TXT")), 946684800);
  EXPECT_EQ(ModificationTime(Installed(box, "B.BIN")), 1234567890);
  EXPECT_EQ(Listing(box.DriveC() + "/APPS/TEST"), (std::vector<std::string>{"A.TXT", "B.BIN", "EMPTY.DAT"}));
  EXPECT_EQ(run.LastText(100, 104), kWithoutError);
  EXPECT_EQ(run.LastText(100, 1), "END");
  EXPECT_TRUE(run.Has("hide", {"100", "105"}));
}

// Every failure has a line of its own after its "Installing" line and no
// "Copy of" line; an earlier file of the same name keeps its content; names
// that leave the destination write nothing anywhere; the run goes on to the
// end and the process ends with 2.
TEST(InstallFiles, FailuresReportedPerFile) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  std::string dest = kDestination;
  struct Row {
    std::string name;
    std::string stream;
    std::string outcome;  // the second line; empty for a copied file
    std::string previous = "";  // an earlier file of that name, which must stay as it is
  };
  const std::string damaged = " is damaged in the package and was not installed";
  // A stored block cut by 1 to 8 bytes: the decoder reads its all-ones fill
  // for the missing bytes and ends cleanly, but past the entry's data.
  auto cut = [](size_t bytes) { std::string s = StoredStream(std::string(40, 'c')); return s.substr(0, s.size() - bytes); };
  const std::vector<Row> rows = {
      {"OK.TXT", StoredStream("fine"), ""},
      {"NODIR\\X.TXT", StoredStream("x"), "Error: " + dest + "NODIR\\X.TXT could not be created"},
      {"RO.TXT", StoredStream("new"), "Error: " + dest + "RO.TXT could not be created"},
      {"BAD.BIN", std::string("\x07\x00\x00", 3) + "garbage", "Error: " + dest + "BAD.BIN is damaged in the package and was not installed"},
      {"SHORT.BIN", StoredStream(std::string(100, 's')).substr(0, 30),
       "Error: " + dest + "SHORT.BIN is damaged in the package and was not installed"},
      {"SUB\\IN.TXT", StoredStream("inside"), ""},
      {"..\\UP.TXT", StoredStream("up"), "Error: " + dest + "..\\UP.TXT was refused: its name leads outside the installation path"},
      {"SUB\\..\\..\\UP2.TXT", StoredStream("up"),
       "Error: " + dest + "SUB\\..\\..\\UP2.TXT was refused: its name leads outside the installation path"},
      {"C:\\ROOT.TXT", StoredStream("drive"), "Error: " + dest + "C:\\ROOT.TXT was refused: its name leads outside the installation path"},
      {"\\ABS.TXT", StoredStream("absolute"), "Error: " + dest + "\\ABS.TXT was refused: its name leads outside the installation path"},
      {"/SLASH.TXT", StoredStream("absolute"), "Error: " + dest + "/SLASH.TXT was refused: its name leads outside the installation path"},
      {"SUB/../../FWD.TXT", StoredStream("up"),
       "Error: " + dest + "SUB/../../FWD.TXT was refused: its name leads outside the installation path"},
      {"SUB\\../..\\MIX.TXT", StoredStream("up"),
       "Error: " + dest + "SUB\\../..\\MIX.TXT was refused: its name leads outside the installation path"},
      {"CUT1.BIN", cut(1), "Error: " + dest + "CUT1.BIN" + damaged, "user's CUT1"},
      {"CUT2.BIN", cut(2), "Error: " + dest + "CUT2.BIN" + damaged, "user's CUT2"},
      {"CUT3.BIN", cut(3), "Error: " + dest + "CUT3.BIN" + damaged, "user's CUT3"},
      {"CUT4.BIN", cut(4), "Error: " + dest + "CUT4.BIN" + damaged, "user's CUT4"},
      {"CUT5.BIN", cut(5), "Error: " + dest + "CUT5.BIN" + damaged, "user's CUT5"},
      {"CUT6.BIN", cut(6), "Error: " + dest + "CUT6.BIN" + damaged, "user's CUT6"},
      {"CUT7.BIN", cut(7), "Error: " + dest + "CUT7.BIN" + damaged, "user's CUT7"},
      {"CUT8.BIN", cut(8), "Error: " + dest + "CUT8.BIN" + damaged, "user's CUT8"},
      {"LAST.TXT", StoredStream("last"), ""},
  };
  std::vector<CraftedFile> files;
  for (const Row& r : rows) files.push_back({r.name + "!UTitle", r.stream});
  std::string setup = CraftPackage(box, files);
  e2e::WriteFile(Installed(box, "RO.TXT"), "read-only content");
  chmod(Installed(box, "RO.TXT").c_str(), 0444);
  e2e::WriteFile(Installed(box, "BAD.BIN"), "previous BAD");
  e2e::WriteFile(Installed(box, "SHORT.BIN"), "previous SHORT");
  e2e::MakeDirs(Installed(box, "SUB"));
  for (const Row& r : rows)
    if (!r.previous.empty()) e2e::WriteFile(Installed(box, r.name), r.previous);

  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 2) << run.stderrText;

  std::vector<std::string> expected;
  int failures = 0;
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    std::string full = dest + r->name;
    size_t size = r->outcome.empty() ? r->stream.size() - 5 : 0;
    expected = Join(expected, FileLines(full, r->outcome.empty() ? Copied(size, full) : r->outcome));
    failures += !r->outcome.empty();
  }
  EXPECT_EQ(InstallItems(run), Join(expected, kClosing));
  EXPECT_GT(failures, 0);
  EXPECT_EQ(run.LastText(100, 104), kWithErrors);

  EXPECT_EQ(e2e::ReadFile(Installed(box, "OK.TXT")), "fine");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "SUB/IN.TXT")), "inside");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "RO.TXT")), "read-only content");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "BAD.BIN")), "previous BAD");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "SHORT.BIN")), "previous SHORT");
  for (const Row& r : rows)
    if (!r.previous.empty()) {
      EXPECT_EQ(e2e::ReadFile(Installed(box, r.name)), r.previous) << r.name;
    }
  EXPECT_EQ(Listing(box.DriveC() + "/APPS/TEST"),
            (std::vector<std::string>{"BAD.BIN", "CUT1.BIN", "CUT2.BIN", "CUT3.BIN", "CUT4.BIN", "CUT5.BIN",
                                      "CUT6.BIN", "CUT7.BIN", "CUT8.BIN", "LAST.TXT", "OK.TXT", "RO.TXT",
                                      "SHORT.BIN", "SUB"}));
  EXPECT_EQ(Listing(box.DriveC() + "/APPS/TEST/SUB"), (std::vector<std::string>{"IN.TXT"}));
  EXPECT_EQ(Listing(box.DriveC() + "/APPS"), (std::vector<std::string>{"TEST"}));
  EXPECT_EQ(Listing(box.DriveC()), (std::vector<std::string>{"APPS"}));
  EXPECT_FALSE(e2e::FileExists("/ABS.TXT"));
  EXPECT_FALSE(e2e::FileExists("/SLASH.TXT"));
  EXPECT_FALSE(e2e::FileExists(box.DriveC() + "/APPS/FWD.TXT"));
  EXPECT_FALSE(e2e::FileExists(box.DriveC() + "/APPS/MIX.TXT"));
}

// A name that makes the full path longer than 399 characters is skipped with
// a message and counted as failed; the next file follows.
TEST(InstallFiles, OverlongPathSkipped) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  std::string longName(390, 'L');
  std::string setup = CraftPackage(box, {{"NEXT.TXT!UNext", StoredStream("next")},
                                         {longName + "!ULong", StoredStream("long")}});
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 2) << run.stderrText;
  std::vector<std::string> items = InstallItems(run);
  ASSERT_GE(items.size(), 4u);
  std::string full = std::string(kDestination) + longName;
  EXPECT_EQ(items[0].rfind("Installing " + full.substr(0, 100), 0), 0u) << items[0];
  EXPECT_EQ(items[1].rfind("Error: " + full.substr(0, 100), 0), 0u) << items[1];
  std::string next = std::string(kDestination) + "NEXT.TXT";
  EXPECT_EQ(std::vector<std::string>(items.end() - 4, items.end()),
            Join(FileLines(next, Copied(4, next)), kClosing));
  EXPECT_EQ(Listing(box.DriveC() + "/APPS/TEST"), (std::vector<std::string>{"NEXT.TXT"}));
  EXPECT_EQ(run.LastText(100, 104), kWithErrors);
}

// Empty stored data gives an empty file, stamped, and a count of 0: an empty
// stored block, a fixed block holding only its end, and a data record with
// no payload at all; an earlier file of the same name is emptied.
TEST(InstallFiles, EmptyStoredData) {
  struct Case {
    const char* name;
    std::string stream;
  };
  const Case cases[] = {
      {"empty stored block", StoredStream("")},
      {"fixed block, end only", std::string("\x03\x00", 2)},
      {"no payload", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
    e2e::WriteFile(Installed(box, "NOTHING.TXT"), "an earlier NOTHING.TXT");
    std::string setup = CraftPackage(box, {{"NOTHING.TXT!TNothing", c.stream, 1200000000}});
    e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    std::string full = std::string(kDestination) + "NOTHING.TXT";
    EXPECT_EQ(InstallItems(run), Join(FileLines(full, Copied(0, full)), kClosing));
    EXPECT_TRUE(e2e::FileExists(Installed(box, "NOTHING.TXT")));
    EXPECT_EQ(e2e::ReadFile(Installed(box, "NOTHING.TXT")), "");
    EXPECT_EQ(ModificationTime(Installed(box, "NOTHING.TXT")), 1200000000);
    EXPECT_EQ(Listing(box.DriveC() + "/APPS/TEST"), std::vector<std::string>{"NOTHING.TXT"});
  }
}

// A description that is the chain's last record has no data record behind
// it: that file is damaged in the package, not empty, and the file in front
// of it is installed.
TEST(InstallFiles, DescriptionWithoutDataRecord) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::WriteFile(Installed(box, "LOST.TXT"), "an earlier LOST.TXT");
  e2e::ChainBuilder chain;
  chain.Text(TAG_TITLE, "Crafted Product").Text(TAG_INTRO, "Crafted").Text(TAG_LICENCE, "L\r\n");
  chain.Text(TAG_DEFAULT_DIR, "\\APPS\\TEST");
  chain.FileInfo(1000000000, "FIRST.TXT!TFirst").StoredData("first");
  chain.FileInfo(1000000000, "LOST.TXT!TLost");
  std::string setup = box.root / "crafted-setup";
  e2e::WritePackage(setup, chain.chain);
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 2) << run.stderrText;
  std::string dest = kDestination;
  EXPECT_EQ(InstallItems(run),
            Join(Join(FileLines(dest + "LOST.TXT", "Error: " + dest + "LOST.TXT is damaged in the package and was not installed"),
                      FileLines(dest + "FIRST.TXT", Copied(5, dest + "FIRST.TXT"))),
                 Join(NoObject(dest + "LOST.TXT"), kClosing)));
  EXPECT_EQ(e2e::ReadFile(Installed(box, "LOST.TXT")), "an earlier LOST.TXT");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "FIRST.TXT")), "first");
}

// Offsets of the TAG_FILE_DATA payloads of a package, walking its chain back
// from the trailer.
std::vector<size_t> DataPayloads(const std::string& bytes) {
  std::vector<size_t> out;
  auto u32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bytes[at] | (uint32_t)(uint8_t)bytes[at + 1] << 8 |
           (uint32_t)(uint8_t)bytes[at + 2] << 16 | (uint32_t)(uint8_t)bytes[at + 3] << 24;
  };
  size_t end = bytes.size() - TRAILER_SIZE;
  while (end >= 4) {
    uint32_t link = u32(end - 4);
    if (link == TAG_CHAIN_END || link < 8 || link > end) break;
    size_t start = end - link;
    if (u32(start) == TAG_FILE_DATA) out.push_back(start + 4);
    end = start;
  }
  return out;
}

// A damaged stream in a package that fails its own check: the user goes on
// past the corrupt-file box, the damaged file is reported and the previous
// file of that name stays.
TEST(InstallFiles, DamagedStreamKeepsPreviousFile) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  manifest.files = {{"GOOD.TXT", std::string(5000, 'g'), "T", "Good"},
                    {"HURT.TXT", std::string(5000, 'h') + "tail", "T", "Hurt"}};
  std::string setup = e2e::BuildPackage(box.root, manifest);
  ASSERT_FALSE(setup.empty());
  std::string bytes = e2e::ReadFile(setup);
  std::vector<size_t> payloads = DataPayloads(bytes);
  ASSERT_EQ(payloads.size(), 2u);
  bytes[payloads[0]] = (char)0x07;  // the last file: a final block of the reserved type 3
  e2e::WriteFile(setup, bytes, true);
  e2e::WriteFile(Installed(box, "HURT.TXT"), "the user's own HURT.TXT");

  e2e::Run run = e2e::RunSetup(box, setup, std::string("click 2\n") + kInstallScript);
  ASSERT_EQ(run.exitCode, 2) << run.stderrText;
  ASSERT_EQ(run.Of("msgbox").size(), 1u);
  std::string dest = kDestination;
  EXPECT_EQ(InstallItems(run),
            Join(Join(FileLines(dest + "HURT.TXT",
                                "Error: " + dest + "HURT.TXT is damaged in the package and was not installed"),
                      FileLines(dest + "GOOD.TXT", Copied(5000, dest + "GOOD.TXT"))),
                 Join(NoObject(dest + "HURT.TXT"), kClosing)));
  EXPECT_EQ(e2e::ReadFile(Installed(box, "HURT.TXT")), "the user's own HURT.TXT");
  EXPECT_EQ(e2e::ReadFile(Installed(box, "GOOD.TXT")), std::string(5000, 'g'));
  EXPECT_EQ(Listing(box.DriveC() + "/APPS/TEST"), (std::vector<std::string>{"GOOD.TXT", "HURT.TXT"}));
}

// A small file system mounted for one test, unmounted on every path.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  explicit SmallDisk(const std::string& where, const char* size) : path(where) {
    e2e::MakeDirs(path);
    std::string options = std::string("size=") + size;
    mounted = getuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// On a full disk, the file that does not fit is reported as incomplete, its
// earlier version stays, no temporary file is left, and the files before and
// after it are installed.
TEST(InstallFiles, FullDiskReportedPerFile) {
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  SmallDisk disk(box.root / "small", "64k");
  if (!disk.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
  e2e::Manifest manifest;
  std::string big = vorntest::Noise(200000, 3);
  manifest.files = {{"FIRST.TXT", "first\n", "T", "First"},
                    {"BIG.BIN", big, "P", "Big"},
                    {"LAST.TXT", "last\n", "T", "Last"}};
  std::string setup = e2e::BuildPackage(box.root, manifest);
  ASSERT_FALSE(setup.empty());
  e2e::WriteFile(disk.path + "/BIG.BIN", "the earlier BIG.BIN");

  // Yes (6) answers the free-space question: the files are tried one by one.
  e2e::Run run = e2e::RunSetup(box, setup, "click 1\nclick 1\nfill 117 D:\\\nclick 1\nclick 1\nclick 6\nclick 1\n",
                          {{"VORN_DRIVE_D", disk.path}});
  ASSERT_EQ(run.exitCode, 2) << run.stderrText;
  EXPECT_EQ(InstallItems(run, "The program will be installed in [D:\\] "),
            Join(Join(Join(FileLines("D:\\LAST.TXT", Copied(5, "D:\\LAST.TXT")),
                           FileLines("D:\\BIG.BIN", "Error: D:\\BIG.BIN could not be written completely (disk full?)")),
                      FileLines("D:\\FIRST.TXT", Copied(6, "D:\\FIRST.TXT"))),
                 Join(NoObject("D:\\BIG.BIN"), kClosing)));
  EXPECT_EQ(e2e::ReadFile(disk.path + "/BIG.BIN"), "the earlier BIG.BIN");
  EXPECT_EQ(e2e::ReadFile(disk.path + "/FIRST.TXT"), "first\n");
  EXPECT_EQ(e2e::ReadFile(disk.path + "/LAST.TXT"), "last\n");
  EXPECT_EQ(Listing(disk.path), (std::vector<std::string>{"BIG.BIN", "FIRST.TXT", "LAST.TXT"}));
  EXPECT_EQ(run.LastText(100, 104), kWithErrors);
}

}  // namespace

namespace {

// Execute bits: a program by its kind (P) or by its first
// bytes (an ELF header, "#!") gets those the umask allows, no other new file
// gets any, and a file that replaces an earlier one keeps the earlier one's
// mode bits, whatever its kind.
TEST(InstallFiles, ExecuteBitsForProgramsOnly) {
  mode_t mask = umask(022);
  umask(mask);
  const mode_t executable = 0777 & ~mask, plain = 0666 & ~mask;
  struct Case {
    const char* name;
    const char* kind;
    std::string content;
    int earlierMode;  // -1: no earlier file
    mode_t expected;
  } cases[] = {
      {"PROG", "P", "not a script", -1, executable},
      {"NOTES.TXT", "T", "text", -1, plain},
      {"RUN.CMD", "V", "#!/bin/sh\necho hello\n", -1, executable},
      {"TOOL", "U", std::string("\x7f" "ELF\x02\x01\x01", 7), -1, executable},
      {"DATA.BIN", "U", "\x7f" "EL", -1, plain},
      {"HELP.INF", "H", "#", -1, plain},
      {"KEPT.TXT", "T", "#!/bin/sh\n", 0640, 0640},
      {"KEPTPROG", "P", "program", 0600, 0600},
  };
  Sandbox box;
  e2e::MakeDirs(box.DriveC() + "/APPS/TEST");
  e2e::Manifest manifest;
  for (const Case& c : cases) {
    manifest.files.push_back({c.name, c.content, c.kind, c.name});
    if (c.earlierMode >= 0) {
      e2e::WriteFile(Installed(box, c.name), "earlier");
      chmod(Installed(box, c.name).c_str(), (mode_t)c.earlierMode);
    }
  }
  std::string error;
  std::string setup = e2e::BuildPackage(box.root, manifest, "setup", &error);
  ASSERT_FALSE(setup.empty()) << error;
  e2e::Run run = e2e::RunSetup(box, setup, kInstallScript);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  for (const Case& c : cases) {
    struct stat info;
    ASSERT_EQ(stat(Installed(box, c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(e2e::ReadFile(Installed(box, c.name)), c.content) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
  }
}

}  // namespace
