// libFuzzer target: ScanPackage over an arbitrary record chain behind a
// program image and a trailer that matches it. The input's first byte picks
// which allocation of the scan fails (0: none; n: the n-th), the rest is the
// chain. The catalogue must come out sound: its last entry index 255 or
// 0 to 39, every data range and text range inside the file, the unused
// entries empty, every text handed to the wizard a terminated string; it is
// released without leaks. The wizard calls the scan makes are stand-ins
// here that check their arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/catalogue.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/wizard.h"

// ---- Stand-ins for the installer pieces the scan reaches.

InstallContext* Context = nullptr;
HWND WizardWindow = (HWND)0x100;
static int AllocationsLeft = 0;  // the allocation that fails, counted down; 0 for none
static size_t TextsShown = 0;

bool AllocationFails(const char* what) {
  if (AllocationsLeft <= 0) return false;
  return --AllocationsLeft == 0;
}

// A text from the scan must be a string that ends; strlen over it lets the
// address sanitizer see a missing terminator.
static void TakeText(const char* text) {
  if (text == nullptr) abort();
  TextsShown += strlen(text);
}

void AddMessageText(const char* text) { TakeText(text); }
void AddMessageLine(const char* text) { TakeText(text); }

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  if (hwndDlg != WizardWindow) abort();
  TakeText(pszText);
  return TRUE;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (hwndDlg != WizardWindow) abort();
  return 0;
}

// ---- The target.

static void Check(bool sound, const char* what) {
  if (sound) return;
  fprintf(stderr, "fuzz_scan: %s\n", what);
  abort();
}

static bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

static std::string PackageFile(const uint8_t* chain, size_t size) {
  std::string bytes = "IMAGE...";
  bytes.append((const char*)chain, size);
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= (uint16_t)(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0xA097) : (uint16_t)(crc << 1);
  }
  uint32_t covered = (uint32_t)bytes.size();
  bytes += TRAILER_SIGNATURE;
  bytes += (char)(crc & 0xFF);
  bytes += (char)(crc >> 8);
  for (int i = 0; i < 4; ++i) bytes += (char)((covered >> (8 * i)) & 0xFF);
  bytes += std::string(TRAILER_FREE_SIZE, ' ');
  return bytes;
}

static void CheckCatalogue(const InstallCatalogue* c, uint64_t size) {
  Check(c->lastEntryIndex == NO_ENTRY || (c->lastEntryIndex >= 0 && c->lastEntryIndex < PACKAGE_MAX_FILES),
        "last entry index out of range");
  int used = c->lastEntryIndex == NO_ENTRY ? 0 : c->lastEntryIndex + 1;
  for (int i = 0; i < PACKAGE_MAX_FILES; ++i) {
    const CatalogueEntry* e = &c->entries[i];
    if (i >= used) {
      Check(e->name == nullptr && e->objectTitle == nullptr && e->dataOffset == 0 && e->dataLength == 0,
            "an entry beyond the last one is not empty");
      continue;
    }
    if (e->dataOffset != 0) Check(Inside(e->dataOffset, e->dataLength, size), "file data outside the file");
    if (e->name) TakeText(e->name);
    if (e->objectTitle) TakeText(e->objectTitle);
    Check(e->objectTitle == nullptr || e->name != nullptr, "an object title without a name");
  }
  if (c->titleText) {
    TakeText(c->titleText);
    Check(strlen(c->titleText) <= c->titleLength, "title longer than its payload");
  }
  if (c->introOffset) Check(Inside(c->introOffset, c->introLength, size), "introduction outside the file");
  if (c->licenceOffset) Check(Inside(c->licenceOffset, c->licenceLength, size), "licence outside the file");
  if (c->defaultDirOffset)
    Check(Inside(c->defaultDirOffset, c->defaultDirLength, size), "default directory outside the file");
  Check(Context->progressPercent == 0 || Context->progressPercent == 10, "progress not 0 or 10 after the scan");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static InstallContext context;
  memset(&context, 0, sizeof context);
  Context = &context;
  std::string bytes = PackageFile(data + 1, size - 1);
  FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  AllocationsLeft = data[0];
  InstallCatalogue* catalogue = CreateCatalogue();
  if (catalogue != nullptr) {
    ScanPackage(catalogue, file);
    CheckCatalogue(catalogue, bytes.size());
    ReleaseCatalogue(catalogue);
  }
  fclose(file);
  AllocationsLeft = 0;
  return 0;
}
