// The destination page of the wizard: the entry field with the package's
// default directory, the trimmed file dialog behind Browse, and the check that
// accepts, creates or rejects the entered directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extract.h"
#include "package/catalogue.h"
#include "platform/crtio.h"
#include "platform/doscalls.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "startup/signature.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// WinQueryWindowText stores at most this size less one characters.
#define DEST_ENTRY_READ 256

// The size of the platform's FILEDLG block, the value its cbSize must hold.
#define FILEDLG_BLOCK_SIZE 328

// The longest default-directory text taken from the package; a longer stored
// length can only come from a damaged package.
#define DEFAULT_DIR_MAX 4096

static char BrowseTitle[] = "Please, select Installation path";

static const char DestinationPromptText[] = "Enter or select the path to install to:";

// Plays the error sound that precedes every destination error.
void PlayErrorSound(void) {
  DosBeep(1000, 100);
  DosBeep(300, 300);
}

// Appends to the message list a message with one %s field filled in full,
// whatever its length. AddMessageText is used when `multiLine` is set.
static void AddFormattedMessage(const char* format, const char* value, int multiLine) {
  size_t size = strlen(format) + strlen(value) + 1;
  char* text = (char*)malloc(size);
  if (text == nullptr) return;
  snprintf(text, size, format, value);
  if (multiLine)
    AddMessageText(text);
  else
    AddMessageLine(text);
  free(text);
}

// Returns the boot drive's letter: number 1 is A, 2 is B, and so on. A number
// outside the alphabet, or a failed query, gives C.
static char QueryBootDriveLetter(void) {
  ULONG drive = 0;
  if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive) != NO_ERROR) return 'C';
  if (drive < 1 || drive > 26) return 'C';
  return (char)('A' + drive - 1);
}

// Returns the default text of the entry field, allocated: the drive letter, a
// colon and the stored default directory, which ends at its stored zero or
// after its stored bytes. A text that cannot be read leaves the drive alone.
static char* BuildDefaultDirectory(char driveLetter) {
  uint32_t length = 0;
  uint32_t offset = 0;
  if (Catalogue != nullptr) {
    length = Catalogue->defaultDirLength;
    offset = Catalogue->defaultDirOffset;
  }
  if (length > DEFAULT_DIR_MAX) length = DEFAULT_DIR_MAX;
  char* text = (char*)malloc((size_t)length + 3);
  if (text == nullptr) return nullptr;
  text[0] = driveLetter;
  text[1] = ':';
  size_t got = 0;
  if (length > 0 && Context->packageFile != nullptr && CrtSeek(Context->packageFile, (long)offset, SEEK_SET) == 0)
    got = CrtRead(text + 2, 1, length, Context->packageFile);
  text[2 + got] = '\0';
  return text;
}

// Shows the entry field and Browse, fills the entry field with the default
// directory on the boot drive, and moves the wizard to STEP_DESTINATION with
// progress 30.
void ShowDestinationPage(void) {
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_DESTINATION), TRUE);
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_BROWSE), TRUE);
  WinSetDlgItemText(WizardWindow, IDC_PROMPT, DestinationPromptText);
  char* text = BuildDefaultDirectory(QueryBootDriveLetter());
  if (text != nullptr) {
    WinSetDlgItemText(WizardWindow, IDC_DESTINATION, text);
    free(text);
  }
  Context->progressPercent = 30;
  CurrentStep = STEP_DESTINATION;
  WinEnableWindow(WinWindowFromID(WizardWindow, IDC_PREVIOUS), TRUE);
}

// Runs the standard file dialog with template 256 and BrowseDialogProc. On OK
// with a single name, the dialog's full file name becomes the destination
// path; a cancelled or failed dialog changes nothing.
void BrowseDestination(void) {
  FILEDLG* dialog = &Context->fileDialog;
  memset(dialog, 0, sizeof *dialog);
  dialog->cbSize = FILEDLG_BLOCK_SIZE;
  dialog->fl = FDS_CENTER | FDS_CUSTOM | FDS_SAVEAS_DIALOG;
  dialog->pszTitle = BrowseTitle;
  dialog->usDlgId = DLG_BROWSE;
  dialog->hMod = 0;
  dialog->pfnDlgProc = BrowseDialogProc;
  strcpy(dialog->szFullFile, "*");
  HWND result = WinFileDlg(HWND_DESKTOP, WizardWindow, dialog);
  if (result == NULLHANDLE || dialog->lReturn != DID_OK || dialog->papszFQFilename != nullptr) return;
  size_t length = strnlen(dialog->szFullFile, sizeof dialog->szFullFile);
  if (length >= DEST_PATH_SIZE) length = DEST_PATH_SIZE - 1;
  memcpy(Context->destinationPath, dialog->szFullFile, length);
  Context->destinationPath[length] = '\0';
}

// Trims the file dialog to its drive and directory choice at creation, and on
// OK copies the dialog's full file name into the wizard's entry field.
MRESULT BrowseDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  static const ULONG hidden[] = {DID_FILTER_TXT, DID_FILTER_CB, DID_FILES_LB,
                                 DID_FILES_TXT,  DID_FILENAME_ED, DID_FILENAME_TXT};
  if (msg == WM_INITDLG) {
    HWND frame = WinWindowFromID(hwnd, DID_FILENAME_TXT);
    SWP swp;
    memset(&swp, 0, sizeof swp);
    WinQueryWindowPos(frame, &swp);
    WinSetWindowPos(frame, NULLHANDLE, swp.x, swp.y, swp.cx * 2, swp.cy, SWP_SIZE | SWP_SHOW);
    WinSetDlgItemText(hwnd, DID_FILENAME_TXT, "Enter output file name");
    for (ULONG id : hidden) WinShowWindow(WinWindowFromID(hwnd, id), FALSE);
    WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(AppPointer), MPVOID);
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
  }
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
    WinSetDlgItemText(WizardWindow, IDC_DESTINATION, Context->fileDialog.szFullFile);
    WinDismissDlg(hwnd, 1);
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
  }
  return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

// Creates every missing directory of a drive-form ("C:\A\B") or UNC-form
// ("\\SERVER\SHARE\A") path, outermost first. Leading blanks stay part of
// every name passed on; a relative path creates nothing. Directories that
// exist, the bare drive and the server and share fail and are passed over.
// The path is cut at one backslash at a time and restored afterwards.
void MakePath(char* path) {
  if (path == nullptr) return;
  char* proper = path;
  while (*proper == ' ') proper++;
  if (*proper == '\0') return;
  char* walk;
  if (proper[1] == ':' && proper[2] == '\\')
    walk = proper + 2;
  else if (proper[0] == '\\' && proper[1] == '\\')
    walk = proper + 2;
  else
    return;
  for (char* at = walk;; at++) {
    if (*at == '\\') {
      *at = '\0';
      CrtMkdir(path);
      *at = '\\';
    } else if (*at == '\0') {
      if (at > walk && at[-1] != '\\') CrtMkdir(path);
      return;
    }
  }
}

// Probes the destination path with a dot appended at `end`, so that it names
// the directory itself; the dot is removed again. Returns CrtStat's result.
static int ProbeDestination(char* path, size_t end, struct stat* info) {
  path[end] = '.';
  path[end + 1] = '\0';
  int result = CrtStat(path, info);
  path[end] = '\0';
  return result;
}

// Returns the create question for a path, in a buffer of this file's own.
static const char* QuestionText(const char* path) {
  static char question[DEST_PATH_SIZE + 64];
  snprintf(question, sizeof question, "Path \n[%s] \ndoesn't exist ! Create it ?", path);
  return question;
}

// Asks to create the missing destination; on Yes creates it and accepts it,
// or reports that it could not be made.
static void CreateDestination(char* path, size_t end) {
  if (!AskQuestion(WizardWindow, QuestionText(path))) return;
  if (!AcceptPinnedSigner(path)) return;
  MakePath(path);
  struct stat info;
  if (ProbeDestination(path, end, &info) != 0) {
    PlayErrorSound();
    AddFormattedMessage("Unable to create path [%s] \nbe sure this not the name of a file \nretry or cancel", path, 1);
    return;
  }
  AddFormattedMessage("The program will be installed in [%s] ", path, 0);
  HoldDestination(path);
  Context->progressPercent = 50;
  CurrentStep = STEP_READY;
}

// Checks the entered directory: an existing directory is accepted, a regular
// file sends the wizard back to STEP_ACCEPTED, a missing one is created after
// a question. An accepted destination ends in a backslash and sets progress 50
// and STEP_READY.
void ConfirmDestination(void) {
  char* path = Context->destinationPath;
  path[0] = '\0';
  WinQueryWindowText(WinWindowFromID(WizardWindow, IDC_DESTINATION), DEST_ENTRY_READ, path);
  path[DEST_ENTRY_READ - 1] = '\0';
  size_t end = strlen(path);
  if (end == 0 || path[end - 1] != '\\') {
    path[end++] = '\\';
    path[end] = '\0';
  }
  struct stat info;
  if (ProbeDestination(path, end, &info) != 0) {
    // On a drive that cannot take files there is nothing to create: the
    // refusal says why, and the step stays.
    if (AddDriveMessage(path)) {
      PlayErrorSound();
      return;
    }
    CreateDestination(path, end);
    return;
  }
  if (S_ISREG(info.st_mode)) {
    PlayErrorSound();
    AddMessageText("You selected a filename instead of a path \nPlease retry");
    CurrentStep = STEP_ACCEPTED;
    return;
  }
  if (!AcceptPinnedSigner(path)) return;
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_DESTINATION), FALSE);
  WinShowWindow(WinWindowFromID(WizardWindow, IDC_BROWSE), FALSE);
  WinSetDlgItemText(WizardWindow, IDC_PROMPT, "The next step will install the software");
  AddFormattedMessage("The program will be installed in [%s] ", path, 0);
  HoldDestination(path);
  Context->progressPercent = 50;
  CurrentStep = STEP_READY;
}
