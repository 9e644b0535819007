#include "pack/examine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "pack/sign.h"
#include "pack/text.h"
#include "platform/dos/paths.h"
#include "startup/verify.h"

namespace vornpack {
namespace {

int32_t ReadAtFile(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  FILE* file = static_cast<FILE*>(handle);
  if (fseeko(file, off_t(offset), SEEK_SET) != 0) return 1;
  return fread(buffer, 1, count, file) == count ? 0 : 1;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::string Printable(std::string_view cp850) {
  std::string safe;
  for (unsigned char c : cp850) {
    if (c >= 0x20 && c != 0x7F) {
      safe += char(c);
      continue;
    }
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02X", c);
    safe += hex;
  }
  return ToUtf8(safe);
}

namespace {

// The text of a title or default-directory payload: up to its zero byte.
std::string UpToZero(const std::string& payload) { return payload.substr(0, payload.find('\0')); }

// The text of an introduction payload: the last byte dropped, up to the first
// Ctrl-Z, as the installer reads it.
std::string TextOfPayload(std::string payload) {
  if (!payload.empty()) payload.pop_back();
  return payload.substr(0, payload.find(char(TEXT_EOF)));
}

void ReadDescription(PackageView& view, const ChainRecord& record, PackageEntry& entry) {
  std::string payload;
  entry.haveInfo = true;
  if (record.payloadLength < FILE_INFO_FIXED || !ReadPayload(view, record, 4096, payload)) {
    view.notes.push_back("a file description record too short for its time stamp");
    return;
  }
  entry.timeStamp = Le32(reinterpret_cast<const uint8_t*>(payload.data()));
  std::string description = UpToZero(payload.substr(FILE_INFO_FIXED));
  size_t bang = description.find('!');
  entry.name = description.substr(0, bang);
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
  while (result == 0 && (result = NextChainRecord(&walk, &record)) == CHAIN_RECORD)
    view.records.push_back(record);
  view.chainResult = result;
  view.breakPosition = walk.linkPosition;
  view.breakLink = walk.link;
  std::reverse(view.records.begin(), view.records.end());
  InterpretRecords(view);
  return true;
}

void ClosePackageView(PackageView& view) {
  if (view.file != nullptr) fclose(view.file);
  view.file = nullptr;
}

bool ReadPayload(PackageView& view, const ChainRecord& record, uint32_t limit, std::string& out) {
  uint32_t count = record.payloadLength < limit ? record.payloadLength : limit;
  out.assign(count, '\0');
  return count == 0 || ReadAtFile(view.file, record.payloadOffset, out.data(), count) == 0;
}

std::string DescribeChainBreak(const PackageView& view) {
  if (view.chainResult == CHAIN_END) return "";
  char text[160];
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
  uint64_t covered = uint64_t(size) - TRAILER_SIZE;
  char text[200];
  switch (outcome) {
    case VERIFY_VALID:
      exitCode = PACK_EXIT_OK;
      snprintf(text, sizeof text, "intact (CRC 0x%04X over %" PRIu64 " bytes)", computed, covered);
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
      break;
    default:
      return "cannot be checked";
  }
  exitCode = PACK_EXIT_DAMAGED;
  if (!haveTrailer) {
    snprintf(text, sizeof text, "damaged: %lld bytes, too short for the 50-byte trailer", (long long)size);
    return text;
  }
  if (!signature) return "damaged: no trailer signature in the last 50 bytes";
  std::string reasons;
  uint32_t storedLength = Le32(trailer + TRAILER_LENGTH_OFFSET);
  uint16_t storedCrc = uint16_t(trailer[TRAILER_CRC_OFFSET] | trailer[TRAILER_CRC_OFFSET + 1] << 8);
  if (storedLength != covered) {
    snprintf(text, sizeof text,
             "stored length %" PRIu32 " differs from the %" PRIu64 " bytes in front of the trailer",
             storedLength, covered);
    reasons += text;
  }
  if (storedCrc != computed) {
    snprintf(text, sizeof text, "CRC differs: stored 0x%04X, computed 0x%04X", storedCrc, computed);
    reasons += (reasons.empty() ? "" : "; ") + std::string(text);
  }
  return "damaged: " + (reasons.empty() ? std::string("the file changed while it was read") : reasons);
}

int VerifyCommand(const std::string& path) {
  int exitCode = 0;
  std::string outcome = DescribeVerification(path, exitCode);
  fprintf(exitCode == PACK_EXIT_OK ? stdout : stderr, "%s: %s\n", path.c_str(), outcome.c_str());
  return exitCode;
}

std::string CountOf(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// The columns a UTF-8 text takes: one a character (every code page 850
// character is one column wide).
size_t Columns(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// `utf8` padded with blanks to `width` columns.
std::string Padded(const std::string& utf8, size_t width) {
  size_t columns = Columns(utf8);
  return utf8 + std::string(columns < width ? width - columns : 0, ' ');
}

// One row of the file table, printable UTF-8; `decoded` is "-" without data,
// "damaged" for a stream that does not decode cleanly.
struct FileRow {
  std::string name, kind, title, stamp, stored, decoded;
};

void PrintFileTable(const std::vector<FileRow>& rows) {
  FileRow head{"name", "kind", "title", "time stamp", "stored", "decoded"};
  size_t w[6] = {};
  auto grow = [&w](const FileRow& r) {
    const std::string* cells[6] = {&r.name, &r.kind, &r.title, &r.stamp, &r.stored, &r.decoded};
    for (int i = 0; i < 6; i++) w[i] = std::max(w[i], Columns(*cells[i]));
  };
  grow(head);
  for (const FileRow& r : rows) grow(r);
  auto print = [&w](const FileRow& r) {
    std::string line = "  " + Padded(r.name, w[0]) + "  " + Padded(r.kind, w[1]) + "  " +
                       Padded(r.title, w[2]) + "  " + Padded(r.stamp, w[3]) + "  " +
                       std::string(w[4] - r.stored.size(), ' ') + r.stored + "  " +
                       std::string(w[5] - r.decoded.size(), ' ') + r.decoded;
    printf("%s\n", line.c_str());
  };
  print(head);
  for (const FileRow& r : rows) print(r);
}

}  // namespace

int ListCommand(const std::string& path) {
  int exitCode = 0;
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
  ReadSignature(path, signature, opened);
  printf("signature: %s\n", DescribeSignature(signature).c_str());
  if (signature.state != SIGNATURE_NONE && signature.state != SIGNATURE_VALID) exitCode = PACK_EXIT_DAMAGED;
  std::string chainBreak = DescribeChainBreak(view);
  if (!chainBreak.empty()) {
    printf("warning: %s; what follows is what lies behind the break\n", chainBreak.c_str());
    exitCode = PACK_EXIT_DAMAGED;
  }
  for (const std::string& note : view.notes) printf("warning: %s\n", note.c_str());
  printf("title: %s\n", view.haveTitle ? Printable(view.title).c_str() : "(none)");
  printf("intro: %s\n", view.haveIntro ? Printable(view.intro).c_str() : "(none)");
  if (view.haveLicence)
    printf("licence: %s\n", CountOf(view.licenceLength, "byte", "bytes").c_str());
  else
    printf("licence: (none)\n");
  printf("default dir: %s\n", view.haveDefaultDir ? Printable(view.defaultDir).c_str() : "(none)");
  printf("%s:\n", CountOf(view.entries.size(), "file", "files").c_str());
  std::vector<FileRow> rows;
  for (const PackageEntry& e : view.entries) {
    FileRow row{Printable(e.name),
                e.kind != 0 ? Printable(std::string(1, e.kind)) : "-",
                Printable(e.objectTitle),
                e.haveInfo ? IsoTime(e.timeStamp) : "-",
                std::to_string(e.dataLength),
                "-"};
    if (e.haveData) {
      DecodeOutcome decoded = DecodeEntry(view, e, -1);
      row.decoded = decoded.clean ? std::to_string(decoded.decoded) : "damaged";
      if (!decoded.clean) exitCode = PACK_EXIT_DAMAGED;
    } else {
      row.stored = "-";
    }
    rows.push_back(row);
  }
  PrintFileTable(rows);
  ClosePackageView(view);
  return exitCode;
}

}  // namespace vornpack
