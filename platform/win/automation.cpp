// Scripted input's view of the window system.
#include "platform/win/automation.h"

#include <vector>

#include "platform/dos/trace.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Asks for a direct child with this id first and only then searches inside each child in turn, so
// a direct child wins over a deeper window with the same id. Answers 0 when the whole tree below
// the parent has no match.
HWND FindControl(HWND parent, ULONG id) {
  if (HWND h = WinWindowFromID(parent, id)) return h;
  Window* w = Get(parent);
  if (!w) return 0;
  for (HWND c : w->children)
    if (HWND h = FindControl(c, id)) return h;
  return 0;
}

// True when a click on `hit` reaches `target`: the hit window is the target
// or lies inside it, or is a window owned by it (a combo box's drop-down).
bool Reaches(HWND target, HWND hit) {
  for (Window* w = Get(hit); w && w->hwnd != HWND_DESKTOP; w = Get(w->parent ? w->parent : 0)) {
    if (w->hwnd == target || IsAncestor(target, w->hwnd)) return true;
    // A popup is a child of the desktop, so its parent chain never meets the control that opened
    // it. The walk crosses to the owner here: for a hit on a combo box's drop-down list, the owner
    // is the combo box itself, which is the target or lies inside it.
    if (w->parent == HWND_DESKTOP && w->owner) {
      if (IsAncestor(target, w->owner)) return true;
      w = Get(w->owner);
      if (!w) break;
      if (w->hwnd == target) return true;
    }
  }
  return false;
}

// The name a dump gives a window's class: the built-in classes by their
// kind, registered classes by their own name.
const char* ClassName(const Window* w) {
  static const char* names[] = {"", "frame", "combobox", "button", "menu", "static", "entryfield", "listbox",
                                "scrollbar", "titlebar"};
  if (!w->cls) return "";
  const std::string& n = w->cls->name;
  // Only the names "#1" to "#9" index the table, so "#3" gives "button"; a longer name such as
  // "#10" is returned as it stands.
  if (n.size() == 2 && n[0] == '#' && n[1] >= '1' && n[1] <= '9') return names[n[1] - '0'];
  return n.c_str();
}

}  // namespace

HWND ClickableControl(ULONG id, LONG& x, LONG& y, std::string& why) {
  HWND active = ActiveWindow();
  if (!active) {
    why = "no window is active";
    return 0;
  }
  HWND c = FindControl(active, id);
  std::string where = "control " + std::to_string(id) + " of dialog " + std::to_string(DialogTemplateId(active));
  if (!c) {
    why = "there is no " + where;
    return 0;
  }
  if (!WinIsWindowVisible(c)) {
    why = where + " is hidden";
    return 0;
  }
  if (!IsEffectivelyEnabled(c)) {
    why = where + " is disabled";
    return 0;
  }
  RECTL r = ScreenRect(c);
  x = (r.xLeft + r.xRight) / 2;
  y = (r.yBottom + r.yTop) / 2;
  // The point is already stored in x and y when this test fails, so a caller must go by the
  // returned handle and not by the coordinates.
  if (!Reaches(c, WindowFromScreenPoint(x, y))) {
    why = where + " is covered";
    return 0;
  }
  return c;
}

bool ItemPoint(HWND control, ULONG id, const std::string& text, LONG& x, LONG& y, std::string& why) {
  RECTL r{0, 0, 0, 0};
  // The control fills r with the item's rectangle. A combo box opens its list before answering, so
  // the point can lie in the popup, which Reaches accepts through the popup's owner.
  if (!WinSendMsg(control, WM_VORN_ITEMRECT, (MPARAM)text.c_str(), &r)) {
    why = "control " + std::to_string(id) + " has no item \"" + text + "\"";
    return false;
  }
  x = (r.xLeft + r.xRight) / 2;
  y = (r.yBottom + r.yTop) / 2;
  if (!Reaches(control, WindowFromScreenPoint(x, y))) {
    why = "the item \"" + text + "\" of control " + std::to_string(id) + " is covered";
    return false;
  }
  return true;
}

bool DumpActiveWindow() {
  HWND active = ActiveWindow();
  Window* d = Get(active);
  if (!d) return false;
  // Walks a copy of the child list, since the messages sent in the loop run window procedures that
  // may create or destroy children.
  for (HWND c : std::vector<HWND>(d->children)) {
    Window* w = Get(c);
    if (!w || w->frameControl) continue;
    char text[1024];
    WinQueryWindowText(c, sizeof text, text);
    std::string state;
    if (WinIsWindowVisible(c)) state += "visible";
    if (IsEffectivelyEnabled(c)) state += state.empty() ? "enabled" : " enabled";
    if (FocusWindow() && IsAncestor(c, FocusWindow())) state += state.empty() ? "focused" : " focused";
    std::string extra;
    WinSendMsg(c, WM_VORN_DUMPSTATE, &extra, 0);
    // Looked up again because the control has just run its own code and may be gone; w is read
    // below.
    if (!(w = Get(c))) continue;
    trace::Event("dump", {TemplateIdOf(d), w->id, ClassName(w), text, state, extra});
  }
  return true;
}

long EntryFieldLimit(HWND control) {
  if (!control || !(LONGFROMMR(WinSendMsg(control, WM_QUERYDLGCODE, 0, 0)) & DLGC_ENTRYFIELD)) return -1;
  std::string state;  // "sel=A..B limit=N", the field's own account of itself
  WinSendMsg(control, WM_VORN_DUMPSTATE, MPFROMP(&state), 0);
  size_t at = state.find("limit=");
  return at == std::string::npos ? -1 : atol(state.c_str() + at + 6);
}

void TraceInput(HWND target, const std::string& what) {
  if (!trace::Enabled()) return;
  trace::Event("input", {DialogTemplateId(target), target ? ControlId(target) : 0UL, what});
}

bool WriteScreenPng(const std::string& hostPath, std::string* why) {
  ComposeScreen();
  return gpi::WritePng(Screen(), hostPath, why);
}

}  // namespace vorn::wm
