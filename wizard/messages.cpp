// The message list (list box 101 of the wizard) and the question box.
#include <cstdlib>
#include <cstring>

#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

// AddMessageLine's own buffer: a line keeps at most 255 characters.
#define LINE_BUFFER_SIZE 256
// AddMessageText's work buffer: a line keeps at most 32,764 characters.
#define WORK_BUFFER_SIZE 32765
// The platform's list boxes hold at most 32,767 items. A text of several
// lines stops short of that by 1,000, so that the installation's own lines
// still find room after a licence of any length.
#define TEXT_ITEMS_MAX (32767 - 1000)

void (*MessageLineObserver)(const char* line) = nullptr;

// Appends one item at the end of the message list and scrolls to it: the
// top index is set to the item count, which the list clamps to its last page.
// Returns the item count, or -1 when the list refused the item.
static LONG AppendListItem(const char* line) {
  if (MessageLineObserver != nullptr) MessageLineObserver(line);
  LONG index = (LONG)(SHORT)SHORT1FROMMR(
      WinSendDlgItemMsg(WizardWindow, IDC_MESSAGES, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(line)));
  if (index == LIT_MEMERROR || index == LIT_ERROR) return -1;
  LONG count =
      (LONG)LONGFROMMR(WinSendDlgItemMsg(WizardWindow, IDC_MESSAGES, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  WinSendDlgItemMsg(WizardWindow, IDC_MESSAGES, LM_SETTOPINDEX, MPFROMLONG(count), MPVOID);
  return count;
}

// Appends the text as one item, leaving out every line feed; carriage
// returns and every other character keep their order. A line longer than
// 255 characters (after its line feeds are removed) is cut there.
void AddMessageLine(const char* text) {
  char line[LINE_BUFFER_SIZE];
  size_t length = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n') continue;
    if (length + 1 < sizeof line) line[length++] = *p;
  }
  line[length] = '\0';
  AppendListItem(line);
}

// Appends one item per line of the text. A line feed ends its line and
// drops the character in front of it, the last one stored in the line (the
// carriage return of CR LF text, the blank of the program's own messages);
// a line feed that finds its line empty appends an empty item. The text's
// last line, when no line feed ends it, is appended whole. A line feed at
// the very end adds no empty item, and an empty text appends nothing.
// Lines longer than 32,764 characters are cut there. Without the work
// buffer, lines are cut at 255. Once the list holds TEXT_ITEMS_MAX items, or
// refuses one, the rest of the text is left out and one line says so.
void AddMessageText(const char* text) {
  if (!text || !*text) return;
  char fallback[LINE_BUFFER_SIZE];
  char* work = AllocationFails("work-buffer") ? nullptr : (char*)malloc(WORK_BUFFER_SIZE);
  char* line = work ? work : fallback;
  size_t capacity = (work ? WORK_BUFFER_SIZE : sizeof fallback) - 1;
  size_t length = 0;
  bool full = false;
  for (const char* p = text; *p && !full; ++p) {
    if (*p == '\n') {
      if (length > 0) length--;
      line[length] = '\0';
      LONG count = AppendListItem(line);
      full = count < 0 || (count >= TEXT_ITEMS_MAX && p[1] != '\0');
      length = 0;
      continue;
    }
    if (length < capacity) line[length++] = *p;
    if (p[1] == '\0') {
      line[length] = '\0';
      full = AppendListItem(line) < 0;
    }
  }
  free(work);
  if (full) AddMessageLine("The rest of this text is not shown: the message list is full.");
}

// The platform's reason names the drive and the setting behind it ("Drive
// C: is not available: VORN_DRIVE_C=/x is not a directory").
int AddDriveMessage(const char* path) {
  ULONG drive = 0;
  if (path != nullptr && path[0] != '\0' && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return 0;
    drive = (ULONG)(letter - 'A' + 1);
  } else if (path != nullptr ||
             DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive) != NO_ERROR) {
    return 0;
  }
  char reason[LINE_BUFFER_SIZE];
  if (DosQueryDriveProblem(drive, reason, sizeof reason) == NO_ERROR) return 0;
  AddMessageLine(reason);
  return 1;
}

// Runs the question box (template 5003) owned by `owner` and returns 1 for
// Yes, 0 for No, Escape or Cancel.
ULONG AskQuestion(HWND owner, const char* question) {
  ULONG answer = WinDlgBox(HWND_DESKTOP, owner, QuestionDialogProc, 0, DLG_QUESTION, (PVOID)question);
  return answer == 1 ? 1 : 0;
}

// The question box: shows the question from the creation parameter with the
// application pointer as its icon; Yes dismisses with 1, No and Cancel
// (the Escape key) with 0.
MRESULT QuestionDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetDlgItemText(hwnd, IDC_QUESTION_TEXT, (PCSZ)PVOIDFROMMP(mp2));
      WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(AppPointer), MPVOID);
      return 0;
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDC_QUESTION_YES:
          WinDismissDlg(hwnd, 1);
          return 0;
        case IDC_QUESTION_NO:
        case DID_CANCEL:
          WinDismissDlg(hwnd, 0);
          return 0;
      }
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
