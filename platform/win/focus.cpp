// Focus, activation and capture. Only frames (dialogs among them) become the
// active window; popups that are top-level windows of another class (a menu's
// pull-down, a combo box's list) take input without taking the activation.
#include <algorithm>

#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// These hold bare handles that may outlive their windows, so the queries further down test them
// with Alive or Get before handing them out.
HWND g_focus = 0;
HWND g_active = 0;
HWND g_capture = 0;

// The top-level summary is marked changed even for a frame without a title bar, because it carries
// the active flag too.
void InvalidateTitle(HWND frame) {
  HWND t = WinWindowFromID(frame, FID_TITLEBAR);
  if (t) InvalidateTree(t, nullptr, true);
  MarkTopLevelsChanged();
}

bool Alive(HWND h) {
  Window* w = Get(h);
  return w && !w->destroying;
}

// The desktop's children run from back to front, so the last element is the topmost window.
void RaiseToTop(HWND top) {
  Window* d = Desktop();
  auto& v = d->children;
  auto it = std::find(v.begin(), v.end(), top);
  if (it == v.end() || it + 1 == v.end()) return;
  v.erase(it);
  // Popups of other classes stay above the frames.
  auto pos = v.end();
  // Steps down past the visible non-frame popups at the top. With A, B, C and an open menu,
  // raising A gives B, C, A, menu.
  while (pos != v.begin()) {
    Window* w = Get(*(pos - 1));
    if (w && !w->frame && (w->style & WS_VISIBLE)) --pos;
    else break;
  }
  v.insert(pos, top);
  MarkScreenDirty();
  MarkTopLevelsChanged();
}

// The focus leaves a tree that is hidden or destroyed. A focus window that
// lives on (hidden) is told, as any window losing the focus is, before the
// focus moves on; a dying one is not, as a dying frame is not deactivated.
void DropFocus() {
  HWND old = g_focus;
  g_focus = 0;
  if (Alive(old)) WinSendMsg(old, WM_SETFOCUS, 0, (MPARAM)FALSE);
}

}  // namespace

bool SetFocusTo(HWND hwnd);

void Activate(HWND frame, bool restoreFocus) {
  if (frame == g_active) {
    if (Alive(frame)) RaiseToTop(frame);
    return;
  }
  HWND old = g_active;
  // Set before any message goes out, so that a handler asking for the active window sees the new
  // one, and a nested call for the same frame takes the short way out above.
  g_active = frame;
  if (Alive(frame)) RaiseToTop(frame);
  if (Alive(old)) {
    // Remembers where the focus was in the frame losing the activation, so that a later activation
    // can put it back there.
    if (Window* o = Get(old); o->frame && g_focus && IsAncestor(old, g_focus)) o->frame->focusSave = g_focus;
    WinSendMsg(old, WM_ACTIVATE, (MPARAM)FALSE, MPFROMHWND(frame));
    // Tested again because the window may have been destroyed while it handled WM_ACTIVATE.
    if (Alive(old)) InvalidateTitle(old);
  }
  if (!Alive(frame)) return;
  WinSendMsg(frame, WM_ACTIVATE, (MPARAM)TRUE, MPFROMHWND(old));
  if (!Alive(frame)) return;
  InvalidateTitle(frame);
  if (!restoreFocus || (g_focus && IsAncestor(frame, g_focus))) return;
  Window* f = Get(frame);
  HWND save = f->frame ? f->frame->focusSave : 0;
  // A minimised frame takes the focus itself, so that Enter reaches it and restores it.
  if (save && Alive(save) && IsAncestor(frame, save) && save != frame && !IsMinimized(f))
    SetFocusTo(save);
  else
    SetFocusTo(frame);
}

bool SetFocusTo(HWND hwnd) {
  if (hwnd == HWND_DESKTOP) hwnd = 0;
  if (hwnd && !Alive(hwnd)) return false;
  if (hwnd == g_focus) return true;
  HWND top = TopLevelOf(hwnd);
  Window* tw = Get(top);
  // Passing false keeps Activate from first moving the focus to the frame's saved window. A top
  // level that is no frame, such as a pull-down, leaves the activation as it is.
  if (hwnd && tw && tw->frame && top != g_active) Activate(top, false);
  if (hwnd && !Alive(hwnd)) return false;
  HWND old = g_focus;
  g_focus = hwnd;
  if (tw && tw->frame && hwnd != top) tw->frame->focusSave = hwnd;
  if (Alive(old)) WinSendMsg(old, WM_SETFOCUS, MPFROMHWND(hwnd), (MPARAM)FALSE);
  // The handler that lost the focus may have moved it on. The nested call has then dealt with the
  // newer window, and this one must not be told it gained the focus.
  if (g_focus == hwnd && Alive(hwnd)) WinSendMsg(hwnd, WM_SETFOCUS, MPFROMHWND(old), (MPARAM)TRUE);
  if (HWND d = DialogOf(old)) UpdateDefaultButton(d);
  if (HWND d = DialogOf(hwnd)) UpdateDefaultButton(d);
  return true;
}

HWND ActiveWindow() { return Alive(g_active) ? g_active : 0; }
HWND FocusWindow() { return Alive(g_focus) ? g_focus : 0; }

// The frame that should be active after `dying` is gone: the owner's frame
// when it can take input, else the topmost visible enabled frame.
void FixFocusAndActivation(const std::vector<HWND>& dying, HWND owner) {
  auto dies = [&](HWND h) { return std::find(dying.begin(), dying.end(), h) != dying.end(); };
  if (g_capture && dies(g_capture)) g_capture = 0;
  if (g_active && dies(g_active)) {
    HWND next = 0;
    HWND ot = TopLevelOf(owner);
    Window* o = Get(ot);
    if (o && o->frame && !dies(ot) && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) next = ot;
    if (!next) {
      auto& v = Desktop()->children;
      for (auto it = v.rbegin(); it != v.rend(); ++it) {
        Window* w = Get(*it);
        if (w && w->frame && !dies(*it) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) {
          next = *it;
          break;
        }
      }
    }
    if (g_focus && dies(g_focus)) DropFocus();
    if (next) {
      Activate(next, true);
    } else {
      HWND old = g_active;
      g_active = 0;
      if (Alive(old)) WinSendMsg(old, WM_ACTIVATE, (MPARAM)FALSE, 0);
    }
  }
  if (g_focus && dies(g_focus)) {
    DropFocus();
    if (Alive(g_active) && !dies(g_active)) SetFocusTo(g_active);
  }
}

}  // namespace vorn::wm

using namespace vorn::wm;

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) { return SetFocusTo(hwndNewFocus) ? TRUE : FALSE; }
HWND WinQueryFocus(HWND hwndDesktop) { return FocusWindow(); }

// Any window inside a frame will do, since the activation goes to its top-level window. A top
// level that is not a frame is refused.
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd) {
  HWND top = TopLevelOf(hwnd);
  Window* w = Get(top);
  if (!w || !w->frame) return FALSE;
  Activate(top, true);
  return TRUE;
}

HWND WinQueryActiveWindow(HWND hwndDesktop) { return ActiveWindow(); }

BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd) {
  if (hwnd && hwnd != HWND_DESKTOP && !Get(hwnd)) return FALSE;
  // Both 0 and HWND_DESKTOP release the capture.
  g_capture = hwnd == HWND_DESKTOP ? 0 : hwnd;
  return TRUE;
}

HWND WinQueryCapture(HWND hwndDesktop) { return Get(g_capture) ? g_capture : 0; }
