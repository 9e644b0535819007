// vorn-pack extract: every file of a package through the installer's own
// DEFLATE decoder, with the hooks that feed it from the package and write its
// output to the host file.
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "extract/inflate.h"
#include "pack/examine.h"
#include "pack/text.h"

namespace {

// The entry being decoded: the package positioned at its data, the output.
struct ExtractState {
  FILE* package = nullptr;
  FILE* output = nullptr;
  uint32_t inputLimit = 0;
  uint32_t bytesConsumed = 0;
  uint32_t bytesWritten = 0;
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

// 0 when every byte was written, 50 otherwise.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  size_t put = fwrite(bytes, 1, count, g_extract.output);
  g_extract.bytesWritten += uint32_t(put);
  return put == count ? 0 : 50;
}

namespace vornpack {
namespace {

// Writes one entry into `directory`; true when its stream decoded cleanly
// (the decoder's result 0, without reading past the stored data).
bool ExtractOne(PackageView& view, const PackageEntry& entry, const std::filesystem::path& directory) {
  std::string shown = ToUtf8(entry.name);
  std::string why = CheckFileName(entry.name);
  if (!why.empty()) {
    printf("%s: refused: the name %s\n", shown.c_str(), why.c_str());
    return false;
  }
  if (!entry.haveData) {
    printf("%s: refused: no data record\n", shown.c_str());
    return false;
  }
  std::string target = (directory / shown).string();
  g_extract = ExtractState{view.file, fopen(target.c_str(), "wb"), entry.dataLength, 0, 0};
  if (g_extract.output == nullptr) {
    printf("%s: cannot be created: %s\n", target.c_str(), strerror(errno));
    return false;
  }
  fseeko(view.file, off_t(entry.dataOffset), SEEK_SET);
  BeginInflate();
  CompressedLeft = int32_t(entry.dataLength);
  // A data record without a payload holds an empty file, as the installer
  // reads it.
  int32_t result = entry.dataLength == 0 ? INFLATE_OK : Inflate();
  EndInflate();
  bool closed = fclose(g_extract.output) == 0;
  struct utimbuf times = {time_t(entry.timeStamp), time_t(entry.timeStamp)};
  utime(target.c_str(), &times);
  bool clean = result == INFLATE_OK && CompressedLeft >= 0 && closed;
  if (clean)
    printf("%s: %" PRIu32 " bytes written, decoded cleanly\n", target.c_str(), g_extract.bytesWritten);
  else
    printf("%s: %" PRIu32 " bytes written, stream damaged (decoder result %" PRId32 "%s)\n", target.c_str(),
           g_extract.bytesWritten, result, CompressedLeft < 0 ? ", read past its data" : "");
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
  for (const PackageEntry& entry : view.entries) allClean = ExtractOne(view, entry, directory) && allClean;
  if (ownBuffer) {
    free(InflateInputBuffer);
    InflateInputBuffer = nullptr;
  }
  ClosePackageView(view);
  return allClean ? PACK_EXIT_OK : PACK_EXIT_DAMAGED;
}

}  // namespace vornpack
