// The standard file dialog over a temporary directory tree mapped to drives
// X: and Y:, driven from inside its modal loop: the lists, entering and leaving
// directories, a drive change, szFullFile following the navigation, OK and
// Cancel, a custom procedure that hides controls, and the refusals.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ctl_fixture.h"
#include "wm_templates.h"
#include "platform/dos/paths.h"
#include "platform/display/script.h"
#include "platform/win/wm.h"
#include "platform/pmstddlg.h"
#include "tests/support/tempdir.h"

namespace {

using namespace ctltest;

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinInitialize(0);
    WinCreateMsgQueue(1, 256);
    root_ = temp_.path();
    for (const char* d : {"/x", "/x/Alpha", "/x/Alpha/Sub", "/x/beta", "/x/Empty dir", "/y", "/y/Other"})
      ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
    for (const char* f : {"/x/file.dat", "/x/gamma.TXT", "/x/Alpha/inner.txt", "/y/Other/deep.txt"})
      std::ofstream(root_ + f) << "data";
    setenv("VORN_DRIVE_X", (root_ + "/x").c_str(), 1);
    setenv("VORN_DRIVE_Y", (root_ + "/y").c_str(), 1);
    vorn::paths::ReloadDriveMap();
  }
  void TearDown() override {
    DrainQueue();
    unsetenv("VORN_DRIVE_X");
    unsetenv("VORN_DRIVE_Y");
    vorn::paths::ReloadDriveMap();
  }
  static FILEDLG Block(ULONG fl, const char* full) {
    FILEDLG fd{};
    fd.cbSize = 328;
    fd.fl = fl;
    fd.pszTitle = (PSZ) "Please, select Installation path";
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", full);
    return fd;
  }
  vorntest::TempDir temp_{"filedlg"};
  std::string root_;
};

std::vector<std::string> Items(HWND dlg, USHORT id) {
  std::vector<std::string> out;
  LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, 0, 0));
  for (LONG i = 0; i < n; ++i) {
    char buf[CCHMAXPATH] = {0};
    WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    out.push_back(buf);
  }
  return out;
}

using Names = std::vector<std::string>;

// Opens a directory of the list as a person does: select it, press Enter.
void OpenDirectory(const std::string& name) {
  HWND dlg = Driver::Active();
  // A failed search answers -1 in a 16 bit half. Without the cast to SHORT it would become 65535
  // and pass the check below as a valid index.
  LONG at = (SHORT)SHORT1FROMMR(WinSendDlgItemMsg(dlg, DID_DIRECTORY_LB, LM_SEARCHSTRING,
                                                  MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(name.c_str())));
  // A failed ASSERT returns from this helper alone; the steps after it still run, so the dialog
  // can still be ended.
  ASSERT_GE(at, 0) << name;
  WinSendDlgItemMsg(dlg, DID_DIRECTORY_LB, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
  SendKey(WinWindowFromID(dlg, DID_DIRECTORY_LB), VK_ENTER);
}

void ChooseDrive(const char* drive) {
  HWND dlg = Driver::Active();
  LONG at = (SHORT)SHORT1FROMMR(
      WinSendDlgItemMsg(dlg, DID_DRIVE_CB, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), MPFROMP(drive)));
  ASSERT_GE(at, 0) << drive;
  // Selecting the drive is enough to change to it, while a directory also needs Enter.
  WinSendDlgItemMsg(dlg, DID_DRIVE_CB, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
}

void Press(USHORT id) { WinSendMsg(WinWindowFromID(Driver::Active(), id), BM_CLICK, 0, 0); }

TEST_F(FileDialogTest, NavigatesDirectoriesAndDrivesAndEndsWithOk) {
  FILEDLG fd = Block(FDS_CENTER | FDS_OPEN_DIALOG, "X:\\*");
  struct Expect {
    Names dirs, files;
    const char* full;
  };
  std::vector<Expect> seen;
  auto look = [&] {
    HWND dlg = Driver::Active();
    // The lists are copied now because the next step replaces their contents. The path is
    // duplicated for the same reason, as fd is rewritten on each move, and is freed after the
    // comparison.
    seen.push_back({Items(dlg, DID_DIRECTORY_LB), Items(dlg, DID_FILES_LB), nullptr});
    seen.back().full = strdup(fd.szFullFile);
  };
  // The steps are handed over before the dialog exists and are played once WinFileDlg is in its
  // modal loop. The last one must end the dialog, or the call would not return.
  Driver::Run({look,
               [] { OpenDirectory("Alpha"); }, look,
               [] { OpenDirectory(".."); }, look,
               [] { OpenDirectory("Alpha"); },
               [] { ChooseDrive("Y:"); }, look,
               [] { OpenDirectory("Other"); },
               [] { ChooseDrive("X:"); }, look,
               [] { WinSetDlgItemText(Driver::Active(), DID_FILENAME_ED, "new.txt"); }, look,
               [] { Press(DID_OK); }});
  HWND ran = WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
  EXPECT_NE(ran, 0u);
  // Directories are sorted without regard to case, so beta comes before Empty dir, and ".."
  // appears only below a root. Each drive keeps its own directory: leaving X: in Alpha and coming
  // back by way of Y:\Other lands in Alpha again. The typed name changes the path at once, before
  // OK, and leaves both lists alone.
  const Expect want[] = {
      {{"Alpha", "beta", "Empty dir"}, {"file.dat", "gamma.TXT"}, "X:\\*"},
      {{"..", "Sub"}, {"inner.txt"}, "X:\\Alpha\\*"},
      {{"Alpha", "beta", "Empty dir"}, {"file.dat", "gamma.TXT"}, "X:\\*"},
      {{"Other"}, {}, "Y:\\*"},
      {{"..", "Sub"}, {"inner.txt"}, "X:\\Alpha\\*"},  // the drive's last directory again
      {{"..", "Sub"}, {"inner.txt"}, "X:\\Alpha\\new.txt"},
  };
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "look " << i);
    EXPECT_EQ(seen[i].dirs, want[i].dirs);
    EXPECT_EQ(seen[i].files, want[i].files);
    EXPECT_STREQ(seen[i].full, want[i].full);
    free((void*)seen[i].full);
  }
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_STREQ(fd.szFullFile, "X:\\Alpha\\new.txt");
  EXPECT_EQ(fd.papszFQFilename, nullptr);
}

// The name part of szFullFile: a pattern filters the file list, matched
// without regard to case; a plain file name does not filter, it only fills
// the file-name field. A pattern typed and confirmed with OK filters too.
TEST_F(FileDialogTest, PatternsFilterTheFileList) {
  struct Case {
    const char* full;
    Names files;
    const char* field;
  };
  const Case cases[] = {
      {"X:\\*", {"file.dat", "gamma.TXT"}, "*"},
      {"X:\\*.*", {"file.dat", "gamma.TXT"}, "*.*"},
      {"X:\\gamma*", {"gamma.TXT"}, "gamma*"},
      {"X:\\GAMMA.*", {"gamma.TXT"}, "GAMMA.*"},
      {"X:\\*.txt", {"gamma.TXT"}, "*.txt"},
      {"X:\\g?mma.t?t", {"gamma.TXT"}, "g?mma.t?t"},
      {"X:\\*a*", {"file.dat", "gamma.TXT"}, "*a*"},
      {"X:\\f*t", {"file.dat"}, "f*t"},
      {"X:\\*.d", {}, "*.d"},
      {"X:\\?", {}, "?"},
      {"X:\\gamma.TXT", {"file.dat", "gamma.TXT"}, "gamma.TXT"},  // a file name: no filter
      {"X:\\none.txt", {"file.dat", "gamma.TXT"}, "none.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    FILEDLG fd = Block(0, c.full);
    Names files;
    std::string field;
    Driver::Run({[&] {
                   HWND dlg = Driver::Active();
                   files = Items(dlg, DID_FILES_LB);
                   char text[CCHMAXPATH] = {0};
                   WinQueryDlgItemText(dlg, DID_FILENAME_ED, sizeof text, text);
                   field = text;
                 },
                 [] { Press(DID_CANCEL); }});
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(field, c.field);
  }
  // Typed into the field, a pattern filters and the dialog stays; a plain
  // name ends it.
  FILEDLG fd = Block(0, "X:\\*");
  Names filtered;
  bool stayed = false;
  Driver::Run({[] { WinSetDlgItemText(Driver::Active(), DID_FILENAME_ED, "*.DAT"); }, [] { Press(DID_OK); },
               [&] {
                 filtered = Items(Driver::Active(), DID_FILES_LB);
                 stayed = true;
               },
               [] { WinSetDlgItemText(Driver::Active(), DID_FILENAME_ED, "file.dat"); }, [] { Press(DID_OK); }});
  EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(filtered, Names{"file.dat"});
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_STREQ(fd.szFullFile, "X:\\file.dat");
}

// A path typed into the file-name field replaces the current directory in
// szFullFile, from the drive's root (\DIR\FILE) or with a drive; a relative
// name is added to the current directory.
TEST_F(FileDialogTest, TypedPathsReplaceTheCurrentDirectory) {
  struct Case {
    const char* typed;
    const char* full;
  };
  const Case cases[] = {
      {"\\beta\\new.txt", "\\beta\\new.txt"},
      {"Y:\\Other\\deep.txt", "Y:\\Other\\deep.txt"},
      {"Y:deep.txt", "Y:deep.txt"},
      {"Sub\\new.txt", "X:\\Alpha\\Sub\\new.txt"},
      {"new.txt", "X:\\Alpha\\new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FILEDLG fd = Block(0, "X:\\Alpha\\*");
    const char* typed = c.typed;
    Driver::Run({[typed] { WinSetDlgItemText(Driver::Active(), DID_FILENAME_ED, typed); }, [] { Press(DID_OK); }});
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_STREQ(fd.szFullFile, c.full);
  }
}

TEST_F(FileDialogTest, CancelAndTheWindowsCloseAnswerDidCancel) {
  struct Case {
    const char* name;
    Driver::Step end;
  };
  const Case cases[] = {
      {"cancel button", [] { Press(DID_CANCEL); }},
      {"escape", [] { SendKey(WinQueryFocus(HWND_DESKTOP), VK_ESC); }},
      {"close", [] { WinPostMsg(Driver::Active(), WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILEDLG fd = Block(FDS_SAVEAS_DIALOG, "X:\\*");
    // Cancel is tried after a move, so it is tested on a block that the dialog has already
    // changed.
    Driver::Run({[] { OpenDirectory("beta"); }, c.end});
    // The call succeeds even when the user cancels; only lReturn tells the two endings apart.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_EQ(fd.papszFQFilename, nullptr);
  }
}

TEST_F(FileDialogTest, StartsInTheCurrentDirectoryWithoutOneInSzFullFile) {
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The mask "*.txt" names no directory, so the dialog has to turn the process directory back into
  // a drive path: /x/Alpha/Sub in the tree becomes X:\Alpha\Sub.
  ASSERT_EQ(chdir((root_ + "/x/Alpha/Sub").c_str()), 0);
  FILEDLG fd = Block(0, "*.txt");
  std::string full;
  Names dirs;
  // Both values are taken while the dialog is open, since its list no longer exists after the
  // call.
  Driver::Run({[&] {
                 full = fd.szFullFile;
                 dirs = Items(Driver::Active(), DID_DIRECTORY_LB);
               },
               [] { Press(DID_CANCEL); }});
  WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before TearDown deletes the tree.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(full, "X:\\Alpha\\Sub\\*.txt");
  EXPECT_EQ(dirs, Names{".."});
}

// A custom procedure in the way of the installer's browse dialog: it hides the
// file controls, and at OK it copies szFullFile and dismisses the dialog
// itself before passing OK on.
struct CustomLog {
  PFILEDLG seenBlock = nullptr;
  std::string atOk;
};
// A window procedure has no room for a test's own argument, so it reports through this global.
// Each test that reads it resets it first.
CustomLog g_custom;

MRESULT HidingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    // The user data of the dialog window is the caller's own FILEDLG and not a copy, and it is
    // already in place when WM_INITDLG arrives.
    g_custom.seenBlock = (PFILEDLG)WinQueryWindowPtr(hwnd, QWL_USER);
    for (USHORT id : {DID_FILTER_TXT, DID_FILTER_CB, DID_FILES_LB, DID_FILES_TXT, DID_FILENAME_ED, DID_FILENAME_TXT})
      WinShowWindow(WinWindowFromID(hwnd, id), FALSE);
  } else if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
    // The path is complete by the time OK reaches this procedure, before the default one has seen
    // the message. With the file name hidden it is the directory with a closing backslash and no
    // mask.
    g_custom.atOk = ((PFILEDLG)WinQueryWindowPtr(hwnd, QWL_USER))->szFullFile;
    WinDismissDlg(hwnd, 1);
  }
  // Every message goes on to the default procedure, OK included, which must therefore cope with a
  // dialog that has just been dismissed.
  return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(FileDialogTest, CustomProcedureHidingTheFileNameGetsTheDirectory) {
  // The program's own template 256 when the resources have it, else the
  // built-in one under the same procedure.
  bool haveTemplate = false;
  for (ULONG i = 0; i < ProgramResources.count; ++i)
    haveTemplate |= ProgramResources.entries[i].type == RT_DIALOG && ProgramResources.entries[i].id == 256;
  for (bool custom : {false, true}) {
    if (custom && !haveTemplate) continue;
    SCOPED_TRACE(custom ? "template 256" : "built-in template");
    g_custom = CustomLog{};
    // Without FDS_CUSTOM the template id is ignored, but the procedure is used all the same, so
    // both rounds expect the same results.
    FILEDLG fd = Block(FDS_CENTER | FDS_SAVEAS_DIALOG | (custom ? FDS_CUSTOM : 0), "X:\\*");
    fd.usDlgId = 256;
    fd.pfnDlgProc = HidingProc;
    Driver::Run({[] { OpenDirectory("Empty dir"); }, [] { Press(DID_OK); }});
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(g_custom.seenBlock, &fd);
    EXPECT_EQ(g_custom.atOk, "X:\\Empty dir\\");
    EXPECT_STREQ(fd.szFullFile, "X:\\Empty dir\\");
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(fd.papszFQFilename, nullptr);
  }
}

// The same moves made by a script, as a person's mouse and keyboard make them.
TEST_F(FileDialogTest, ScriptDrivesTheDialog) {
  std::string error;
  ASSERT_TRUE(vorn::display::LoadScriptText("open 264 Alpha\n"
                                       "select 260 Y:\n"
                                       "open 264 Other\n"
                                       "select 260 X:\n"
                                       "select 266 inner.txt\n"
                                       "fill 258 report.txt\n"
                                       "click 1\n"
                                       "click 2\n",
                                       "filedlg.script", error))
      << error;
  FILEDLG fd = Block(FDS_CENTER | FDS_OPEN_DIALOG, "X:\\*");
  EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
  vorn::display::ClearScript();
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_STREQ(fd.szFullFile, "X:\\Alpha\\report.txt");
}

// A custom template without the standard controls still runs: the procedure
// sees every message first, and OK reports the directory alone.
MRESULT OkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) g_custom.seenBlock = (PFILEDLG)WinQueryWindowPtr(hwnd, QWL_USER);
  return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(FileDialogTest, CustomTemplateFromTheProgramsResources) {
  g_custom = CustomLog{};
  FILEDLG fd = Block(FDS_CUSTOM, "Y:\\Other\\*");
  fd.usDlgId = TEST_DLG_FORM;
  fd.pfnDlgProc = OkProc;
  Driver::Run({[] { Press(DID_OK); }});
  EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
  EXPECT_EQ(g_custom.seenBlock, &fd);
  EXPECT_EQ(fd.lReturn, DID_OK);
  // The block went in with the mask "*" and comes back without it, as there is no name field to
  // supply a file name.
  EXPECT_STREQ(fd.szFullFile, "Y:\\Other\\");
}

// No steps are queued here: each call has to answer 0 before any dialog opens, since nothing would
// close it.
TEST_F(FileDialogTest, RefusesABadBlockOrAMissingTemplate) {
  FILEDLG bad = Block(0, "X:\\*");
  bad.cbSize = 12;
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &bad), 0u);
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr), 0u);
  FILEDLG missing = Block(FDS_CUSTOM, "X:\\*");
  missing.usDlgId = 4242;
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &missing), 0u);
  FILEDLG module = Block(FDS_CUSTOM, "X:\\*");
  module.usDlgId = 256;
  // Templates come from the program's own resources, module 0, so another module is refused
  // whether or not template 256 exists.
  module.hMod = 77;
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &module), 0u);
}

}  // namespace
