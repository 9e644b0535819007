// The installation run: every catalogued file decoded out of the package into
// the destination directory, stamped and reported in the message list, then
// the desktop objects. Also the decoder's two hooks.
//
// A file is decoded into a new temporary file beside its target and renamed
// over the target only when it decoded cleanly and was written completely,
// so a failed file never destroys an earlier file of the same name. Every
// file is made relative to an open descriptor of its directory, reached
// from the destination one directory at a time: no symbolic link below the
// destination is followed, and no existing file is opened for writing. The
// temporary stays open until it has been renamed or removed.
#include "extract/extract.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop.h"
#include "extract/inflate.h"
#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// The full path of a file holds at most this many characters.
#define FULL_PATH_MAX 399
// Temporary names are ".~v00" to ".~v99" in the target's directory: short
// enough beside a name of any length the file system allows.
#define TEMP_NAME_SIZE 6
#define TEMP_TRIES 100
// Directories whose stale temporaries one run has removed.
#define SWEPT_DIRECTORIES_MAX (PACKAGE_MAX_FILES + 1)
// Mode of a new file before the umask; the execute bits are taken away again
// from a file that is no program.
#define NEW_FILE_MODE 0777
#define EXECUTE_BITS 0111

// FlushOutput's result when not every byte could be written.
#define FLUSH_FAILED 50

int FailedFiles = 0;
int InstallationErrors = 0;

// The entry being extracted, for the hooks.
static InstallCatalogue* ActiveCatalogue = nullptr;
static FILE* ActivePackage = nullptr;
static int OutputFailed = 0;
// The first bytes written of the entry: an ELF header or "#!" make it a
// program.
static uint8_t OutputHead[4];
static uint32_t OutputHeadLength = 0;

// The temporary file that exists now, for RemoveActiveTemporary: set and
// cleared only inside a must-complete section, so a stop request sees it
// either whole or not at all.
static volatile int TemporaryDirectory = -1;
static char TemporaryName[TEMP_NAME_SIZE];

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
  EXTRACT_TOO_LONG,
  EXTRACT_NOT_CREATED,
  EXTRACT_DAMAGED,
  EXTRACT_NO_MEMORY,
  EXTRACT_NOT_WRITTEN,
};

// Appends one line built from a printf format, formatted in full whatever the
// lengths of its fields.
static void AddFormattedLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int size = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  char* text = size >= 0 ? (char*)malloc((size_t)size + 1) : nullptr;
  if (text != nullptr) {
    vsnprintf(text, (size_t)size + 1, format, again);
    AddMessageLine(text);
    free(text);
  }
  va_end(again);
}

// Returns 1 for a name of the installer's temporary files, ".~v" and two
// digits.
static int IsTemporaryName(const char* name) {
  return strlen(name) == 5 && strncmp(name, ".~v", 3) == 0 && name[3] >= '0' && name[3] <= '9' && name[4] >= '0' &&
         name[4] <= '9';
}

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

// Removes the temporary file that is being written, if any. Safe in a
// signal handler: it allocates nothing.
void RemoveActiveTemporary(void) {
  int directory = TemporaryDirectory;
  if (directory >= 0) CrtRemoveAt(directory, TemporaryName);
  TemporaryDirectory = -1;
}

// What a stale-temporary sweep collects: the names, removed after the
// listing.
struct StaleNames {
  char names[TEMP_TRIES][TEMP_NAME_SIZE];
  int count;
};

static int CollectStaleName(const char* name, void* data) {
  StaleNames* stale = (StaleNames*)data;
  if (IsTemporaryName(name) && stale->count < TEMP_TRIES) memcpy(stale->names[stale->count++], name, TEMP_NAME_SIZE);
  return 0;
}

// Removes, once a run for each directory, the temporaries that an earlier
// run left when it was killed: regular files of the temporary name that no
// running installation holds, each told in the message list. `shownPath` is
// the directory's platform path, ending in a backslash.
static void SweepStaleTemporaries(int directory, const char* shownPath) {
  struct stat info;
  if (CrtStatFile(directory, &info) != 0) return;
  for (int i = 0; i < SweptCount; i++)
    if (Swept[i].device == info.st_dev && Swept[i].inode == info.st_ino) return;
  if (SweptCount < SWEPT_DIRECTORIES_MAX) Swept[SweptCount++] = {info.st_dev, info.st_ino};
  StaleNames stale = {};
  CrtListDirectory(directory, CollectStaleName, &stale);
  for (int i = 0; i < stale.count; i++)
    if (CrtRemoveUnlockedFile(directory, stale.names[i]) == 0)
      AddFormattedLine("Removed %s%s, a temporary file left by an interrupted installation", shownPath,
                       stale.names[i]);
}

// Opens the directory that the entry's file goes into: the destination, then
// each directory part of the name, none of which may be a link. `name` is
// changed in place: on success *leaf points at its last component. Returns
// the directory's descriptor, or -1 with the outcome in *outcome.
static int OpenTargetDirectory(const char* destinationPath, char* name, char** leaf, ExtractOutcome* outcome) {
  *outcome = EXTRACT_NOT_CREATED;
  int directory = CrtOpenDirectory(destinationPath);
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
    if (next < 0 && CrtStatAt(directory, part, &info) == 0 && S_ISLNK(info.st_mode))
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

// How the target may be replaced: 1 when it does not exist or is a link
// (which is replaced, never followed), 2 when it is a regular file that is
// not read-only (its mode bits in *mode, kept for the new file), 0 when it
// must stay (read-only, a directory, a FIFO or a device).
static int ReplaceableTarget(int directory, const char* leaf, mode_t* mode) {
  struct stat info;
  if (CrtStatAt(directory, leaf, &info) != 0) return errno == ENOENT ? 1 : 0;
  if (S_ISLNK(info.st_mode)) return 1;
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) return 0;
  *mode = info.st_mode & 0777;
  return 2;
}

// Creates a new temporary file in the directory and makes it the active
// one. Returns its descriptor, or -1 when no name was free or creating failed.
static int CreateTemporary(int directory) {
  ULONG nesting = 0;
  int file = -1;
  DosEnterMustComplete(&nesting);
  for (int n = 0; n < TEMP_TRIES && file < 0; n++) {
    snprintf(TemporaryName, sizeof TemporaryName, ".~v%02d", n);
    file = CrtCreateFile(directory, TemporaryName, NEW_FILE_MODE);
    if (file < 0 && errno != EEXIST) break;
  }
  if (file >= 0) TemporaryDirectory = directory;
  DosExitMustComplete(&nesting);
  return file;
}

// Renames the active temporary over the target (done = 1) or removes it, and
// forgets it. Returns 0 when the rename succeeded or nothing was asked.
static int FinishTemporary(int directory, const char* leaf, int done) {
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  int result = done ? CrtRenameAt(directory, TemporaryName, leaf) : -1;
  if (result != 0) CrtRemoveAt(directory, TemporaryName);
  TemporaryDirectory = -1;
  DosExitMustComplete(&nesting);
  return done ? result : 0;
}

// Returns 1 when the entry is a program: of a kind that gets a program
// object (P, a lower-case or unknown letter, or none), or starting with an
// ELF header or "#!".
static int IsProgram(const CatalogueEntry* entry) {
  switch (entry->kindLetter) {
    case KIND_HELP:
    case KIND_TEXT:
    case KIND_COMMAND:
    case KIND_SHADOW:
    case KIND_NONE:
      break;
    default:
      return 1;
  }
  if (OutputHeadLength >= 4 && memcmp(OutputHead, "\x7f" "ELF", 4) == 0) return 1;
  return OutputHeadLength >= 2 && OutputHead[0] == '#' && OutputHead[1] == '!';
}

// Decodes the entry's data from the package into the open output file.
// Returns how the decoding ended; the output file stays open.
static ExtractOutcome DecodeEntry(InstallCatalogue* catalogue, const CatalogueEntry* entry, FILE* packageFile) {
  ExtractOutcome outcome = EXTRACT_DONE;
  ActiveCatalogue = catalogue;
  ActivePackage = packageFile;
  OutputFailed = 0;
  OutputHeadLength = 0;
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
  if (OutputFailed)
    outcome = EXTRACT_NOT_WRITTEN;
  else if (result == INFLATE_NO_MEMORY)
    outcome = EXTRACT_NO_MEMORY;
  else if (result != INFLATE_OK || CompressedLeft < 0 || InputFailed)
    outcome = EXTRACT_DAMAGED;
  else if (CrtFlushFile(Context->outputFile) != 0)
    outcome = EXTRACT_NOT_WRITTEN;
  return outcome;
}

// Gives the decoded temporary its mode and time: the mode bits of the file it
// replaces, else those of a new file (execute bits for a program only, as
// the umask allows), and the entry's time stamp.
static void FinishFileAttributes(const CatalogueEntry* entry, int file, int keepMode, mode_t keptMode) {
  struct stat info;
  if (keepMode)
    CrtSetFileMode(file, keptMode);
  else if (!IsProgram(entry) && CrtStatFile(file, &info) == 0)
    CrtSetFileMode(file, info.st_mode & 0777 & ~EXECUTE_BITS);
  CrtStampFile(file, (time_t)entry->timeStamp);
}

// Decodes the entry into a temporary in the open directory and puts it in
// the place of `leaf`. Returns how that ended; on every path but success
// the temporary is gone and an earlier file is untouched.
static ExtractOutcome WriteEntryFile(InstallCatalogue* catalogue, const CatalogueEntry* entry, FILE* packageFile,
                                     int directory, const char* leaf) {
  mode_t keptMode = 0;
  int replaceable = ReplaceableTarget(directory, leaf, &keptMode);
  if (replaceable == 0) return EXTRACT_NOT_CREATED;
  BeginInflate();
  Context->outputFile = CreateTemporary(directory);
  if (Context->outputFile < 0) {
    EndInflate();
    return EXTRACT_NOT_CREATED;
  }
  ExtractOutcome outcome = DecodeEntry(catalogue, entry, packageFile);
  EndInflate();
  if (outcome == EXTRACT_DONE) FinishFileAttributes(entry, Context->outputFile, replaceable == 2, keptMode);
  // The temporary stays open until it is renamed or removed: while a file is
  // open for writing, its file system cannot be made read-only underneath.
  if (FinishTemporary(directory, leaf, outcome == EXTRACT_DONE) != 0) outcome = EXTRACT_NOT_CREATED;
  CrtCloseFile(Context->outputFile);
  Context->outputFile = -1;
  return outcome;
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
  char parts[FULL_PATH_MAX + 1];
  memcpy(parts, name, strlen(name) + 1);  // shorter than the full path
  char* leaf = nullptr;
  ExtractOutcome outcome = EXTRACT_NOT_CREATED;
  int directory = OpenTargetDirectory(destinationPath, parts, &leaf, &outcome);
  if (directory >= 0 && IsTemporaryName(leaf)) {
    outcome = EXTRACT_RESERVED_NAME;
  } else if (directory >= 0) {
    char shownPath[FULL_PATH_MAX + 1];
    size_t shownLength = strlen(fullPath) - strlen(leaf);
    memcpy(shownPath, fullPath, shownLength);
    shownPath[shownLength] = '\0';
    SweepStaleTemporaries(directory, shownPath);
    outcome = WriteEntryFile(catalogue, entry, packageFile, directory, leaf);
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

// Installs every file of the catalogue in index order, advancing the progress
// bar after each, creates the desktop objects and finishes the wizard. The
// prompt line tells whether anything failed: a file, the package scan or
// the desktop folder; InstallationErrors counts them all.
void RunInstallation(void) {
  InstallCatalogue* catalogue = Catalogue;
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_PREVIOUS), FALSE);
  FailedFiles = 0;
  SweptCount = 0;
  int count = catalogue != nullptr ? CountEntries(catalogue) : 0;
  for (int i = 0; i < count; i++) {
    ExtractEntry(catalogue, Context->packageFile, i, Context->destinationPath);
    PauseForTest("pause-between-files");
    Context->progressPercent = 40 / count * (i + 1) + 50;
    DrawProgressBar(Context->progressPercent, 100);
  }
  int desktop = catalogue != nullptr ? CreateDesktopObjects(catalogue, Context->destinationPath) : DESKTOP_DONE;
  InstallationErrors = FailedFiles + (desktop != DESKTOP_DONE) + (catalogue != nullptr ? catalogue->scanErrors : 0);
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
  InstallCatalogue* catalogue = ActiveCatalogue != nullptr ? ActiveCatalogue : Catalogue;
  PauseForTest("pause-in-file");
  size_t put = 0;
  if (count > 0 && Context->outputFile >= 0) put = CrtWriteFile(Context->outputFile, bytes, count);
  for (size_t i = 0; i < put && OutputHeadLength < sizeof OutputHead; i++) OutputHead[OutputHeadLength++] = bytes[i];
  catalogue->bytesWritten += put;
  if (put != count) {
    OutputFailed = 1;
    return FLUSH_FAILED;
  }
  return 0;
}
