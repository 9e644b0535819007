// The installation run: every catalogued file decoded out of the package into
// the destination directory, stamped and reported in the message list, then
// the desktop objects. Also the decoder's two hooks.
//
// A file is decoded into a temporary file beside its target and renamed over
// the target only when it decoded cleanly and was written completely, so a
// failed file never destroys an earlier file of the same name.
#include "extract/extract.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop.h"
#include "extract/inflate.h"
#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// The full path of a file holds at most this many characters.
#define FULL_PATH_MAX 399
// Temporary names are the full path followed by ".~vNN".
#define TEMP_SUFFIX_SIZE 8
#define TEMP_TRIES 100

// FlushOutput's result when not every byte could be written.
#define FLUSH_FAILED 50

int FailedFiles = 0;

// The entry being extracted, for the hooks.
static InstallCatalogue* ActiveCatalogue = nullptr;
static FILE* ActivePackage = nullptr;
static int OutputFailed = 0;

// How a file ended.
enum ExtractOutcome {
  EXTRACT_DONE,
  EXTRACT_UNSAFE_NAME,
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

// Returns 1 when the target may be replaced: it does not exist, or it is a
// regular file that is not read-only.
static int IsReplaceable(const char* fullPath) {
  struct stat info;
  if (CrtStat(fullPath, &info) != 0) return 1;
  if (!S_ISREG(info.st_mode)) return 0;
  return (info.st_mode & S_IWUSR) != 0;
}

// Opens a new temporary file beside the target, its name stored in tempPath
// (FULL_PATH_MAX + TEMP_SUFFIX_SIZE + 1 bytes). Returns the stream, or nullptr
// when none could be made.
static FILE* OpenTemporary(const char* fullPath, char* tempPath) {
  struct stat info;
  for (int n = 0; n < TEMP_TRIES; n++) {
    snprintf(tempPath, FULL_PATH_MAX + TEMP_SUFFIX_SIZE + 1, "%s.~v%02d", fullPath, n);
    if (CrtStat(tempPath, &info) == 0) continue;
    return CrtOpen(tempPath, "wb");
  }
  return nullptr;
}

// Decodes the entry's data from the package into the open output file.
// Returns how the decoding ended; the output file is closed on every path.
static ExtractOutcome DecodeEntry(InstallCatalogue* catalogue, const CatalogueEntry* entry, FILE* packageFile) {
  ExtractOutcome outcome = EXTRACT_DONE;
  ActiveCatalogue = catalogue;
  ActivePackage = packageFile;
  OutputFailed = 0;
  int32_t result = 1;
  if (CrtSeek(packageFile, (long)entry->dataOffset, SEEK_SET) == 0) {
    catalogue->inputLimit = entry->dataLength;
    catalogue->bytesConsumed = 0;
    catalogue->bytesWritten = 0;
    CompressedLeft = (int32_t)entry->dataLength;
    // A data record without a payload holds an empty file; there is no
    // stream to decode. An entry that never met a data record (offset 0)
    // goes through the decoder and is found damaged.
    int emptyRecord = entry->dataLength == 0 && entry->dataOffset != 0;
    result = emptyRecord ? INFLATE_OK : Inflate();
  }
  ActiveCatalogue = nullptr;
  ActivePackage = nullptr;
  int closed = CrtClose(Context->outputFile);
  Context->outputFile = nullptr;
  if (OutputFailed)
    outcome = EXTRACT_NOT_WRITTEN;
  else if (result == INFLATE_NO_MEMORY)
    outcome = EXTRACT_NO_MEMORY;
  else if (result != INFLATE_OK || CompressedLeft < 0)
    outcome = EXTRACT_DAMAGED;
  else if (closed != 0)
    outcome = EXTRACT_NOT_WRITTEN;
  return outcome;
}

// Puts the decoded temporary file in the target's place in one step, an
// earlier file of that name included; when that fails, the earlier file
// stays as it is.
static ExtractOutcome ReplaceTarget(const char* tempPath, const char* fullPath) {
  return CrtRename(tempPath, fullPath) == 0 ? EXTRACT_DONE : EXTRACT_NOT_CREATED;
}

// Writes one file of the catalogue into the destination: decodes it into a
// temporary file, renames that over the target, stamps the target with the
// entry's time and reports the byte count. A file that cannot be created,
// does not decode cleanly or cannot be written completely is reported with
// its cause, counted in FailedFiles, and leaves an earlier file untouched.
void ExtractEntry(InstallCatalogue* catalogue, FILE* packageFile, int index, const char* destinationPath) {
  const CatalogueEntry* entry = &catalogue->entries[index];
  const char* name = entry->name != nullptr ? entry->name : "";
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
  snprintf(fullPath, sizeof fullPath, "%s%s", destinationPath, name);
  AddFormattedLine("Installing %s", fullPath);
  if (!IsSafeName(entry->name)) {
    ReportFailure(EXTRACT_UNSAFE_NAME, fullPath);
    return;
  }
  BeginInflate();
  char tempPath[FULL_PATH_MAX + TEMP_SUFFIX_SIZE + 1];
  Context->outputFile = IsReplaceable(fullPath) ? OpenTemporary(fullPath, tempPath) : nullptr;
  if (Context->outputFile == nullptr) {
    EndInflate();
    ReportFailure(EXTRACT_NOT_CREATED, fullPath);
    return;
  }
  ExtractOutcome outcome = DecodeEntry(catalogue, entry, packageFile);
  EndInflate();
  if (outcome == EXTRACT_DONE) outcome = ReplaceTarget(tempPath, fullPath);
  if (outcome != EXTRACT_DONE) {
    CrtRemove(tempPath);
    ReportFailure(outcome, fullPath);
    return;
  }
  struct utimbuf times;
  times.actime = 0;
  times.modtime = (time_t)entry->timeStamp;
  CrtUtime(fullPath, &times);
  AddFormattedLine("Copy of %i bytes for %s done.", (int)catalogue->bytesWritten, fullPath);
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
// prompt line tells whether any file failed.
void RunInstallation(void) {
  InstallCatalogue* catalogue = Catalogue;
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_PREVIOUS), FALSE);
  FailedFiles = 0;
  int count = catalogue != nullptr ? CountEntries(catalogue) : 0;
  for (int i = 0; i < count; i++) {
    ExtractEntry(catalogue, Context->packageFile, i, Context->destinationPath);
    Context->progressPercent = 40 / count * (i + 1) + 50;
    DrawProgressBar(Context->progressPercent, 100);
  }
  if (catalogue != nullptr) CreateDesktopObjects(catalogue, Context->destinationPath);
  Context->progressPercent = 100;
  CurrentStep = STEP_FINISHED;
  WinSetDlgItemText(WizardWindow, IDC_NEXT, "END");
  WinSetDlgItemText(WizardWindow, IDC_PROMPT,
                    FailedFiles > 0 ? "The installation completed with errors."
                                    : "The installation completed without error.");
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
  catalogue->bytesConsumed += (uint32_t)got;
  return (int32_t)got;
}

// The decoder's output hook: writes the bytes to the output file. Returns 0
// when every byte was written, 50 otherwise; the bytes written grow by the
// count actually written.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  InstallCatalogue* catalogue = ActiveCatalogue != nullptr ? ActiveCatalogue : Catalogue;
  size_t put = 0;
  if (count > 0 && Context->outputFile != nullptr) put = CrtWrite(bytes, 1, count, Context->outputFile);
  catalogue->bytesWritten += (uint32_t)put;
  if (put != count) {
    OutputFailed = 1;
    return FLUSH_FAILED;
  }
  return 0;
}
