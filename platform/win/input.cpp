// Input: hit-testing the screen through the z-order, mouse and keyboard
// messages, and what the core does when the program waits for input.
#include <cctype>
#include <cstdlib>

#include "platform/doscalls.h"
#include "platform/dos/kernel.h"
#include "platform/dos/trace.h"
#include "platform/win/automation.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

HWND Deepest(Window* w, LONG x, LONG y) {
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = Get(*it);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    if (Contains(RectAt(c->x, c->y, c->cx, c->cy), x, y)) return Deepest(c, x - c->x, y - c->y);
  }
  return w->hwnd;
}

MPARAM PointIn(HWND hwnd, LONG sx, LONG sy) {
  RECTL r = ScreenRect(hwnd);
  return MPFROM2SHORT((SHORT)(sx - r.xLeft), (SHORT)(sy - r.yBottom));
}

bool TopTakesInput(HWND hwnd) {
  Window* top = Get(TopLevelOf(hwnd));
  return top && !(top->style & WS_DISABLED);
}

// A press whose front end does not count clicks (clicks 0) is the second
// click of a double click when it falls on the same window within the
// double-click time and a few pixels of the last one. Front ends that count
// (the window front end, the script) say 1 or 2 themselves.
bool IsSecondClick(const InputEvent& ev, HWND target) {
  static struct {
    HWND hwnd = 0;
    int button = 0, x = 0, y = 0;
    uint64_t at = 0;
    bool armed = false;
  } last;
  uint64_t now = CurrentDisplay().NowMs();
  bool second = ev.clicks == 0 && last.armed && last.hwnd == target && last.button == ev.button &&
                now - last.at <= 500 && std::abs(ev.x - last.x) <= 4 && std::abs(ev.y - last.y) <= 4;
  last = {target, ev.button, ev.x, ev.y, now, !second && ev.clicks < 2};
  return second;
}

void RouteButton(const InputEvent& ev) {
  HWND capture = WinQueryCapture(HWND_DESKTOP);
  HWND target = capture ? capture : WindowFromScreenPoint(ev.x, ev.y);
  if (!target || target == HWND_DESKTOP) return;
  bool down = ev.kind == InputEvent::ButtonDown;
  if (down && !capture) {
    HWND top = TopLevelOf(target);
    Window* tw = Get(top);
    if (!tw || (tw->style & WS_DISABLED)) return;  // a modal child holds it
    if (tw->frame && top != ActiveWindow()) Activate(top, true);
    tw = Get(top);
    if (tw && IsMinimized(tw)) {
      WinSendMsg(top, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
      return;
    }
  }
  if (!Get(target) || (!capture && !IsEffectivelyEnabled(target))) return;
  bool dbl = down && (ev.clicks >= 2 || IsSecondClick(ev, target));
  ULONG msg;
  if (ev.button == 2)
    msg = down ? (dbl ? WM_BUTTON2DBLCLK : WM_BUTTON2DOWN) : WM_BUTTON2UP;
  else if (ev.button == 1)
    msg = down ? (dbl ? WM_BUTTON1DBLCLK : WM_BUTTON1DOWN) : WM_BUTTON1UP;
  else
    return;
  Post(target, msg, PointIn(target, ev.x, ev.y), MPFROM2SHORT(0, ev.kc));
}

void RouteWheel(const InputEvent& ev) {
  HWND target = WindowFromScreenPoint(ev.x, ev.y);
  Window* w = Get(target);
  while (w && ClassIs(w, WC_SCROLLBAR) && Get(w->parent)) w = Get(w->parent);
  if (!w || w->hwnd == HWND_DESKTOP || !IsEffectivelyEnabled(w->hwnd) || !TopTakesInput(w->hwnd)) return;
  int steps = ev.wheel < 0 ? -ev.wheel : ev.wheel;
  for (int i = 0; i < steps; i++)
    Post(w->hwnd, WM_VSCROLL, MPFROMSHORT(w->id), MPFROM2SHORT(0, ev.wheel > 0 ? SB_LINEUP : SB_LINEDOWN));
}

void RouteKey(const InputEvent& ev) {
  if (ev.keyUp) return;
  if (KeyboardMoveActive()) {
    KeyboardMoveKey(ev.vkey);
    return;
  }
  HWND target = FocusWindow();
  if (!target) target = ActiveWindow();
  if (!target || !TopTakesInput(target)) return;
  USHORT fs = ev.kc & (KC_SHIFT | KC_CTRL | KC_ALT);
  if (ev.ch) fs |= KC_CHAR;
  if (ev.vkey) fs |= KC_VIRTUALKEY;
  fs |= KC_SCANCODE;
  Post(target, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ev.ch, ev.vkey));
}

}  // namespace

HWND WindowFromScreenPoint(LONG x, LONG y) {
  Window* d = Desktop();
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
    Window* w = Get(*it);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    if (IsMinimized(w)) {
      if (Contains(IconRect(w), x, y)) return w->hwnd;
      continue;
    }
    if (Contains(RectAt(w->x, w->y, w->cx, w->cy), x, y)) return Deepest(w, x - w->x, y - w->y);
  }
  return HWND_DESKTOP;
}

void RouteInput(const InputEvent& ev) {
  switch (ev.kind) {
    case InputEvent::MouseMove: {
      HWND capture = WinQueryCapture(HWND_DESKTOP);
      HWND target = capture ? capture : WindowFromScreenPoint(ev.x, ev.y);
      if (target && target != HWND_DESKTOP && (capture || IsEffectivelyEnabled(target)))
        Post(target, WM_MOUSEMOVE, PointIn(target, ev.x, ev.y), MPFROM2SHORT(0, ev.kc));
      break;
    }
    case InputEvent::ButtonDown:
    case InputEvent::ButtonUp: RouteButton(ev); break;
    case InputEvent::Wheel: RouteWheel(ev); break;
    case InputEvent::Key:
    case InputEvent::Char: RouteKey(ev); break;
    case InputEvent::Close:
      if (HWND a = ActiveWindow()) Post(a, WM_CLOSE, 0, 0);
      break;
    case InputEvent::Restore:
      if (Window* w = Get(ev.hwnd); IsMinimized(w))
        Post(w->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
      break;
    case InputEvent::None: break;
  }
}

namespace {

// An Alt chord with a letter or sign (Alt+N), which the window front end
// sends as a key with no virtual key and the terminal as a character.
bool AltChord(const InputEvent& ev) {
  return (ev.kc & KC_ALT) && ev.vkey == 0 && ev.ch > ' ' && ev.ch < 0x7F;
}

// A person's press, key or character, as the trace's `input` event; a
// chord by its letter, as a script names it (`key alt+n`).
void TracePersonInput(const InputEvent& ev) {
  if (!trace::Enabled() || ev.keyUp) return;
  switch (ev.kind) {
    case InputEvent::ButtonDown:
      TraceInput(WindowFromScreenPoint(ev.x, ev.y), ev.clicks >= 2 ? "double-click" : "click");
      break;
    case InputEvent::Key:
    case InputEvent::Char:
      if (AltChord(ev))
        TraceInput(FocusWindow(), std::string("key alt+") + (char)tolower(ev.ch));
      else if (ev.kind == InputEvent::Key)
        TraceInput(FocusWindow(), "key " + std::to_string(ev.vkey));
      else
        TraceInput(FocusWindow(), std::string("type ") + (char)ev.ch);
      break;
    default: break;
  }
}

}  // namespace

// Input the display has pending comes first; then the script takes a step;
// only without either does the program wait for the display (or the next
// timer).
void WaitForInput() {
  dos::RunIdleRoutines();
  ComposeScreen();
  Display& d = CurrentDisplay();
  InputEvent ev;
  if (d.Poll(ev)) {
    TracePersonInput(ev);
    RouteInput(ev);
    return;
  }
  if (InputScript* script = CurrentInputScript()) {
    if (!script->Step()) d.NoInputLeft();
    return;
  }
  d.Wait(NextTimerDue());
  if (d.Poll(ev)) {
    TracePersonInput(ev);
    RouteInput(ev);
  }
}

}  // namespace vorn::wm

// The platform's warning sound: a short tone on the display, traced as a beep.
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType) {
  DosBeep(rgfType == 2 ? 440 : 880, 100);
  return TRUE;
}
