// The install catalogue: where the package's texts lie and one entry per file,
// in reverse package order, filled by ScanPackage.
#pragma once

#include <cstdint>
#include <cstdio>

#include "package/records.h"
#include "platform/os2def.h"

#define NO_ENTRY 255

struct CatalogueEntry {
  char* name;           // owned; the description in front of its '!'
  int32_t timeStamp;    // seconds since 1970-01-01 00:00 UTC
  uint32_t dataOffset;  // file offset of the TAG_FILE_DATA payload
  uint32_t dataLength;  // its length, link - 8
  char kindLetter;      // the character behind the '!', or 0
  char* objectTitle;    // owned; the text behind the kind letter, or none
  char installed;       // 1 once ExtractEntry has put the file in its place
};

struct InstallCatalogue {
  uint32_t titleOffset;
  char* titleText;  // owned, or none
  uint32_t titleLength;
  uint32_t introOffset;
  uint32_t introLength;
  uint32_t licenceOffset;
  uint32_t licenceLength;
  uint32_t defaultDirOffset;
  uint32_t defaultDirLength;  // the terminating zero included
  CatalogueEntry entries[PACKAGE_MAX_FILES];
  int32_t lastEntryIndex;  // NO_ENTRY (255) when no entry is in use
  uint32_t inputLimit;     // extraction counters of the entry being extracted
  uint32_t bytesConsumed;
  uint64_t bytesWritten;  // 64 bits: an installed file may pass 4 GiB
  HOBJECT objectHandle;  // working storage of CreateDesktopObjects
  HOBJECT foundObject;
  int32_t scanErrors;  // failures of the scan, each told in the message list
};

// Returns a new, empty catalogue, or nullptr when it cannot be allocated.
InstallCatalogue* CreateCatalogue(void);
void ReleaseCatalogue(InstallCatalogue* catalogue);
void ReleaseCatalogueEntry(CatalogueEntry* entry);
void ScanPackage(InstallCatalogue* catalogue, FILE* packageFile);
