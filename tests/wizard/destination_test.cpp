// The destination page in-process: the file-dialog block that
// BrowseDestination hands to WinFileDlg, and every mkdir of MakePath. The
// page end to end is tested in tests/e2e/destination_confirm.cpp.
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The destination page compiled into a namespace of its own (see
// tests/README.md), against the shared stand-ins and two of its own that
// record the file-dialog block and every mkdir.
namespace destination_probe {
#include "wizard/destination.cpp"
}  // namespace destination_probe

namespace destination_probe {

#include "tests/support/standins.h"

// Every mkdir asked for, in order.
static std::vector<std::string> Mkdirs;
// The block, parent and owner that WinFileDlg was given, and what it answers.
static FILEDLG SeenBlock;
static HWND SeenParent = NULLHANDLE, SeenOwner = NULLHANDLE;
static HWND DialogResult = NULLHANDLE;
static LONG DialogReturn = 0;
static std::string DialogFullFile;
static bool DialogSeveralFiles = false;

HWND WinFileDlg(HWND parent, HWND owner, PFILEDLG block) {
  static APSZ several = {nullptr};
  SeenBlock = *block;
  SeenParent = parent;
  SeenOwner = owner;
  block->lReturn = DialogReturn;
  snprintf(block->szFullFile, sizeof block->szFullFile, "%s", DialogFullFile.c_str());
  block->papszFQFilename = DialogSeveralFiles ? &several : nullptr;
  return DialogResult;
}
int CrtMkdir(const char* path) {
  Mkdirs.push_back(path);
  return -1;
}
MRESULT WinDefFileDlgProc(HWND, ULONG, MPARAM, MPARAM) { return nullptr; }
int CrtRename(const char*, const char*) { return -1; }
void HoldDestination(const char*) {}
int AcceptPinnedSigner(const char*) { return 1; }

// Browse fills the block anew, with the platform's block size and nothing
// but the fields it names; only a single name under OK replaces the
// destination path, taken as the dialog left it.
TEST(DestinationBrowse, FileDialogBlockAndOutcome) {
  struct Case {
    const char* name;
    HWND result;
    LONG lReturn;
    bool severalFiles;
    std::string fullFile;
    std::string destination;  // afterwards
  };
  const std::string longest = "C:\\" + std::string(256, 'd');
  const Case cases[] = {
      {"ok", 5, DID_OK, false, "C:\\PICK\\", "C:\\PICK\\"},
      {"ok, no backslash added", 5, DID_OK, false, "C:\\PICK", "C:\\PICK"},
      {"ok, 259 characters", 5, DID_OK, false, longest, longest},
      {"dialog failed", NULLHANDLE, DID_OK, false, "C:\\PICK\\", "C:\\OLD\\"},
      {"cancelled", 5, DID_CANCEL, false, "C:\\PICK\\", "C:\\OLD\\"},
      {"several files", 5, DID_OK, true, "C:\\PICK\\", "C:\\OLD\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallContext context;
    memset(&context, 0xA5, sizeof context);
    strcpy(context.destinationPath, "C:\\OLD\\");
    Context = &context;
    DialogResult = c.result;
    DialogReturn = c.lReturn;
    DialogSeveralFiles = c.severalFiles;
    DialogFullFile = c.fullFile;
    BrowseDestination();
    Context = nullptr;

    EXPECT_EQ(SeenParent, HWND_DESKTOP);
    EXPECT_EQ(SeenOwner, WizardWindow);
    EXPECT_EQ(SeenBlock.cbSize, 328u);
    EXPECT_EQ(SeenBlock.fl, 0x203u);
    ASSERT_NE(SeenBlock.pszTitle, nullptr);
    EXPECT_STREQ(SeenBlock.pszTitle, "Please, select Installation path");
    EXPECT_EQ(SeenBlock.usDlgId, 256);
    EXPECT_EQ(SeenBlock.hMod, 0u);
    EXPECT_EQ(SeenBlock.pfnDlgProc, &BrowseDialogProc);
    EXPECT_STREQ(SeenBlock.szFullFile, "*");
    for (size_t i = 2; i < sizeof SeenBlock.szFullFile; i++) ASSERT_EQ(SeenBlock.szFullFile[i], '\0') << i;
    EXPECT_EQ(SeenBlock.ulUser, 0u);
    EXPECT_EQ(SeenBlock.lReturn, 0);
    EXPECT_EQ(SeenBlock.lSRC, 0);
    EXPECT_EQ(SeenBlock.pszOKButton, nullptr);
    EXPECT_EQ(SeenBlock.pszIType, nullptr);
    EXPECT_EQ(SeenBlock.papszITypeList, nullptr);
    EXPECT_EQ(SeenBlock.pszIDrive, nullptr);
    EXPECT_EQ(SeenBlock.papszIDriveList, nullptr);
    EXPECT_EQ(SeenBlock.papszFQFilename, nullptr);
    EXPECT_EQ(SeenBlock.ulFQFCount, 0u);
    EXPECT_EQ(SeenBlock.x, 0);
    EXPECT_EQ(SeenBlock.y, 0);
    EXPECT_EQ(SeenBlock.sEAType, 0);
    EXPECT_EQ(std::string(context.destinationPath), c.destination);
  }
}

// MakePath asks for every directory from the outermost, the bare drive and
// the server and share included, goes on past failures, creates nothing for
// a relative path, and leaves the path as it was.
TEST(DestinationMakePath, DirectoriesAskedFor) {
  struct Case {
    const char* path;
    std::vector<std::string> mkdirs;
  };
  const Case cases[] = {
      {"C:\\A\\B\\", {"C:", "C:\\A", "C:\\A\\B"}},
      {"C:\\A\\B", {"C:", "C:\\A", "C:\\A\\B"}},
      {"C:\\", {"C:"}},
      {"  C:\\LEAD\\", {"  C:", "  C:\\LEAD"}},
      {"\\\\SERVER\\SHARE\\DIR\\", {"\\\\SERVER", "\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE\\DIR"}},
      {"\\\\SERVER", {"\\\\SERVER"}},
      {"\\\\", {}},
      {"REL\\NEW\\", {}},
      {"\\ROOTED\\", {}},
      {"C:NOSLASH", {}},
      {"   ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[64];
    snprintf(path, sizeof path, "%s", c.path);
    Mkdirs.clear();
    MakePath(path);
    EXPECT_EQ(Mkdirs, c.mkdirs);
    EXPECT_STREQ(path, c.path);
  }
}

// The page fills the entry field with the boot drive's letter (1 is A, 26 is
// Z) and a colon; a number outside the alphabet gives C. Without a catalogue
// there is no default directory behind it.
TEST(DestinationDefault, BootDriveLetter) {
  struct Case {
    ULONG drive;
    const char* shown;
  };
  const Case cases[] = {{1, "A:"}, {3, "C:"}, {4, "D:"}, {25, "Y:"}, {26, "Z:"}, {27, "C:"}, {0, "C:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    InstallContext context;
    memset(&context, 0, sizeof context);
    Context = &context;
    Catalogue = nullptr;
    ProbeBootDrive = c.drive;
    ProbeCalls.clear();
    ShowDestinationPage();
    Context = nullptr;
    ProbeBootDrive = 3;
    EXPECT_NE(std::find(ProbeCalls.begin(), ProbeCalls.end(), "set " + std::to_string(IDC_DESTINATION) + " " + c.shown),
              ProbeCalls.end());
    EXPECT_EQ(context.progressPercent, 30);
  }
}

}  // namespace destination_probe
