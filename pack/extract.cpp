// vorn-pack extract: every file of a package through the installer's own
// DEFLATE decoder, with the hooks that feed it from the package and write its
// output by the installer's rules for writing a file (extract/writefile.h):
// a temporary beside the target, renamed over it only when the stream
// decoded cleanly and every byte was written. The package is checked as
// verify checks it first; a damaged one is refused unless --force is given.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "extract/inflate.h"
#include "extract/writefile.h"
#include "pack/examine.h"
#include "pack/text.h"
#include "platform/crtio.h"

namespace {

// The entry being decoded: the package positioned at its data, the file
// being written (none: the decoded bytes are only counted, or written to a
// plain descriptor).
struct ExtractState {
  FILE* package = nullptr;
  int output = -1;
  WrittenFile* written = nullptr;
  uint32_t inputLimit = 0;
  uint32_t bytesConsumed = 0;
  uint64_t bytesWritten = 0;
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

// 0 when every byte was written (or, without an output, counted), 50
// otherwise.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  size_t put = 0;
  if (g_extract.written != nullptr) {
    uint64_t before = g_extract.written->bytesWritten;
    WriteFileBytes(g_extract.written, bytes, count);
    put = size_t(g_extract.written->bytesWritten - before);
  } else if (g_extract.output < 0) {
    put = count;
  } else {
    put = CrtWriteFile(g_extract.output, bytes, count);
  }
  g_extract.bytesWritten += put;
  if (put != count) g_extract.writeFailed = true;
  return put == count ? 0 : 50;
}

namespace vornpack {

namespace {

DecodeOutcome Decode(PackageView& view, const PackageEntry& entry, int output, WrittenFile* written) {
  DecodeOutcome outcome;
  bool ownBuffer = InflateInputBuffer == nullptr;
  if (ownBuffer) InflateInputBuffer = static_cast<uint8_t*>(malloc(INFLATE_INPUT_SIZE));
  if (InflateInputBuffer == nullptr) {
    outcome.noMemory = true;
    return outcome;
  }
  g_extract = ExtractState{view.file, output, written, entry.dataLength, 0, 0, false};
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

}  // namespace

DecodeOutcome DecodeEntry(PackageView& view, const PackageEntry& entry, int output) {
  return Decode(view, entry, output, nullptr);
}

namespace {

// The rules of writing a file that differ from the installer's: a
// read-only file is replaced (the user asked for this directory's files),
// and the access time is the stamp too.
const WriteRules kPackRules = {1, 1};

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Removes the temporary being written, then ends as the signal would have.
void EndOnStopRequest(int signalNumber) {
  RemoveActiveTemporary();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A signal the process was started ignoring stays ignored.
void HandleStopRequests() {
  for (int signalNumber : kStopSignals)
    if (signal(signalNumber, EndOnStopRequest) == SIG_IGN) signal(signalNumber, SIG_IGN);
}

// Writes one entry into the open directory; true when it stands there,
// decoded cleanly (the decoder's result 0, without reading past the stored
// data) and written completely. What stood there before survives every
// failure: a link at the target is replaced, never followed.
bool ExtractOne(PackageView& view, const PackageEntry& entry, const std::filesystem::path& directory,
                int directoryFile) {
  std::string printed = Printable(entry.name);  // what the terminal is shown
  std::string why = CheckFileName(entry.name);
  if (why.empty() && IsTemporaryName(entry.name.c_str())) why = "is that of the temporary files";
  if (!why.empty()) {
    printf("%s: refused: the name %s\n", printed.c_str(), why.c_str());
    return false;
  }
  if (!entry.haveData) {
    printf("%s: refused: no data record\n", printed.c_str());
    return false;
  }
  printed = (directory / printed).string();
  WrittenFile written;
  int begun = BeginWrittenFile(&written, directoryFile, entry.name.c_str(), &kPackRules);
  if (begun == WRITE_IN_THE_WAY) {
    printf("%s: cannot be created: something other than a file stands there\n", printed.c_str());
    return false;
  }
  if (begun == WRITE_AMBIGUOUS) {
    printf("%s: cannot be created: more than one entry has that name but for case\n", printed.c_str());
    return false;
  }
  if (begun != WRITE_OK) {
    printf("%s: cannot be created: %s\n", printed.c_str(), strerror(errno));
    return false;
  }
  DecodeOutcome outcome = Decode(view, entry, -1, &written);
  bool decoded = outcome.result == INFLATE_OK && !outcome.readPast;
  int writeError = written.writeError;
  int finished = FinishWrittenFile(&written, entry.name.c_str(), decoded, entry.kind, time_t(entry.timeStamp),
                                   &kPackRules);
  int finishError = errno;
  if (finished == WRITE_TEMPORARY_LEFT)
    printf("%s: error: the temporary file %s could not be removed: %s\n", printed.c_str(),
           (directory / written.temporaryName).string().c_str(), strerror(finishError));
  if (written.writeFailed) {
    printf("%s: cannot be written: %s%s; an earlier file of that name is kept\n", printed.c_str(),
           strerror(writeError), writeError == ENOSPC ? " (the disk is full)" : "");
    return false;
  }
  if (!decoded) {
    printf("%s: %" PRIu64 " bytes written, stream damaged (decoder result %" PRId32 "%s); not kept\n",
           printed.c_str(), outcome.decoded, outcome.result, outcome.readPast ? ", read past its data" : "");
    return false;
  }
  if (finished == WRITE_FAILED) {
    int error = writeError != 0 ? writeError : finishError;
    printf("%s: cannot be written: %s%s; an earlier file of that name is kept\n", printed.c_str(),
           strerror(error), error == ENOSPC ? " (the disk is full)" : "");
    return false;
  }
  if (finished != WRITE_OK) {
    printf("%s: cannot be created: %s\n", printed.c_str(), strerror(finishError));
    return false;
  }
  printf("%s: %" PRIu64 " bytes written, decoded cleanly\n", printed.c_str(), outcome.decoded);
  return true;
}

// The directories that creating `directory` would make, the deepest first.
std::vector<std::filesystem::path> MissingDirectories(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = directory; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

// Removes what a failed command created and left empty.
void RemoveEmptyDirectories(const std::vector<std::filesystem::path>& created) {
  for (const std::filesystem::path& p : created) rmdir(p.c_str());
}

}  // namespace

int ExtractCommand(const std::string& path, const std::string& directory, bool force) {
  PackageView view;
  std::string error;
  if (!OpenPackageView(path, view, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  int verified = PACK_EXIT_OK;
  std::string verification = DescribeVerification(path, verified);
  std::string chainBreak = DescribeChainBreak(view);
  bool damaged = verified == PACK_EXIT_DAMAGED || !chainBreak.empty();
  if (damaged && !force) {
    fprintf(stderr, "%s: %s; nothing was extracted (--force writes the files that decode cleanly)\n",
            path.c_str(),
            verified == PACK_EXIT_DAMAGED ? verification.c_str() : ("damaged: " + chainBreak).c_str());
    ClosePackageView(view);
    return PACK_EXIT_DAMAGED;
  }
  if (verified == PACK_EXIT_DAMAGED) printf("warning: %s: %s\n", path.c_str(), verification.c_str());
  if (!chainBreak.empty()) printf("warning: %s\n", chainBreak.c_str());
  std::vector<std::filesystem::path> created = MissingDirectories(directory);
  std::error_code failed;
  std::filesystem::create_directories(directory, failed);
  if (failed) {
    fprintf(stderr, "%s: cannot be created: %s\n", directory.c_str(), failed.message().c_str());
    RemoveEmptyDirectories(created);
    ClosePackageView(view);
    return PACK_EXIT_UNREADABLE;
  }
  bool allClean = !damaged;
  bool ownBuffer = InflateInputBuffer == nullptr;
  if (ownBuffer) InflateInputBuffer = static_cast<uint8_t*>(malloc(INFLATE_INPUT_SIZE));
  if (InflateInputBuffer == nullptr) {
    fprintf(stderr, "%s: out of memory\n", path.c_str());
    RemoveEmptyDirectories(created);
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
    RemoveEmptyDirectories(created);
    ClosePackageView(view);
    return PACK_EXIT_UNREADABLE;
  }
  HandleStopRequests();
  CrtKeepNameIndexes(1);
  for (const PackageEntry& entry : view.entries)
    allClean = ExtractOne(view, entry, directory, directoryFile) && allClean;
  CrtKeepNameIndexes(0);
  close(directoryFile);
  if (ownBuffer) {
    free(InflateInputBuffer);
    InflateInputBuffer = nullptr;
  }
  ClosePackageView(view);
  if (!allClean) RemoveEmptyDirectories(created);
  return allClean ? PACK_EXIT_OK : PACK_EXIT_DAMAGED;
}

}  // namespace vornpack
