// The window system's account of the screen for a front end that draws it in
// its own way: read from the windows' records and asked of the controls
// through their own messages (WM_QUERYDLGCODE, BM_QUERYHILITE,
// WM_VORN_LISTSTATE), so that a front end needs neither.
#include "platform/win/view.h"

#include "platform/win/controls.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

bool Shown(const Window* w) { return w && (w->style & WS_VISIBLE); }

ViewKind KindOf(const Window* w) {
  if (w->frameControl) {
    switch (w->id) {
      case FID_TITLEBAR: return ViewKind::TitleBar;
      case FID_SYSMENU: return ViewKind::SysMenu;
      case FID_MINMAX: return ViewKind::MinMax;
      default: return ViewKind::Other;
    }
  }
  if (ClassIs(w, WC_STATIC)) return ViewKind::Static;
  if (ClassIs(w, WC_BUTTON)) return ViewKind::Button;
  if (ClassIs(w, WC_ENTRYFIELD)) return ViewKind::Entry;
  if (ClassIs(w, WC_LISTBOX)) return ViewKind::List;
  if (ClassIs(w, WC_MENU)) return ViewKind::Menu;
  if (ClassIs(w, WC_COMBOBOX)) return ViewKind::Combo;
  return ViewKind::Other;
}

// The drop-down list of a combo box: a top-level list box it owns.
HWND DropListOf(HWND combo) {
  for (HWND h : Desktop()->children) {
    Window* w = Get(h);
    if (w && w->owner == combo && ClassIs(w, WC_LISTBOX)) return h;
  }
  return 0;
}

// Appends window h and its shown children to s.controls; answers its index.
int ViewOf(ScreenView& s, HWND h, bool topLevel) {
  Window* w = Get(h);
  if (!w) return -1;
  ControlView v;
  v.hwnd = h;
  v.id = w->id;
  v.kind = KindOf(w);
  v.style = w->style;
  v.frameControl = w->frameControl;
  v.enabled = IsEffectivelyEnabled(h);
  v.focused = s.focus == h;
  POINTL o = topLevel ? POINTL{0, 0} : OffsetInTopLevel(h);
  v.rect = RECTL{o.x, o.y, o.x + w->cx, o.y + w->cy};
  v.screen = ScreenRect(h);
  v.text = ctl::WindowText(h);
  switch (v.kind) {
    case ViewKind::Button:
      v.isDefault = (LONGFROMMR(WinSendMsg(h, WM_QUERYDLGCODE, 0, 0)) & DLGC_DEFAULT) != 0;
      v.pressed = LONGFROMMR(WinSendMsg(h, BM_QUERYHILITE, 0, 0)) != 0;
      break;
    case ViewKind::List: WinSendMsg(h, WM_VORN_LISTSTATE, MPFROMP(&v.list), 0); break;
    case ViewKind::Combo: v.dropList = DropListOf(h); break;
    case ViewKind::Menu:
      if (!(w = Get(h)) || !w->menu) break;
      v.hilite = w->menu->hilite;
      v.firstItem = (int)s.menuItems.size();
      v.itemCount = (int)w->menu->items.size();
      for (int i = 0; i < v.itemCount; ++i) {
        const MenuItem& item = w->menu->items[(size_t)i];
        RECTL r = PullDownItemRect(w, i);
        s.menuItems.push_back(MenuItemView{item.text, (item.mi.afStyle & MIS_SEPARATOR) != 0,
                                           (item.mi.afAttribute & MIA_DISABLED) != 0,
                                           RECTL{v.screen.xLeft + r.xLeft, v.screen.yBottom + r.yBottom,
                                                 v.screen.xLeft + r.xRight, v.screen.yBottom + r.yTop}});
      }
      break;
    default: break;
  }
  int self = (int)s.controls.size();
  s.controls.push_back(std::move(v));
  if (!(w = Get(h))) return self;
  int last = -1;
  for (HWND c : std::vector<HWND>(w->children)) {
    if (!Shown(Get(c))) continue;
    int child = ViewOf(s, c, false);
    if (child < 0) continue;
    (last < 0 ? s.controls[(size_t)self].firstChild : s.controls[(size_t)last].next) = child;
    last = child;
  }
  return self;
}

}  // namespace

ScreenView QueryScreenView() {
  ScreenView s;
  s.cx = ScreenWidth();
  s.cy = ScreenHeight();
  s.active = ActiveWindow();
  s.focus = FocusWindow();
  for (HWND h : std::vector<HWND>(Desktop()->children)) {
    Window* w = Get(h);
    if (!Shown(w)) continue;
    WindowView v;
    v.title = w->text;
    v.owner = w->owner ? TopLevelOf(w->owner) : 0;
    v.frame = w->frame != nullptr;
    v.dialog = w->dialog != nullptr;
    v.minimized = IsMinimized(w);
    if (v.minimized) v.icon = IconRect(w);
    v.self = ViewOf(s, h, true);
    if (v.self >= 0) s.windows.push_back(std::move(v));
  }
  return s;
}

bool ListItemRect(HWND list, LONG index, RECTL& screen) {
  LONG len = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(index), 0));
  if (len < 0) return false;
  std::string text((size_t)len + 1, '\0');
  WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, len + 1), MPFROMP(text.data()));
  text.resize((size_t)len);
  return WinSendMsg(list, WM_VORN_ITEMRECT, MPFROMP(text.c_str()), MPFROMP(&screen)) != 0;
}

std::string DescribeActiveWindow() { return DescribeWindow(ActiveWindow()); }

}  // namespace vorn::wm
