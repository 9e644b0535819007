// The free-space check: the decoded sizes the package records, against the
// destination file system's free space (statvfs), before the first file.
#include "extract/space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package/catalogue.h"
#include "package/sizes.h"
#include "platform/paths.h"
#include "startup/cmdline.h"
#include "startup/context.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

int CheckFreeSpace(void) {
  InstallCatalogue* catalogue = Catalogue;
  if (catalogue == nullptr || catalogue->lastEntryIndex == NO_ENTRY || catalogue->lastEntryIndex < 0) return 1;
  int count = catalogue->lastEntryIndex >= PACKAGE_MAX_FILES ? PACKAGE_MAX_FILES : catalogue->lastEntryIndex + 1;
  uint64_t sizes[PACKAGE_MAX_FILES];
  if (ReadDecodedSizes(Context->packageFile, sizes, PACKAGE_MAX_FILES) != count) return 1;
  std::optional<std::string> root = vorn::paths::ToHost(Context->destinationPath);
  struct statvfs fs {};
  if (!root || statvfs(root->c_str(), &fs) != 0) return 1;
  uint64_t needed = 0, free = (uint64_t)fs.f_bavail * fs.f_frsize;
  for (int i = 0; i < count; i++) {
    // The catalogue runs backwards. A DEFLATE stream decodes to at most
    // 1032 times its length: a larger size is no size this package can
    // have, and the record is not used.
    uint64_t size = sizes[count - 1 - i];
    if (size > (uint64_t)catalogue->entries[i].dataLength * 1032 + 1032) return 1;
    needed += size;
    const char* name = catalogue->entries[i].name;
    if (name == nullptr) continue;
    std::string path = std::string(Context->destinationPath) + name;
    std::optional<std::string> host = vorn::paths::ToHost(path);
    struct stat st {};
    if (host && lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) free += (uint64_t)st.st_blocks * 512;
  }
  if (needed <= free) return 1;
  char question[DEST_PATH_SIZE + 160];
  snprintf(question, sizeof question,
           "The installation needs %" PRIu64 " MB, only %" PRIu64 " MB are free on %s. Install anyway?",
           (needed + 1048575) / 1048576, free / 1048576, Context->destinationPath);
  if (UnattendedRun()) {
    AddMessageLine(question);
    fprintf(stderr, "vorn: %s No: nothing was installed\n", question);
    exit(EXIT_INSTALL_FAILED);
  }
  if (AskQuestion(WizardWindow, question)) return 1;
  char chosen[DEST_PATH_SIZE];
  memcpy(chosen, Context->destinationPath, DEST_PATH_SIZE);
  ShowDestinationPage();
  WinSetDlgItemText(WizardWindow, IDC_DESTINATION, chosen);
  return 0;
}
