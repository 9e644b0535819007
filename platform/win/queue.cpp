// The message queue: posted messages, timers and paint messages generated when
// the queue is empty, sending, dispatching, and the default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/win/controls.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Feeds the program's message loop and calls the window procedures. WinGetMsg and WinPeekMsg both
// go through NextMessage, which offers posted messages first, then a due timer, then a paint
// message made up on the spot. WinDispatchMsg hands the result to WinSendMsg, which calls the
// procedure directly and never touches the queue. What a procedure leaves to WinDefWindowProc ends
// in the frame's default handling or in BaseDefProc. The queue and the timer list are shared by
// all windows, so both must be purged of a window before its handle is freed.
struct Timer {
  HWND hwnd;
  ULONG id;
  ULONG period;
  // Absolute time on the NowMs clock, not a remaining delay.
  uint64_t due;
};

std::deque<QMSG>& Queue() {
  // Never deleted, so code that still runs while the process exits finds a live queue.
  static auto* q = new std::deque<QMSG>;
  return *q;
}
std::vector<Timer>& Timers() {
  static auto* t = new std::vector<Timer>;
  return *t;
}

// How many WinSendMsg calls are nested at the moment.
int g_sendDepth = 0;
bool g_initialized = false;

bool Matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
  // A filter window also lets through messages for its descendants.
  if (filter && m.hwnd != filter && !IsAncestor(filter, m.hwnd)) return false;
  if (first == 0 && last == 0) return true;
  return m.msg >= first && m.msg <= last;
}

// The first window, parents before children, whose paint is pending.
HWND FindPaintWindow(Window* w) {
  // A hidden window hides its whole subtree from the search.
  if (!w || !(w->style & WS_VISIBLE)) return 0;
  if (w->needsPaint && w->hwnd != HWND_DESKTOP) return w->hwnd;
  // A minimized window can still get a paint message of its own, but its children cannot.
  if (IsMinimized(w)) return 0;
  for (HWND c : w->children)
    if (HWND h = FindPaintWindow(Get(c))) return h;
  return 0;
}

// Picks the timer that has been due longest; on a tie the earlier entry wins. The pointer leads
// into the vector and is good only until a timer is added or removed.
Timer* DueTimer(uint64_t now, HWND filter) {
  Timer* best = nullptr;
  for (Timer& t : Timers())
    if (t.due <= now && (!filter || IsAncestor(filter, t.hwnd)) && (!best || t.due < best->due)) best = &t;
  return best;
}

bool NextMessage(PQMSG q, HWND filter, ULONG first, ULONG last, bool remove, bool block) {
  for (;;) {
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (!Matches(*it, filter, first, last)) continue;
      *q = *it;
      // Erasing invalidates the iterator, which is harmless only because the function returns
      // straight away.
      if (remove) queue.erase(it);
      return true;
    }
    uint64_t now = NowMs();
    bool wantTimer = (first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last);
    if (Timer* t = wantTimer ? DueTimer(now, filter) : nullptr) {
      *q = QMSG{t->hwnd, WM_TIMER, MPFROMSHORT(t->id), 0, (ULONG)now, {0, 0}, 0};
      // A peek without removal leaves the due time alone, so the same tick is reported again.
      if (remove) {
        t->due += t->period;
        // Missed ticks are dropped, not delivered in a burst. With due 1000 and period 100, a call
        // at 1030 gives 1100, while a call at 1250 finds 1100 already past and gives 1350.
        if (t->due <= now) t->due = now + t->period;
      }
      return true;
    }
    bool wantPaint = (first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last);
    if (HWND p = wantPaint ? FindPaintWindow(Desktop()) : 0) {
      if (!filter || IsAncestor(filter, p)) {
        *q = QMSG{p, WM_PAINT, 0, 0, (ULONG)now, {0, 0}, 0};
        return true;
      }
    }
    if (!block) return false;
    // After waking, the loop starts over with the queue, so new posted messages go ahead of timers
    // and paints.
    WaitForInput();
  }
}

}  // namespace

uint64_t NowMs() { return CurrentDisplay().NowMs(); }

// Does not check the handle; WinPostMsg does that before calling.
void Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Queue().push_back(QMSG{hwnd, msg, mp1, mp2, (ULONG)NowMs(), {0, 0}, 0});
}

void DropMessagesFor(HWND hwnd) {
  auto& q = Queue();
  q.erase(std::remove_if(q.begin(), q.end(), [&](const QMSG& m) { return m.hwnd == hwnd; }), q.end());
}

void StopTimersFor(HWND hwnd) {
  auto& t = Timers();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

uint64_t NextTimerDue() {
  // Stays at the maximum when no timer is running.
  uint64_t best = UINT64_MAX;
  for (const Timer& t : Timers()) best = std::min(best, t.due);
  return best;
}

void EnsureInitialized() {
  if (g_initialized) return;
  g_initialized = true;
  RegisterFrameClasses();
  RegisterMenuClass();
  vorn::ctl::RegisterControlClasses(1);
}

// The base of every window's default handling: text storage, the owner chain
// for keys nobody wanted, and validation of paint requests.
MRESULT BaseDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETWINDOWPARAMS: {
      auto* p = (PWNDPARAMS)mp1;
      if (!p) return 0;
      if (p->fsStatus & WPM_TEXT) {
        const char* t = p->pszText ? p->pszText : "";
        // Takes at most cchText characters, so the text needs no terminator within that length.
        w->text.assign(t, strnlen(t, p->cchText));
        InvalidateTree(hwnd, nullptr, true);
        if (w->frame) {
          if (HWND tb = WinWindowFromID(hwnd, FID_TITLEBAR)) InvalidateTree(tb, nullptr, true);
          MarkTopLevelsChanged();
        }
      }
      return (MRESULT)TRUE;
    }
    case WM_QUERYWINDOWPARAMS: {
      auto* p = (PWNDPARAMS)mp1;
      if (!p) return 0;
      if (p->fsStatus & WPM_TEXT) {
        if (p->pszText && p->cchText > 0) {
          // One place is kept for the terminator: a 20-character text and a cchText of 8 give 7
          // characters, and cchText becomes 7. The test for zero above keeps the unsigned
          // subtraction from wrapping.
          size_t n = std::min<size_t>(w->text.size(), p->cchText - 1);
          memcpy(p->pszText, w->text.data(), n);
          p->pszText[n] = 0;
          p->cchText = (ULONG)n;
        }
      } else if (p->fsStatus & WPM_CCHTEXT) {
        p->cchText = (ULONG)w->text.size();
      }
      return (MRESULT)TRUE;
    }
    case WM_CHAR:
      // An owner that also leaves the key to its default handling passes it on to its own owner; a
      // frame ends the chain.
      if (!w->frame && w->owner && Get(w->owner)) return WinSendMsg(w->owner, WM_CHAR, mp1, mp2);
      return 0;
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      WinEndPaint(hps);
      return 0;
    }
    case WM_CLOSE:
      // Posted, not sent, so that WinGetMsg meets it in the loop and returns FALSE.
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CONTROL:
    case WM_HELP:
      return 0;
  }
  return 0;
}

}  // namespace vorn::wm

using namespace vorn::wm;

HAB WinInitialize(ULONG flOptions) {
  EnsureInitialized();
  return 1;
}
BOOL WinTerminate(HAB hab) { return TRUE; }
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
  EnsureInitialized();
  return 1;
}
BOOL WinDestroyMsgQueue(HMQ hmq) { return TRUE; }

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
  if (!pqmsg) return FALSE;
  // The result can be ignored, since a blocking call returns only once it has a message.
  NextMessage(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, true, true);
  return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl) {
  if (!pqmsg) return FALSE;
  return NextMessage(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, (fl & PM_REMOVE) != 0, false) ? TRUE
                                                                                                   : FALSE;
}

MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg) {
  // Messages without a window, such as those of a timer started with handle 0, have no procedure
  // to go to.
  if (!pqmsg || !pqmsg->hwnd) return 0;
  MRESULT r = WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  // A window that did not paint in answer to WM_PAINT is taken as painted, so
  // that the paint message is not generated forever.
  if (pqmsg->msg == WM_PAINT)
    if (Window* w = Get(pqmsg->hwnd)) w->needsPaint = false;
  return r;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (hwnd && !Get(hwnd)) return FALSE;
  Post(hwnd, msg, mp1, mp2);
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  PFNWP proc = w->proc ? w->proc : WinDefWindowProc;
  if (g_sendDepth > 400) return 0;  // an owner chain that loops
  g_sendDepth++;
  // The procedure may destroy the window, so w must not be used after this call.
  MRESULT r = proc(hwnd, msg, mp1, mp2);
  g_sendDepth--;
  return r;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  if (w->frame) return FrameDefaultProc(hwnd, msg, mp1, mp2);
  return BaseDefProc(hwnd, msg, mp1, mp2);
}

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  if (hwnd && !Get(hwnd)) return 0;
  // The caller gets this substitute id back and needs it to stop the timer.
  if (idTimer == 0) idTimer = 0x7FFF;
  auto& t = Timers();
  for (Timer& x : t)
    if (x.hwnd == hwnd && x.id == idTimer) {
      // A period of 0 would leave the timer due at every look and keep paint messages from ever
      // being reached.
      x.period = std::max<ULONG>(dtTimeout, 1);
      x.due = NowMs() + x.period;
      return idTimer;
    }
  ULONG period = std::max<ULONG>(dtTimeout, 1);
  t.push_back(Timer{hwnd, idTimer, period, NowMs() + period});
  return idTimer;
}

BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer) {
  auto& t = Timers();
  auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == idTimer; });
  if (it == t.end()) return FALSE;
  t.erase(it);
  return TRUE;
}
