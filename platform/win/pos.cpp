// Position, size, z-order, visibility and enabling of windows.
#include <algorithm>

#include "platform/dos/trace.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Dialog controls get traced; the dialog frame and windows outside dialogs do not.
void TraceControl(const char* event, HWND hwnd) {
  HWND d = DialogOf(hwnd);
  if (d && d != hwnd) trace::Event(event, {DialogTemplateId(hwnd), ControlId(hwnd)});
}

// Works from the window's current rectangle, in the parent's coordinates, so a caller that moves
// or resizes must call it before changing x, y, cx or cy. Top-level windows have surfaces of their
// own, so what lies under one needs composing again but no repainting.
void InvalidateUnder(Window* w) {
  Window* p = Get(w->parent);
  if (!p) return;
  if (p->hwnd == HWND_DESKTOP) {
    MarkScreenDirty();
    MarkTopLevelsChanged();
    return;
  }
  RECTL r{w->x, w->y, w->x + w->cx, w->y + w->cy};
  InvalidateTree(p->hwnd, &r, true);
}

// Parents come before their children, with the root first. A handle that no longer resolves is
// still listed.
void CollectTree(HWND h, std::vector<HWND>& out) {
  out.push_back(h);
  if (Window* w = Get(h))
    for (HWND c : w->children) CollectTree(c, out);
}

// Returns false only for an unknown window or the desktop. A request that changes nothing is still
// traced but sends no WM_SHOW.
bool SetVisible(HWND hwnd, bool show, bool trace) {
  Window* w = Get(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return false;
  if (trace) TraceControl(show ? "show" : "hide", hwnd);
  bool was = (w->style & WS_VISIBLE) != 0;
  if (was == show) return true;
  if (show) {
    w->style |= WS_VISIBLE;
    InvalidateTree(hwnd, nullptr, true);
  } else {
    w->style &= ~WS_VISIBLE;
    InvalidateUnder(w);
    HWND focus = FocusWindow();
    // The focus may sit on a descendant of the hidden window, or the window may be active without
    // holding the focus. Either way the whole hidden tree is handed over, along with the owner.
    if (focus && IsAncestor(hwnd, focus)) {
      std::vector<HWND> tree;
      CollectTree(hwnd, tree);
      FixFocusAndActivation(tree, w->owner);
    } else if (hwnd == ActiveWindow()) {
      std::vector<HWND> tree;
      CollectTree(hwnd, tree);
      FixFocusAndActivation(tree, w->owner);
    }
  }
  // The handle is looked up again at each step from here, because a message handler can destroy
  // the window.
  if (Get(hwnd)) WinSendMsg(hwnd, WM_SHOW, (MPARAM)(uintptr_t)(show ? 1 : 0), 0);
  if (Window* p = Get(hwnd); p && p->parent == HWND_DESKTOP) {
    MarkScreenDirty();
    MarkTopLevelsChanged();
  }
  return true;
}

// The child list runs from bottom to top. With children A, B, C, putting A behind C first removes
// A, leaving B, C, then inserts it before C, giving B, A, C. A `behind` that is not a sibling puts
// the window on top.
void Reorder(Window* w, HWND behind) {
  Window* p = Get(w->parent);
  if (!p) return;
  auto& v = p->children;
  v.erase(std::remove(v.begin(), v.end(), w->hwnd), v.end());
  if (behind == HWND_BOTTOM) {
    v.insert(v.begin(), w->hwnd);
  } else {
    auto it = std::find(v.begin(), v.end(), behind);
    if (behind == HWND_TOP || it == v.end())
      v.push_back(w->hwnd);
    else
      v.insert(it, w->hwnd);  // just below `behind`
  }
  InvalidateUnder(w);
  // Children share their top-level window's surface, so a new order shows only once they are
  // painted again.
  if (p->hwnd != HWND_DESKTOP) InvalidateTree(w->hwnd, nullptr, true);
}

// The frame keeps its normal x, y, cx and cy while minimised, and RestoreFrame reports them again.
// The message sent here carries the icon's rectangle instead.
void MinimizeFrame(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!w || !w->frame || w->frame->minimized) return;
  w->frame->minimized = true;
  w->frame->iconSlot = AllocateIconSlot();
  HWND focus = FocusWindow();
  // Controls inside a minimised frame must not keep the focus, so it moves to the frame itself.
  if (focus && IsAncestor(hwnd, focus) && focus != hwnd) SetFocusTo(hwnd);
  MarkScreenDirty();
  MarkTopLevelsChanged();
  InvalidateTree(hwnd, nullptr, false);
  RECTL r = IconRect(w);
  SWP swp{};
  swp.fl = SWP_MINIMIZE;
  swp.x = r.xLeft;
  swp.y = r.yBottom;
  swp.cx = r.xRight - r.xLeft;
  swp.cy = r.yTop - r.yBottom;
  swp.hwnd = hwnd;
  WinSendMsg(hwnd, WM_MINMAXFRAME, &swp, 0);
}

void RestoreFrame(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!IsMinimized(w)) return;
  w->frame->minimized = false;
  w->frame->iconSlot = -1;
  MarkScreenDirty();
  MarkTopLevelsChanged();
  InvalidateTree(hwnd, nullptr, true);
  SWP swp{};
  swp.fl = SWP_RESTORE;
  swp.x = w->x;
  swp.y = w->y;
  swp.cx = w->cx;
  swp.cy = w->cy;
  swp.hwnd = hwnd;
  WinSendMsg(hwnd, WM_MINMAXFRAME, &swp, 0);
  // The saved control gets the focus back only if the frame still holds it and the control is
  // still inside the frame.
  if (Get(hwnd) && ActiveWindow() == hwnd && FocusWindow() == hwnd) {
    HWND save = Get(hwnd)->frame->focusSave;
    if (save && IsAncestor(hwnd, save) && save != hwnd) SetFocusTo(save);
  }
}

// The handle must be valid on entry. A flag whose values equal the present ones counts as no
// change, and with no change at all nothing is sent or traced.
void MoveSize(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  Window* w = Get(hwnd);
  LONG ox = w->x, oy = w->y, ocx = w->cx, ocy = w->cy;
  bool move = (fl & SWP_MOVE) && (x != ox || y != oy);
  bool size = (fl & SWP_SIZE) && (cx != ocx || cy != ocy);
  if (!move && !size) return;
  // This has to come before the new values are stored, or the area being vacated would not be
  // repainted.
  if (w->style & WS_VISIBLE) InvalidateUnder(w);
  if (move) {
    w->x = std::clamp<LONG>(x, -kMaxCoord, kMaxCoord);
    w->y = std::clamp<LONG>(y, -kMaxCoord, kMaxCoord);
  }
  if (size) {
    w->cx = std::clamp<LONG>(cx, 0, kMaxCoord);
    w->cy = std::clamp<LONG>(cy, 0, kMaxCoord);
  }
  if (w->parent == HWND_DESKTOP) {
    MarkScreenDirty();
    MarkTopLevelsChanged();
    // The surface takes its new size before WM_SIZE goes out, so a handler that draws finds room.
    if (size) EnsureSurface(w);
  }
  if (size) {
    if (w->frame) LayoutFrameControls(hwnd);
    InvalidateTree(hwnd, nullptr, true);
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(cx, cy));
  } else if (w->parent != HWND_DESKTOP && (w->style & WS_VISIBLE)) {
    // A moved child must be drawn at its new place in the shared surface, while a moved top-level
    // window keeps its pixels.
    InvalidateTree(hwnd, nullptr, true);
  }
  if (move && Get(hwnd)) WinSendMsg(hwnd, WM_MOVE, 0, 0);
  w = Get(hwnd);
  if (w && w->dialog && w->dialog->traced) {
    RECTL r = ScreenRect(hwnd);
    trace::Event("pos", {w->dialog->templateId, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom});
  }
}

}  // namespace

bool ShowWindowQuiet(HWND hwnd, bool show) { return SetVisible(hwnd, show, false); }

}  // namespace vorn::wm

using namespace vorn::wm;

BOOL WinShowWindow(HWND hwnd, BOOL fShow) { return SetVisible(hwnd, fShow != FALSE, true) ? TRUE : FALSE; }

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  Window* w = Get(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return FALSE;
  TraceControl(fEnable ? "enable" : "disable", hwnd);
  bool was = !(w->style & WS_DISABLED);
  if (was == (fEnable != FALSE)) return TRUE;
  if (fEnable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  InvalidateTree(hwnd, nullptr, true);
  if (w->parent == HWND_DESKTOP) MarkTopLevelsChanged();
  WinSendMsg(hwnd, WM_ENABLE, (MPARAM)(uintptr_t)(fEnable ? 1 : 0), 0);
  return TRUE;
}

// The steps run in a fixed order whatever the flags, so hiding wins over showing when both are
// given. Each step can send messages that destroy the window, hence the repeated lookups and the
// FALSE result when it is gone.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  Window* w = Get(hwnd);
  if (!w || hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return FALSE;
  if ((fl & SWP_MINIMIZE) && w->frame) MinimizeFrame(hwnd);
  if (!Get(hwnd)) return FALSE;
  if ((fl & SWP_RESTORE) && w->frame) RestoreFrame(hwnd);
  if (!Get(hwnd)) return FALSE;
  if (fl & (SWP_MOVE | SWP_SIZE)) MoveSize(hwnd, x, y, cx, cy, fl);
  if (!Get(hwnd)) return FALSE;
  if (fl & SWP_ZORDER) Reorder(w, hwndInsertBehind);
  if (fl & SWP_SHOW) SetVisible(hwnd, true, true);
  if ((fl & SWP_HIDE) && Get(hwnd)) SetVisible(hwnd, false, true);
  if ((fl & SWP_ACTIVATE) && Get(hwnd)) WinSetActiveWindow(HWND_DESKTOP, hwnd);
  return Get(hwnd) ? TRUE : FALSE;
}

// A minimised window answers with its icon's rectangle, not its normal one.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  Window* w = Get(hwnd);
  if (!w || !pswp) return FALSE;
  *pswp = SWP{};
  pswp->hwnd = hwnd;
  if (IsMinimized(w)) {
    RECTL r = IconRect(w);
    pswp->fl = SWP_MINIMIZE;
    pswp->x = r.xLeft;
    pswp->y = r.yBottom;
    pswp->cx = r.xRight - r.xLeft;
    pswp->cy = r.yTop - r.yBottom;
    return TRUE;
  }
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  if (hwnd == HWND_DESKTOP) {
    pswp->cx = ScreenWidth();
    pswp->cy = ScreenHeight();
  }
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
  if (!prclDest) return FALSE;
  SWP swp;
  if (!WinQueryWindowPos(hwnd, &swp)) return FALSE;
  *prclDest = RECTL{0, 0, swp.cx, swp.cy};
  return TRUE;
}

// Converts in place through screen coordinates, with handle 0 meaning the desktop. From a window
// at (100, 50) to one at (30, 20), the point (5, 5) becomes (75, 35).
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  if (!prgptl || cwpt < 0) return FALSE;
  HWND from = hwndFrom ? hwndFrom : HWND_DESKTOP, to = hwndTo ? hwndTo : HWND_DESKTOP;
  if (!Get(from) || !Get(to)) return FALSE;
  RECTL a = ScreenRect(from), b = ScreenRect(to);
  for (LONG i = 0; i < cwpt; i++) {
    prgptl[i].x += a.xLeft - b.xLeft;
    prgptl[i].y += a.yBottom - b.yBottom;
  }
  return TRUE;
}
