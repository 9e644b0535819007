// Paint invalidation, presentation spaces on the top-level windows' surfaces,
// and the composition of the screen from them.
#include <algorithm>

#include "platform/dos/paths.h"
#include "platform/win/pointer.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

gpi::Surface g_screen;
gpi::Surface g_scratch;  // windows under HWND_OBJECT draw here
bool g_screenDirty = true;
bool g_topLevelsChanged = true;

}  // namespace

void MarkScreenDirty() { g_screenDirty = true; }
void MarkTopLevelsChanged() { g_topLevelsChanged = true; }
const gpi::Surface& Screen() { return g_screen; }

// Parents paint before children and without clipping them away, so a
// window's invalid area is always its children's too.
void InvalidateTree(HWND hwnd, const RECTL* rect, bool children) {
  Window* w = Get(hwnd);
  if (!w) return;
  if (hwnd == HWND_DESKTOP) {
    for (HWND c : w->children) InvalidateTree(c, nullptr, true);
    MarkScreenDirty();
    return;
  }
  RECTL all{0, 0, w->cx, w->cy};
  RECTL r = rect ? Intersect(*rect, all) : all;
  if (IsEmpty(r)) return;
  w->update = w->needsPaint ? Union(w->update, r) : r;
  w->needsPaint = true;
  MarkScreenDirty();
  for (HWND c : w->children) {
    Window* cw = Get(c);
    if (!cw) continue;
    RECTL cr{r.xLeft - cw->x, r.yBottom - cw->y, r.xRight - cw->x, r.yTop - cw->y};
    InvalidateTree(c, &cr, true);
  }
}

void EnsureSurface(Window* w) {
  if (!w->surface) w->surface = std::make_unique<gpi::Surface>();
  // A window larger than any screen keeps a surface of the largest size.
  int cx = std::clamp<LONG>(w->cx, 1, 8192), cy = std::clamp<LONG>(w->cy, 1, 8192);
  if (w->surface->cx != cx || w->surface->cy != cy)
    w->surface->Resize(cx, cy, gpi::Rgb(SYSCLR_DIALOGBACKGROUND));
}

HPS MakePS(HWND hwnd, const RECTL* clipTo) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  gpi::PresentationSpace ps;
  ps.hwnd = hwnd;
  ps.fontPoints = FontPoints(hwnd);
  if (hwnd == HWND_DESKTOP) {
    ComposeScreen();
    ps.target = &g_screen;
    ps.clip = RECTL{0, 0, g_screen.cx, g_screen.cy};
    return gpi::CreatePS(ps);
  }
  Window* top = Get(TopLevelOf(hwnd));
  if (!top || top->parent != HWND_DESKTOP) {
    if (g_scratch.cx == 0) g_scratch.Resize(16, 16, 0);
    ps.target = &g_scratch;
    ps.clip = RECTL{0, 0, 0, 0};
    return gpi::CreatePS(ps);
  }
  EnsureSurface(top);
  POINTL o = OffsetInTopLevel(hwnd);
  ps.target = top->surface.get();
  ps.orgX = o.x;
  ps.orgY = o.y;
  RECTL clip = Intersect(VisibleRectInTopLevel(hwnd), RECTL{0, 0, top->surface->cx, top->surface->cy});
  if (clipTo) clip = Intersect(clip, RECTL{clipTo->xLeft + o.x, clipTo->yBottom + o.y, clipTo->xRight + o.x,
                                           clipTo->yTop + o.y});
  ps.clip = clip;
  MarkScreenDirty();
  return gpi::CreatePS(ps);
}

// The desktop background, then every visible top-level window from the bottom
// up, minimised frames as their icons.
void ComposeScreen() {
  Display& d = CurrentDisplay();
  int sw = ScreenWidth(), sh = ScreenHeight();
  if (g_screen.cx != sw || g_screen.cy != sh) {
    g_screen.Resize(sw, sh, 0);
    g_screenDirty = true;
  }
  if (g_screenDirty) {
    g_screenDirty = false;
    RECTL all{0, 0, sw, sh};
    gpi::FillRect(g_screen, all, gpi::Rgb(SYSCLR_BACKGROUND), all);
    for (HWND h : Desktop()->children) {
      Window* w = Get(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      if (IsMinimized(w)) {
        PaintMinimizedIcon(g_screen, w);
        continue;
      }
      EnsureSurface(w);
      gpi::Blit(g_screen, w->x, w->y, *w->surface);
    }
    d.Present(g_screen);
  }
  if (g_topLevelsChanged) {
    g_topLevelsChanged = false;
    std::vector<TopLevel> list;
    auto& kids = Desktop()->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      Window* w = Get(*it);
      if (!w || !(w->style & WS_VISIBLE) || !w->frame) continue;
      TopLevel t;
      t.hwnd = w->hwnd;
      RECTL r = ScreenRect(w->hwnd);
      t.x = r.xLeft;
      t.y = r.yBottom;
      t.cx = r.xRight - r.xLeft;
      t.cy = r.yTop - r.yBottom;
      if (w->owner && w->owner != HWND_DESKTOP) t.owner = TopLevelOf(w->owner);
      t.titleUtf8 = paths::Cp850ToUtf8(w->text);
      t.active = w->hwnd == ActiveWindow();
      t.minimized = IsMinimized(w);
      if (const gpi::Image* img = PointerImage(w->frame->icon))
        if (img->cx == 32 && img->cy == 32) t.iconRgba = img->rgba.data();
      list.push_back(std::move(t));
    }
    d.TopLevelsChanged(list);
  }
}

}  // namespace vorn::wm

using namespace vorn::wm;

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
  if (!Get(hwnd ? hwnd : HWND_DESKTOP)) return FALSE;
  InvalidateTree(hwnd ? hwnd : HWND_DESKTOP, prcl, true);
  return TRUE;
}

// Paints the window and its children now, parents first.
BOOL WinUpdateWindow(HWND hwnd) {
  Window* w = Get(hwnd);
  if (!w) return FALSE;
  std::vector<HWND> order;
  std::vector<HWND> stack{hwnd};
  while (!stack.empty()) {
    HWND h = stack.back();
    stack.pop_back();
    Window* x = Get(h);
    if (!x || !(x->style & WS_VISIBLE)) continue;
    order.push_back(h);
    if (IsMinimized(x)) continue;
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) stack.push_back(*it);
  }
  for (HWND h : order) {
    Window* x = Get(h);
    if (x && x->needsPaint) {
      QMSG q{h, WM_PAINT, 0, 0, 0, {0, 0}, 0};
      WinDispatchMsg(1, &q);
    }
  }
  return TRUE;
}

namespace vorn::wm {

// A window paints over whatever lies in its rectangle, siblings above it
// included; those parts of the higher siblings (of the window and of each of
// its ancestors) are painted again after it.
static void RepaintSiblingsAbove(HWND hwnd, RECTL r) {
  for (Window* w = Get(hwnd); w && w->parent && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT;) {
    Window* p = Get(w->parent);
    if (!p) break;
    RECTL inParent{r.xLeft + w->x, r.yBottom + w->y, r.xRight + w->x, r.yTop + w->y};
    auto& kids = p->children;
    auto it = std::find(kids.begin(), kids.end(), w->hwnd);
    for (++it; it < kids.end(); ++it) {
      Window* s = Get(*it);
      if (!s || !(s->style & WS_VISIBLE)) continue;
      RECTL overlap = Intersect(inParent, RECTL{s->x, s->y, s->x + s->cx, s->y + s->cy});
      if (IsEmpty(overlap)) continue;
      RECTL local{overlap.xLeft - s->x, overlap.yBottom - s->y, overlap.xRight - s->x, overlap.yTop - s->y};
      InvalidateTree(*it, &local, true);
    }
    r = Intersect(inParent, RECTL{0, 0, p->cx, p->cy});
    w = p;
  }
}

}  // namespace vorn::wm

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  RECTL r = w->needsPaint ? w->update : RECTL{0, 0, w->cx, w->cy};
  w->needsPaint = false;
  w->update = RECTL{0, 0, 0, 0};
  if (prclPaint) *prclPaint = r;
  RepaintSiblingsAbove(hwnd, r);
  return MakePS(hwnd, &r);
}

BOOL WinEndPaint(HPS hps) {
  if (!vorn::gpi::FromHPS(hps)) return FALSE;
  vorn::gpi::DestroyPS(hps);
  MarkScreenDirty();
  return TRUE;
}

HPS WinGetPS(HWND hwnd) { return MakePS(hwnd ? hwnd : HWND_DESKTOP, nullptr); }

// Drawing outside of a paint message (a progress bar during a long piece of
// work) reaches a real screen at once; the headless screen is composed when
// the program next waits.
BOOL WinReleasePS(HPS hps) {
  if (!vorn::gpi::FromHPS(hps)) return FALSE;
  vorn::gpi::DestroyPS(hps);
  MarkScreenDirty();
  if (vorn::CurrentDisplay().ShowsDrawingAtOnce()) ComposeScreen();
  return TRUE;
}
