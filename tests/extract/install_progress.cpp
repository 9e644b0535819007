// The installation run's bookkeeping, observed in-process: the extraction
// code is compiled into a namespace of its own here (see tests/README.md),
// against the shared stand-ins and a decoder stand-in, so that the progress
// percent handed to DrawProgressBar after each file, the two decoder hooks
// and the path limits can be watched directly. Everything the user sees is
// tested end to end in install_files.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <strings.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tests/support/tempdir.h"

namespace install_probe {
#include "extract/extract.cpp"
#include "extract/writefile.cpp"
}  // namespace install_probe

namespace install_probe {

// ---------------------------------------------------------------- stand-ins
#include "tests/support/standins.h"

INFLATE_THREAD int32_t CompressedLeft = 0;
// No decoding workers here: every file is decoded at its turn.
unsigned DecodeJobs(void) { return 1; }
int StartDecodeWorkers(const InstallCatalogue*, int, const uint8_t*, int, int) { return 0; }
int TakeDecodingFile(int) { return -1; }
int WaitDecodedFile(int, DecodedFile*) { return 0; }
void EndDecodeTurn(int) {}
void StopDecodeWorkers(void) {}
bool OnDecodeWorker(void) { return false; }
int32_t WorkerFillInput(uint8_t*, uint32_t) { return 0; }
int32_t WorkerFlushOutput(const uint8_t*, uint32_t) { return 0; }
// The free-space check (extract/space.cpp) always lets the run go on here.
int CheckFreeSpace(void) { return 1; }

// What the run did, in order: the shared stand-ins' records, and "draw N"
// and "desktop".
static std::vector<std::string>& Calls = ProbeCalls;
// The decoder stand-in: Inflate copies its input to its output unchanged
// and returns InflateResult.
static int32_t InflateResult = 0;
// When nonzero, Inflate pushes this many zero bytes through FlushOutput
// instead, in 32 KiB flushes, and the file calls pretend to write them.
static uint64_t InflateOutputSize = 0;

void BeginInflate(void) {}
void EndInflate(void) {}
void PauseForTest(const char*) {}
int32_t Inflate(void) {
  if (InflateOutputSize > 0) {
    static const uint8_t zeros[32768] = {};
    for (uint64_t left = InflateOutputSize; left > 0;) {
      uint32_t count = left < sizeof zeros ? (uint32_t)left : (uint32_t)sizeof zeros;
      int32_t put = FlushOutput(zeros, count);
      if (put != 0) return put;
      left -= count;
    }
    return InflateResult;
  }
  uint8_t buffer[INFLATE_INPUT_SIZE];
  for (;;) {
    int32_t got = FillInput(buffer, sizeof buffer);
    if (got <= 0) break;
    CompressedLeft -= got;
    int32_t put = FlushOutput(buffer, (uint32_t)got);
    if (put != 0) return put;
  }
  return InflateResult;
}

void DrawProgressBar(LONG value, LONG maximum) {
  EXPECT_EQ(maximum, 100);
  Calls.push_back("draw " + std::to_string(value));
}
int CreateDesktopObjects(InstallCatalogue*, const char*) {
  Calls.push_back("desktop");
  return DESKTOP_DONE;
}
// The install record is tested end to end (tests/e2e/uninstall_test.cpp).
void RecordWrittenFile(const char*, const char*, int, const char*, const char*) {}
int FinishInstallRecord(InstallCatalogue*, const char*) { return 0; }
void StartInstallRecord(const char*) {}
APIRET DosEnterMustComplete(PULONG) { return 0; }
APIRET DosExitMustComplete(PULONG) { return 0; }

// The descriptor file calls, on host names. Renames fail while RenameFails
// is set.
static bool RenameFails = false;
int CrtOpenDirectory(const char* path) { return open(path, O_RDONLY | O_DIRECTORY); }
int CrtOpenSubdirectory(int directory, const char* name) {
  return openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}
int CrtCreateFile(int directory, const char* name, mode_t mode) {
  return openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}
int CrtStatAt(int directory, const char* name, struct stat* info) {
  return fstatat(directory, name, info, AT_SYMLINK_NOFOLLOW);
}
int CrtRenameAt(int directory, const char* from, const char* to) {
  return RenameFails ? -1 : renameat(directory, from, directory, to);
}
int CrtRemoveAt(int directory, const char* name) { return unlinkat(directory, name, 0); }
int CrtRemoveUnlockedFile(int directory, const char* name) { return unlinkat(directory, name, 0); }
int CrtRemoveFileAt(int directory, const char* name) { return unlinkat(directory, name, 0); }
int CrtOpenUnnamedFile(int, mode_t) {
  errno = EOPNOTSUPP;  // the named way
  return -1;
}
int CrtLinkFile(int, int, const char*) { return -1; }
int CrtDuplicateFile(int file) { return dup(file); }
int CrtNamesMatch(const char* first, const char* second) { return strcasecmp(first, second) == 0; }
void CrtKeepNameIndexes(int) {}
int CrtListDirectory(int, int (*)(const char*, void*), void*) { return 0; }
size_t CrtWriteFile(int file, const void* buffer, size_t count) {
  if (InflateOutputSize > 0) return count;
  ssize_t put = write(file, buffer, count);
  return put < 0 ? 0 : (size_t)put;
}
int CrtStatFile(int file, struct stat* info) { return fstat(file, info); }
int CrtSetFileMode(int file, mode_t mode) { return fchmod(file, mode); }
int CrtStampFile(int, time_t) { return 0; }
int CrtStampFileTimes(int, time_t, time_t) { return 0; }
int CrtFlushFile(int) { return 0; }
int CrtCloseFile(int file) { return close(file); }

// ---------------------------------------------------------------- fixture
class InstallProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp_.path();
    package = dir + "/package.bin";
    FILE* file = fopen(package.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("0123456789abcdefghij", file);
    fclose(file);
    memset(&context, 0, sizeof context);
    context.outputFile = -1;
    context.packageFile = fopen(package.c_str(), "rb");
    ASSERT_NE(context.packageFile, nullptr);
    snprintf(context.destinationPath, sizeof context.destinationPath, "%s/", dir.c_str());
    Context = &context;
    Catalogue = &catalogue;
    memset(&catalogue, 0, sizeof catalogue);
    Reset();
  }
  void TearDown() override {
    Reset();
    fclose(context.packageFile);
    Context = nullptr;
    Catalogue = nullptr;
  }
  // Empties the catalogue and the record of calls.
  void Reset() {
    for (int i = 0; i < PACKAGE_MAX_FILES; i++) free(catalogue.entries[i].name);
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.lastEntryIndex = NO_ENTRY;
    context.progressPercent = 50;
    CurrentStep = STEP_READY;
    Calls.clear();
    InflateResult = 0;
    InflateOutputSize = 0;
  }
  // Fills the catalogue with `count` files of the package's first 4 bytes.
  void AddEntries(int count) {
    for (int i = 0; i < count; i++) {
      catalogue.entries[i].name = strdup(("F" + std::to_string(i) + ".BIN").c_str());
      catalogue.entries[i].dataOffset = 0;
      catalogue.entries[i].dataLength = 4;
      catalogue.entries[i].timeStamp = 1000000000;
    }
    catalogue.lastEntryIndex = count > 0 ? count - 1 : NO_ENTRY;
  }
  std::vector<int> Percents() const {
    std::vector<int> out;
    for (const std::string& call : Calls)
      if (call.rfind("draw ", 0) == 0) out.push_back(std::stoi(call.substr(5)));
    return out;
  }

  vorntest::TempDir temp_{"progress"};
  std::string dir, package;
  InstallContext context;
  InstallCatalogue catalogue;
};

// The percent after each file is 40 / n (truncated) per file above 50, the
// bar is drawn after each file, and the run ends at 100.
TEST_F(InstallProgress, PercentAfterEachFile) {
  struct Case {
    int files;
    std::vector<int> expected;
  };
  std::vector<int> thirty, forty;
  for (int i = 1; i <= 30; i++) thirty.push_back(50 + i);
  for (int i = 1; i <= 40; i++) forty.push_back(50 + i);
  const Case cases[] = {
      {1, {90}},
      {3, {63, 76, 89}},
      {30, thirty},
      {40, forty},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("files: " + std::to_string(c.files));
    Reset();
    AddEntries(c.files);
    RunInstallation();
    EXPECT_EQ(Percents(), c.expected);
    EXPECT_EQ(context.progressPercent, 100);
    EXPECT_EQ(CurrentStep, STEP_FINISHED);
    EXPECT_EQ(FailedFiles, 0);
  }
}

// Each draw follows its own file's lines, the desktop objects follow the last
// file, and the closing steps come in their order.
TEST_F(InstallProgress, ClosingStepsInOrder) {
  AddEntries(2);
  RunInstallation();
  std::string first = dir + "/F0.BIN", second = dir + "/F1.BIN";
  const std::vector<std::string> expected = {
      "hide 105",
      "line Installing " + first,
      "line Copy of 4 bytes for " + first + " done.",
      "draw 70",
      "line Installing " + second,
      "line Copy of 4 bytes for " + second + " done.",
      "draw 90",
      "desktop",
      "set 1 END",
      "set 104 The installation completed without error.",
      "text A program group has been created on your desktop, \nPress End to exit",
  };
  EXPECT_EQ(Calls, expected);
}

// A failed file keeps its progress step and turns the prompt line.
TEST_F(InstallProgress, FailedFileStillAdvances) {
  AddEntries(3);
  InflateResult = INFLATE_BAD_DATA;
  RunInstallation();
  EXPECT_EQ(Percents(), (std::vector<int>{63, 76, 89}));
  EXPECT_EQ(FailedFiles, 3);
  EXPECT_EQ(Calls[Calls.size() - 2], "set 104 The installation completed with errors.");
}

// A file of 2.25 GiB is counted and reported in full: the count does not
// wrap at 2^31 or 2^32.
TEST_F(InstallProgress, ByteCountsPastFourGigabytes) {
  const uint64_t sizes[] = {(uint64_t)9 << 28, (uint64_t)5 << 30};  // 2.25 GiB, 5 GiB
  for (uint64_t size : sizes) {
    Reset();
    AddEntries(1);
    InflateOutputSize = size;
    RunInstallation();
    std::string file = dir + "/F0.BIN";
    EXPECT_EQ(catalogue.bytesWritten, size);
    EXPECT_NE(std::find(Calls.begin(), Calls.end(),
                        "line Copy of " + std::to_string(size) + " bytes for " + file + " done."),
              Calls.end());
  }
}

// FillInput never reads past the entry's data, and FlushOutput reports a short
// write with 50 while counting what was written.
TEST_F(InstallProgress, HooksStayInsideTheEntry) {
  uint8_t buffer[INFLATE_INPUT_SIZE];
  catalogue.inputLimit = 5;
  catalogue.bytesConsumed = 0;
  ASSERT_EQ(fseek(context.packageFile, 10, SEEK_SET), 0);
  EXPECT_EQ(FillInput(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string((const char*)buffer, 5), "abcde");
  EXPECT_EQ(FillInput(buffer, sizeof buffer), 0);
  EXPECT_EQ(FillInput(buffer, sizeof buffer), 0);
  EXPECT_EQ(catalogue.bytesConsumed, 5u);

  catalogue.inputLimit = 20;
  catalogue.bytesConsumed = 0;
  ASSERT_EQ(fseek(context.packageFile, 0, SEEK_SET), 0);
  EXPECT_EQ(FillInput(buffer, 8), 8);
  EXPECT_EQ(FillInput(buffer, 100), 12);
  EXPECT_EQ(FillInput(buffer, 100), 0);

  // A file that cannot take every byte: /dev/full refuses them all.
  context.outputFile = open("/dev/full", O_WRONLY);
  ASSERT_GE(context.outputFile, 0);
  catalogue.bytesWritten = 3;
  EXPECT_EQ(FlushOutput(buffer, 10), 50);
  EXPECT_EQ(catalogue.bytesWritten, 3u);
  close(context.outputFile);

  context.outputFile = open((dir + "/out.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  catalogue.bytesWritten = 0;
  EXPECT_EQ(FlushOutput(buffer, 10), 0);
  EXPECT_EQ(FlushOutput(buffer, 0), 0);
  EXPECT_EQ(catalogue.bytesWritten, 10u);
  close(context.outputFile);
  context.outputFile = -1;
}

// The full path (destination and name) may be 399 characters long; one more
// and the file is skipped with its own message. The name's directory exists,
// so only the length decides.
TEST_F(InstallProgress, FullPathLimit) {
  const std::string destination = context.destinationPath;
  const std::string folder(200, 'd');
  ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
  struct Case {
    size_t length;
    bool installed;
  };
  for (const Case& c : {Case{399, true}, Case{400, false}}) {
    SCOPED_TRACE(c.length);
    Reset();
    FailedFiles = 0;
    std::string name = folder + "/" + std::string(c.length - destination.size() - folder.size() - 1, 'f');
    std::string full = destination + name;
    ASSERT_EQ(full.size(), c.length);
    catalogue.entries[0].name = strdup(name.c_str());
    catalogue.entries[0].dataLength = 4;
    catalogue.lastEntryIndex = 0;
    ExtractEntry(&catalogue, context.packageFile, 0, context.destinationPath);
    struct stat info;
    std::vector<std::string> expected = {"line Installing " + full};
    if (c.installed) {
      expected.push_back("line Copy of 4 bytes for " + full + " done.");
      EXPECT_EQ(stat(full.c_str(), &info), 0);
      EXPECT_EQ(FailedFiles, 0);
    } else {
      expected.push_back("line Error: " + full + " was skipped: the path is longer than 399 characters");
      EXPECT_NE(stat(full.c_str(), &info), 0);
      EXPECT_EQ(FailedFiles, 1);
    }
    EXPECT_EQ(Calls, expected);
  }
}

// A rename that fails leaves the earlier file of that name as it was and no
// temporary beside it; the file counts as failed.
TEST_F(InstallProgress, FailedRenameKeepsThePreviousFile) {
  const std::string target = dir + "/F0.BIN";
  FILE* previous = fopen(target.c_str(), "wb");
  ASSERT_NE(previous, nullptr);
  fputs("the user's own F0", previous);
  fclose(previous);
  AddEntries(1);
  FailedFiles = 0;
  RenameFails = true;
  ExtractEntry(&catalogue, context.packageFile, 0, context.destinationPath);
  RenameFails = false;
  EXPECT_EQ(Calls, (std::vector<std::string>{"line Installing " + target, "line Error: " + target + " could not be created"}));
  EXPECT_EQ(FailedFiles, 1);
  std::ifstream in(target, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "the user's own F0");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"F0.BIN", "package.bin"}));
}


// The temporaries' names: ".~v" or ".~V" and two digits, nothing else; a
// file of any other name is the user's and is never swept.
TEST(WritingRules, TemporaryNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".~v00", true}, {".~V99", true}, {".~v05", true}, {".~v0x", false}, {".~vx0", false}, {".~v0", false},
      {".~v000", false}, {"~v000", false}, {"..v00", false}, {".-v00", false}, {".~w00", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryName(c.name) != 0, c.temporary) << c.name;
}

// The rules for writing one file, called directly: a replaced file keeps
// its permission bits but never a set-id or sticky bit; a file whose write
// failed is not put in place even when its caller calls it complete, and
// the earlier file stays.
TEST_F(InstallProgress, WritingRulesKeepModesAndRefuseFailedWrites) {
  struct Case {
    const char* label;
    mode_t earlier;  // 0: no earlier file
    bool writeFails;
    int result;
    mode_t mode;
    const char* content;
  };
  const mode_t mask = umask(022);
  umask(mask);
  const Case cases[] = {
      {"a new text file", 0, false, WRITE_OK, mode_t(0666 & ~mask), "new"},
      {"over a set-user-ID program", 04755, false, WRITE_OK, 0755, "new"},
      {"over a sticky, set-group-ID file", 03640, false, WRITE_OK, 0640, "new"},
      {"a write that failed", 0644, true, WRITE_FAILED, 0644, "earlier"},
  };
  const WriteRules rules = {1, 0};
  int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = dir + "/RULES.TXT";
    unlink(target.c_str());
    if (c.earlier != 0) {
      std::ofstream(target) << "earlier";
      ASSERT_EQ(chmod(target.c_str(), c.earlier), 0);
    }
    WrittenFile out{};
    ASSERT_EQ(BeginWrittenFile(&out, directory, "RULES.TXT", &rules), WRITE_OK);
    ASSERT_EQ(WriteFileBytes(&out, (const uint8_t*)"new", 3), WRITE_OK);
    if (c.writeFails) {
      int file = out.file;
      out.file = -1;  // the next write has no file to go to
      EXPECT_EQ(WriteFileBytes(&out, (const uint8_t*)"more", 4), WRITE_FAILED);
      out.file = file;
    }
    EXPECT_EQ(FinishWrittenFile(&out, "RULES.TXT", 1, 'U', 1000000000, &rules), c.result);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, c.content);
  }
  close(directory);
  unlink((dir + "/RULES.TXT").c_str());
}

}  // namespace install_probe
