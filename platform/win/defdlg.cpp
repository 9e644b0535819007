// The default dialog procedure: the dialog manager's keyboard interface (Tab,
// cursor keys within a group, Enter for the default push button, Escape,
// mnemonics), WM_CLOSE as DID_CANCEL, and dismissal on any command.
#include <vector>

#include "platform/win/wm_core.h"


namespace vorn::wm {
namespace {

std::vector<HWND> Controls(HWND dlg) {
  std::vector<HWND> out;
  if (Window* w = Get(dlg))
    for (HWND c : w->children)
      if (Window* cw = Get(c); cw && !cw->frameControl) out.push_back(c);
  return out;
}

bool CanFocus(HWND h) {
  Window* w = Get(h);
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

bool IsStatic(HWND h) { return ClassIs(Get(h), WC_STATIC); }

// The dialog's control that holds the focus (the focus may be deeper).
HWND FocusedControl(HWND dlg) {
  HWND f = FocusWindow();
  Window* w = Get(f);
  while (w && w->parent != dlg && w->parent && w->parent != HWND_DESKTOP) w = Get(w->parent);
  return (w && w->parent == dlg) ? w->hwnd : 0;
}

void MoveTab(HWND dlg, int dir) {
  std::vector<HWND> list;
  for (HWND c : Controls(dlg))
    if ((Get(c)->style & WS_TABSTOP) && CanFocus(c)) list.push_back(c);
  if (list.empty()) return;
  HWND cur = FocusedControl(dlg);
  int n = (int)list.size(), at = -1;
  for (int i = 0; i < n; i++)
    if (list[i] == cur) at = i;
  int next = at < 0 ? (dir > 0 ? 0 : n - 1) : ((at + dir) % n + n) % n;
  SetFocusTo(list[next]);
}

// Cursor keys move within the group of the focused control (a group starts at
// a control with WS_GROUP); from a push button only to other push buttons.
void MoveGroup(HWND dlg, int dir) {
  std::vector<HWND> all = Controls(dlg);
  HWND cur = FocusedControl(dlg);
  int at = -1;
  for (int i = 0; i < (int)all.size(); i++)
    if (all[i] == cur) at = i;
  if (at < 0) return;
  int first = at, last = at;
  while (first > 0 && !(Get(all[first])->style & WS_GROUP)) first--;
  while (last + 1 < (int)all.size() && !(Get(all[last + 1])->style & WS_GROUP)) last++;
  bool buttons = IsPushButton(cur);
  int span = last - first + 1;
  for (int step = 1; step < span; step++) {
    int i = first + (((at - first) + dir * step) % span + span) % span;
    HWND c = all[i];
    if (!CanFocus(c) || IsStatic(c)) continue;
    if (buttons && !IsPushButton(c)) continue;
    SetFocusTo(c);
    return;
  }
}

void PressDefault(HWND dlg) {
  HWND f = FocusedControl(dlg);
  if (f && IsPushButton(f) && CanFocus(f)) {
    WinSendMsg(f, BM_CLICK, (MPARAM)FALSE, 0);
    return;
  }
  Window* w = Get(dlg);
  HWND def = w && w->frame ? w->frame->defButton : 0;
  if (def && Get(def) && CanFocus(def)) WinSendMsg(def, BM_CLICK, (MPARAM)FALSE, 0);
}

// A mnemonic clicks its push button; on a static text it moves the focus to
// the next control that takes it; on other controls it gives them the focus.
bool Mnemonic(HWND dlg, USHORT ch) {
  std::vector<HWND> all = Controls(dlg);
  for (size_t i = 0; i < all.size(); i++) {
    HWND c = all[i];
    if (!CanFocus(c) && !IsStatic(c)) continue;
    if (!(Get(c)->style & WS_VISIBLE)) continue;
    if (!WinSendMsg(c, WM_MATCHMNEMONIC, MPFROMSHORT(ch), 0)) continue;
    if (!Get(c)) return true;
    if (IsPushButton(c)) {
      WinSendMsg(c, BM_CLICK, (MPARAM)FALSE, 0);
    } else if (IsStatic(c)) {
      for (size_t j = i + 1; j < all.size(); j++)
        if (CanFocus(all[j]) && !IsStatic(all[j])) {
          SetFocusTo(all[j]);
          break;
        }
    } else {
      SetFocusTo(c);
    }
    return true;
  }
  return false;
}

bool DialogKey(HWND dlg, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
  if (fs & KC_KEYUP) return false;
  if (IsMinimized(Get(dlg))) {
    // An icon answers Enter (restore), Alt+Space (its menu) and Alt+F4 only.
    if ((fs & KC_VIRTUALKEY) && (vk == VK_ENTER || vk == VK_NEWLINE) && !(fs & KC_ALT)) {
      WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
      return true;
    }
    if (!(fs & KC_ALT) || !(fs & KC_VIRTUALKEY) || (vk != VK_F4 && vk != VK_SPACE)) return true;
  }
  if (fs & KC_VIRTUALKEY) {
    if ((fs & KC_ALT) && vk == VK_F4) {
      WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
      return true;
    }
    if ((fs & KC_ALT) && vk == VK_SPACE) {
      if (HWND sm = WinWindowFromID(dlg, FID_SYSMENU)) OpenMenu(sm);
      return true;
    }
    switch (vk) {
      case VK_TAB:
        MoveTab(dlg, (fs & KC_SHIFT) ? -1 : 1);
        return true;
      case VK_BACKTAB: MoveTab(dlg, -1); return true;
      case VK_ENTER:
      case VK_NEWLINE: PressDefault(dlg); return true;
      case VK_ESC:
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return true;
      case VK_UP:
      case VK_LEFT: MoveGroup(dlg, -1); return true;
      case VK_DOWN:
      case VK_RIGHT: MoveGroup(dlg, 1); return true;
    }
  }
  if ((fs & KC_CHAR) && ch > ' ') {
    HWND f = FocusedControl(dlg);
    if ((fs & KC_ALT) || (f && ClassIs(Get(f), WC_BUTTON)) || !f) return Mnemonic(dlg, ch);
  }
  return false;
}

}  // namespace

}  // namespace vorn::wm

using namespace vorn::wm;

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_INITDLG: return (MRESULT)FALSE;
    case WM_COMMAND:
      WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return 0;
    case WM_CHAR: return (MRESULT)(uintptr_t)(DialogKey(hwnd, mp1, mp2) ? TRUE : FALSE);
    case WM_PAINT: PaintFrame(hwnd, w); return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
