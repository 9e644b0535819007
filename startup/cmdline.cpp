// The setup file's own command line: the options an administrator who has
// only this file can use on it, read only when arguments are given. Written
// with the C library's calls alone: the installer program carries it, within
// its size budget. The package's check, texts and table are printed through
// package/listing.h, as vorn-pack verify and list print them (the end-to-end
// tests compare the two).
#include "startup/cmdline.h"
#include "startup/signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "extract/extract.h"
#include "extract/inflate.h"
#include "extract/record.h"
#include "package/catalogue.h"
#include "package/listing.h"
#include "platform/exitcodes.h"
#include "platform/crtio.h"
#include "platform/hostfile.h"
#include "platform/paths.h"
#include "startup/context.h"
#include "startup/verify.h"
#include "wizard/wizard.h"

#ifndef VORN_VERSION
#define VORN_VERSION "0.1"
#endif

namespace {

enum Action { ACTION_WIZARD, ACTION_HELP, ACTION_VERSION, ACTION_INFO, ACTION_LIST, ACTION_CHECK, ACTION_EXTRACT,
              ACTION_UNATTENDED, ACTION_UNINSTALL };

struct Options {
  Action action;
  bool unattended, uninstall, acceptLicence, quiet, allowSignerChange;
  const char* dest;        // --dest or --target, or none
  const char* extractDir;  // --extract
  const char* log;         // --log
  const char* ownFile;     // host path
};

Options Given = {};
int LogFile = -1;
// An extraction echoes the lines of its files only, not the licence that
// the package scan puts into the message list.
bool EchoScan = true;

// An exit code's number as text, for the usage: CODE(EXIT_USAGE) is "64".
#define NUMBER_TEXT(n) #n
#define CODE(name) NUMBER_TEXT(name)

// The usage of --help, and behind a wrong command line; its exit codes are
// the header's (platform/exitcodes.h).
const char Usage[] =
    "usage: SETUP [--help | --version | --info | --list | --check | --extract DIR\n"
    "             | --unattended [--dest PATH] [--accept-licence] [--allow-signer-change] [--quiet]\n"
    "             | --uninstall [--unattended] [--dest PATH]] [--log FILE]\n"
    "\n"
    "Without arguments the installer starts its wizard.\n"
    "\n"
    "  --help             this text\n"
    "  --version          the installer's version\n"
    "  --info             title, introduction, default directory, files, sizes and the integrity check\n"
    "  --list             the files: name, kind, title, time stamp, stored and decoded size\n"
    "  --check            the integrity check only: exit 0 intact, 1 damaged (with the reason)\n"
    "  --extract DIR      the files into DIR, no wizard and no desktop objects\n"
    "  --unattended       the whole installation without a window, on the headless front end\n"
    "  --dest PATH        with --unattended or --uninstall: the destination, a host path (/opt/app,\n"
    "                     relative to the current directory when it does not start with /) or a\n"
    "                     drive path (C:\\APPS); --target is the same\n"
    "  --accept-licence   with --unattended: accepts the package's licence (required when it has one)\n"
    "  --allow-signer-change  with --unattended: installs over an installation from a package signed\n"
    "                     by another key (else refused with 3, as the wizard asks first)\n"
    "  --quiet            nothing on standard output; errors still on standard error\n"
    "  --log FILE         every line of the message list, time-stamped, as the installation goes\n"
    "                     (also with the wizard); a new file, or a regular file it replaces\n"
    "  --uninstall        undoes an installation made from this file (or the one at --dest):\n"
    "                     removes what it installed and is unchanged, keeps what was changed\n"
    "\n"
    "exit codes: " CODE(EXIT_DONE) " done (or the wizard cancelled by the user); " CODE(EXIT_DAMAGED)
    " the file is damaged; " CODE(EXIT_INSTALL_FAILED) " the\n"
    "installation or extraction ended with errors, or too little free space (unattended); " CODE(EXIT_UNTRUSTED)
    " the\n"
    "package was refused by a trust policy or for a signer other than the destination's, or the\n"
    "installer's own file cannot be reopened; " CODE(EXIT_CANCELLED) "\n"
    "stopped by a signal; " CODE(EXIT_UNINSTALL_KEPT) " uninstalled, files you changed or added kept; "
    CODE(EXIT_UNINSTALL_NO_RECORD) " no installation\n"
    "recorded (or a record refused); " CODE(EXIT_UNINSTALL_DECLINED) " the removal was declined; "
    CODE(EXIT_NO_MEMORY) " out of memory; " CODE(EXIT_USAGE) " a wrong\n"
    "command line, or --unattended without --accept-licence for a package with a licence; " CODE(EXIT_NO_DISPLAY)
    " no\n"
    "front end can run; " CODE(EXIT_INPUT_ENDED) " the script of user actions ran out\n";

// Writes host bytes (UTF-8 names, paths) with each control byte as \xHH.
void PutHost(FILE* out, const char* text) {
  for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p)
    if (*p < 0x20 || *p == 0x7F)
      fprintf(out, "\\x%02X", *p);
    else
      fputc(*p, out);
}

// A CP850 text as a terminal shows it, for the signature's line.
std::string ShownText(std::string_view cp850) {
  std::string shown(4 * cp850.size() + 1, '\0');
  ShowCp850(cp850.data(), cp850.size(), shown.data());
  shown.resize(strlen(shown.c_str()));
  return shown;
}

// The package's signature, checked, as vorn-pack describes it; `bad` when it
// is there and does not hold.
std::string SignatureLine(bool* bad) {
  PackageSignature signature;
  bool opened = false;
  ReadFileSignature(Given.ownFile, signature, opened);
  *bad = signature.state != SIGNATURE_NONE && signature.state != SIGNATURE_VALID;
  return DescribeSignature(signature, ShownText);
}

// An option's value: "--name VALUE" or "--name=VALUE". Null when it has none.
const char* ValueOf(int argc, char* argv[], int& i, const char* arg, size_t nameLength) {
  if (arg[nameLength] == '=') return arg[nameLength + 1] ? arg + nameLength + 1 : nullptr;
  if (i + 1 < argc && argv[i + 1][0] != '\0') return argv[++i];
  return nullptr;
}

// "--name" or "--name=...": the length of the name, else 0.
size_t Named(const char* arg, const char* name) {
  size_t n = strlen(name);
  return strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=') ? n : 0;
}

// Returns an error text, or null when the command line is good.
const char* Parse(int argc, char* argv[], Options& o, const char** culprit) {
  static const struct {
    const char* name;
    Action action;
  } actions[] = {{"--help", ACTION_HELP}, {"-h", ACTION_HELP},   {"--version", ACTION_VERSION},
                 {"--info", ACTION_INFO}, {"--list", ACTION_LIST}, {"--check", ACTION_CHECK}};
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    *culprit = arg;
    Action action = ACTION_WIZARD;
    for (const auto& a : actions)
      if (strcmp(arg, a.name) == 0) action = a.action;
    size_t n = 0;
    const char** value = nullptr;
    if (action != ACTION_WIZARD) {
    } else if ((n = Named(arg, "--extract")) != 0) {
      action = ACTION_EXTRACT;
      value = &o.extractDir;
    } else if ((n = Named(arg, "--dest")) != 0 || (n = Named(arg, "--target")) != 0) {
      if (o.dest != nullptr) return "the destination is given twice:";
      value = &o.dest;
    } else if ((n = Named(arg, "--log")) != 0) {
      if (o.log != nullptr) return "--log is given twice:";
      value = &o.log;
    } else if (strcmp(arg, "--unattended") == 0) {
      o.unattended = true;
    } else if (strcmp(arg, "--uninstall") == 0) {
      o.uninstall = true;
    } else if (strcmp(arg, "--accept-licence") == 0 || strcmp(arg, "--accept-license") == 0) {
      o.acceptLicence = true;
    } else if (strcmp(arg, "--allow-signer-change") == 0) {
      o.allowSignerChange = true;
    } else if (strcmp(arg, "--quiet") == 0 || strcmp(arg, "-q") == 0) {
      o.quiet = true;
    } else {
      return "unknown option";
    }
    if (value != nullptr && (*value = ValueOf(argc, argv, i, arg, n)) == nullptr) return "a value is missing for";
    if (action != ACTION_WIZARD) {
      if (o.action != ACTION_WIZARD && o.action != action) return "one of the options is too many:";
      o.action = action;
    }
  }
  *culprit = nullptr;
  if (o.uninstall || o.unattended) {
    if (o.action != ACTION_WIZARD) return "--unattended and --uninstall go with no other of these options";
    o.action = o.uninstall ? ACTION_UNINSTALL : ACTION_UNATTENDED;
  }
  if (o.dest != nullptr && o.action != ACTION_UNATTENDED && o.action != ACTION_UNINSTALL)
    return "--dest goes with --unattended or --uninstall";
  if (o.acceptLicence && o.action != ACTION_UNATTENDED) return "--accept-licence goes with --unattended";
  if (o.allowSignerChange && o.action != ACTION_UNATTENDED) return "--allow-signer-change goes with --unattended";
  bool installs = o.action == ACTION_WIZARD || o.action == ACTION_UNATTENDED || o.action == ACTION_UNINSTALL;
  if (o.log != nullptr && !installs) return "--log goes with the wizard, --unattended or --uninstall";
  if (o.quiet && (o.action == ACTION_WIZARD || o.action == ACTION_INFO || o.action == ACTION_LIST ||
                  o.action == ACTION_CHECK || o.action == ACTION_HELP || o.action == ACTION_VERSION))
    return "--quiet goes with --unattended, --extract or --uninstall";
  return nullptr;
}

// Every message-list line: into the log, time-stamped; on standard output
// in an unattended run or an extraction unless --quiet, an error line on
// standard error always.
void ObserveLine(const char* line) {
  if (line == nullptr) line = "";
  size_t length = strlen(line);
  char* shown = (char*)malloc(4 * length + 40);
  if (shown == nullptr) return;
  if (LogFile >= 0) {
    FormatIsoTime(time(nullptr), shown);
    size_t head = strlen(shown);
    shown[head++] = ' ';
    ShowCp850(line, length, shown + head);
    size_t total = strlen(shown);
    shown[total++] = '\n';
    const char* p = shown;
    while (total > 0) {
      ssize_t put = write(LogFile, p, total);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      p += put;
      total -= (size_t)put;
    }
  }
  bool echo = Given.action == ACTION_UNATTENDED || Given.action == ACTION_EXTRACT;
  if (echo) {
    ShowCp850(line, length, shown);
    if (strncmp(line, "Error", 5) == 0)
      fprintf(stderr, "%s\n", shown);
    else if (!Given.quiet && EchoScan)
      printf("%s\n", shown);
  }
  free(shown);
}

// Opens the log: a new file, or in the place of a regular file that is none
// of the program's inputs; never through a link.
bool OpenLog(const char* path) {
  std::string why = vorn::host::CheckReplaceable(path);
  if (!why.empty()) {
    fprintf(stderr, "vorn: --log ");
    PutHost(stderr, path);
    fprintf(stderr, ": %s\n", why.c_str());
    return false;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && !vorn::host::IsOwnInput(st) && unlink(path) == 0)
      fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    else
      errno = EEXIST;
  }
  if (fd < 0) {
    fprintf(stderr, "vorn: --log ");
    PutHost(stderr, path);
    fprintf(stderr, ": cannot be created: %s\n", strerror(errno));
    return false;
  }
  // The trace, opened later, would take the log's place.
  const char* trace = getenv("VORN_TRACE");
  struct stat log {}, named {};
  if (trace != nullptr && fstat(fd, &log) == 0 && stat(trace, &named) == 0 && log.st_dev == named.st_dev &&
      log.st_ino == named.st_ino) {
    close(fd);
    unlink(path);
    fprintf(stderr, "vorn: --log ");
    PutHost(stderr, path);
    fprintf(stderr, ": is the trace (VORN_TRACE)\n");
    return false;
  }
  LogFile = fd;
  return true;
}

// `path` made absolute against the current directory (host paths only; a
// drive path stays as it is), into `out`. False when it does not fit.
bool Absolute(const char* path, char* out, size_t size) {
  bool drive = path[0] != '\0' && path[1] == ':';
  if (path[0] == '/' || drive) return (size_t)snprintf(out, size, "%s", path) < size;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  return (size_t)snprintf(out, size, "%s/%s", cwd, path) < size;
}

// The destination as the wizard's entry field takes it, in code page 850:
// a drive path with backslashes; a host path from "/" becomes one on drive
// Z:, which maps to "/". Null with `problem` set when it cannot be used.
const char* DestinationOf(const char* given, char out[DEST_PATH_SIZE], const char** problem) {
  char absolute[PATH_MAX + 8];
  *problem = "is too long";
  if (!Absolute(given, absolute, sizeof absolute)) return nullptr;
  for (const unsigned char* p = (const unsigned char*)absolute; *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return *problem = "has a control character", nullptr;
  std::optional<std::string> cp850 = vorn::paths::Utf8ToCp850(absolute);
  if (!cp850) return *problem = "has a character without a code page 850 form", nullptr;
  std::string& d = *cp850;
  for (char& c : d)
    if (c == '/') c = '\\';
  if (!d.empty() && d[0] == '\\') d = "Z:" + d;
  if (d.size() == 2) d += '\\';
  if (d[2] != '\\') return *problem = "has no backslash behind the drive's colon", nullptr;
  if (!((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z')))
    return *problem = "names no drive letter", nullptr;
  if (strpbrk(d.c_str() + 2, ":*?\"<>|") != nullptr) return *problem = "has a character paths cannot hold", nullptr;
  if (d.size() > 255) return *problem = "is longer than the 255 characters the entry field reads", nullptr;
  memcpy(out, d.c_str(), d.size() + 1);
  return out;
}

int32_t ReadAtDescriptor(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  int fd = (int)(intptr_t)handle;
  return pread(fd, buffer, count, (off_t)offset) == (ssize_t)count ? 0 : 1;
}

// Whether the package has a licence record: 1, 0, or -1 when it cannot be read.
int HasLicence(const char* hostPath) {
  int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  fstat(fd, &st);
  ChainSource source = {(void*)(intptr_t)fd, (uint64_t)st.st_size, ReadAtDescriptor};
  ChainWalk walk;
  ChainRecord record;
  int found = 0;
  int32_t result = BeginChainWalk(&walk, &source);
  while (result == 0 && (result = NextChainRecord(&walk, &record)) == CHAIN_RECORD)
    if (record.tag == TAG_LICENCE) found = 1;
  close(fd);
  return found;
}

// The script of an unattended install: the steps vorn-pack script writes.
int PrepareUnattended(std::string& script) {
  char target[DEST_PATH_SIZE] = "";
  const char* problem = nullptr;
  if (Given.dest != nullptr && DestinationOf(Given.dest, target, &problem) == nullptr) {
    fprintf(stderr, "vorn: --dest '");
    PutHost(stderr, Given.dest);
    fprintf(stderr, "' %s\n", problem);
    return EXIT_USAGE;
  }
  int licence = HasLicence(Given.ownFile);
  if (licence < 0) {
    fprintf(stderr, "vorn: the installer's own file cannot be read: %s\n", strerror(errno));
    return EXIT_NO_PACKAGE_FILE;
  }
  if (licence && !Given.acceptLicence) {
    fprintf(stderr,
            "vorn: this package has a licence: read it (the wizard shows it) and give --accept-licence to "
            "accept it; nothing was installed\n");
    return EXIT_USAGE;
  }
  // Next accepts the licence; Next shows the destination page; the
  // destination goes into its field; Next checks it; Yes creates it when it
  // is new (refused with a note in the trace when no question comes); Next
  // installs; END closes the wizard.
  script = "click 1\nclick 1\n";
  if (target[0] != '\0') script += "fill 117 " + std::string(target) + "\n";
  script += "click 1\nclick 6\nclick 1\nclick 1\n";
  return -1;
}

// The decoder run over one entry, counting what it decodes (written to
// /dev/null through the installer's own output hook). Returns whether it
// decoded cleanly.
int NullOutput = -1;

bool CountDecoded(const CatalogueEntry* entry, uint64_t* decoded) {
  *decoded = 0;
  if (NullOutput < 0) NullOutput = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (NullOutput < 0 || entry->dataOffset == 0 || CrtSeek(Context->packageFile, (long)entry->dataOffset, SEEK_SET) != 0)
    return false;
  Catalogue->inputLimit = entry->dataLength;
  Catalogue->bytesConsumed = 0;
  Catalogue->bytesWritten = 0;
  Context->outputFile = NullOutput;
  CompressedLeft = (int32_t)entry->dataLength;
  BeginInflate();
  int32_t result = entry->dataLength == 0 ? INFLATE_OK : Inflate();
  EndInflate();
  Context->outputFile = -1;
  *decoded = Catalogue->bytesWritten;
  return result == INFLATE_OK && CompressedLeft >= 0;
}

// The integrity check in words, as vorn-pack verify says it. Returns
// EXIT_DONE intact, EXIT_DAMAGED damaged, EXIT_NO_PACKAGE_FILE when the file
// cannot be read, EXIT_NO_MEMORY when the checker cannot be had.
int Verification(const char* programName, char* text, size_t size) {
  int fd = open(Given.ownFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return snprintf(text, size, "cannot be read: %s", strerror(errno)), EXIT_NO_PACKAGE_FILE;
  struct stat st {};
  fstat(fd, &st);
  uint64_t fileSize = (uint64_t)st.st_size;
  uint8_t trailer[TRAILER_SIZE] = {};
  bool haveTrailer = fileSize >= TRAILER_SIZE && pread(fd, trailer, TRAILER_SIZE, (off_t)(fileSize - TRAILER_SIZE)) ==
                                                    (ssize_t)TRAILER_SIZE;
  close(fd);
  PackageChecker* checker = CreatePackageChecker();
  if (checker == nullptr) return snprintf(text, size, "cannot be checked: out of memory"), EXIT_NO_MEMORY;
  LONG outcome = VerifyPackage(checker, programName);
  uint16_t computed = checker->crc;
  ReleasePackageChecker(checker);
  if (outcome == VERIFY_VALID)
    return DescribeIntact(text, size, computed, fileSize - TRAILER_SIZE), EXIT_DONE;
  if (outcome != VERIFY_CORRUPT) return snprintf(text, size, "cannot be checked"), EXIT_NO_PACKAGE_FILE;
  DescribeDamage(text, size, fileSize, haveTrailer ? trailer : nullptr, computed);
  return EXIT_DAMAGED;
}

int Check(const char* programName) {
  char text[256];
  int code = Verification(programName, text, sizeof text);
  FILE* out = code == EXIT_DONE ? stdout : stderr;
  PutHost(out, Given.ownFile);
  fprintf(out, ": %s\n", text);
  if (code != EXIT_DONE && code != EXIT_DAMAGED) return code;
  bool bad = false;
  std::string signature = SignatureLine(&bad);
  out = bad ? stderr : stdout;
  PutHost(out, Given.ownFile);
  fprintf(out, ": %s\n", signature.c_str());
  return bad ? EXIT_DAMAGED : code;
}

// Reads `length` bytes at `offset` of the package into a new zero-ended
// buffer (nullptr when it cannot).
char* ReadText(uint32_t offset, uint32_t length) {
  char* text = (char*)calloc((size_t)length + 1, 1);
  if (text != nullptr && length > 0 &&
      (CrtSeek(Context->packageFile, (long)offset, SEEK_SET) != 0 ||
       CrtRead(text, 1, length, Context->packageFile) != length)) {
    free(text);
    return nullptr;
  }
  return text;
}

// Opens the package and scans it into the catalogue.
int ScanOwnPackage(const char* programName) {
  Catalogue = CreateCatalogue();
  if (Catalogue == nullptr) return EXIT_NO_MEMORY;
  Context->packageFile = programName != nullptr ? CrtOpen(programName, "rb") : nullptr;
  if (Context->packageFile == nullptr) {
    fprintf(stderr, "vorn: the installer's own file cannot be opened to read the package\n");
    return EXIT_NO_PACKAGE_FILE;
  }
  EchoScan = false;
  ScanPackage(Catalogue, Context->packageFile);
  EchoScan = true;
  return EXIT_DONE;
}

// What --info and --list begin with: the integrity check in words into
// `check`, then the package scanned into the catalogue. Returns the check's
// EXIT_DONE or EXIT_DAMAGED when both were done; otherwise the exit code,
// the reason told on standard error.
int CheckAndScan(const char* programName, char* check, size_t size) {
  int code = Verification(programName, check, size);
  if (code != EXIT_DONE && code != EXIT_DAMAGED) {
    fprintf(stderr, "vorn: %s\n", check);
    return code;
  }
  int scanned = ScanOwnPackage(programName);
  return scanned != EXIT_DONE ? scanned : code;
}

int EntryCount(void) {
  if (Catalogue->lastEntryIndex == NO_ENTRY || Catalogue->lastEntryIndex < 0) return 0;
  return Catalogue->lastEntryIndex >= PACKAGE_MAX_FILES ? PACKAGE_MAX_FILES : Catalogue->lastEntryIndex + 1;
}

// The title, intro, licence and default dir lines, as vorn-pack list prints
// them: the introduction up to its Ctrl-Z, its last byte dropped.
void PrintTexts(void) {
  char* intro = Catalogue->introOffset != 0 ? ReadText(Catalogue->introOffset, Catalogue->introLength) : nullptr;
  if (intro != nullptr) {
    if (Catalogue->introLength > 0) intro[Catalogue->introLength - 1] = '\0';
    char* eof = strchr(intro, TEXT_EOF);
    if (eof != nullptr) *eof = '\0';
  }
  char* dir = Catalogue->defaultDirOffset != 0 ? ReadText(Catalogue->defaultDirOffset, Catalogue->defaultDirLength)
                                               : nullptr;
  PrintPackageTexts(stdout, Catalogue->titleText, intro, intro != nullptr ? strlen(intro) : 0,
                    Catalogue->licenceOffset != 0 ? (int64_t)Catalogue->licenceLength : -1, dir);
  free(intro);
  free(dir);
}

int Info(const char* programName) {
  char check[256];
  int code = CheckAndScan(programName, check, sizeof check);
  if (code != EXIT_DONE && code != EXIT_DAMAGED) return code;
  uint64_t stored = 0, decoded = 0;
  bool damaged = false;
  int count = EntryCount();
  for (int i = 0; i < count; i++) {
    uint64_t size = 0;
    stored += Catalogue->entries[i].dataLength;
    if (!CountDecoded(&Catalogue->entries[i], &size)) damaged = true;
    decoded += size;
  }
  PrintTexts();
  printf("files: %d\nstored: %" PRIu64 " bytes\ndecoded: %" PRIu64 " bytes%s\ncheck: %s\n", count, stored, decoded,
         damaged ? " (a file does not decode cleanly)" : "", check);
  bool badSignature = false;
  printf("signature: %s\n", SignatureLine(&badSignature).c_str());
  return code != EXIT_DONE || damaged || badSignature ? EXIT_DAMAGED : EXIT_DONE;
}

// The file table: name, kind, title, time stamp, stored and decoded size,
// in package order.
int List(const char* programName) {
  char check[256];
  int code = CheckAndScan(programName, check, sizeof check);
  if (code != EXIT_DONE && code != EXIT_DAMAGED) return code;
  PutHost(stdout, Given.ownFile);
  printf(": %s\n", check);
  bool badSignature = false;
  printf("signature: %s\n", SignatureLine(&badSignature).c_str());
  if (badSignature) code = EXIT_DAMAGED;
  PrintTexts();
  int count = EntryCount();
  ListingRow rows[PACKAGE_MAX_FILES];
  char kinds[PACKAGE_MAX_FILES][2], stamps[PACKAGE_MAX_FILES][32], stored[PACKAGE_MAX_FILES][24],
      decoded[PACKAGE_MAX_FILES][24];
  for (int row = 0; row < count; row++) {
    const CatalogueEntry* e = &Catalogue->entries[count - 1 - row];  // the catalogue runs backwards
    kinds[row][0] = e->kindLetter;
    kinds[row][1] = '\0';
    FormatIsoTime((uint32_t)e->timeStamp, stamps[row]);
    snprintf(stored[row], sizeof stored[row], "%" PRIu32, e->dataLength);
    uint64_t size = 0;
    if (CountDecoded(e, &size))
      snprintf(decoded[row], sizeof decoded[row], "%" PRIu64, size);
    else
      snprintf(decoded[row], sizeof decoded[row], "damaged"), code = EXIT_DAMAGED;
    rows[row] = {{e->name != nullptr ? e->name : "", e->kindLetter != 0 ? kinds[row] : "-",
                  e->objectTitle != nullptr ? e->objectTitle : "", stamps[row], stored[row], decoded[row]}};
  }
  PrintFileTable(stdout, rows, (size_t)count);
  return code;
}

int Extract(const char* programName) {
  char check[256];
  int code = Verification(programName, check, sizeof check);
  if (code != EXIT_DONE) {
    fputs("vorn: ", stderr);
    PutHost(stderr, Given.ownFile);
    fprintf(stderr, ": %s; nothing extracted\n", check);
    return code;
  }
  char host[PATH_MAX + 8];
  if (!Absolute(Given.extractDir, host, sizeof host))
    return fprintf(stderr, "vorn: --extract: too long\n"), EXIT_INSTALL_FAILED;
  if (mkdir(host, 0777) != 0 && errno != EEXIST) {
    fputs("vorn: --extract ", stderr);
    PutHost(stderr, host);
    fprintf(stderr, ": cannot be created: %s\n", strerror(errno));
    return EXIT_INSTALL_FAILED;
  }
  char resolved[PATH_MAX];
  struct stat st {};
  if (realpath(host, resolved) == nullptr || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fputs("vorn: --extract ", stderr);
    PutHost(stderr, host);
    fputs(": not a directory\n", stderr);
    return EXIT_INSTALL_FAILED;
  }
  std::optional<std::string> platform = vorn::paths::FromHost(resolved);
  if (!platform || platform->size() + 2 > DEST_PATH_SIZE) {
    fputs("vorn: --extract ", stderr);
    PutHost(stderr, host);
    fprintf(stderr, ": the path has no code page 850 form of at most %d characters\n", DEST_PATH_SIZE - 2);
    return EXIT_INSTALL_FAILED;
  }
  snprintf(Context->destinationPath, DEST_PATH_SIZE, "%s%s", platform->c_str(),
           platform->back() == '\\' ? "" : "\\");
  int scanned = ScanOwnPackage(programName);
  if (scanned != EXIT_DONE) return scanned;
  HoldDestination(Context->destinationPath);
  int count = EntryCount();
  FailedFiles = 0;
  CrtKeepNameIndexes(1);
  InstallRecordKept = 0;
  for (int i = 0; i < count; i++) ExtractEntry(Catalogue, Context->packageFile, i, Context->destinationPath);
  CrtKeepNameIndexes(0);
  return FailedFiles > 0 || Catalogue->scanErrors > 0 ? EXIT_INSTALL_FAILED : EXIT_DONE;
}

}  // namespace

// The arguments RunUninstall reads: --uninstall [--unattended] [--dest PATH].
static char* UninstallArgs[6];
static int UninstallArgc = 0;

const char* UsageText(void) { return Usage; }

bool UnattendedRun(void) { return Given.action == ACTION_UNATTENDED; }

bool SignerChangeAllowed(void) { return Given.allowSignerChange; }

int RunUninstallStep(void) { return RunUninstall(UninstallArgc, UninstallArgs); }


int ProgramArguments(int argc, char* argv[], const char* ownFile, int* startMode, std::string* script) {
  *startMode = START_WIZARD;
  const char* culprit = nullptr;
  const char* error = Parse(argc, argv, Given, &culprit);
  if (error != nullptr) {
    fprintf(stderr, "vorn: %s", error);
    if (culprit != nullptr) {
      fputs(" '", stderr);
      PutHost(stderr, culprit);
      fputc('\'', stderr);
    }
    fprintf(stderr, "\n%s", Usage);
    return EXIT_USAGE;
  }
  Given.ownFile = ownFile != nullptr ? ownFile : "";
  switch (Given.action) {
    case ACTION_HELP:
      fputs(Usage, stdout);
      return EXIT_DONE;
    case ACTION_VERSION:
      printf("vorn-setup %s\n", VORN_VERSION);
      return EXIT_DONE;
    case ACTION_UNINSTALL:
      // The uninstaller's own arguments, whatever else was given (--log, --quiet).
      UninstallArgs[0] = argv[0];
      UninstallArgc = 1;
      UninstallArgs[UninstallArgc++] = const_cast<char*>("--uninstall");
      if (Given.unattended) UninstallArgs[UninstallArgc++] = const_cast<char*>("--unattended");
      if (Given.dest != nullptr) {
        UninstallArgs[UninstallArgc++] = const_cast<char*>("--dest");
        UninstallArgs[UninstallArgc++] = const_cast<char*>(Given.dest);
      }
      UninstallArgs[UninstallArgc] = nullptr;
      if (Given.unattended) return RunUninstall(UninstallArgc, UninstallArgs);
      *startMode = START_UNINSTALL;
      break;
    case ACTION_INFO:
    case ACTION_LIST:
    case ACTION_CHECK:
    case ACTION_EXTRACT:
      *startMode = START_NO_DISPLAY;
      break;
    case ACTION_UNATTENDED: {
      int refused = PrepareUnattended(*script);
      if (refused >= 0) return refused;
      *startMode = START_SCRIPTED;
      break;
    }
    case ACTION_WIZARD:
      break;
  }
  if (Given.log != nullptr && !OpenLog(Given.log)) return EXIT_USAGE;
  if (Given.log != nullptr || Given.action == ACTION_UNATTENDED || Given.action == ACTION_EXTRACT)
    MessageLineObserver = ObserveLine;
  return -1;
}

int RunCommandLine(const char* programName) {
  switch (Given.action) {
    case ACTION_INFO:
      return Info(programName);
    case ACTION_LIST:
      return List(programName);
    case ACTION_CHECK:
      return Check(programName);
    case ACTION_EXTRACT:
      return Extract(programName);
    default:
      return -1;
  }
}
