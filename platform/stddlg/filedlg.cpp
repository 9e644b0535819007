// The standard file dialog: WinFileDlg and its default procedure
// WinDefFileDlgProc, with a built-in template and custom ones (FDS_CUSTOM).
//
// The dialog's QWL_USER word points to the caller's FILEDLG block for the whole
// run, from the first message on. A custom procedure (pfnDlgProc) sees every
// message first and passes what it does not handle to WinDefFileDlgProc, which
// fills and runs the controls of the standard ids: drives (260) from the drive
// map, the directories of the current directory (264; ".." first, then the
// subdirectories sorted without regard to case; Enter or a double click opens
// one), the files matching the pattern (266), the file-name field (258).
//
// szFullFile follows the user: it always holds the current directory, ending
// in a backslash, followed by the file-name field's text (nothing when the field
// is hidden). OK sets lReturn to DID_OK and dismisses; Cancel sets DID_CANCEL.
// There is no multiple selection: papszFQFilename stays NULL.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win/controls.h"
#include "platform/gpi/gfx.h"
#include "platform/dos/paths.h"
#include "platform/dos/trace.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"

namespace {

// The size of the block as the platform's 32-bit programs declare it.
constexpr ULONG FILEDLG_PLATFORM_SIZE = 328;

struct FileDlgState {
  std::string dir;      // "C:\DIR\", always ending in a backslash
  std::string pattern;  // "*" unless szFullFile named another
  std::map<char, std::string> lastDir;  // per drive letter
  bool filling = false;
};

std::map<HWND, FileDlgState>& States() {
  static std::map<HWND, FileDlgState> states;
  return states;
}

PFILEDLG g_pending = nullptr;  // the block of the dialog being created

PFILEDLG BlockOf(HWND hwnd) { return (PFILEDLG)WinQueryWindowPtr(hwnd, QWL_USER); }

// ------------------------------------------------------------------ names

// Wildcard match without regard to case: '*' any run, '?' one character;
// "*.*" matches every name, as on the platform.
bool MatchPattern(const char* pat, const char* name) {
  if (strcmp(pat, "*.*") == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat == '?' || toupper((unsigned char)*pat) == toupper((unsigned char)*name)) {
      ++pat;
      ++name;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Splits szFullFile into its directory (ending in a backslash, or empty) and
// its name part.
void SplitFullFile(const std::string& full, std::string& dir, std::string& name) {
  size_t cut = full.find_last_of("\\/:");
  if (cut == std::string::npos) {
    dir.clear();
    name = full;
    return;
  }
  dir = full.substr(0, cut + 1);
  name = full.substr(cut + 1);
  if (!dir.empty() && dir.back() == ':') dir += '\\';
  if (!dir.empty() && dir.back() == '/') dir.back() = '\\';
}

// The canonical directory form "X:\A\B\" of a platform path; empty when the
// path cannot be resolved.
std::string CanonicalDir(const std::string& path) {
  auto r = vorn::paths::Resolve(path);
  if (!r) return std::string();
  std::string out(1, r->drive);
  out += ":\\";
  for (const std::string& p : r->parts) out += p + "\\";
  return out;
}

std::string ParentOf(const std::string& dir) {
  if (dir.size() <= 3) return dir;
  size_t cut = dir.find_last_of('\\', dir.size() - 2);
  return cut == std::string::npos ? dir : dir.substr(0, cut + 1);
}

// The subdirectories and the files of a directory, CP850 names; false when it
// cannot be read.
bool ReadDirectory(const std::string& dir, std::vector<std::string>& dirs, std::vector<std::string>& files) {
  auto host = vorn::paths::ToHost(dir);
  if (!host) return false;
  DIR* dp = opendir(host->c_str());
  if (!dp) return false;
  while (dirent* e = readdir(dp)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    auto name = vorn::paths::Utf8ToCp850(e->d_name);
    if (!name) continue;  // a name the platform cannot show
    std::string full = *host + (host->back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    (S_ISDIR(st.st_mode) ? dirs : files).push_back(*name);
  }
  closedir(dp);
  auto less = [](const std::string& a, const std::string& b) { return vorn::ctl::CompareNoCase(a, b) < 0; };
  std::sort(dirs.begin(), dirs.end(), less);
  std::sort(files.begin(), files.end(), less);
  return true;
}

// ------------------------------------------------------------------ filling

// Whether the file-name field is shown: its own visibility flag, which holds
// already while the dialog itself is still hidden (WM_INITDLG).
bool FieldShown(HWND hwnd) {
  HWND ef = WinWindowFromID(hwnd, DID_FILENAME_ED);
  return ef && (WinQueryWindowULong(ef, QWL_STYLE) & WS_VISIBLE);
}

// szFullFile = the current directory + the file-name field's text.
void UpdateFullFile(HWND hwnd, FileDlgState& st) {
  PFILEDLG fd = BlockOf(hwnd);
  if (!fd) return;
  std::string full = st.dir;
  if (FieldShown(hwnd)) {
    char name[CCHMAXPATH] = {0};
    WinQueryDlgItemText(hwnd, DID_FILENAME_ED, sizeof name, name);
    std::string n = name;
    if (n.find(':') != std::string::npos || (!n.empty() && n[0] == '\\')) full = n;  // a full path typed
    else full += n;
  }
  full.resize(std::min<size_t>(full.size(), CCHMAXPATH - 1));
  memcpy(fd->szFullFile, full.c_str(), full.size() + 1);
}

void FillLists(HWND hwnd, FileDlgState& st) {
  std::vector<std::string> dirs, files;
  ReadDirectory(st.dir, dirs, files);
  st.filling = true;
  WinSendDlgItemMsg(hwnd, DID_DIRECTORY_LB, LM_DELETEALL, 0, 0);
  if (st.dir.size() > 3) WinSendDlgItemMsg(hwnd, DID_DIRECTORY_LB, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(".."));
  for (const std::string& d : dirs)
    WinSendDlgItemMsg(hwnd, DID_DIRECTORY_LB, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(d.c_str()));
  WinSendDlgItemMsg(hwnd, DID_FILES_LB, LM_DELETEALL, 0, 0);
  for (const std::string& f : files)
    if (MatchPattern(st.pattern.c_str(), f.c_str()))
      WinSendDlgItemMsg(hwnd, DID_FILES_LB, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(f.c_str()));
  // The drive field shows the current drive.
  std::string drive = st.dir.substr(0, 2);
  LONG at = (SHORT)SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_DRIVE_CB, LM_SEARCHSTRING,
                                                  MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(drive.c_str())));
  if (at >= 0) WinSendDlgItemMsg(hwnd, DID_DRIVE_CB, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
  st.filling = false;
  st.lastDir[st.dir[0]] = st.dir;
  UpdateFullFile(hwnd, st);
}

// Moves to another directory; stays where it is when that one cannot be read.
void ChangeDirectory(HWND hwnd, FileDlgState& st, const std::string& to) {
  std::string dir = CanonicalDir(to);
  std::vector<std::string> d, f;
  if (dir.empty() || !ReadDirectory(dir, d, f)) {
    vorn::trace::Note("file dialog: the directory " + to + " cannot be read");
    return;
  }
  st.dir = dir;
  FillLists(hwnd, st);
}

std::string SelectedItem(HWND hwnd, ULONG id) {
  LONG sel = (SHORT)SHORT1FROMMR(WinSendDlgItemMsg(hwnd, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
  if (sel < 0) return std::string();
  char buf[CCHMAXPATH] = {0};
  WinSendDlgItemMsg(hwnd, id, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, sizeof buf), MPFROMP(buf));
  return buf;
}

void InitDialog(HWND hwnd, PFILEDLG fd) {
  FileDlgState& st = States()[hwnd];
  std::string dir, name;
  SplitFullFile(fd->szFullFile, dir, name);
  st.dir = dir.empty() ? std::string() : CanonicalDir(dir);
  std::vector<std::string> d, f;
  if (st.dir.empty() || !ReadDirectory(st.dir, d, f)) st.dir = CanonicalDir(vorn::paths::CurrentDirectory());
  if (st.dir.empty()) st.dir = "C:\\";
  st.pattern = name.empty() || !HasWildcard(name) ? "*" : name;
  const char* title = fd->pszTitle ? fd->pszTitle : (fd->fl & FDS_SAVEAS_DIALOG) ? "Save As" : "Open";
  WinSetWindowText(hwnd, title);
  if (fd->pszOKButton) WinSetDlgItemText(hwnd, DID_OK_PB, fd->pszOKButton);
  // Help shows only when asked for, in a custom template too.
  if (!(fd->fl & FDS_HELPBUTTON)) WinShowWindow(WinWindowFromID(hwnd, DID_HELP_PB), FALSE);
  st.filling = true;
  for (const vorn::paths::Drive& drv : vorn::paths::Drives()) {
    std::string label = std::string(1, drv.letter) + ":";
    WinSendDlgItemMsg(hwnd, DID_DRIVE_CB, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(label.c_str()));
  }
  WinSendDlgItemMsg(hwnd, DID_FILTER_CB, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("<All Files>"));
  WinSendDlgItemMsg(hwnd, DID_FILTER_CB, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
  WinSendDlgItemMsg(hwnd, DID_FILENAME_ED, EM_SETTEXTLIMIT, MPFROMSHORT(CCHMAXPATH - 1), 0);
  WinSetDlgItemText(hwnd, DID_FILENAME_ED, name.c_str());
  st.filling = false;
  FillLists(hwnd, st);
  if ((fd->fl & FDS_CENTER) || fd->x || fd->y) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    LONG x = fd->x, y = fd->y;
    if (fd->fl & FDS_CENTER) {
      x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - swp.cx) / 2;
      y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - swp.cy) / 2;
    }
    WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE);
  }
}

// The directory list's rows: a small folder and the name, indented by depth.
MRESULT DrawDirectoryItem(HWND hwnd, POWNERITEM oi) {
  if (!oi) return MRFROMLONG(FALSE);
  char text[CCHMAXPATH] = {0};
  WinSendMsg(oi->hwnd, LM_QUERYITEMTEXT, MPFROM2SHORT(oi->idItem, sizeof text), MPFROMP(text));
  RECTL r = oi->rclItem;
  bool parent = strcmp(text, "..") == 0;
  LONG x = r.xLeft + 3 + (parent ? 0 : 6);
  LONG midY = (r.yBottom + r.yTop) / 2;
  RECTL tab{x, midY + 3, x + 5, midY + 5};
  RECTL body{x, midY - 4, x + 12, midY + 4};
  WinFillRect(oi->hps, &tab, CLR_BROWN);
  WinFillRect(oi->hps, &body, CLR_YELLOW);
  RECTL edge{x, midY - 4, x + 12, midY - 3};
  WinFillRect(oi->hps, &edge, CLR_BROWN);
  RECTL tr{x + 16, r.yBottom, r.xRight, r.yTop};
  LONG fg = oi->fsState ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
  LONG bg = oi->fsState ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW;
  WinDrawText(oi->hps, -1, text, &tr, fg, bg, DT_LEFT | DT_VCENTER);
  return MRFROMLONG(TRUE);
}

MRESULT OnControl(HWND hwnd, FileDlgState& st, USHORT id, USHORT code) {
  if (st.filling) return 0;
  switch (id) {
    case DID_DRIVE_CB:
      if (code == CBN_LBSELECT) {
        std::string drive = SelectedItem(hwnd, DID_DRIVE_CB);
        if (drive.size() < 2 || toupper((unsigned char)drive[0]) == toupper((unsigned char)st.dir[0])) break;
        char letter = (char)toupper((unsigned char)drive[0]);
        auto it = st.lastDir.find(letter);
        ChangeDirectory(hwnd, st, it != st.lastDir.end() ? it->second : drive.substr(0, 2) + "\\");
      }
      break;
    case DID_DIRECTORY_LB:
      if (code == LN_ENTER) {
        std::string name = SelectedItem(hwnd, DID_DIRECTORY_LB);
        if (name.empty()) break;
        ChangeDirectory(hwnd, st, name == ".." ? ParentOf(st.dir) : st.dir + name);
        return MRFROMLONG(TRUE);  // the Enter is used: it does not press OK too
      }
      break;
    case DID_FILES_LB:
      if (code == LN_SELECT) {
        std::string name = SelectedItem(hwnd, DID_FILES_LB);
        if (!name.empty()) WinSetDlgItemText(hwnd, DID_FILENAME_ED, name.c_str());
      } else if (code == LN_ENTER) {
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMLONG(TRUE);
      }
      break;
    case DID_FILENAME_ED:
      if (code == EN_CHANGE) UpdateFullFile(hwnd, st);
      break;
    default: break;
  }
  return 0;
}

// OK: a pattern typed into a shown file-name field filters the file list;
// anything else ends the dialog with DID_OK.
MRESULT OnOk(HWND hwnd, FileDlgState& st, PFILEDLG fd) {
  if (FieldShown(hwnd)) {
    char name[CCHMAXPATH] = {0};
    WinQueryDlgItemText(hwnd, DID_FILENAME_ED, sizeof name, name);
    if (HasWildcard(name) && !strchr(name, '\\') && !strchr(name, ':')) {
      st.pattern = name;
      FillLists(hwnd, st);
      return 0;
    }
  }
  UpdateFullFile(hwnd, st);
  if (fd) {
    fd->lReturn = DID_OK;
    fd->papszFQFilename = nullptr;
    fd->ulFQFCount = 1;
  }
  WinDismissDlg(hwnd, DID_OK);
  return 0;
}

// The dialog procedure WinFileDlg installs: it ties the block to the window
// before anything else, then runs the custom procedure or the default one.
MRESULT FileDlgFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFILEDLG fd = BlockOf(hwnd);
  if (!fd && g_pending) {
    fd = g_pending;
    WinSetWindowPtr(hwnd, QWL_USER, fd);
  }
  if (fd && fd->pfnDlgProc) return fd->pfnDlgProc(hwnd, msg, mp1, mp2);
  return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

// The built-in template, in dialog units.
const DIALOGITEM kStandardItems[] = {
    {DID_FILENAME_TXT, WC_STATIC, "Open filename:", 6, 160, 248, 8, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP, nullptr},
    {DID_FILENAME_ED, WC_ENTRYFIELD, "", 7, 148, 246, 9, WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL, nullptr},
    {DID_FILTER_TXT, WC_STATIC, "Type of file:", 6, 129, 120, 8, WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT | DT_TOP,
     nullptr},
    {DID_FILTER_CB, WC_COMBOBOX, "", 6, 86, 120, 42, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {DID_DRIVE_TXT, WC_STATIC, "Drive:", 134, 129, 120, 8, WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT | DT_TOP, nullptr},
    {DID_DRIVE_CB, WC_COMBOBOX, "", 134, 66, 120, 62, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {DID_DIRECTORY_TXT, WC_STATIC, "Directory:", 6, 104, 120, 8, WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT | DT_TOP,
     nullptr},
    {DID_DIRECTORY_LB, WC_LISTBOX, "", 6, 24, 120, 79, WS_VISIBLE | WS_TABSTOP | LS_HORZSCROLL | LS_OWNERDRAW, nullptr},
    {DID_FILES_TXT, WC_STATIC, "File:", 134, 104, 120, 8, WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT | DT_TOP, nullptr},
    {DID_FILES_LB, WC_LISTBOX, "", 134, 24, 120, 79, WS_VISIBLE | WS_TABSTOP | LS_HORZSCROLL, nullptr},
    {DID_OK_PB, WC_BUTTON, "OK", 6, 4, 50, 14, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, nullptr},
    {DID_CANCEL_PB, WC_BUTTON, "Cancel", 60, 4, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, nullptr},
    {DID_HELP_PB, WC_BUTTON, "Help", 114, 4, 50, 14,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS, nullptr},
};

const DIALOGTEMPLATE kStandardTemplate = {
    "", 40, 40, 260, 172, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 850, "8.Helv", kStandardItems,
    (ULONG)(sizeof kStandardItems / sizeof kStandardItems[0])};

const DIALOGTEMPLATE* FindTemplate(USHORT id) {
  for (ULONG i = 0; i < ProgramResources.count; ++i) {
    const RESOURCE& r = ProgramResources.entries[i];
    if (r.type == RT_DIALOG && r.id == id) return (const DIALOGTEMPLATE*)r.data;
  }
  return nullptr;
}

}  // namespace

MRESULT WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFILEDLG fd = BlockOf(hwnd);
  auto it = States().find(hwnd);
  switch (msg) {
    case WM_INITDLG:
      if (fd) InitDialog(hwnd, fd);
      return MRFROMLONG(FALSE);
    case WM_DESTROY:
      States().erase(hwnd);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CONTROL:
      if (it == States().end()) return 0;
      return OnControl(hwnd, it->second, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    case WM_MEASUREITEM:
      return MRFROM2SHORT(std::max(16, vorn::gpi::Metrics(vorn::wm::FontPoints(hwnd)).height + 4), 0);
    case WM_DRAWITEM:
      if (SHORT1FROMMP(mp1) != DID_DIRECTORY_LB) return MRFROMLONG(FALSE);
      return DrawDirectoryItem(hwnd, (POWNERITEM)PVOIDFROMMP(mp2));
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
          if (it == States().end()) break;
          return OnOk(hwnd, it->second, fd);
        case DID_CANCEL:
          if (fd) fd->lReturn = DID_CANCEL;
          WinDismissDlg(hwnd, DID_CANCEL);
          return 0;
        default: return 0;
      }
      break;
    case WM_HELP: return 0;
    default: break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild) {
  if (!pfild || (pfild->cbSize != FILEDLG_PLATFORM_SIZE && pfild->cbSize != sizeof(FILEDLG))) return 0;
  if (pfild->fl & FDS_MULTIPLESEL) pfild->fl &= ~(ULONG)FDS_MULTIPLESEL;  // one file at most
  pfild->lReturn = 0;
  pfild->lSRC = 0;
  pfild->papszFQFilename = nullptr;
  pfild->ulFQFCount = 0;
  PFILEDLG outer = g_pending;
  g_pending = pfild;
  HWND dlg = 0;
  if (pfild->fl & FDS_CUSTOM) {
    if (pfild->hMod == 0 && FindTemplate(pfild->usDlgId))
      dlg = WinLoadDlg(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, FileDlgFrameProc, 0, pfild->usDlgId, pfild);
  } else {
    dlg = WinCreateDlg(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, FileDlgFrameProc, &kStandardTemplate, pfild);
  }
  g_pending = outer;
  if (!dlg) return 0;
  ULONG result = WinProcessDlg(dlg);
  if (!pfild->lReturn) pfild->lReturn = result == DID_OK ? DID_OK : DID_CANCEL;
  if (WinIsWindow(0, dlg)) WinDestroyWindow(dlg);
  States().erase(dlg);
  return dlg;
}
