// The wizard dialog (template 100): its creation, its five steps with Next,
// Previous, Help and Cancel, and the frame helpers it uses.
#include "wizard/wizard.h"

#include "extract/extract.h"
#include "package/catalogue.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "startup/signature.h"
#include "wizard/tembo.h"

HWND WizardWindow = NULLHANDLE;
HPOINTER AppPointer = NULLHANDLE;
WizardStep CurrentStep = STEP_LICENCE;

#define DESTINATION_TEXT_LIMIT 256
// A system menu never holds more items than this; bounds the pruning walk.
#define SYSTEM_MENU_MAX_ITEMS 64

static const char AcceptedText[] =
    "The licence agreement was accepted \nThe next step will ask for a path to install to.";
static const char QuitQuestion[] = "Are you sure you want to quit the installation program ?";

// Moves the window to the centre of the screen and activates it, keeping its size.
void CentreWindow(HWND hwnd) {
  LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  RECTL rect = {0, 0, 0, 0};
  WinQueryWindowRect(hwnd, &rect);
  LONG width = rect.xRight - rect.xLeft;
  LONG height = rect.yTop - rect.yBottom;
  WinSetWindowPos(hwnd, HWND_TOP, (screenWidth - width) / 2, (screenHeight - height) / 2, 0, 0,
                  SWP_MOVE | SWP_ACTIVATE);
}

static bool KeepsSystemMenuItem(USHORT id) {
  return id == SC_MOVE || id == SC_CLOSE || id == SC_RESTORE || id == SC_TASKMANAGER;
}

// Removes every item of the frame's system menu except Move, Close, Restore
// and Window list. The walk stays at a position whose item was deleted,
// because the next item moves into it.
void PruneSystemMenu(HWND frame) {
  HWND systemMenu = WinWindowFromID(frame, FID_SYSMENU);
  if (!systemMenu) return;
  MENUITEM item = {};
  WinSendMsg(systemMenu, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&item));
  HWND pullDown = item.hwndSubMenu;
  if (!pullDown) return;
  SHORT position = 0;
  for (int step = 0; step < SYSTEM_MENU_MAX_ITEMS; ++step) {
    USHORT id = SHORT1FROMMR(WinSendMsg(pullDown, MM_ITEMIDFROMPOSITION, MPFROMSHORT(position), MPVOID));
    if (id == MID_ERROR) break;
    if (KeepsSystemMenuItem(id)) {
      position++;
    } else {
      WinSendMsg(pullDown, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), MPVOID);
    }
  }
}

static void ShowControl(HWND hwnd, ULONG id, BOOL show) { WinShowWindow(WinWindowFromID(hwnd, id), show); }

// The creation sequence. When the catalogue cannot be had the package
// cannot be read, and the wizard ends at once with EXIT_NO_MEMORY.
static void CreateWizard(HWND hwnd) {
  Context->progressPercent = 0;
  WizardWindow = hwnd;
  CurrentStep = STEP_LICENCE;
  Catalogue = CreateCatalogue();
  if (!Catalogue) {
    WinDismissDlg(hwnd, EXIT_NO_MEMORY);
    return;
  }
  ScanPackage(Catalogue, Context->packageFile);
  AddSignerLine();
  CentreWindow(hwnd);
  WinStartTimer(AnchorBlock, hwnd, TIMER_PROGRESS, TIMER_PERIOD_MS);
  AppPointer = WinLoadPointer(HWND_DESKTOP, 0, PTR_APPLICATION);
  WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(AppPointer), MPVOID);
  PruneSystemMenu(hwnd);
  WinQueryWindowPos(hwnd, &WizardPosition);
  ShowControl(hwnd, IDC_DESTINATION, FALSE);
  WinSendDlgItemMsg(hwnd, IDC_DESTINATION, EM_SETTEXTLIMIT, MPFROMSHORT(DESTINATION_TEXT_LIMIT), MPVOID);
  ShowControl(hwnd, IDC_BROWSE, FALSE);
  SetUpPainting();
  WinEnableWindow(WinWindowFromID(hwnd, IDC_PREVIOUS), FALSE);
  AddDriveMessage(nullptr);
}

static void EndWizard(HWND hwnd) {
  WinDestroyPointer(AppPointer);
  AppPointer = NULLHANDLE;
  WinDismissDlg(hwnd, 0);
}

// Next: the action of the current step.
static void PerformNext(HWND hwnd) {
  switch (CurrentStep) {
    case STEP_LICENCE:
      AddMessageText(AcceptedText);
      WinSetDlgItemText(hwnd, IDC_PROMPT, "Next step will ask you a path to install to");
      CurrentStep = STEP_ACCEPTED;
      break;
    case STEP_ACCEPTED:
      ShowDestinationPage();
      break;
    case STEP_DESTINATION:
      ConfirmDestination();
      break;
    case STEP_READY:
      RunInstallation();
      break;
    case STEP_FINISHED:
      EndWizard(hwnd);
      break;
  }
}

// Previous: moves the step back, then performs Next in the step it reached.
static void PerformPrevious(HWND hwnd) {
  switch (CurrentStep) {
    case STEP_ACCEPTED:
    case STEP_DESTINATION:
      ShowControl(hwnd, IDC_DESTINATION, FALSE);
      ShowControl(hwnd, IDC_BROWSE, FALSE);
      CurrentStep = STEP_LICENCE;
      PerformNext(hwnd);
      break;
    case STEP_READY:
      CurrentStep = STEP_ACCEPTED;
      PerformNext(hwnd);
      break;
    default:  // disabled in STEP_LICENCE, hidden in STEP_FINISHED
      break;
  }
}

// Help: the current step's help text; the step does not change.
static void PerformHelp(void) {
  switch (CurrentStep) {
    case STEP_LICENCE:
      AddMessageText(
          "You have to accept the licence agreement before \nbeing able to continue installation.");
      break;
    case STEP_ACCEPTED:
    case STEP_DESTINATION:
      AddMessageText(
          "Enter a path for the application files \nIf the path does'nt exist, it will be \ncreated for "
          "you.");
      break;
    case STEP_READY:
      AddMessageLine("The installation will be done");
      break;
    case STEP_FINISHED:
      AddMessageText(
          "The installation completed and a folder has been created on your desktop \nYou can move or copy "
          "this folder "
          "to another location.");
      break;
  }
}

// Answers TRUE when the command was one of the wizard's own.
static BOOL PerformCommand(HWND hwnd, USHORT command) {
  switch (command) {
    case IDC_CANCEL:
      if (AskQuestion(hwnd, QuitQuestion)) EndWizard(hwnd);
      return TRUE;
    case IDC_NEXT:
      PerformNext(hwnd);
      return TRUE;
    case IDC_PREVIOUS:
      PerformPrevious(hwnd);
      return TRUE;
    case IDC_HELP:
      PerformHelp();
      return TRUE;
    case IDC_BROWSE:
      BrowseDestination();
      return TRUE;
  }
  return FALSE;
}

// The wizard's dialog procedure. Every message it handles is answered with 0;
// a timer other than the progress timer goes to WinDefWindowProc, and every
// other message to WinDefDlgProc.
MRESULT WizardDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      CreateWizard(hwnd);
      return 0;
    case WM_COMMAND:
      if (PerformCommand(hwnd, SHORT1FROMMP(mp1))) return 0;
      break;
    case WM_PAINT:
      return PaintWizardWindow(hwnd, msg, mp1, mp2);
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) != TIMER_PROGRESS) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      DrawProgressBar(Context->progressPercent, 100);
      return 0;
    case WM_MINMAXFRAME:
      return NoteMinMaxFrame(mp1);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
