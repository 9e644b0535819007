// Window manager, dialogs and controls: the calls, messages and constants of the
// platform's window library that the installer and its tests use.
#pragma once

#include "platform/os2def.h"

// ---------------------------------------------------------------- handles
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// ---------------------------------------------------------------- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_DRAWITEM 0x0036
#define WM_MEASUREITEM 0x0037
#define WM_QUERYDLGCODE 0x003A
#define WM_INITDLG 0x003B
#define WM_MATCHMNEMONIC 0x003D
#define WM_FOCUSCHANGE 0x0043
#define WM_MINMAXFRAME 0x0046
#define WM_SETICON 0x0047
#define WM_QUERYICON 0x0048
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_CHAR 0x007A
#define WM_USER 0x1000

// WM_COMMAND / WM_SYSCOMMAND second parameter: where the command came from.
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_FILEDLG 5

// ---------------------------------------------------------------- window styles
#define WS_VISIBLE 0x80000000U
#define WS_DISABLED 0x40000000U
#define WS_CLIPCHILDREN 0x20000000U
#define WS_CLIPSIBLINGS 0x10000000U
#define WS_PARENTCLIP 0x08000000U
#define WS_SAVEBITS 0x04000000U
#define WS_SYNCPAINT 0x02000000U
#define WS_MINIMIZED 0x01000000U
#define WS_MAXIMIZED 0x00800000U
#define WS_GROUP 0x00010000U
#define WS_TABSTOP 0x00020000U

// Frame styles (low word of a frame's style).
#define FS_ICON 0x0001U
#define FS_NOBYTEALIGN 0x0010U
#define FS_SYSMODAL 0x0040U
#define FS_DLGBORDER 0x0080U
#define FS_BORDER 0x0100U
#define FS_SIZEBORDER 0x0800U

// Frame creation flags: which frame controls a frame gets.
#define FCF_TITLEBAR 0x00000001U
#define FCF_SYSMENU 0x00000002U
#define FCF_MENU 0x00000004U
#define FCF_SIZEBORDER 0x00000008U
#define FCF_MINBUTTON 0x00000010U
#define FCF_MAXBUTTON 0x00000020U
#define FCF_MINMAX 0x00000030U
#define FCF_DLGBORDER 0x00000100U
#define FCF_BORDER 0x00000200U
#define FCF_NOBYTEALIGN 0x00001000U

// Frame control ids.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

// ---------------------------------------------------------------- window classes
// Public class names of the built-in window classes.
#define WC_FRAME ((PCSZ) "#1")
#define WC_COMBOBOX ((PCSZ) "#2")
#define WC_BUTTON ((PCSZ) "#3")
#define WC_MENU ((PCSZ) "#4")
#define WC_STATIC ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_LISTBOX ((PCSZ) "#7")
#define WC_SCROLLBAR ((PCSZ) "#8")
#define WC_TITLEBAR ((PCSZ) "#9")

// ---------------------------------------------------------------- control styles
// Static controls.
#define SS_TEXT 0x0001U
#define SS_GROUPBOX 0x0002U
#define SS_ICON 0x0003U
#define SS_FGNDRECT 0x0005U
#define SS_HALFTONERECT 0x0006U
#define SS_BKGNDRECT 0x0007U
#define SS_FGNDFRAME 0x0008U
#define SS_HALFTONEFRAME 0x0009U
#define SS_BKGNDFRAME 0x000AU
#define SS_SYSICON 0x000BU

// Text drawing flags (also the alignment of static text controls).
#define DT_LEFT 0x0000U
#define DT_QUERYEXTENT 0x0002U
#define DT_UNDERSCORE 0x0010U
#define DT_CENTER 0x0100U
#define DT_RIGHT 0x0200U
#define DT_TOP 0x0000U
#define DT_VCENTER 0x0400U
#define DT_BOTTOM 0x0800U
#define DT_HALFTONE 0x1000U
#define DT_MNEMONIC 0x2000U
#define DT_WORDBREAK 0x4000U
#define DT_ERASERECT 0x8000U

// Push buttons.
#define BS_PUSHBUTTON 0x0000U
#define BS_HELP 0x0100U
#define BS_DEFAULT 0x0400U
#define BS_NOPOINTERFOCUS 0x0800U

// Entry fields.
#define ES_LEFT 0x0000U
#define ES_AUTOSCROLL 0x0004U
#define ES_MARGIN 0x0008U
#define ES_READONLY 0x0020U

// List boxes.
#define LS_MULTIPLESEL 0x0001U
#define LS_OWNERDRAW 0x0002U
#define LS_NOADJUSTPOS 0x0004U
#define LS_HORZSCROLL 0x0008U

// Combo boxes.
#define CBS_SIMPLE 0x0001U
#define CBS_DROPDOWN 0x0002U
#define CBS_DROPDOWNLIST 0x0004U

// ---------------------------------------------------------------- control messages
// Buttons.
#define BM_CLICK 0x0120
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_SETDEFAULT 0x0126
#define BN_CLICKED 1

// Statics.
#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101

// Entry fields.
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_QUERYFIRSTCHAR 0x0148
#define EM_SETFIRSTCHAR 0x0149
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008
#define EN_OVERFLOW 0x0020

// List boxes.
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016A
#define LM_SEARCHSTRING 0x016B
#define LM_SETITEMHEIGHT 0x016C
#define LM_QUERYTOPINDEX 0x016D
#define LM_DELETEALL 0x016E
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_MEMERROR (-2)
#define LIT_ERROR (-3)
// LM_SEARCHSTRING flags (low word of mp1; the start index is the high word).
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004
#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

// Combo boxes (they also answer the list box messages).
#define CBM_SHOWLIST 0x0170
#define CBM_HILITE 0x0171
#define CBM_ISLISTSHOWING 0x0172
#define CBN_EFCHANGE 1
#define CBN_LBSELECT 4
#define CBN_SHOWLIST 6
#define CBN_ENTER 7

// Scroll notifications (WM_VSCROLL / WM_HSCROLL, high word of mp2).
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

// Owner-drawn list items (WM_DRAWITEM's second parameter points to one).
typedef struct _OWNERITEM {
  HWND hwnd;
  HPS hps;
  ULONG fsState;
  ULONG fsAttribute;
  ULONG fsStateOld;
  ULONG fsAttributeOld;
  RECTL rclItem;
  LONG idItem;
  ULONG hItem;
} OWNERITEM, *POWNERITEM;

// WM_QUERYDLGCODE answers.
#define DLGC_ENTRYFIELD 0x0001
#define DLGC_BUTTON 0x0002
#define DLGC_STATIC 0x0008
#define DLGC_DEFAULT 0x0010
#define DLGC_PUSHBUTTON 0x0020
#define DLGC_SCROLLBAR 0x0080
#define DLGC_MENU 0x0100
#define DLGC_TABONCLICK 0x0200

// ---------------------------------------------------------------- menus
#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_SELECTITEM 0x0189
#define MM_QUERYITEMTEXT 0x018B
#define MM_ITEMPOSITIONFROMID 0x018F
#define MM_ITEMIDFROMPOSITION 0x0190
#define MIT_END (-1)
#define MIT_NONE (-1)
#define MIT_ERROR (-1)
#define MID_ERROR 0xFFFF
#define MIS_TEXT 0x0001
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIS_SYSCOMMAND 0x0040
#define MIA_DISABLED 0x4000

typedef struct _MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
} MENUITEM, *PMENUITEM;

// System menu commands.
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008
#define SC_TASKMANAGER 0x8011
#define SC_HIDE 0x8015

// ---------------------------------------------------------------- keyboard
// WM_CHAR: mp1 = flags (low word), repeat (byte 3), scan code (byte 4);
// mp2 = character (low word), virtual key (high word).
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080

#define VK_BUTTON1 0x01
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F10 0x29

// Mouse messages: mp1 = x (low word), y (high word), signed, window coordinates.
// WM_BUTTON1DOWN's mp2 high word carries the KC_ modifier flags.

// ---------------------------------------------------------------- positions
typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP, *PSWP;

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

// WinQueryWindow relations.
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_FRAMEOWNER 8

// Window words.
#define QWL_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWL_DEFBUTTON 0x0040
#define QWL_HWNDFOCUSSAVE 0x0018

// Window parameters (WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS).
#define WPM_TEXT 0x0001
#define WPM_CTLDATA 0x0002
#define WPM_PRESPARAMS 0x0004
#define WPM_CCHTEXT 0x0008
typedef struct _WNDPARAMS {
  ULONG fsStatus;
  ULONG cchText;
  PSZ pszText;
  ULONG cbPresParams;
  PVOID pPresParams;
  ULONG cbCtlData;
  PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;

// Presentation parameters.
#define PP_FONTNAMESIZE 15

// ---------------------------------------------------------------- system values
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXVSCROLL 22
#define SV_CYHSCROLL 23
#define SV_CXBORDER 26
#define SV_CYBORDER 27
#define SV_CXDLGFRAME 28
#define SV_CYDLGFRAME 29
#define SV_CYTITLEBAR 30
#define SV_CXMINMAXBUTTON 33
#define SV_CYMINMAXBUTTON 34
#define SV_CXICON 38
#define SV_CYICON 39
#define SV_CXPOINTER 40
#define SV_CYPOINTER 41

// System pointers.
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_APPICON 10
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION 12
#define SPTR_ICONERROR 13
#define SPTR_ICONWARNING 14

// ---------------------------------------------------------------- dialogs
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// The template id under which message boxes appear in the trace.
#define MSGBOX_TEMPLATE_ID 0xFFF0

// Message boxes.
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x0030
#define MB_INFORMATION MB_ICONASTERISK
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_CRITICAL MB_ICONHAND
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// Dialog templates, in dialog units (2 pixels each way), origin at the lower
// left of the owner-relative position. Controls are listed in tab order.
typedef struct _DIALOGITEM {
  USHORT id;
  PCSZ pszClass;  // WC_* or a registered class name
  PCSZ pszText;   // "#n" with SS_ICON / SS_SYSICON names pointer resource / system pointer n
  LONG x, y, cx, cy;
  ULONG flStyle;  // WS_* | class styles
  PCSZ pszFont;   // presentation parameter "size.face", or nullptr to inherit
} DIALOGITEM;

typedef struct _DIALOGTEMPLATE {
  PCSZ pszTitle;
  LONG x, y, cx, cy;
  ULONG flStyle;        // WS_* | FS_*
  ULONG flCreateFlags;  // FCF_*
  USHORT codepage;
  PCSZ pszFont;
  const DIALOGITEM* items;
  ULONG cItems;
  USHORT id = 0;  // the template's id for a template made in memory (WinCreateDlg); a
              // template loaded from the resources takes its resource id
} DIALOGTEMPLATE;

// ---------------------------------------------------------------- resources
// The program's own resources (module handle 0), defined by the program itself
// as `ProgramResources`, the way a linked-in resource section would be.
#define RT_POINTER 1
#define RT_DIALOG 5

// A pointer (icon) image: rows top to bottom, one character a pixel; each
// character is looked up in the palette, '.' and ' ' are transparent.
typedef struct _ICONCOLOR {
  char ch;
  ULONG rgb;  // 0xRRGGBB
} ICONCOLOR;

typedef struct _POINTERIMAGE {
  LONG cx, cy;
  const char* const* rows;
  const ICONCOLOR* palette;
  ULONG cPalette;
} POINTERIMAGE;

typedef struct _RESOURCE {
  ULONG type;  // RT_DIALOG: data is a DIALOGTEMPLATE; RT_POINTER: a POINTERIMAGE
  ULONG id;
  const void* data;
} RESOURCE;

typedef struct _RESOURCETABLE {
  const RESOURCE* entries;
  ULONG count;
} RESOURCETABLE;

extern const RESOURCETABLE ProgramResources;

// ---------------------------------------------------------------- message queue
typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000

// ---------------------------------------------------------------- the calls
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                     PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND WinQueryCapture(HWND hwndDesktop);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
BOOL WinDestroyPointer(HPOINTER hptr);
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
HWND WinCreateDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const DIALOGTEMPLATE* pdlgt,
                  PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG idWindow, ULONG flStyle);
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// Drawing helpers of the window library (GPI calls are in pmgpi.h).
#define DB_PATCOPY 0x0000
#define DB_ROP 0x0007
#define DB_INTERIOR 0x0008
#define DB_AREAMIXMODE 0x0010
#define DB_STANDARD 0x0100
#define DB_DLGBORDER 0x0200
#define DB_DEPRESSED 0x0800
#define DB_RAISED 0x0400
BOOL WinDrawBorder(HPS hps, PRECTL prclWnd, LONG cx, LONG cy, LONG clrFore, LONG clrBack, ULONG flCmd);
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd);
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
#define DP_NORMAL 0x0000
#define DP_HALFTONED 0x0001
#define DP_INVERTED 0x0002
#define DP_MINI 0x0004
BOOL WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs);
