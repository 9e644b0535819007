// vorn-pack extract: every file of a package through the installer's own
// DEFLATE decoder, with the hooks that feed it from the package and write its
// output to the host file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "extract/inflate.h"
#include "pack/examine.h"
#include "pack/text.h"

namespace {

// The entry being decoded: the package positioned at its data, the output
// descriptor (-1: the decoded bytes are only counted), the first bytes
// written (an ELF header or "#!" make it a program).
struct ExtractState {
  FILE* package = nullptr;
  int output = -1;
  uint32_t inputLimit = 0;
  uint32_t bytesConsumed = 0;
  uint64_t bytesWritten = 0;
  unsigned char head[4] = {0, 0, 0, 0};
  size_t headLength = 0;
  bool writeFailed = false;
};

ExtractState g_extract;

}  // namespace

// Never reads past the entry's stored data; 0 once it is used up.
int32_t FillInput(uint8_t* buffer, uint32_t capacity) {
  uint32_t left = g_extract.inputLimit - g_extract.bytesConsumed;
  uint32_t count = left <= capacity ? left : capacity;
  size_t got = count == 0 ? 0 : fread(buffer, 1, count, g_extract.package);
  g_extract.bytesConsumed += uint32_t(got);
  return int32_t(got);
}

// One write(2) for the whole flush, more only after a short write. 0 when
// every byte was written (or, without an output, counted), 50 otherwise.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  size_t put = g_extract.output < 0 ? count : 0;
  while (put < count) {
    ssize_t n = write(g_extract.output, bytes + put, count - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += size_t(n);
  }
  for (size_t i = 0; i < put && g_extract.headLength < sizeof g_extract.head; ++i)
    g_extract.head[g_extract.headLength++] = bytes[i];
  g_extract.bytesWritten += put;
  if (put != count) g_extract.writeFailed = true;
  return put == count ? 0 : 50;
}

namespace vornpack {

DecodeOutcome DecodeEntry(PackageView& view, const PackageEntry& entry, int output) {
  DecodeOutcome outcome;
  bool ownBuffer = InflateInputBuffer == nullptr;
  if (ownBuffer) InflateInputBuffer = static_cast<uint8_t*>(malloc(INFLATE_INPUT_SIZE));
  if (InflateInputBuffer == nullptr) {
    outcome.noMemory = true;
    return outcome;
  }
  g_extract = ExtractState{view.file, output, entry.dataLength, 0, 0, {0, 0, 0, 0}, 0, false};
  fseeko(view.file, off_t(entry.dataOffset), SEEK_SET);
  BeginInflate();
  CompressedLeft = int32_t(entry.dataLength);
  // A data record without a payload holds an empty file, as the installer
  // reads it.
  outcome.result = entry.dataLength == 0 ? INFLATE_OK : Inflate();
  EndInflate();
  outcome.readPast = CompressedLeft < 0;
  outcome.decoded = g_extract.bytesWritten;
  outcome.writeFailed = g_extract.writeFailed;
  outcome.clean = outcome.result == INFLATE_OK && !outcome.readPast && !outcome.writeFailed;
  if (ownBuffer) {
    free(InflateInputBuffer);
    InflateInputBuffer = nullptr;
  }
  return outcome;
}

namespace {

// Temporary names, ".~v00" to ".~v99", beside the target.
constexpr int kTemporaryTries = 100;

// The temporary that exists now, for the stop-request handler; changed only
// while the stop signals are blocked.
volatile int g_temporaryDirectory = -1;
char g_temporaryName[8];

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Blocks (or unblocks) the stop signals around a change of the temporary.
void BlockStopSignals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kStopSignals) sigaddset(&set, signalNumber);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Removes the temporary being written, then ends as the signal would have.
void EndOnStopRequest(int signalNumber) {
  if (g_temporaryDirectory >= 0) unlinkat(g_temporaryDirectory, g_temporaryName, 0);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A signal the process was started ignoring stays ignored.
void HandleStopRequests() {
  for (int signalNumber : kStopSignals)
    if (signal(signalNumber, EndOnStopRequest) == SIG_IGN) signal(signalNumber, SIG_IGN);
}

// Creates a new temporary file in the directory: never an existing name,
// never through a link. Returns its descriptor and name, or -1.
int CreateTemporary(int directory, std::string& name) {
  BlockStopSignals(true);
  int file = -1;
  for (int n = 0; n < kTemporaryTries && file < 0; ++n) {
    snprintf(g_temporaryName, sizeof g_temporaryName, ".~v%02d", n);
    file = openat(directory, g_temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777);
    if (file < 0 && errno != EEXIST) break;
  }
  int error = errno;
  if (file >= 0) {
    name = g_temporaryName;
    g_temporaryDirectory = directory;
  }
  BlockStopSignals(false);
  errno = error;
  return file;
}

// Renames the temporary over `target`, or removes it when that fails, and
// forgets it. True when it was renamed; errno tells why not.
bool PlaceTemporary(int directory, const std::string& temporary, const std::string& target) {
  BlockStopSignals(true);
  bool renamed = renameat(directory, temporary.c_str(), directory, target.c_str()) == 0;
  int error = errno;
  if (!renamed) unlinkat(directory, temporary.c_str(), 0);
  g_temporaryDirectory = -1;
  BlockStopSignals(false);
  errno = error;
  return renamed;
}

// A program by its kind letter (P, a lower-case or unknown letter, none) or
// its first bytes.
bool IsProgram(char kind, const unsigned char* head, size_t headLength) {
  if (std::strchr("HTVDU", kind) == nullptr || kind == 0) return true;
  if (headLength >= 4 && memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return headLength >= 2 && head[0] == '#' && head[1] == '!';
}

// Writes one entry into the open directory; true when its stream decoded
// cleanly (the decoder's result 0, without reading past the stored data).
// The file is decoded into a new temporary and renamed over the target only
// when it was written completely: a link at the target is replaced, never
// followed, and what stood there before survives every failure.
bool ExtractOne(PackageView& view, const PackageEntry& entry, const std::filesystem::path& directory,
                int directoryFile) {
  std::string shown = ToUtf8(entry.name);
  std::string printed = Printable(entry.name);  // what the terminal is shown
  std::string why = CheckFileName(entry.name);
  if (!why.empty()) {
    printf("%s: refused: the name %s\n", printed.c_str(), why.c_str());
    return false;
  }
  if (!entry.haveData) {
    printf("%s: refused: no data record\n", printed.c_str());
    return false;
  }
  printed = (directory / printed).string();
  struct stat before;
  bool existed = fstatat(directoryFile, shown.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && !S_ISREG(before.st_mode) && !S_ISLNK(before.st_mode)) {
    printf("%s: cannot be created: something other than a file stands there\n", printed.c_str());
    return false;
  }
  std::string temporary;
  int output = CreateTemporary(directoryFile, temporary);
  if (output < 0) {
    printf("%s: cannot be created: %s\n", printed.c_str(), strerror(errno));
    return false;
  }
  DecodeOutcome outcome = DecodeEntry(view, entry, output);
  struct stat created;
  if (existed && S_ISREG(before.st_mode))
    fchmod(output, before.st_mode & 0777);  // an overwritten file keeps its mode bits
  else if (!IsProgram(entry.kind, g_extract.head, g_extract.headLength) && fstat(output, &created) == 0)
    fchmod(output, created.st_mode & 0666);
  struct timespec times[2] = {{time_t(entry.timeStamp), 0}, {time_t(entry.timeStamp), 0}};
  futimens(output, times);
  bool renamed = PlaceTemporary(directoryFile, temporary, shown);
  int renameError = errno;
  bool closed = close(output) == 0;
  if (!renamed) {
    printf("%s: cannot be created: %s\n", printed.c_str(), strerror(renameError));
    return false;
  }
  bool clean = outcome.clean && closed;
  if (clean)
    printf("%s: %" PRIu64 " bytes written, decoded cleanly\n", printed.c_str(), outcome.decoded);
  else
    printf("%s: %" PRIu64 " bytes written, stream damaged (decoder result %" PRId32 "%s)\n", printed.c_str(),
           outcome.decoded, outcome.result, outcome.readPast ? ", read past its data" : "");
  return clean;
}

}  // namespace

int ExtractCommand(const std::string& path, const std::string& directory) {
  PackageView view;
  std::string error;
  if (!OpenPackageView(path, view, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  std::error_code failed;
  std::filesystem::create_directories(directory, failed);
  if (failed) {
    fprintf(stderr, "%s: cannot be created: %s\n", directory.c_str(), failed.message().c_str());
    ClosePackageView(view);
    return PACK_EXIT_UNREADABLE;
  }
  std::string chainBreak = DescribeChainBreak(view);
  if (!chainBreak.empty()) printf("warning: %s\n", chainBreak.c_str());
  bool allClean = chainBreak.empty();
  bool ownBuffer = InflateInputBuffer == nullptr;
  if (ownBuffer) InflateInputBuffer = static_cast<uint8_t*>(malloc(INFLATE_INPUT_SIZE));
  if (InflateInputBuffer == nullptr) {
    fprintf(stderr, "%s: out of memory\n", path.c_str());
    ClosePackageView(view);
    return PACK_EXIT_UNREADABLE;
  }
  // The directory itself may be a link the user chose; nothing below it is
  // followed.
  int directoryFile = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFile < 0) {
    fprintf(stderr, "%s: cannot be opened: %s\n", directory.c_str(), strerror(errno));
    if (ownBuffer) {
      free(InflateInputBuffer);
      InflateInputBuffer = nullptr;
    }
    ClosePackageView(view);
    return PACK_EXIT_UNREADABLE;
  }
  HandleStopRequests();
  for (const PackageEntry& entry : view.entries)
    allClean = ExtractOne(view, entry, directory, directoryFile) && allClean;
  close(directoryFile);
  if (ownBuffer) {
    free(InflateInputBuffer);
    InflateInputBuffer = nullptr;
  }
  ClosePackageView(view);
  return allClean ? PACK_EXIT_OK : PACK_EXIT_DAMAGED;
}

}  // namespace vornpack
