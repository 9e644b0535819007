#include "pack/examine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "pack/sign.h"
#include "pack/text.h"
#include "package/listing.h"
#include "platform/dos/paths.h"
#include "startup/verify.h"

namespace vornpack {
namespace {

// The read callback of the chain walk, also used for payloads. It seeks on each call, so callers
// need not care where the shared file position was left. A short read counts as a failure.
int32_t ReadAtFile(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  FILE* file = static_cast<FILE*>(handle);
  if (fseeko(file, off_t(offset), SEEK_SET) != 0) return 1;
  return fread(buffer, 1, count, file) == count ? 0 : 1;
}

// Widening each byte before the shift keeps a high top byte out of the sign bit of an int. The
// bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::string Printable(std::string_view cp850) {
  std::string shown(4 * cp850.size() + 1, '\0');
  ShowCp850(cp850.data(), cp850.size(), shown.data());
  shown.resize(strlen(shown.c_str()));
  return shown;
}

namespace {

// The text of a title or default-directory payload: up to its zero byte.
std::string UpToZero(const std::string& payload) { return payload.substr(0, payload.find('\0')); }

// The text of an introduction payload: the last byte dropped, up to the first
// Ctrl-Z, as the installer reads it.
std::string TextOfPayload(std::string payload) {
  if (!payload.empty()) payload.pop_back();
  // Without a Ctrl-Z, find returns npos and substr keeps the whole text.
  return payload.substr(0, payload.find(char(TEXT_EOF)));
}

void ReadDescription(PackageView& view, const ChainRecord& record, PackageEntry& entry) {
  std::string payload;
  entry.haveInfo = true;
  // The length test comes first because the time stamp and the substr below need those fixed
  // bytes. A description beyond 4096 payload bytes is cut off. After a failure the entry stays in
  // the list without a name, and can still receive its data record.
  if (record.payloadLength < FILE_INFO_FIXED || !ReadPayload(view, record, 4096, payload)) {
    view.notes.push_back("a file description record too short for its time stamp");
    return;
  }
  entry.timeStamp = Le32(reinterpret_cast<const uint8_t*>(payload.data()));
  std::string description = UpToZero(payload.substr(FILE_INFO_FIXED));
  // "README.TXT!tRead me" splits into the name README.TXT, the kind t and the title "Read me".
  // Without a '!', substr takes the whole text as the name.
  size_t bang = description.find('!');
  entry.name = description.substr(0, bang);
  // A '!' at the very end leaves kind and title unset. With one character behind it, bang + 2
  // equals the size, which substr accepts as an empty title.
  if (bang != std::string::npos && bang + 1 < description.size()) {
    entry.kind = description[bang + 1];
    entry.objectTitle = description.substr(bang + 2);
  }
}

// Sorts the records, in package order, into the view's texts and entries.
void InterpretRecords(PackageView& view) {
  PackageEntry* pending = nullptr;
  std::string payload;
  for (const ChainRecord& record : view.records) {
    switch (record.tag) {
      case TAG_TITLE:
        view.haveTitle = ReadPayload(view, record, 65536, payload);
        view.title = UpToZero(payload);
        break;
      case TAG_INTRO:
        view.haveIntro = ReadPayload(view, record, 65536, payload);
        view.intro = TextOfPayload(payload);
        break;
      case TAG_LICENCE:
        view.haveLicence = true;
        view.licenceLength = record.payloadLength;
        break;
      case TAG_DEFAULT_DIR:
        view.haveDefaultDir = ReadPayload(view, record, 65536, payload);
        view.defaultDir = UpToZero(payload);
        break;
      case TAG_FILE_INFO:
        if (pending != nullptr)
          view.notes.push_back("file '" + Printable(pending->name) + "' has no data record");
        view.entries.emplace_back();
        pending = &view.entries.back();
        ReadDescription(view, record, *pending);
        break;
      case TAG_FILE_DATA:
        if (pending == nullptr) {
          view.notes.push_back("a data record without a file description in front of it");
          view.entries.emplace_back();
          pending = &view.entries.back();
        }
        pending->dataOffset = record.payloadOffset;
        pending->dataLength = record.payloadLength;
        pending->haveData = true;
        pending = nullptr;
        break;
      case TAG_FILE_SIZES:  // the decoded sizes, read by the installer's free-space check
        break;
      default: {
        char text[96];
        snprintf(text, sizeof text, "a record with the unknown tag 0x%08" PRIX32 " at offset %" PRIu64,
                 record.tag, record.start);
        view.notes.push_back(text);
      }
    }
  }
  if (pending != nullptr) view.notes.push_back("file '" + Printable(pending->name) + "' has no data record");
  if (view.entries.size() > PACKAGE_MAX_FILES)
    view.notes.push_back(std::to_string(view.entries.size()) + " files, more than the 40 a package may hold");
}

// Opens a regular file for reading; nullptr with `error` set otherwise.
FILE* OpenRegularFile(const std::string& path, std::string& error) {
  struct stat info {};
  // The type is checked before fopen, because opening a FIFO would wait for a writer and a
  // directory can be opened for reading on Linux.
  if (stat(path.c_str(), &info) != 0) {
    error = std::string("cannot be read: ") + strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "cannot be read: not a regular file";
    return nullptr;
  }
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) error = std::string("cannot be read: ") + strerror(errno);
  return file;
}

}  // namespace

// Returns true for a broken chain too: the result and the break position go into the view, with
// the records found up to there. After true the caller has to call ClosePackageView; after false
// no file is open.
bool OpenPackageView(const std::string& path, PackageView& view, std::string& error) {
  view = PackageView{};
  view.file = OpenRegularFile(path, error);
  if (view.file == nullptr) {
    error = path + ": " + error;
    return false;
  }
  fseeko(view.file, 0, SEEK_END);
  off_t size = ftello(view.file);
  view.source = ChainSource{view.file, uint64_t(size < 0 ? 0 : size), ReadAtFile};
  ChainWalk walk;
  ChainRecord record;
  int32_t result = BeginChainWalk(&walk, &view.source);
  // A failed start skips the walk and its code becomes chainResult. The loop tests the result
  // against 0 again after each record, so CHAIN_RECORD has to be 0 or the walk would end after the
  // first one.
  while (result == 0 && (result = NextChainRecord(&walk, &record)) == CHAIN_RECORD)
    view.records.push_back(record);
  view.chainResult = result;
  view.breakPosition = walk.linkPosition;
  view.breakLink = walk.link;
  // The walk meets the last record first, while InterpretRecords needs a description before its
  // data.
  std::reverse(view.records.begin(), view.records.end());
  InterpretRecords(view);
  return true;
}

void ClosePackageView(PackageView& view) {
  if (view.file != nullptr) fclose(view.file);
  // Cleared so that a second call does nothing.
  view.file = nullptr;
}

bool ReadPayload(PackageView& view, const ChainRecord& record, uint32_t limit, std::string& out) {
  // A longer payload is cut without an error: 70000 bytes with a limit of 65536 give 65536 and
  // true. An empty payload succeeds without touching the file.
  uint32_t count = record.payloadLength < limit ? record.payloadLength : limit;
  out.assign(count, '\0');
  return count == 0 || ReadAtFile(view.file, record.payloadOffset, out.data(), count) == 0;
}

std::string DescribeChainBreak(const PackageView& view) {
  if (view.chainResult == CHAIN_END) return "";
  char text[160];
  // The link value is printed only for the two results that concern the link itself.
  if (view.chainResult == CHAIN_LINK_SMALL || view.chainResult == CHAIN_LINK_OUTSIDE)
    snprintf(text, sizeof text, "the record chain breaks at offset %" PRIu64 ": link %" PRIu32 ", %s",
             view.breakPosition, view.breakLink, DescribeChainResult(view.chainResult));
  else
    snprintf(text, sizeof text, "the record chain cannot be read (offset %" PRIu64 "): %s",
             view.breakPosition, DescribeChainResult(view.chainResult));
  return text;
}

std::string DescribeVerification(const std::string& path, int& exitCode) {
  exitCode = PACK_EXIT_UNREADABLE;
  std::string error;
  FILE* file = OpenRegularFile(path, error);
  if (file == nullptr) return error;
  fseeko(file, 0, SEEK_END);
  off_t size = ftello(file);
  uint8_t trailer[TRAILER_SIZE] = {};
  bool haveTrailer = size >= off_t(TRAILER_SIZE) && fseeko(file, size - off_t(TRAILER_SIZE), SEEK_SET) == 0 &&
                     fread(trailer, 1, TRAILER_SIZE, file) == TRAILER_SIZE;
  fclose(file);
  std::optional<std::string> platformPath = vorn::paths::FromHost(path);
  if (!platformPath) return "cannot be read: the name has no code page 850 form";

  PackageChecker* checker = CreatePackageChecker();
  int32_t outcome = VerifyPackage(checker, platformPath->c_str());
  uint16_t computed = checker != nullptr ? checker->crc : 0;
  ReleasePackageChecker(checker);
  bool signature = haveTrailer && memcmp(trailer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_COMPARED) == 0;
  char text[256];
  switch (outcome) {
    case VERIFY_VALID:
      exitCode = PACK_EXIT_OK;
      DescribeIntact(text, sizeof text, computed, uint64_t(size) - TRAILER_SIZE);
      return text;
    case VERIFY_NO_BUFFER:
      return "cannot be checked: out of memory";
    case VERIFY_SKIPPED:
      exitCode = PACK_EXIT_DAMAGED;
      if (size == 0) return "damaged: the file is empty (the installer skips its check)";
      if (signature && size == off_t(TRAILER_SIZE))
        return "damaged: nothing in front of the trailer (the installer skips its check)";
      exitCode = PACK_EXIT_UNREADABLE;
      return "cannot be read through the platform's path layer";
    case VERIFY_CORRUPT:
      exitCode = PACK_EXIT_DAMAGED;
      DescribeDamage(text, sizeof text, uint64_t(size), haveTrailer ? trailer : nullptr, computed);
      return text;
    default:
      return "cannot be checked";
  }
}

int VerifyCommand(const std::string& path) {
  int exitCode = PACK_EXIT_OK;
  std::string outcome = DescribeVerification(path, exitCode);
  fprintf(exitCode == PACK_EXIT_OK ? stdout : stderr, "%s: %s\n", path.c_str(), outcome.c_str());
  return exitCode;
}

std::string CountOf(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int ListCommand(const std::string& path) {
  int exitCode = PACK_EXIT_OK;
  std::string outcome = DescribeVerification(path, exitCode);
  if (exitCode == PACK_EXIT_UNREADABLE) {
    fprintf(stderr, "%s: %s\n", path.c_str(), outcome.c_str());
    return exitCode;
  }
  PackageView view;
  std::string error;
  if (!OpenPackageView(path, view, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  printf("%s: %s\n", path.c_str(), outcome.c_str());
  PackageSignature signature;
  bool opened = false;
  ReadFileSignature(path, signature, opened);
  printf("signature: %s\n", DescribeSignature(signature, Printable).c_str());
  if (signature.state != SIGNATURE_NONE && signature.state != SIGNATURE_VALID) exitCode = PACK_EXIT_DAMAGED;
  std::string chainBreak = DescribeChainBreak(view);
  if (!chainBreak.empty()) {
    printf("warning: %s; what follows is what lies behind the break\n", chainBreak.c_str());
    exitCode = PACK_EXIT_DAMAGED;
  }
  for (const std::string& note : view.notes) printf("warning: %s\n", note.c_str());
  PrintPackageTexts(stdout, view.haveTitle ? view.title.c_str() : nullptr,
                    view.haveIntro ? view.intro.data() : nullptr, view.intro.size(),
                    view.haveLicence ? int64_t(view.licenceLength) : -1,
                    view.haveDefaultDir ? view.defaultDir.c_str() : nullptr);
  // The cells' texts, then the rows that point into them.
  struct Cells {
    std::string kind, stamp, stored, decoded;
  };
  std::vector<Cells> cells(view.entries.size());
  std::vector<ListingRow> rows(view.entries.size());
  for (size_t i = 0; i < view.entries.size(); i++) {
    const PackageEntry& e = view.entries[i];
    Cells& c = cells[i];
    c.kind = e.kind != 0 ? std::string(1, e.kind) : "-";
    char stamp[32] = "-";
    if (e.haveInfo) FormatIsoTime(e.timeStamp, stamp);
    c.stamp = stamp;
    c.stored = e.haveData ? std::to_string(e.dataLength) : "-";
    c.decoded = "-";
    if (e.haveData) {
      DecodeOutcome decoded = DecodeEntry(view, e, -1);
      c.decoded = decoded.clean ? std::to_string(decoded.decoded) : "damaged";
      if (!decoded.clean) exitCode = PACK_EXIT_DAMAGED;
    }
    rows[i] = {{e.name.c_str(), c.kind.c_str(), e.objectTitle.c_str(), c.stamp.c_str(), c.stored.c_str(),
                c.decoded.c_str()}};
  }
  PrintFileTable(stdout, rows.data(), rows.size());
  ClosePackageView(view);
  return exitCode;
}

}  // namespace vornpack
