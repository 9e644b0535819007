// Menus (WC_MENU): the system menu's button and its pull-down, the minimise
// button, and the MM_ messages that query and change their items.
#include <algorithm>
#include <cstring>

#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Height of one row in pixels. Painting, hit-testing and the height set in OpenMenu all depend on
// it, so they must change together.
constexpr int kItemHeight = 18;

HWND g_open = 0;        // the pull-down now shown
HWND g_openFrom = 0;    // the menu button it belongs to
// Where the focus was before the pull-down took it; CloseMenus returns it there.
HWND g_focusBefore = 0;

// A pull-down is a child of the desktop, a menu button a child of its frame. The same window
// procedure serves both and tells them apart by this.
bool IsPullDown(const Window* w) { return w->parent == HWND_DESKTOP; }

// Gives the first item with the id, or -1 when there is none.
int FindItem(Window* w, USHORT id) {
  for (size_t i = 0; i < w->menu->items.size(); i++)
    if (w->menu->items[i].mi.id == id) return (int)i;
  return -1;
}

// The menu (this one or, when asked, one of its pull-downs) holding item id.
Window* MenuHolding(Window* w, USHORT id, bool submenus, int& index) {
  // The menu's own items are searched before those of its pull-downs. The index belongs to the
  // menu returned, which need not be the one asked, and is of use only when the result is not
  // null.
  index = FindItem(w, id);
  if (index >= 0) return w;
  if (!submenus) return nullptr;
  for (auto& it : w->menu->items)
    if (Window* sub = Get(it.mi.hwndSubMenu); sub && sub->menu)
      if (Window* found = MenuHolding(sub, id, true, index)) return found;
  return nullptr;
}

HWND FrameOfMenu(HWND menu) {
  Window* w = Get(menu);
  // A pull-down's parent is the desktop, so the way to the frame leads through its owner, the menu
  // button.
  if (w && IsPullDown(w)) w = Get(w->owner);
  return w ? w->parent : 0;
}

// Before and After split an item's text at the tab: "~Close\tAlt+F4" gives "~Close" and "Alt+F4".
// Without a tab the first part is the whole text and the second is empty.
std::string Before(const std::string& s, char c) { return s.substr(0, s.find(c)); }
std::string After(const std::string& s, char c) {
  size_t p = s.find(c);
  return p == std::string::npos ? "" : s.substr(p + 1);
}

void Choose(HWND pulldown, int index, bool pointer) {
  Window* w = Get(pulldown);
  if (!w || !w->menu || index < 0 || index >= (int)w->menu->items.size()) return;
  // Copied, because closing the menu sends messages whose handlers may change the items.
  MENUITEM mi = w->menu->items[index].mi;
  // Choosing a separator or a disabled item does nothing and leaves the menu open.
  if ((mi.afStyle & MIS_SEPARATOR) || (mi.afAttribute & MIA_DISABLED)) return;
  HWND frame = FrameOfMenu(pulldown);
  CloseMenus();
  // Posted after the menu has closed, so the command runs with the focus already given back.
  if (Get(frame)) WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(mi.id), MPFROM2SHORT(CMDSRC_MENU, pointer));
}

// Row 0 is at the top while y counts from the bottom, and two pixels at each end are border. With
// three items cy is 58, so y 50 gives (56 - 50) / 18 = 0 and y 30 gives 26 / 18 = 1.
int ItemAt(Window* w, LONG y) {
  int i = (w->cy - 2 - y) / kItemHeight;
  return (y < 2 || i < 0 || i >= (int)w->menu->items.size()) ? -1 : i;
}

}  // namespace

RECTL PullDownItemRect(const Window* w, int index) {
  LONG top = w->cy - 2 - (LONG)index * kItemHeight;
  return RECTL{2, top - kItemHeight, w->cx - 2, top};
}

namespace {

void PaintPullDown(HWND hwnd, Window* w) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  RECTL all{0, 0, w->cx, w->cy};
  WinFillRect(hps, &all, SYSCLR_MENU);
  WinDrawBorder(hps, &all, 1, 1, CLR_WHITE, CLR_DARKGRAY, DB_RAISED);
  for (size_t i = 0; i < w->menu->items.size(); i++) {
    RECTL r = PullDownItemRect(w, (int)i);
    bool hi = (int)i == w->menu->hilite;
    LONG fg = (w->menu->items[i].mi.afAttribute & MIA_DISABLED) ? SYSCLR_MENUDISABLEDTEXT
              : hi                                        ? SYSCLR_MENUHILITE
                                                          : SYSCLR_MENUTEXT;
    LONG bg = hi ? SYSCLR_MENUHILITEBGND : SYSCLR_MENU;
    if (hi) WinFillRect(hps, &r, bg);
    std::string left = Before(w->menu->items[i].text, '\t'), right = After(w->menu->items[i].text, '\t');
    RECTL tl{r.xLeft + 8, r.yBottom, r.xRight - 8, r.yTop};
    WinDrawText(hps, (LONG)left.size(), left.c_str(), &tl, fg, bg, DT_LEFT | DT_VCENTER | DT_MNEMONIC);
    if (!right.empty()) WinDrawText(hps, (LONG)right.size(), right.c_str(), &tl, fg, bg, DT_RIGHT | DT_VCENTER);
  }
  WinEndPaint(hps);
}

// A frame's menu button: the system menu shows the frame's icon at half size,
// the minimise button a small bar.
void PaintButton(HWND hwnd, Window* w) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  RECTL all{0, 0, w->cx, w->cy};
  WinFillRect(hps, &all, SYSCLR_BUTTONMIDDLE);
  WinDrawBorder(hps, &all, 1, 1, CLR_WHITE, CLR_DARKGRAY, DB_RAISED);
  // The first item's id decides which picture the button shows. An empty menu gets only the raised
  // background.
  USHORT id = w->menu->items.empty() ? 0 : w->menu->items[0].mi.id;
  if (id == SC_SYSMENU) {
    Window* f = Get(w->parent);
    HPOINTER icon = f && f->frame ? f->frame->icon : 0;
    // The empty branch is meant: the condition itself draws the icon. The bar below is drawn when
    // there is no icon or drawing it fails.
    if (icon && WinDrawPointer(hps, (w->cx - 16) / 2, (w->cy - 16) / 2, icon, DP_MINI)) {
    } else {
      RECTL bar{4, w->cy / 2 - 1, w->cx - 4, w->cy / 2 + 2};
      WinFillRect(hps, &bar, CLR_DARKGRAY);
    }
  } else if (id == SC_MINIMIZE) {
    RECTL sq{w->cx / 2 - 3, 5, w->cx / 2 + 3, 8};
    WinFillRect(hps, &sq, CLR_BLACK);
  } else if (id == SC_MAXIMIZE) {
    RECTL sq{5, 5, w->cx - 5, w->cy - 5};
    WinDrawBorder(hps, &sq, 1, 2, CLR_BLACK, CLR_BLACK, DB_STANDARD);
  }
  WinEndPaint(hps);
}

MRESULT PullDownInput(HWND hwnd, Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The open pull-down holds the capture, so points outside it arrive too, with coordinates that
  // may be negative.
  LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
  bool inside = Contains(RectAt(0, 0, w->cx, w->cy), x, y);
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      // A press anywhere outside only closes the menu; it is not passed on to the window under the
      // pointer.
      if (!inside) {
        CloseMenus();
        return (MRESULT)TRUE;
      }
      w->menu->hilite = ItemAt(w, y);
      InvalidateTree(hwnd, nullptr, true);
      return (MRESULT)TRUE;
    case WM_MOUSEMOVE:
      // Repaints only when the pointer reaches another row, not for each move within one.
      if (inside && ItemAt(w, y) != w->menu->hilite) {
        w->menu->hilite = ItemAt(w, y);
        InvalidateTree(hwnd, nullptr, true);
      }
      return (MRESULT)TRUE;
    case WM_BUTTON1UP:
      // The release chooses, the press only highlights. Letting go outside or on the border
      // therefore leaves the menu open.
      if (inside && ItemAt(w, y) >= 0) Choose(hwnd, ItemAt(w, y), true);
      return (MRESULT)TRUE;
  }
  return 0;
}

// Answers true for every key, so nothing typed while a pull-down has the focus goes any further.
bool PullDownKey(HWND hwnd, Window* w, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
  if (fs & KC_KEYUP) return true;
  int n = (int)w->menu->items.size();
  // Besides closing an empty menu, this keeps the remainders by n below from dividing by zero.
  if (n == 0) {
    CloseMenus();
    return true;
  }
  if (fs & KC_VIRTUALKEY) {
    switch (vk) {
      // Adding n keeps the value from going negative, so Up wraps round: from row 0 of 8, (0 - 1 +
      // 8) % 8 is 7.
      case VK_UP: w->menu->hilite = (w->menu->hilite - 1 + n) % n; InvalidateTree(hwnd, nullptr, true); return true;
      case VK_DOWN: w->menu->hilite = (w->menu->hilite + 1) % n; InvalidateTree(hwnd, nullptr, true); return true;
      case VK_ENTER:
      case VK_NEWLINE: Choose(hwnd, w->menu->hilite, false); return true;
      case VK_ESC: CloseMenus(); return true;
    }
  }
  // Matches the character after the tilde without regard to case, so n chooses "Mi~nimize". The
  // first match ends the search, even if that item is disabled.
  if ((fs & KC_CHAR) && ch > ' ') {
    for (int i = 0; i < n; i++) {
      const std::string& t = w->menu->items[i].text;
      size_t p = t.find('~');
      if (p != std::string::npos && p + 1 < t.size() && tolower((unsigned char)t[p + 1]) == tolower(ch)) {
        Choose(hwnd, i, false);
        return true;
      }
    }
  }
  return true;
}

MRESULT ItemMessage(HWND hwnd, Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case MM_INSERTITEM: {
      auto* mi = (PMENUITEM)mp1;
      if (!mi) return (MRESULT)(intptr_t)MIT_ERROR;
      MenuItem item;
      item.mi = *mi;
      item.text = mp2 ? (const char*)mp2 : "";
      int pos = mi->iPosition;
      // A negative position, as MIT_END is, or one past the end appends the item.
      if (pos < 0 || pos > (int)w->menu->items.size()) pos = (int)w->menu->items.size();
      // Later insertions and deletions do not update the stored position, so MM_QUERYITEM fills in
      // the current index itself.
      item.mi.iPosition = (SHORT)pos;
      w->menu->items.insert(w->menu->items.begin() + pos, item);
      // FrameOfMenu needs this owner to find its way from the pull-down to the frame.
      if (Window* sub = Get(mi->hwndSubMenu)) sub->owner = hwnd;
      InvalidateTree(hwnd, nullptr, true);
      return (MRESULT)(intptr_t)pos;
    }
    case MM_DELETEITEM: {
      int index;
      // A non-zero second half of mp1 extends the search to the pull-downs.
      Window* m = MenuHolding(w, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, index);
      if (!m) return (MRESULT)(intptr_t)w->menu->items.size();
      HWND sub = m->menu->items[index].mi.hwndSubMenu;
      m->menu->items.erase(m->menu->items.begin() + index);
      // Keeps the highlight on an existing row after the last one has gone; an empty menu ends up
      // with -1.
      if (m->menu->hilite >= (int)m->menu->items.size()) m->menu->hilite = (int)m->menu->items.size() - 1;
      if (Get(sub) && sub != hwnd) WinDestroyWindow(sub);
      InvalidateTree(m->hwnd, nullptr, true);
      return (MRESULT)(intptr_t)m->menu->items.size();
    }
    case MM_QUERYITEM: {
      int index;
      Window* m = MenuHolding(w, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, index);
      if (!m || !mp2) return (MRESULT)FALSE;
      *(PMENUITEM)mp2 = m->menu->items[index].mi;
      ((PMENUITEM)mp2)->iPosition = (SHORT)index;
      return (MRESULT)TRUE;
    }
    case MM_QUERYITEMCOUNT: return (MRESULT)(intptr_t)w->menu->items.size();
    case MM_ITEMIDFROMPOSITION: {
      LONG pos = (SHORT)SHORT1FROMMP(mp1);
      if (pos < 0 || pos >= (LONG)w->menu->items.size()) return (MRESULT)(uintptr_t)MID_ERROR;
      return (MRESULT)(uintptr_t)w->menu->items[pos].mi.id;
    }
    case MM_ITEMPOSITIONFROMID: {
      int index;
      Window* m = MenuHolding(w, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, index);
      return (MRESULT)(intptr_t)(m ? index : MIT_NONE);
    }
    case MM_QUERYITEMTEXT: {
      int index;
      Window* m = MenuHolding(w, SHORT1FROMMP(mp1), true, index);
      USHORT cch = SHORT2FROMMP(mp1);
      char* buf = (char*)mp2;
      if (!m) {
        if (buf && cch) buf[0] = 0;
        return 0;
      }
      const std::string& t = m->menu->items[index].text;
      // Without a buffer the answer is the full length, not counting the terminating zero.
      if (!buf || cch == 0) return (MRESULT)(intptr_t)t.size();
      // One byte is kept for the terminating zero: "~Move" with cch 4 is copied as "~Mo" and the
      // answer is 3.
      size_t n = std::min<size_t>(t.size(), cch - 1);
      memcpy(buf, t.data(), n);
      buf[n] = 0;
      return (MRESULT)(intptr_t)n;
    }
    case MM_SETITEM: {
      auto* mi = (PMENUITEM)mp2;
      if (!mi) return (MRESULT)FALSE;
      // Looks only among this menu's own items, not in its pull-downs.
      int index = FindItem(w, mi->id);
      if (index < 0) return (MRESULT)FALSE;
      w->menu->items[index].mi = *mi;
      // The caller's structure replaces the whole item, so its position is set back to the real
      // index. The text stays as it was.
      w->menu->items[index].mi.iPosition = (SHORT)index;
      return (MRESULT)TRUE;
    }
  }
  return nullptr;
}

MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (!w->menu) w->menu = std::make_unique<MenuData>();  // a window given the menu procedure later
  // Relies on the item messages having consecutive numbers. One in this range without a case in
  // ItemMessage gets 0 and does not reach BaseDefProc.
  if (msg >= MM_INSERTITEM && msg <= MM_ITEMIDFROMPOSITION) return ItemMessage(hwnd, w, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT:
      if (IsPullDown(w))
        PaintPullDown(hwnd, w);
      else
        PaintButton(hwnd, w);
      return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      if (IsPullDown(w)) return PullDownInput(hwnd, w, msg, mp1, mp2);
      if (msg == WM_BUTTON1DOWN && !w->menu->items.empty()) {
        const MENUITEM& mi = w->menu->items[0].mi;
        if (Get(mi.hwndSubMenu)) {
          if (g_open) CloseMenus(); else OpenMenu(hwnd);
        } else {
          // A button without a pull-down, such as the minimise button, sends its command on the
          // press, without waiting for the release.
          WinPostMsg(w->parent, WM_SYSCOMMAND, MPFROMSHORT(mi.id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
        }
      }
      if (msg == WM_BUTTON1DBLCLK && !w->menu->items.empty() && w->menu->items[0].mi.id == SC_SYSMENU) {
        CloseMenus();
        WinPostMsg(w->parent, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
      }
      return (MRESULT)TRUE;
    case WM_CHAR:
      if (IsPullDown(w)) return (MRESULT)(uintptr_t)PullDownKey(hwnd, w, mp1, mp2);
      break;
    case WM_DESTROY:
      if (g_open == hwnd) g_open = 0;
      // Pull-downs are children of the desktop and not of this window, so they are destroyed here
      // by hand. The second test guards against a menu that names itself.
      for (auto& it : w->menu->items)
        if (Get(it.mi.hwndSubMenu) && it.mi.hwndSubMenu != hwnd) WinDestroyWindow(it.mi.hwndSubMenu);
      return 0;
  }
  return BaseDefProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void RegisterMenuClass() { WinRegisterClass(1, WC_MENU, MenuProc, 0, 8); }

// The platform's default system menu: its button holds one item, SC_SYSMENU,
// whose pull-down lists the system commands.
void AddDefaultSystemMenu(HWND sysmenu, HWND frame) {
  // Created without WS_VISIBLE and with a nominal size; OpenMenu works out the real size and place
  // each time.
  HWND pd = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 10, 10, sysmenu, HWND_TOP, FID_SYSMENU, nullptr,
                            nullptr);
  if (!pd) return;
  struct {
    USHORT id;
    const char* text;
  } items[] = {{SC_RESTORE, "~Restore"},       {SC_MOVE, "~Move"},          {SC_SIZE, "~Size"},
               {SC_MINIMIZE, "Mi~nimize"},     {SC_MAXIMIZE, "Ma~ximize"},  {SC_HIDE, "~Hide"},
               {SC_CLOSE, "~Close\tAlt+F4"},   {SC_TASKMANAGER, "Window ~list\tCtrl+Esc"}};
  for (auto& it : items) {
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_TEXT | MIS_SYSCOMMAND;
    mi.id = it.id;
    WinSendMsg(pd, MM_INSERTITEM, &mi, (MPARAM)it.text);
  }
  MENUITEM top{};
  top.iPosition = MIT_END;
  top.afStyle = MIS_SUBMENU | MIS_SYSCOMMAND;
  top.id = SC_SYSMENU;
  top.hwndSubMenu = pd;
  WinSendMsg(sysmenu, MM_INSERTITEM, &top, (MPARAM) "");
}

// Opens the pull-down of a menu button below it, with the keyboard in it.
void OpenMenu(HWND menu) {
  Window* w = Get(menu);
  if (!w || !w->menu || w->menu->items.empty()) return;
  HWND pd = w->menu->items[0].mi.hwndSubMenu;
  Window* p = Get(pd);
  if (!p || !p->menu) return;
  if (g_open) CloseMenus();
  int width = 60;
  for (auto& it : p->menu->items) {
    std::string l = Before(it.text, '\t'), r = After(it.text, '\t');
    int tw = gpi::TextWidth(8, l.c_str(), (int)l.size()) + gpi::TextWidth(8, r.c_str(), (int)r.size()) + 40;
    width = std::max(width, tw);
  }
  LONG height = (LONG)p->menu->items.size() * kItemHeight + 4;
  RECTL br = ScreenRect(menu);
  LONG x = std::clamp<LONG>(br.xLeft, 0, std::max<LONG>(0, ScreenWidth() - width));
  LONG y = std::max<LONG>(0, br.yBottom - height);
  if (Window* f = Get(w->parent); f && IsMinimized(f)) {  // above the icon
    RECTL ir = IconRect(f);
    x = std::clamp<LONG>(ir.xLeft, 0, std::max<LONG>(0, ScreenWidth() - width));
    y = std::min<LONG>(ir.yTop, std::max<LONG>(0, ScreenHeight() - height));
  }
  p->menu->hilite = p->menu->items.empty() ? -1 : 0;
  WinSetWindowPos(pd, HWND_TOP, x, y, width, height, SWP_MOVE | SWP_SIZE | SWP_ZORDER);
  ShowWindowQuiet(pd, true);
  g_open = pd;
  g_openFrom = menu;
  g_focusBefore = FocusWindow();
  WinSetCapture(HWND_DESKTOP, pd);
  SetFocusTo(pd);
}

void CloseMenus() {
  HWND pd = g_open;
  // Cleared first, so that a nested call made while the focus changes finds nothing open and
  // returns.
  g_open = 0;
  if (!Get(pd)) return;
  if (WinQueryCapture(HWND_DESKTOP) == pd) WinSetCapture(HWND_DESKTOP, 0);
  // If the focus has meanwhile gone to some other window, it is left there.
  if (FocusWindow() == pd || !FocusWindow()) {
    // When the window that had the focus is gone, the frame the menu belongs to takes it.
    HWND back = Get(g_focusBefore) ? g_focusBefore : FrameOfMenu(g_openFrom);
    if (Get(back)) SetFocusTo(back);
  }
  ShowWindowQuiet(pd, false);
}

}  // namespace vorn::wm
