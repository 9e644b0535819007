// Windows: handles, classes, the parent/owner tree, window words, creation and
// destruction of whole trees.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/handles.h"
#include "platform/dos/trace.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Handles 1..15 are reserved for HWND_DESKTOP and friends. The table lives
// until the process ends and is never torn down, so that windows alive at exit
// keep their procedures' state reachable.
base::HandleTable<Window>& Windows() {
  static auto* windows = new base::HandleTable<Window>(16);
  return *windows;
}
std::map<std::string, WindowClass>& Classes() {
  static auto* classes = new std::map<std::string, WindowClass>;
  return *classes;
}

// These two are not in the handle table: Get answers them by their fixed handles, and
// WinDestroyWindow refuses them.
Window g_desktop;
Window g_object;

}  // namespace

Window* Desktop() {
  if (!g_desktop.hwnd) {
    g_desktop.hwnd = HWND_DESKTOP;
    g_desktop.style = WS_VISIBLE;
  }
  // Read again on every call, so the desktop follows a change of screen size.
  g_desktop.cx = ScreenWidth();
  g_desktop.cy = ScreenHeight();
  return &g_desktop;
}

// The pointer is borrowed from the table and dies with FreeWindow. After anything that sends a
// message, look the handle up again instead of keeping the pointer.
Window* Get(HWND hwnd) {
  if (hwnd == HWND_DESKTOP) return Desktop();
  if (hwnd == HWND_OBJECT) {
    g_object.hwnd = HWND_OBJECT;
    return &g_object;
  }
  return Windows().Find(hwnd);
}

HWND NewWindow(std::unique_ptr<Window> w) {
  Window* raw = w.get();
  HWND h = Windows().Add(std::move(w));
  // On failure the window may already be gone with the moved pointer, so raw is touched only when
  // there is a handle.
  if (h) raw->hwnd = h;
  return h;
}

// Drops the table entry only. Unlinking from the parent, timers, queued messages and capture are
// handled by DestroyTree beforehand.
void FreeWindow(HWND hwnd) { Windows().Remove(hwnd); }

// A snapshot of the handles, including windows that are being destroyed but not the desktop or the
// object window.
std::vector<HWND> AllWindows() {
  std::vector<HWND> out;
  Windows().ForEach([&](uint32_t h, const Window&) { out.push_back(h); });
  return out;
}

// Entries of a std::map do not move, so windows can keep this pointer in cls while more classes
// are registered.
const WindowClass* FindClass(const char* name) {
  if (!name) return nullptr;
  auto it = Classes().find(name);
  return it == Classes().end() ? nullptr : &it->second;
}

bool ClassIs(const Window* w, PCSZ wc) { return w && w->cls && w->cls->name == wc; }

// Climbs until the parent is the desktop, the object window or none. If a parent handle no longer
// resolves, the last window reached is the answer.
HWND TopLevelOf(HWND hwnd) {
  Window* w = Get(hwnd);
  while (w && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT && w->parent) {
    Window* p = Get(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : 0;
}

// A window counts as its own ancestor, which the message filters rely on.
bool IsAncestor(HWND ancestor, HWND hwnd) {
  for (Window* w = Get(hwnd); w; w = w->parent ? Get(w->parent) : nullptr) {
    if (w->hwnd == ancestor) return true;
    if (w->hwnd == HWND_DESKTOP) break;
  }
  return false;
}

// One disabled ancestor is enough to disable the window, unlike WinIsWindowEnabled, which looks at
// the window's own style alone.
bool IsEffectivelyEnabled(HWND hwnd) {
  for (Window* w = Get(hwnd); w && w->hwnd != HWND_DESKTOP; w = Get(w->parent))
    if (w->style & WS_DISABLED) return false;
  return Get(hwnd) != nullptr;
}

// Adds up positions but leaves out that of the top-level window itself. A control at (5, 6) in a
// panel at (10, 20) of a top-level window gives (15, 26); the top-level window gives (0, 0).
POINTL OffsetInTopLevel(HWND hwnd) {
  POINTL p{0, 0};
  Window* w = Get(hwnd);
  while (w && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT && w->parent) {
    p.x += w->x;
    p.y += w->y;
    w = Get(w->parent);
  }
  return p;
}

RECTL VisibleRectInTopLevel(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!w) return RECTL{0, 0, 0, 0};
  POINTL o = OffsetInTopLevel(hwnd);
  RECTL r{o.x, o.y, o.x + w->cx, o.y + w->cy};
  HWND p = w->parent;
  while (p && p != HWND_DESKTOP && p != HWND_OBJECT) {
    Window* pw = Get(p);
    if (!pw) break;
    POINTL po = OffsetInTopLevel(p);
    // Each ancestor cuts the rectangle down further. A child at x 80 and 50 wide in a top-level
    // window 100 wide spans 80 to 130 and is cut to 80 to 100.
    r = Intersect(r, RECTL{po.x, po.y, po.x + pw->cx, po.y + pw->cy});
    p = pw->parent;
  }
  return r;
}

RECTL ScreenRect(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!w) return RECTL{0, 0, 0, 0};
  if (hwnd == HWND_DESKTOP) return RECTL{0, 0, ScreenWidth(), ScreenHeight()};
  // Applies only to the window asked about; a minimized ancestor does not change the result.
  if (IsMinimized(w)) return IconRect(w);
  LONG x = 0, y = 0;
  // Unlike OffsetInTopLevel, this includes the top-level window's position: a control at (10, 20)
  // in a window at (100, 50) starts at (110, 70).
  for (Window* p = w; p && p->hwnd != HWND_DESKTOP && p->hwnd != HWND_OBJECT; p = Get(p->parent)) {
    x += p->x;
    y += p->y;
    if (!p->parent) break;
  }
  return RECTL{x, y, x + w->cx, y + w->cy};
}

ULONG DialogTemplateId(HWND hwnd) {
  HWND d = DialogOf(hwnd);
  Window* w = Get(d);
  return TemplateIdOf(w);
}

HWND DialogOf(HWND hwnd) {
  // The search starts with the window itself, so a dialog is its own answer.
  for (Window* w = Get(hwnd); w && w->hwnd != HWND_DESKTOP; w = Get(w->parent))
    if (w->dialog) return w->hwnd;
  return 0;
}

ULONG ControlId(HWND hwnd) {
  Window* w = Get(hwnd);
  return w ? w->id : 0;
}

int FontPoints(HWND hwnd) {
  for (Window* w = Get(hwnd); w && w->hwnd != HWND_DESKTOP;) {
    if (!w->font.empty()) {
      // atoi reads the leading digits, so "10.Helv" gives 10. A size outside 1 to 99 is passed
      // over and the search goes on upward.
      int pts = atoi(w->font.c_str());
      if (pts > 0 && pts < 100) return pts;
    }
    Window* next = Get(w->parent);
    // Where the parent chain ends, the search moves on to the owner, so an owned top-level window
    // inherits its owner's font size.
    if ((!next || next->hwnd == HWND_DESKTOP) && w->owner) next = Get(w->owner);
    if (next == w) break;
    w = next;
  }
  return 8;
}

}  // namespace vorn::wm

using namespace vorn::wm;

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  // The limit bounds the window words that WinCreateWindow allocates for each window of the class.
  if (!pszClassName || !*pszClassName || !pfnWndProc || cbWindowData > 4096) return FALSE;
  WindowClass c;
  c.name = pszClassName;
  c.proc = pfnWndProc;
  c.style = flStyle;
  c.cbData = cbWindowData;
  // Registering a class again replaces it for windows created later.
  Classes()[c.name] = c;
  return TRUE;
}


namespace vorn::wm {

// Sets a presentation parameter block as WinCreateWindow gets it: a sequence
// of (id, cb, bytes) records led by their total size; only the font is kept.
static void ApplyPresParams(Window* w, PVOID pPresParams) {
  if (!pPresParams) return;
  const uint8_t* p = (const uint8_t*)pPresParams;
  ULONG total;
  memcpy(&total, p, 4);
  if (total > 4096) return;
  ULONG off = 4;
  // The total does not count its own 4 bytes, hence the end at total + 4. For one record with 8
  // bytes of data the total is 16: the header is read at 4, the data runs from 12 to 20, and the
  // loop ends there.
  while (off + 8 <= total + 4) {
    ULONG id, cb;
    memcpy(&id, p + off, 4);
    memcpy(&cb, p + off + 4, 4);
    off += 8;
    // Testing cb against the total first keeps off + cb from wrapping around for a huge cb.
    if (cb > total || off + cb > total + 4) break;
    if (id == PP_FONTNAMESIZE) w->font.assign((const char*)p + off, strnlen((const char*)p + off, cb));
    off += cb;
  }
}

}  // namespace vorn::wm

// The window gets its fields, font and place in the parent's list before WM_CREATE is sent, so its
// procedure can already use the handle and create children. Returns 0 for an unknown class or
// parent, or when creation is refused.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                     PVOID pPresParams) {
  Window* parent = Get(hwndParent ? hwndParent : HWND_DESKTOP);
  const WindowClass* cls = FindClass(pszClass);
  if (!parent || !cls) return 0;
  auto w = std::make_unique<Window>();
  w->parent = parent->hwnd;
  // An owner handle that does not resolve is dropped without failing the call.
  w->owner = Get(hwndOwner) ? hwndOwner : 0;
  w->cls = cls;
  w->proc = cls->proc;
  w->style = flStyle;
  w->id = id;
  w->x = std::clamp<LONG>(x, -kMaxCoord, kMaxCoord);
  w->y = std::clamp<LONG>(y, -kMaxCoord, kMaxCoord);
  w->cx = std::clamp<LONG>(cx, 0, kMaxCoord);
  w->cy = std::clamp<LONG>(cy, 0, kMaxCoord);
  w->text = pszName ? pszName : "";
  // Every window gets at least 8 zeroed bytes, even if its class asked for none.
  w->words.assign(std::max<ULONG>(cls->cbData, 8), 0);
  // This data is also what marks a window as a frame: WinDefWindowProc and the window word
  // functions test for it, not for the class name.
  if (cls->name == WC_FRAME) w->frame = std::make_unique<FrameData>();
  if (cls->name == WC_MENU) w->menu = std::make_unique<MenuData>();
  ApplyPresParams(w.get(), pPresParams);
  HWND h = NewWindow(std::move(w));
  if (!h) return 0;
  parent = Get(hwndParent ? hwndParent : HWND_DESKTOP);
  // The list runs from the bottom of the z-order to the top, so the front is the lowest place.
  if (hwndInsertBehind == HWND_BOTTOM)
    parent->children.insert(parent->children.begin(), h);
  else
    parent->children.push_back(h);
  if (parent->hwnd == HWND_DESKTOP) MarkTopLevelsChanged();
  MRESULT r = WinSendMsg(h, WM_CREATE, (MPARAM)pCtlData, 0);
  // The procedure may have destroyed the window while answering WM_CREATE.
  if (!Get(h)) return 0;
  if (r) {  // WM_CREATE answered TRUE: creation is refused
    WinDestroyWindow(h);
    return 0;
  }
  if (Get(h)->style & WS_VISIBLE) InvalidateTree(h, nullptr, true);
  return h;
}

namespace vorn::wm {

// The window and its descendants, parents before their children.
static void CollectTree(HWND hwnd, std::vector<HWND>& out) {
  out.push_back(hwnd);
  Window* w = Get(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) CollectTree(c, out);
}

// Destroys a window and its descendants: WM_DESTROY goes to the window first,
// then to its children; handles die after every WM_DESTROY has been answered.
static void DestroyTree(HWND hwnd) {
  std::vector<HWND> tree;
  CollectTree(hwnd, tree);
  // The whole tree is marked before any message goes out, so a WinDestroyWindow call from a
  // WM_DESTROY handler returns FALSE instead of starting a second teardown.
  for (HWND h : tree)
    if (Window* w = Get(h)) w->destroying = true;
  Window* root = Get(hwnd);
  HWND owner = root ? root->owner : 0;
  // Runs while all the handles still resolve and before the first WM_DESTROY.
  FixFocusAndActivation(tree, owner);
  for (HWND h : tree)
    if (Get(h)) WinSendMsg(h, WM_DESTROY, 0, 0);
  // Handlers have run since the first lookup, so the old pointer is not reused.
  root = Get(hwnd);
  if (!root) return;
  Window* parent = Get(root->parent);
  if (parent) {
    auto& v = parent->children;
    v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    if (parent->hwnd == HWND_DESKTOP) {
      MarkTopLevelsChanged();
      MarkScreenDirty();
    } else if (root->style & WS_VISIBLE) {
      // A child's position is relative to its parent, so this is already in the parent's
      // coordinates.
      RECTL r{root->x, root->y, root->x + root->cx, root->y + root->cy};
      InvalidateTree(parent->hwnd, &r, true);
    }
  }
  // Owned windows (popups, dialogs whose owner dies) go with their owner.
  for (HWND other : AllWindows()) {
    Window* o = Get(other);
    // Windows outside the tree stay alive and only lose their owner, so that no owner field keeps
    // a handle that is about to be freed.
    if (o && o->owner && std::find(tree.begin(), tree.end(), o->owner) != tree.end() &&
        std::find(tree.begin(), tree.end(), other) == tree.end())
      o->owner = 0;
  }
  // Timers, queued messages and capture go before the handle, so nothing is left to name a freed
  // window.
  for (HWND h : tree) {
    StopTimersFor(h);
    DropMessagesFor(h);
    if (WinQueryCapture(HWND_DESKTOP) == h) WinSetCapture(HWND_DESKTOP, 0);
    FreeWindow(h);
  }
}

}  // namespace vorn::wm

BOOL WinDestroyWindow(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!w || hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT || w->destroying) return FALSE;
  DestroyTree(hwnd);
  return TRUE;
}

BOOL WinIsWindow(HAB hab, HWND hwnd) {
  Window* w = Get(hwnd);
  // While WM_DESTROY is being handled, Get still finds the window, but callers are told it is
  // gone.
  return w && !w->destroying;
}

// Looks at direct children only, from the bottom of the z-order up, so among equal ids the lowest
// window wins.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  Window* p = Get(hwndParent);
  if (!p) return 0;
  for (HWND c : p->children) {
    Window* w = Get(c);
    if (w && w->id == id && !w->destroying) return c;
  }
  return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  Window* p = Get(w->parent);
  switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    case QW_FRAMEOWNER: return w->owner;
    case QW_TOP: return w->children.empty() ? 0 : w->children.back();
    case QW_BOTTOM: return w->children.empty() ? 0 : w->children.front();
    case QW_NEXT:
    case QW_PREV: {
      if (!p) return 0;
      auto& v = p->children;
      auto it = std::find(v.begin(), v.end(), hwnd);
      if (it == v.end()) return 0;
      // With children A, B, C from bottom to top, the next window after B is A and the previous
      // one is C; A has no next and C no previous.
      if (cmd == QW_NEXT) return it == v.begin() ? 0 : *(it - 1);  // next lower in z-order
      return it + 1 == v.end() ? 0 : *(it + 1);
    }
  }
  return 0;
}

// A window is visible only if it and its ancestors up to the desktop all have WS_VISIBLE.
BOOL WinIsWindowVisible(HWND hwnd) {
  for (Window* w = Get(hwnd); w; w = Get(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (w->hwnd == HWND_DESKTOP) return TRUE;
    if (!w->parent) return TRUE;
  }
  return FALSE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  Window* w = Get(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// ---------------------------------------------------------------- window words
namespace vorn::wm {
static bool WordRange(Window* w, LONG index, size_t size) {
  // The sign is tested before the cast, which would turn a negative index into a huge one. With 8
  // bytes of words, a 4-byte value fits at index 4 but not at 5.
  return index >= 0 && (size_t)index + size <= w->words.size();
}
}  // namespace vorn::wm

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  Window* w = Get(hwnd);
  if (!w) return FALSE;
  if (index == QWL_STYLE) {
    // Only the stored style changes; nothing is repainted or announced here.
    w->style = ul;
    return TRUE;
  }
  if (index == QWS_ID) {
    w->id = ul & 0xFFFF;
    return TRUE;
  }
  // For a window that is not a frame, this index falls through to the range check like any other.
  if (w->frame && index == QWL_DEFBUTTON) {
    w->frame->defButton = ul;
    return TRUE;
  }
  if (w->frame && index == QWL_HWNDFOCUSSAVE) {
    w->frame->focusSave = ul;
    return TRUE;
  }
  if (!WordRange(w, index, 4)) return FALSE;
  // memcpy lets the index be any byte offset, aligned or not.
  memcpy(w->words.data() + index, &ul, 4);
  return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->style;
  if (index == QWS_ID) return w->id;
  if (w->frame && index == QWL_DEFBUTTON) return w->frame->defButton;
  if (w->frame && index == QWL_HWNDFOCUSSAVE) return w->frame->focusSave;
  if (!WordRange(w, index, 4)) return 0;
  ULONG ul;
  memcpy(&ul, w->words.data() + index, 4);
  return ul;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (index == QWS_ID) return (USHORT)w->id;
  if (!WordRange(w, index, 2)) return 0;
  USHORT us;
  memcpy(&us, w->words.data() + index, 2);
  return us;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  Window* w = Get(hwnd);
  if (!w) return FALSE;
  if (index == QWP_PFNWP) {
    // Replaces the procedure for this window alone; the class keeps its own. A caller that wants
    // to chain must fetch the old one with WinQueryWindowPtr first. With null stored, WinSendMsg
    // falls back to WinDefWindowProc.
    w->proc = (PFNWP)p;
    return TRUE;
  }
  if (!WordRange(w, index, sizeof(PVOID))) return FALSE;
  memcpy(w->words.data() + index, &p, sizeof p);
  return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  Window* w = Get(hwnd);
  if (!w) return nullptr;
  if (index == QWP_PFNWP) return (PVOID)w->proc;
  if (!WordRange(w, index, sizeof(PVOID))) return nullptr;
  PVOID p;
  memcpy(&p, w->words.data() + index, sizeof p);
  return p;
}

// ---------------------------------------------------------------- text
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  Window* w = Get(hwnd);
  if (!w) return FALSE;
  const char* text = pszText ? pszText : "";
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = (ULONG)strlen(text);
  wp.pszText = (PSZ)text;
  BOOL ok = (BOOL)LONGFROMMR(WinSendMsg(hwnd, WM_SETWINDOWPARAMS, &wp, 0));
  // The handler may have destroyed the window, hence the new lookup. Only text set inside a dialog
  // is traced.
  if (Get(hwnd) && DialogOf(hwnd)) vorn::trace::Event("text", {DialogTemplateId(hwnd), ControlId(hwnd), text});
  return ok;
}

// Stores at most cchBufferMax - 1 characters and a terminator; answers the
// number of characters stored.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  // Gives an empty string if the window does not exist or its procedure leaves the buffer alone.
  pchBuffer[0] = 0;
  if (!Get(hwnd)) return 0;
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = (ULONG)cchBufferMax;
  wp.pszText = pchBuffer;
  WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, 0);
  // Ends the string whatever a procedure has written, so strlen stays inside the buffer.
  pchBuffer[cchBufferMax - 1] = 0;
  return (LONG)strlen(pchBuffer);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  if (!Get(hwnd)) return 0;
  // Zeroed, so a procedure that ignores the query yields length 0.
  WNDPARAMS wp{};
  wp.fsStatus = WPM_CCHTEXT;
  WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, 0);
  return (LONG)wp.cchText;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
  return (ULONG)WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer);
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND h = WinWindowFromID(hwndDlg, idItem);
  return h ? WinSendMsg(h, msg, mp1, mp2) : 0;
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  Window* w = Get(hwnd);
  if (!w || !pbParam) return FALSE;
  // Other parameters are accepted but not stored.
  if (id != PP_FONTNAMESIZE) return TRUE;
  w->font.assign((const char*)pbParam, strnlen((const char*)pbParam, cbParam));
  // The descendants are repainted too, since those without a font of their own take their size
  // from here through FontPoints.
  InvalidateTree(hwnd, nullptr, true);
  return TRUE;
}

// Apart from the screen size these are fixed values, whichever desktop handle is passed; an
// unknown index gives 0.
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue) {
  switch (iSysValue) {
    case SV_CXSCREEN: return ScreenWidth();
    case SV_CYSCREEN: return ScreenHeight();
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER: return 4;
    case SV_CXBORDER:
    case SV_CYBORDER: return 1;
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME: return kDlgFrame;
    case SV_CYTITLEBAR: return kTitleBarHeight;
    case SV_CXVSCROLL:
    case SV_CYHSCROLL: return 16;
    case SV_CXMINMAXBUTTON:
    case SV_CYMINMAXBUTTON: return kTitleBarHeight;
    case SV_CXICON:
    case SV_CYICON:
    case SV_CXPOINTER:
    case SV_CYPOINTER: return 32;
  }
  return 0;
}
