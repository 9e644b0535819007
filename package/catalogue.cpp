// Creation and release of the install catalogue and its entries.
#include <cstdlib>

#include "package/catalogue.h"
#include "startup/context.h"

// Returns a catalogue with 40 empty entries, no title, every offset and
// length 0 and the last entry index at NO_ENTRY; nullptr when it cannot be
// allocated.
InstallCatalogue* CreateCatalogue(void) {
  if (AllocationFails("catalogue")) return nullptr;
  InstallCatalogue* catalogue = (InstallCatalogue*)calloc(1, sizeof(InstallCatalogue));
  if (!catalogue) return nullptr;
  catalogue->lastEntryIndex = NO_ENTRY;
  return catalogue;
}

// Releases the entry's name and object title, leaves both absent and clears
// its data offset. The other fields keep their values.
void ReleaseCatalogueEntry(CatalogueEntry* entry) {
  if (!entry) return;
  free(entry->name);
  entry->name = nullptr;
  free(entry->objectTitle);
  entry->objectTitle = nullptr;
  entry->dataOffset = 0;
}

// Releases the title text, every entry and the catalogue itself; accepts nullptr.
void ReleaseCatalogue(InstallCatalogue* catalogue) {
  if (!catalogue) return;
  free(catalogue->titleText);
  catalogue->titleText = nullptr;
  for (int i = 0; i < PACKAGE_MAX_FILES; ++i) ReleaseCatalogueEntry(&catalogue->entries[i]);
  free(catalogue);
}
