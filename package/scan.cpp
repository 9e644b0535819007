// ScanPackage: the backward walk over the record chain that fills the
// install catalogue and puts the introduction, the prompt and the licence
// into the wizard. A scan cut short by a failing read or allocation, and
// files beyond the 40 the catalogue holds, are told in the message list and
// counted in the catalogue's scan errors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// What a record's handling tells the walk: go on, end at a damaged chain,
// end because memory or a read failed.
enum { SCAN_GO_ON = 0, SCAN_END = 1, SCAN_NO_MEMORY = 2, SCAN_READ_FAILED = 3 };

// The link word of the last record lies just in front of the trailer.
#define LAST_LINK_FROM_END (TRAILER_SIZE + 4)

// The walk's own state: whether the 40 entries are complete and how many
// files were passed over since.
struct ScanState {
  bool tableFull;
  int droppedFiles;
};

struct ScanRecord {
  uint32_t tag;
  uint32_t payloadOffset;  // record start + 4
  uint32_t payloadLength;  // link - 8
};

// Reads a little-endian u32; false when fewer than four bytes could be read.
static bool ReadU32(FILE* file, uint32_t* value) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  size_t got = CrtRead(bytes, 1, 4, file);
  *value = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
  return got == 4;
}

// Returns the next `length` bytes of the file as a zero-terminated text of
// length + 1 bytes in *text. SCAN_NO_MEMORY when the text cannot be
// allocated, SCAN_READ_FAILED (and no text) when fewer bytes could be read:
// the payload lies inside the file, so a short read is a failing one.
static int ReadPayloadText(FILE* file, uint32_t length, char** text) {
  *text = AllocationFails("scan-text") ? nullptr : (char*)calloc((size_t)length + 1, 1);
  if (!*text) return SCAN_NO_MEMORY;
  if (CrtRead(*text, 1, length, file) != length) {
    free(*text);
    *text = nullptr;
    return SCAN_READ_FAILED;
  }
  return SCAN_GO_ON;
}

// The introduction and licence rule: the payload's last byte becomes a zero
// byte, and the text ends at the first Ctrl-Z in front of it.
static void CutAtTextEnd(char* text, uint32_t length) {
  if (length > 0) text[length - 1] = '\0';
  char* eof = strchr(text, TEXT_EOF);
  if (eof) *eof = '\0';
}

static int ScanTitle(InstallCatalogue* catalogue, FILE* file, const ScanRecord* record) {
  catalogue->titleOffset = record->payloadOffset;
  catalogue->titleLength = record->payloadLength;
  char* title = nullptr;
  int read = ReadPayloadText(file, record->payloadLength, &title);
  if (read != SCAN_GO_ON) return read;
  free(catalogue->titleText);
  catalogue->titleText = title;
  return SCAN_GO_ON;
}

static int ScanIntroduction(InstallCatalogue* catalogue, FILE* file, const ScanRecord* record) {
  char* text = nullptr;
  int read = ReadPayloadText(file, record->payloadLength, &text);
  if (read != SCAN_GO_ON) return read;
  CutAtTextEnd(text, record->payloadLength);
  WinSetDlgItemText(WizardWindow, IDC_INTRO, text);
  WinSetDlgItemText(WizardWindow, IDC_PROMPT, "Read the license above and press next to accept");
  catalogue->introLength = record->payloadLength;
  catalogue->introOffset = record->payloadOffset;
  Context->progressPercent = 10;
  free(text);
  return SCAN_GO_ON;
}

static int ScanLicence(InstallCatalogue* catalogue, FILE* file, const ScanRecord* record) {
  char* text = nullptr;
  int read = ReadPayloadText(file, record->payloadLength, &text);
  if (read != SCAN_GO_ON) return read;
  CutAtTextEnd(text, record->payloadLength);
  AddMessageText(text);
  WinSendDlgItemMsg(WizardWindow, IDC_MESSAGES, LM_SETTOPINDEX, MPFROMSHORT(0), MPVOID);
  catalogue->licenceOffset = record->payloadOffset;
  catalogue->licenceLength = record->payloadLength;
  free(text);
  return SCAN_GO_ON;
}

// A data record opens an entry, moving past one that already has a name.
// Once the 40 entries are complete, further files are passed over and
// counted.
static int ScanFileData(InstallCatalogue* catalogue, const ScanRecord* record, ScanState* state) {
  if (state->tableFull) {
    state->droppedFiles++;
    return SCAN_GO_ON;
  }
  if (catalogue->lastEntryIndex == NO_ENTRY) {
    catalogue->lastEntryIndex = 0;
  } else if (catalogue->entries[catalogue->lastEntryIndex].name) {
    if (catalogue->lastEntryIndex + 1 >= PACKAGE_MAX_FILES) {
      state->tableFull = true;
      state->droppedFiles++;
      return SCAN_GO_ON;
    }
    catalogue->lastEntryIndex++;
  }
  CatalogueEntry* entry = &catalogue->entries[catalogue->lastEntryIndex];
  entry->dataOffset = record->payloadOffset;
  entry->dataLength = record->payloadLength;
  return SCAN_GO_ON;
}

// Stores name, kind letter and object title of a description "name!Ktitle"
// in the entry, replacing what it held. False when a copy cannot be had.
static bool StoreDescription(CatalogueEntry* entry, const char* description) {
  const char* bang = strchr(description, '!');
  size_t nameLength = bang ? (size_t)(bang - description) : strlen(description);
  char* name = AllocationFails("entry-name") ? nullptr : (char*)malloc(nameLength + 1);
  char* title = nullptr;
  if (name && bang) title = AllocationFails("entry-title") ? nullptr : strdup(bang[1] ? bang + 2 : "");
  if (!name || (bang && !title)) {
    free(name);
    return false;
  }
  memcpy(name, description, nameLength);
  name[nameLength] = '\0';
  free(entry->name);
  free(entry->objectTitle);
  entry->name = name;
  entry->objectTitle = title;
  entry->kindLetter = bang ? bang[1] : 0;
  return true;
}

// An info record completes the entry at the last entry index: time stamp,
// then the description. A payload too short for its time stamp ends the scan.
static int ScanFileInfo(InstallCatalogue* catalogue, FILE* file, const ScanRecord* record, bool tableFull) {
  if (tableFull) return SCAN_GO_ON;
  if (record->payloadLength < FILE_INFO_FIXED) return SCAN_END;
  if (catalogue->lastEntryIndex == NO_ENTRY) catalogue->lastEntryIndex = 0;
  CatalogueEntry* entry = &catalogue->entries[catalogue->lastEntryIndex];
  uint32_t stamp = 0;
  if (!ReadU32(file, &stamp)) return SCAN_READ_FAILED;
  entry->timeStamp = (int32_t)stamp;
  uint32_t descriptionLength = record->payloadLength - FILE_INFO_FIXED;
  char* description = nullptr;
  int read = ReadPayloadText(file, descriptionLength, &description);
  if (read != SCAN_GO_ON) return read;
  if (descriptionLength > 0) description[descriptionLength - 1] = '\0';
  bool stored = StoreDescription(entry, description);
  free(description);
  return stored ? SCAN_GO_ON : SCAN_NO_MEMORY;
}

// Handles one record by its tag; the file stands at the payload.
static int ScanRecordByTag(InstallCatalogue* catalogue, FILE* file, const ScanRecord* record,
                           ScanState* state) {
  switch (record->tag) {
    case TAG_TITLE:
      return ScanTitle(catalogue, file, record);
    case TAG_INTRO:
      return ScanIntroduction(catalogue, file, record);
    case TAG_LICENCE:
      return ScanLicence(catalogue, file, record);
    case TAG_DEFAULT_DIR:
      catalogue->defaultDirOffset = record->payloadOffset;
      catalogue->defaultDirLength = record->payloadLength;
      return SCAN_GO_ON;
    case TAG_FILE_DATA:
      return ScanFileData(catalogue, record, state);
    case TAG_FILE_INFO:
      return ScanFileInfo(catalogue, file, record, state->tableFull);
    default:  // TAG_CHAIN_END as a record, or an unknown tag
      return SCAN_END;
  }
}

// Tells the user how the scan failed and counts it: a read or an allocation
// that failed, files beyond the catalogue's 40.
static void ReportScanFailures(InstallCatalogue* catalogue, int ending, const ScanState* state) {
  if (ending == SCAN_NO_MEMORY) {
    AddMessageLine("Error: the package could not be read completely: not enough memory");
    catalogue->scanErrors++;
  } else if (ending == SCAN_READ_FAILED) {
    AddMessageLine("Error: the package could not be read completely: a read failed");
    catalogue->scanErrors++;
  }
  if (state->droppedFiles > 0) {
    char line[128];
    snprintf(line, sizeof line, "Error: the package holds more than %i files: %i of them cannot be installed",
             PACKAGE_MAX_FILES, state->droppedFiles);
    AddMessageLine(line);
    catalogue->scanErrors++;
  }
}

// Walks the chain from the link word at linkPosition down to its start.
// Returns SCAN_END at the chain start word or where the chain is damaged
// (an unknown tag, a link that is smaller than a record or leads in front of
// the chain start word), SCAN_READ_FAILED or SCAN_NO_MEMORY when the walk
// was cut short.
static int WalkChain(InstallCatalogue* catalogue, FILE* packageFile, int64_t linkPosition, ScanState* state) {
  while (linkPosition >= 0) {
    uint32_t link = 0;
    if (CrtSeek(packageFile, (long)linkPosition, SEEK_SET) != 0 || !ReadU32(packageFile, &link))
      return SCAN_READ_FAILED;
    if (link == TAG_CHAIN_END || link < RECORD_OVERHEAD) return SCAN_END;
    int64_t recordStart = linkPosition + 4 - (int64_t)link;
    if (recordStart < 4) return SCAN_END;  // no room for the chain start word in front
    ScanRecord record;
    if (CrtSeek(packageFile, (long)recordStart, SEEK_SET) != 0 || !ReadU32(packageFile, &record.tag))
      return SCAN_READ_FAILED;
    record.payloadOffset = (uint32_t)(recordStart + 4);
    record.payloadLength = link - RECORD_OVERHEAD;
    int handled = ScanRecordByTag(catalogue, packageFile, &record, state);
    if (handled != SCAN_GO_ON) return handled;
    linkPosition = recordStart - 4;
  }
  return SCAN_END;
}

// Walks the record chain backwards from the link word in front of the
// trailer. The walk ends at the chain start word, at an unknown tag, at a
// link that is smaller than a record or leads in front of the chain start
// word, at a failing read and when a text cannot be allocated. Only link
// words, tags, time stamps and the text payloads are read; a file's
// compressed data is passed over by a single seek. A read or allocation
// that failed and files beyond the 40th are told in the message list and
// counted in scanErrors; a damaged chain is the integrity check's to tell.
void ScanPackage(InstallCatalogue* catalogue, FILE* packageFile) {
  if (!catalogue || !packageFile) return;
  ScanState state = {false, 0};
  int ending = SCAN_READ_FAILED;
  if (CrtSeek(packageFile, 0, SEEK_END) == 0) {
    int64_t fileSize = CrtTell(packageFile);
    ending = fileSize < 0 ? SCAN_READ_FAILED : WalkChain(catalogue, packageFile, fileSize - LAST_LINK_FROM_END, &state);
  }
  ReportScanFailures(catalogue, ending, &state);
}
