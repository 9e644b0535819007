// The installation run: every catalogued file decoded out of the package into
// the destination directory, stamped and reported in the message list, then
// the desktop objects. Also the decoder's two hooks.
//
// A file is written by the rules of writefile.h: decoded into a new
// temporary file beside its target and renamed over the target only when it
// decoded cleanly and was written completely, so a failed file never
// destroys an earlier file of the same name. The destination is opened once,
// when the destination page accepts it (HoldDestination), and held for the
// whole installation: every directory below it is reached from that
// descriptor one directory at a time, so a destination or a parent swapped
// for something else after it was accepted sends nothing elsewhere, no
// symbolic link below the destination is followed, and no existing file is
// opened for writing. With more than one processor, worker threads decode
// the next files ahead of their turn (workers.h); what the user sees, and
// every name a file gets, still comes in this order from this thread.
#include "extract/extract.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop.h"
#include "extract/inflate.h"
#include "extract/record.h"
#include "extract/space.h"
#include "extract/workers.h"
#include "extract/writefile.h"
#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/format.h"  // AddFormattedLine
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// The full path of a file holds at most this many characters.
#define FULL_PATH_MAX 399
// Directories whose stale temporaries one run has removed.
#define SWEPT_DIRECTORIES_MAX (PACKAGE_MAX_FILES + 1)

// FlushOutput's result when not every byte could be written.
#define FLUSH_FAILED 50

int FailedFiles = 0;
int InstallationErrors = 0;

// The entry being extracted, for the hooks.
static InstallCatalogue* ActiveCatalogue = nullptr;
static FILE* ActivePackage = nullptr;
// The file being written, by the rules of writefile.h.
static WrittenFile Output;
static const WriteRules InstallerRules = {0, 0};  // read-only files stay; access time 0
// The content hash of the file a worker decoded, for the install record;
// empty for a file decoded on this thread.
static char DecodedSha256[65];

// The destination accepted by the destination page, held open for the
// whole installation, and its path as accepted.
static int HeldDestination = -1;
static char HeldPath[DEST_PATH_SIZE];
// The sweep found that this file system does not lock files, and said so.
static int SweepWithoutLocks = 0;

// The directories swept of stale temporaries in this run.
struct SweptDirectory {
  dev_t device;
  ino_t inode;
};
static SweptDirectory Swept[SWEPT_DIRECTORIES_MAX];
static int SweptCount = 0;
// A read of the entry's data returned nothing: the decoder went on with
// 1-bits in place of the bytes, so its result alone cannot tell.
static int InputFailed = 0;

// How a file ended.
enum ExtractOutcome {
  EXTRACT_DONE,
  EXTRACT_UNSAFE_NAME,
  EXTRACT_RESERVED_NAME,
  EXTRACT_LINKED_DIRECTORY,
  EXTRACT_AMBIGUOUS,
  EXTRACT_CASE_DUPLICATE,
  EXTRACT_TOO_LONG,
  EXTRACT_NOT_CREATED,
  EXTRACT_DAMAGED,
  EXTRACT_NO_MEMORY,
  EXTRACT_NOT_WRITTEN,
};


// Returns 1 when a package name stays inside the destination: not empty, not
// absolute, without a drive and without a ".." component.
static int IsSafeName(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (name[0] == '\\' || name[0] == '/') return 0;
  if (strchr(name, ':') != nullptr) return 0;
  const char* part = name;
  for (;;) {
    size_t length = strcspn(part, "\\/");
    if (length == 2 && part[0] == '.' && part[1] == '.') return 0;
    if (part[length] == '\0') return 1;
    part += length + 1;
  }
}

// Reports how a file failed, naming its full path, and counts it.
static void ReportFailure(ExtractOutcome outcome, const char* fullPath) {
  if (outcome == EXTRACT_DONE) return;
  FailedFiles++;
  switch (outcome) {
    case EXTRACT_UNSAFE_NAME:
      AddFormattedLine("Error: %s was refused: its name leads outside the installation path", fullPath);
      break;
    case EXTRACT_RESERVED_NAME:
      AddFormattedLine("Error: %s was refused: its name is that of the installer's temporary files", fullPath);
      break;
    case EXTRACT_LINKED_DIRECTORY:
      AddFormattedLine("Error: %s was refused: a directory on its path is a symbolic link", fullPath);
      break;
    case EXTRACT_AMBIGUOUS:
      AddFormattedLine("Error: %s was refused: more than one entry on its path has that name but for case",
                       fullPath);
      break;
    case EXTRACT_CASE_DUPLICATE:
      AddFormattedLine(
          "Error: %s was not installed: an earlier file of the package has the same name but for case",
          fullPath);
      break;
    case EXTRACT_TOO_LONG:
      AddFormattedLine("Error: %s was skipped: the path is longer than %i characters", fullPath, FULL_PATH_MAX);
      break;
    case EXTRACT_NOT_CREATED:
      AddFormattedLine("Error: %s could not be created", fullPath);
      break;
    case EXTRACT_DAMAGED:
      AddFormattedLine("Error: %s is damaged in the package and was not installed", fullPath);
      break;
    case EXTRACT_NO_MEMORY:
      AddFormattedLine("Error: %s could not be decoded: not enough memory", fullPath);
      break;
    case EXTRACT_NOT_WRITTEN:
      AddFormattedLine("Error: %s could not be written completely (disk full?)", fullPath);
      break;
    case EXTRACT_DONE:
      break;
  }
}

// Holds the accepted destination open for the rest of the run; a
// destination accepted again (after Previous) replaces it. A destination
// that cannot be opened is held as none: its files then fail one by one.
void HoldDestination(const char* path) {
  if (HeldDestination >= 0) CrtCloseFile(HeldDestination);
  HeldDestination = path != nullptr ? CrtOpenDirectory(path) : -1;
  snprintf(HeldPath, sizeof HeldPath, "%s", path != nullptr ? path : "");
}

// What a stale-temporary sweep collects: the names, removed after the
// listing.
struct StaleNames {
  char names[100][WRITE_TEMP_NAME_SIZE];
  int count;
};

static int CollectStaleName(const char* name, void* data) {
  StaleNames* stale = (StaleNames*)data;
  if (IsTemporaryName(name) && stale->count < 100)
    memcpy(stale->names[stale->count++], name, WRITE_TEMP_NAME_SIZE);
  return 0;
}

// Removes, once a run for each directory, the temporaries that an earlier
// run left when it was killed: regular files of the temporary name that no
// running installation holds, each told in the message list. `shownPath` is
// the directory's platform path, ending in a backslash. Where the file
// system does not lock files, whether a temporary is held cannot be told:
// nothing is removed, and the first time that is found it is said.
static void SweepStaleTemporaries(int directory, const char* shownPath) {
  struct stat info;
  if (CrtStatFile(directory, &info) != 0) return;
  for (int i = 0; i < SweptCount; i++)
    if (Swept[i].device == info.st_dev && Swept[i].inode == info.st_ino) return;
  if (SweptCount < SWEPT_DIRECTORIES_MAX) Swept[SweptCount++] = {info.st_dev, info.st_ino};
  StaleNames stale = {};
  CrtListDirectory(directory, CollectStaleName, &stale);
  for (int i = 0; i < stale.count; i++) {
    if (CrtRemoveUnlockedFile(directory, stale.names[i]) == 0) {
      AddFormattedLine("Removed %s%s, a temporary file left by an interrupted installation", shownPath,
                       stale.names[i]);
    } else if (errno == ENOLCK) {
      if (!SweepWithoutLocks)
        AddFormattedLine(
            "Temporary files such as %s%s were left: this file system does not lock files, so it "
            "cannot be told whether another installation is writing them",
            shownPath, stale.names[i]);
      SweepWithoutLocks = 1;
      return;
    } else if (errno == EPERM || errno == EACCES || errno == EROFS) {
      AddFormattedLine(
          "Error: %s%s, a temporary file left by an interrupted installation, could not be removed: "
          "%s",
          shownPath, stale.names[i], strerror(errno));
      InstallationErrors++;
    }
  }
}

// Opens the directory that the entry's file goes into: the destination, then
// each directory part of the name, none of which may be a link. `name` is
// changed in place: on success *leaf points at its last component. Returns
// the directory's descriptor, or -1 with the outcome in *outcome.
static int OpenTargetDirectory(const char* destinationPath, char* name, char** leaf, ExtractOutcome* outcome) {
  *outcome = EXTRACT_NOT_CREATED;
  // The accepted destination only through its held descriptor (none when
  // it could not be opened: then nothing is written); any other path, as a
  // caller outside the wizard gives it, is opened for this file.
  int held = HeldPath[0] != '\0' && strcmp(destinationPath, HeldPath) == 0;
  int directory = !held                  ? CrtOpenDirectory(destinationPath)
                  : HeldDestination >= 0 ? CrtDuplicateFile(HeldDestination)
                                         : -1;
  char* part = name;
  for (;;) {
    if (directory < 0) return -1;
    size_t length = strcspn(part, "\\/");
    if (part[length] == '\0') break;
    part[length] = '\0';
    if (length == 0 || strcmp(part, ".") == 0) {
      part += length + 1;
      continue;
    }
    int next = CrtOpenSubdirectory(directory, part);
    struct stat info;
    if (next < 0 && errno == ENOTUNIQ)
      *outcome = EXTRACT_AMBIGUOUS;
    else if (next < 0 && CrtStatAt(directory, part, &info) == 0 && S_ISLNK(info.st_mode))
      *outcome = EXTRACT_LINKED_DIRECTORY;
    CrtCloseFile(directory);
    directory = next;
    part += length + 1;
  }
  if (part[0] == '\0' || strcmp(part, ".") == 0) {
    CrtCloseFile(directory);
    return -1;
  }
  *leaf = part;
  return directory;
}

// Decodes the entry's data from the package into the open output file.
// Returns how the decoding ended; the output file stays open.
static ExtractOutcome DecodeEntry(InstallCatalogue* catalogue, const CatalogueEntry* entry, FILE* packageFile) {
  ExtractOutcome outcome = EXTRACT_DONE;
  ActiveCatalogue = catalogue;
  ActivePackage = packageFile;
  InputFailed = 0;
  int32_t result = 1;
  catalogue->bytesWritten = 0;
  if (CrtSeek(packageFile, (long)entry->dataOffset, SEEK_SET) == 0) {
    catalogue->inputLimit = entry->dataLength;
    catalogue->bytesConsumed = 0;
    CompressedLeft = (int32_t)entry->dataLength;
    // A data record without a payload holds an empty file; there is no
    // stream to decode. An entry that never met a data record (offset 0)
    // goes through the decoder and is found damaged.
    int emptyRecord = entry->dataLength == 0 && entry->dataOffset != 0;
    result = emptyRecord ? INFLATE_OK : Inflate();
  }
  ActiveCatalogue = nullptr;
  ActivePackage = nullptr;
  if (Output.writeFailed)
    outcome = EXTRACT_NOT_WRITTEN;
  else if (result == INFLATE_NO_MEMORY)
    outcome = EXTRACT_NO_MEMORY;
  else if (result != INFLATE_OK || CompressedLeft < 0 || InputFailed)
    outcome = EXTRACT_DAMAGED;
  return outcome;
}

// Takes the file that a worker is decoding for entry `index` as the
// temporary of `leaf`, and waits for it. Returns 1 when Output holds it
// decoded cleanly; 0 when the entry is to be decoded here: no worker had
// it, it could not be linked there (the single-thread path then meets the
// same target and names), or its decoding failed (its temporary removed
// again; decoded here it ends in the error of the single-thread run).
static int AdoptDecodedFile(InstallCatalogue* catalogue, int index, int directory, const char* leaf,
                            const char* shownPath) {
  int file = TakeDecodingFile(index);
  if (file < 0 || AdoptWrittenFile(&Output, directory, leaf, &InstallerRules, file) != WRITE_OK) return 0;
  DecodedFile decoded;
  if (!WaitDecodedFile(index, &decoded)) {
    if (FinishWrittenFile(&Output, leaf, 0, 0, 0, &InstallerRules) == WRITE_TEMPORARY_LEFT)
      AddFormattedLine("Error: the temporary file %s%s could not be removed: %s", shownPath,
                       Output.temporaryName, strerror(errno));
    return 0;
  }
  memcpy(Output.head, decoded.head, sizeof Output.head);
  memcpy(DecodedSha256, decoded.sha256, sizeof DecodedSha256);
  Output.headLength = decoded.headLength;
  Output.bytesWritten = decoded.bytesWritten;
  catalogue->bytesWritten = decoded.bytesWritten;
  return 1;
}

// Decodes the entry into a temporary in the open directory (or takes the one
// a worker decodes) and puts it in the place of `leaf`. Returns how that
// ended; on every path but success the temporary is gone (or named in an
// error line when it could not be removed) and an earlier file is untouched.
static ExtractOutcome WriteEntryFile(InstallCatalogue* catalogue, int index, FILE* packageFile, int directory,
                                     const char* leaf, const char* shownPath) {
  const CatalogueEntry* entry = &catalogue->entries[index];
  ExtractOutcome outcome = EXTRACT_DONE;
  DecodedSha256[0] = '\0';
  if (!AdoptDecodedFile(catalogue, index, directory, leaf, shownPath)) {
    int begun = BeginWrittenFile(&Output, directory, leaf, &InstallerRules);
    if (begun != WRITE_OK) return begun == WRITE_AMBIGUOUS ? EXTRACT_AMBIGUOUS : EXTRACT_NOT_CREATED;
    BeginInflate();
    Context->outputFile = Output.file;
    outcome = DecodeEntry(catalogue, entry, packageFile);
    EndInflate();
  }
  int finished = FinishWrittenFile(&Output, leaf, outcome == EXTRACT_DONE, entry->kindLetter,
                                   (time_t)entry->timeStamp, &InstallerRules);
  Context->outputFile = -1;
  if (finished == WRITE_TEMPORARY_LEFT)
    AddFormattedLine("Error: the temporary file %s%s could not be removed: %s", shownPath,
                     Output.temporaryName, strerror(errno));
  if (outcome == EXTRACT_DONE && finished == WRITE_FAILED) outcome = EXTRACT_NOT_WRITTEN;
  if (outcome == EXTRACT_DONE && finished != WRITE_OK) outcome = EXTRACT_NOT_CREATED;
  return outcome;
}

// Returns 1 when an entry before `index` has the same name as it but for
// case: on a file system whose names resolve without regard to case, the
// later one would land on the earlier one.
static int HasCaseDuplicate(const InstallCatalogue* catalogue, int index) {
  const char* name = catalogue->entries[index].name;
  for (int i = 0; i < index; i++) {
    const char* earlier = catalogue->entries[i].name;
    if (earlier != nullptr && name != nullptr && strcmp(earlier, name) != 0 && CrtNamesMatch(earlier, name))
      return 1;
  }
  return 0;
}

// Writes one file of the catalogue into the destination: decodes it into a
// temporary file, renames that over the target, stamps it with the entry's
// time and reports the byte count. A file that cannot be created, does not
// decode cleanly or cannot be written completely is reported with its cause,
// counted in FailedFiles, and leaves an earlier file untouched.
void ExtractEntry(InstallCatalogue* catalogue, FILE* packageFile, int index, const char* destinationPath) {
  CatalogueEntry* entry = &catalogue->entries[index];
  const char* name = entry->name != nullptr ? entry->name : "";
  entry->installed = 0;
  size_t length = strlen(destinationPath) + strlen(name);
  char fullPath[FULL_PATH_MAX + 1];
  if (length > FULL_PATH_MAX) {
    char* longPath = (char*)malloc(length + 1);
    if (longPath != nullptr) snprintf(longPath, length + 1, "%s%s", destinationPath, name);
    AddFormattedLine("Installing %s", longPath != nullptr ? longPath : name);
    ReportFailure(EXTRACT_TOO_LONG, longPath != nullptr ? longPath : name);
    free(longPath);
    return;
  }
  size_t destinationLength = strlen(destinationPath);
  memcpy(fullPath, destinationPath, destinationLength);
  memcpy(fullPath + destinationLength, name, length - destinationLength + 1);
  AddFormattedLine("Installing %s", fullPath);
  if (!IsSafeName(entry->name)) {
    ReportFailure(EXTRACT_UNSAFE_NAME, fullPath);
    return;
  }
  if (HasCaseDuplicate(catalogue, index)) {
    ReportFailure(EXTRACT_CASE_DUPLICATE, fullPath);
    return;
  }
  char parts[FULL_PATH_MAX + 1];
  memcpy(parts, name, strlen(name) + 1);  // shorter than the full path
  char* leaf = nullptr;
  ExtractOutcome outcome = EXTRACT_NOT_CREATED;
  const char* lastPart = name + strlen(name);
  while (lastPart > name && lastPart[-1] != '\\' && lastPart[-1] != '/') lastPart--;
  int directory = -1;
  if (IsTemporaryName(lastPart))
    outcome = EXTRACT_RESERVED_NAME;
  else
    directory = OpenTargetDirectory(destinationPath, parts, &leaf, &outcome);
  if (directory >= 0) {
    char shownPath[FULL_PATH_MAX + 1];
    size_t shownLength = strlen(fullPath) - strlen(leaf);
    memcpy(shownPath, fullPath, shownLength);
    shownPath[shownLength] = '\0';
    SweepStaleTemporaries(directory, shownPath);
    PauseForTest("pause-before-file");
    outcome = WriteEntryFile(catalogue, index, packageFile, directory, leaf, shownPath);
    if (outcome == EXTRACT_DONE)
      RecordWrittenFile(destinationPath, entry->name, directory, leaf,
                        DecodedSha256[0] != '\0' ? DecodedSha256 : nullptr);
  }
  if (directory >= 0) CrtCloseFile(directory);
  if (outcome != EXTRACT_DONE) {
    ReportFailure(outcome, fullPath);
    return;
  }
  entry->installed = 1;
  AddFormattedLine("Copy of %" PRIu64 " bytes for %s done.", catalogue->bytesWritten, fullPath);
}

// Returns the number of entries in use: 0 for an empty catalogue, and never
// more than the table holds.
static int CountEntries(const InstallCatalogue* catalogue) {
  if (catalogue->lastEntryIndex == NO_ENTRY) return 0;
  if (catalogue->lastEntryIndex < 0) return 0;
  if (catalogue->lastEntryIndex >= PACKAGE_MAX_FILES) return PACKAGE_MAX_FILES;
  return catalogue->lastEntryIndex + 1;
}

// Marks the entries that pass the checks of their names (ExtractEntry's, made
// again at their turn): those are worth decoding ahead.
static void MarkDecodable(const InstallCatalogue* catalogue, int count, uint8_t* decode) {
  size_t destinationLength = strlen(Context->destinationPath);
  for (int i = 0; i < count; i++) {
    const char* name = catalogue->entries[i].name;
    const char* lastPart = name != nullptr ? name + strlen(name) : nullptr;
    while (lastPart != nullptr && lastPart > name && lastPart[-1] != '\\' && lastPart[-1] != '/') lastPart--;
    decode[i] = IsSafeName(name) && destinationLength + strlen(name) <= FULL_PATH_MAX &&
                !HasCaseDuplicate(catalogue, i) && !IsTemporaryName(lastPart);
  }
}

// Starts decoding workers when the destination is held and more than one
// file is decoded at once (workers.h); returns their number.
static int StartWorkers(const InstallCatalogue* catalogue, int count) {
  if (catalogue == nullptr || HeldDestination < 0 || strcmp(Context->destinationPath, HeldPath) != 0 ||
      Context->packageFile == nullptr)
    return 0;
  uint8_t decode[PACKAGE_MAX_FILES];
  MarkDecodable(catalogue, count, decode);
  return StartDecodeWorkers(catalogue, count, decode, fileno(Context->packageFile), HeldDestination);
}

// Installs every file of the catalogue in index order, advancing the progress
// bar after each, creates the desktop objects and finishes the wizard. The
// prompt line tells whether anything failed: a file, the package scan or
// the desktop folder; InstallationErrors counts them all.
void RunInstallation(void) {
  if (!CheckFreeSpace()) return;
  InstallCatalogue* catalogue = Catalogue;
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_PREVIOUS), FALSE);
  FailedFiles = 0;
  InstallationErrors = 0;
  SweptCount = 0;
  SweepWithoutLocks = 0;
  CrtKeepNameIndexes(1);
  int count = catalogue != nullptr ? CountEntries(catalogue) : 0;
  StartInstallRecord(Context->destinationPath);
  StartWorkers(catalogue, count);
  for (int i = 0; i < count; i++) {
    ExtractEntry(catalogue, Context->packageFile, i, Context->destinationPath);
    EndDecodeTurn(i);
    PauseForTest("pause-between-files");
    Context->progressPercent = 40 / count * (i + 1) + 50;
    DrawProgressBar(Context->progressPercent, 100);
  }
  StopDecodeWorkers();
  CrtKeepNameIndexes(0);
  int desktop = catalogue != nullptr ? CreateDesktopObjects(catalogue, Context->destinationPath) : DESKTOP_DONE;
  InstallationErrors += FinishInstallRecord(catalogue, Context->destinationPath);
  InstallationErrors +=
      FailedFiles + (desktop != DESKTOP_DONE) + (catalogue != nullptr ? catalogue->scanErrors : 0);
  Context->progressPercent = 100;
  CurrentStep = STEP_FINISHED;
  WinSetDlgItemText(WizardWindow, IDC_NEXT, "END");
  WinSetDlgItemText(WizardWindow, IDC_PROMPT,
                    InstallationErrors > 0 ? "The installation completed with errors."
                                           : "The installation completed without error.");
  if (desktop == DESKTOP_NO_FOLDER)
    AddMessageText("Press End to exit");
  else
    AddMessageText("A program group has been created on your desktop, \nPress End to exit");
}

// The decoder's input hook: reads up to `capacity` bytes of the entry's data,
// never past its stored length. Returns the count read, 0 once the data is
// used up.
int32_t FillInput(uint8_t* buffer, uint32_t capacity) {
  if (OnDecodeWorker()) return WorkerFillInput(buffer, capacity);
  InstallCatalogue* catalogue = ActiveCatalogue != nullptr ? ActiveCatalogue : Catalogue;
  FILE* packageFile = ActivePackage != nullptr ? ActivePackage : Context->packageFile;
  uint32_t left = catalogue->inputLimit - catalogue->bytesConsumed;
  uint32_t count = left <= capacity ? left : capacity;
  if (count > INT32_MAX) count = INT32_MAX;
  if (count == 0) return 0;
  size_t got = CrtRead(buffer, 1, count, packageFile);
  if (got == 0) InputFailed = 1;  // the decoder reads 1-bits in its place
  catalogue->bytesConsumed += (uint32_t)got;
  return (int32_t)got;
}

// The decoder's output hook: writes the bytes to the output file with one
// system call (more only after a short write). Returns 0 when every byte was
// written, 50 otherwise; the bytes written grow by the count actually
// written.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  if (OnDecodeWorker()) return WorkerFlushOutput(bytes, count);
  InstallCatalogue* catalogue = ActiveCatalogue != nullptr ? ActiveCatalogue : Catalogue;
  PauseForTest("pause-in-file");
  Output.file = Context->outputFile;
  uint64_t before = Output.bytesWritten;
  int written = WriteFileBytes(&Output, bytes, count);
  catalogue->bytesWritten += Output.bytesWritten - before;
  return written == WRITE_OK ? 0 : FLUSH_FAILED;
}
