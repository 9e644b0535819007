// The list box (WC_LISTBOX): a single-selection list of CP850 text items with
// a vertical scroll bar (always shown, its thumb filling the track while every
// item fits) and, with LS_HORZSCROLL, a horizontal one whose range is the
// widest item's width. The scroll bars are drawn and hit-tested by the list
// box itself. Items sit in one vector: insertion at the end is amortised O(1)
// and painting touches only the visible rows, so lists of many thousands of
// items stay quick.
//
// Notifications go to the owner as WM_CONTROL(id, code): LN_SELECT whenever the
// selection changes (LM_SELECTITEM included), LN_ENTER on Enter and on a
// double click, LN_SETFOCUS / LN_KILLFOCUS, LN_SCROLL. An Enter whose LN_ENTER
// the owner answers with FALSE is passed on to the owner as an unused key.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/rect.h"
#include "platform/win/controls.h"
#include "platform/gpi/gfx.h"
#include "platform/dos/trace.h"
#include "platform/win/view.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace vorn::ctl {
namespace {

struct Item {
  std::string text;
  ULONG handle = 0;
  int width = -1;  // pixels, measured only for LS_HORZSCROLL lists
};

enum Drag { DRAG_NONE, DRAG_SELECT, DRAG_VTHUMB, DRAG_HTHUMB };

struct ListData {
  std::vector<Item> items;
  LONG top = 0;
  LONG sel = LIT_NONE;
  LONG hpos = 0;
  int widest = 0;
  int itemHeight = 0;  // 0 until measured
  bool heightSet = false;
  bool focused = false;
  Drag drag = DRAG_NONE;
  LONG dragOffset = 0;  // pointer offset into the thumb when a thumb drag began
};

ListData* DataOf(HWND hwnd) { return (ListData*)WinQueryWindowPtr(hwnd, QWP_CTLDATA); }
ULONG StyleOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }
LONG Count(const ListData* d) { return (LONG)d->items.size(); }

LONG SysValue(LONG sv, LONG fallback) {
  LONG v = WinQuerySysValue(HWND_DESKTOP, sv);
  return v > 0 ? v : fallback;
}

// The parts of the window, in window coordinates.
struct Layout {
  RECTL area;    // the item rows
  RECTL vbar;    // vertical scroll bar
  RECTL hbar;    // horizontal scroll bar (empty without LS_HORZSCROLL)
  LONG rows;     // whole rows that fit
};

int ItemHeight(HWND hwnd, ListData* d);

Layout LayoutOf(HWND hwnd, ListData* d) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  Layout l{};
  RECTL in{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1};
  LONG sbx = SysValue(SV_CXVSCROLL, 16), sby = SysValue(SV_CYHSCROLL, 16);
  bool horz = (StyleOf(hwnd) & LS_HORZSCROLL) != 0;
  l.vbar = {std::max(in.xLeft, in.xRight - sbx), horz ? in.yBottom + sby : in.yBottom, in.xRight, in.yTop};
  l.hbar = horz ? RECTL{in.xLeft, in.yBottom, l.vbar.xLeft, in.yBottom + sby} : RECTL{0, 0, 0, 0};
  l.area = {in.xLeft, horz ? in.yBottom + sby : in.yBottom, l.vbar.xLeft, in.yTop};
  if (l.area.yTop < l.area.yBottom) l.area.yTop = l.area.yBottom;
  int h = ItemHeight(hwnd, d);
  l.rows = std::max<LONG>(1, (l.area.yTop - l.area.yBottom) / h);
  return l;
}

// The row height: LM_SETITEMHEIGHT's, else for owner-drawn lists the owner's
// WM_MEASUREITEM answer, else the font's line height plus two pixels.
int ItemHeight(HWND hwnd, ListData* d) {
  if (d->itemHeight > 0) return d->itemHeight;
  int h = gpi::Metrics(wm::FontPoints(hwnd)).height + 2;
  if (!d->heightSet && (StyleOf(hwnd) & LS_OWNERDRAW)) {
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    LONG m = owner ? (SHORT)SHORT1FROMMR(WinSendMsg(owner, WM_MEASUREITEM, MPFROMSHORT(id), MPFROMSHORT(0))) : 0;
    if (m > 0) h = m;
  }
  d->itemHeight = std::max(h, 4);
  return d->itemHeight;
}

LONG MaxTop(HWND hwnd, ListData* d) { return std::max<LONG>(0, Count(d) - LayoutOf(hwnd, d).rows); }

LONG MaxHpos(HWND hwnd, ListData* d) {
  if (!(StyleOf(hwnd) & LS_HORZSCROLL)) return 0;
  Layout l = LayoutOf(hwnd, d);
  return std::max<LONG>(0, d->widest + 4 - (l.area.xRight - l.area.xLeft));
}

void SetTop(HWND hwnd, ListData* d, LONG top) {
  top = std::clamp<LONG>(top, 0, MaxTop(hwnd, d));
  if (top == d->top) return;
  d->top = top;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

void SetHpos(HWND hwnd, ListData* d, LONG pos) {
  pos = std::clamp<LONG>(pos, 0, MaxHpos(hwnd, d));
  if (pos == d->hpos) return;
  d->hpos = pos;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

void ShowItem(HWND hwnd, ListData* d, LONG index) {
  LONG rows = LayoutOf(hwnd, d).rows;
  if (index < d->top) SetTop(hwnd, d, index);
  else if (index >= d->top + rows) SetTop(hwnd, d, index - rows + 1);
}

// The window that names the list in the trace and the dump: a combo box's
// drop-down list speaks for its combo box.
HWND TraceWindow(HWND hwnd) {
  return (StyleOf(hwnd) & LS_VORN_COMBOLIST) ? WinQueryWindow(hwnd, QW_OWNER) : hwnd;
}

void Select(HWND hwnd, ListData* d, LONG index, bool notify) {
  if (index == d->sel) return;
  d->sel = index;
  WinInvalidateRect(hwnd, nullptr, FALSE);
  if (notify) NotifyOwner(hwnd, LN_SELECT);
}

void Measure(HWND hwnd, ListData* d, Item& it) {
  if (!(StyleOf(hwnd) & LS_HORZSCROLL)) return;
  it.width = TextWidthFor(hwnd, it.text.c_str(), (int)it.text.size());
  d->widest = std::max(d->widest, it.width);
}

void RecomputeWidest(ListData* d) {
  d->widest = 0;
  for (const Item& it : d->items) d->widest = std::max(d->widest, it.width);
}

// The items a list holds at most: its indices are 16-bit counts, as on the
// platform, whose list boxes refuse an item past this many.
constexpr LONG kMaxItems = 32767;

// LM_INSERTITEM: answers the new item's index, LIT_ERROR for an index that is
// neither LIT_END, LIT_SORTASCENDING nor 0..count, LIT_MEMERROR when the list
// holds kMaxItems items already or memory runs out.
LONG InsertItem(HWND hwnd, ListData* d, LONG index, const char* text) {
  LONG count = Count(d);
  if (count >= kMaxItems) return LIT_MEMERROR;
  Item it;
  it.text = text ? text : "";
  if (index == LIT_END) {
    index = count;
  } else if (index == LIT_SORTASCENDING) {
    auto pos = std::upper_bound(d->items.begin(), d->items.end(), it,
                                [](const Item& a, const Item& b) { return CompareNoCase(a.text, b.text) < 0; });
    index = (LONG)(pos - d->items.begin());
  } else if (index < 0 || index > count) {
    return LIT_ERROR;
  }
  Measure(hwnd, d, it);
  trace::Event("list", {wm::DialogTemplateId(TraceWindow(hwnd)), wm::ControlId(TraceWindow(hwnd)), it.text});
  try {
    d->items.insert(d->items.begin() + index, std::move(it));
  } catch (...) {
    return LIT_MEMERROR;
  }
  if (d->sel != LIT_NONE && d->sel >= index) d->sel++;
  if (index < d->top + LayoutOf(hwnd, d).rows) WinInvalidateRect(hwnd, nullptr, FALSE);
  return index;
}

// LM_DELETEITEM: answers the count of the items left.
LONG DeleteItem(HWND hwnd, ListData* d, LONG index) {
  if (index < 0 || index >= Count(d)) return Count(d);
  int w = d->items[(size_t)index].width;
  d->items.erase(d->items.begin() + index);
  if (w >= d->widest) RecomputeWidest(d);
  if (d->sel == index) d->sel = LIT_NONE;
  else if (d->sel > index) d->sel--;
  d->top = std::clamp<LONG>(d->top, 0, MaxTop(hwnd, d));
  d->hpos = std::clamp<LONG>(d->hpos, 0, MaxHpos(hwnd, d));
  WinInvalidateRect(hwnd, nullptr, FALSE);
  return Count(d);
}

bool Matches(const std::string& item, const char* what, USHORT fl) {
  std::string a = item, b = what ? what : "";
  if (!(fl & LSS_CASESENSITIVE)) {
    for (char& c : a) c = (char)toupper((unsigned char)c);
    for (char& c : b) c = (char)toupper((unsigned char)c);
  }
  if (fl & LSS_SUBSTRING) return a.find(b) != std::string::npos;
  if (fl & LSS_PREFIX) return a.compare(0, b.size(), b) == 0;
  return a == b;
}

// LM_SEARCHSTRING: the first matching item after `start` (LIT_FIRST: from the
// first item), wrapping around once; LIT_NONE when none matches.
LONG SearchString(ListData* d, USHORT fl, SHORT start, const char* what) {
  LONG n = Count(d);
  if (n == 0) return LIT_NONE;
  LONG from = start == LIT_FIRST ? 0 : (start + 1) % n;
  if (from < 0 || from >= n) from = 0;
  for (LONG k = 0; k < n; ++k) {
    LONG i = (from + k) % n;
    if (Matches(d->items[(size_t)i].text, what, fl)) return i;
  }
  return LIT_NONE;
}

LONG QueryItemText(ListData* d, LONG index, LONG cchMax, char* buf) {
  if (index < 0 || index >= Count(d) || !buf || cchMax <= 0) return 0;
  const std::string& t = d->items[(size_t)index].text;
  LONG n = std::min<LONG>((LONG)t.size(), cchMax - 1);
  memcpy(buf, t.data(), (size_t)n);
  buf[n] = '\0';
  return n;
}

// ------------------------------------------------------------------ painting

// A raised button face with a dark outline, as the scroll bar's arrows and thumb.
void RaisedBox(HPS hps, const RECTL& r) {
  Fill(hps, r.xLeft, r.yBottom, r.xRight, r.yTop, SYSCLR_WINDOWFRAME);
  RECTL in{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1};
  Fill(hps, in.xLeft, in.yBottom, in.xRight, in.yTop, SYSCLR_BUTTONMIDDLE);
  Fill(hps, in.xLeft, in.yTop - 1, in.xRight, in.yTop, SYSCLR_BUTTONLIGHT);
  Fill(hps, in.xLeft, in.yBottom, in.xLeft + 1, in.yTop, SYSCLR_BUTTONLIGHT);
  Fill(hps, in.xLeft, in.yBottom, in.xRight, in.yBottom + 1, SYSCLR_BUTTONDARK);
  Fill(hps, in.xRight - 1, in.yBottom, in.xRight, in.yTop, SYSCLR_BUTTONDARK);
}

// A small filled triangle pointing up (dir 0), down (1), left (2) or right (3).
void Arrow(HPS hps, const RECTL& r, int dir, LONG color) {
  LONG cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
  LONG size = std::max<LONG>(2, std::min(r.xRight - r.xLeft, r.yTop - r.yBottom) / 4);
  for (LONG i = 0; i < size; ++i) {
    LONG half = i;
    switch (dir) {
      case 0: Fill(hps, cx - half, cy + size / 2 - i, cx + half + 1, cy + size / 2 - i + 1, color); break;
      case 1: Fill(hps, cx - half, cy - size / 2 + i, cx + half + 1, cy - size / 2 + i + 1, color); break;
      case 2: Fill(hps, cx - size / 2 + i, cy - half, cx - size / 2 + i + 1, cy + half + 1, color); break;
      default: Fill(hps, cx + size / 2 - i, cy - half, cx + size / 2 - i + 1, cy + half + 1, color); break;
    }
  }
}

// Thumb position and length along a track of `len` pixels for a range of
// `total` units of which `page` are visible, scrolled to `pos`.
void Thumb(LONG len, LONG total, LONG page, LONG pos, LONG& start, LONG& size) {
  if (total <= page || total <= 0) {
    start = 0;
    size = len;
    return;
  }
  size = std::max<LONG>(8, (LONG)((long long)len * page / total));
  if (size > len) size = len;
  LONG range = total - page;
  start = (LONG)((long long)(len - size) * pos / range);
}

struct BarParts {
  RECTL less, more, track, thumb;
};

BarParts VParts(HWND hwnd, ListData* d, const Layout& l) {
  BarParts p{};
  const RECTL& b = l.vbar;
  LONG w = b.xRight - b.xLeft;
  LONG arrow = std::min(w, (b.yTop - b.yBottom) / 2);
  p.less = {b.xLeft, b.yTop - arrow, b.xRight, b.yTop};
  p.more = {b.xLeft, b.yBottom, b.xRight, b.yBottom + arrow};
  p.track = {b.xLeft, b.yBottom + arrow, b.xRight, b.yTop - arrow};
  LONG start, size;
  Thumb(p.track.yTop - p.track.yBottom, Count(d), l.rows, d->top, start, size);
  p.thumb = {b.xLeft, p.track.yTop - start - size, b.xRight, p.track.yTop - start};
  return p;
}

BarParts HParts(HWND hwnd, ListData* d, const Layout& l) {
  BarParts p{};
  const RECTL& b = l.hbar;
  LONG h = b.yTop - b.yBottom;
  LONG arrow = std::min(h, (b.xRight - b.xLeft) / 2);
  p.less = {b.xLeft, b.yBottom, b.xLeft + arrow, b.yTop};
  p.more = {b.xRight - arrow, b.yBottom, b.xRight, b.yTop};
  p.track = {b.xLeft + arrow, b.yBottom, b.xRight - arrow, b.yTop};
  LONG page = l.area.xRight - l.area.xLeft;
  LONG start, size;
  Thumb(p.track.xRight - p.track.xLeft, d->widest + 4, page, d->hpos, start, size);
  p.thumb = {p.track.xLeft + start, b.yBottom, p.track.xLeft + start + size, b.yTop};
  return p;
}

// The track of a scroll bar, lighter than the buttons on it (an RGB value).
constexpr LONG TRACK_RGB = 0xE4E4E4;

void PaintBar(HPS hps, const BarParts& p, bool vertical, bool active) {
  Fill(hps, p.track.xLeft, p.track.yBottom, p.track.xRight, p.track.yTop, TRACK_RGB);
  RaisedBox(hps, p.less);
  RaisedBox(hps, p.more);
  LONG arrowColor = active ? SYSCLR_WINDOWTEXT : SYSCLR_BUTTONDARK;
  Arrow(hps, p.less, vertical ? 0 : 2, arrowColor);
  Arrow(hps, p.more, vertical ? 1 : 3, arrowColor);
  if (active) RaisedBox(hps, p.thumb);
}

RECTL ItemRect(HWND hwnd, ListData* d, const Layout& l, LONG index) {
  int h = ItemHeight(hwnd, d);
  LONG row = index - d->top;
  LONG yTop = l.area.yTop - row * h;
  return RECTL{l.area.xLeft, yTop - h, l.area.xRight, yTop};
}

// One row: the owner draws it for LS_OWNERDRAW (WM_DRAWITEM answered TRUE),
// otherwise the text is drawn here.
void PaintItem(HWND hwnd, ListData* d, HPS hps, const Layout& l, LONG index) {
  RECTL r = ItemRect(hwnd, d, l, index);
  const Item& it = d->items[(size_t)index];
  bool selected = index == d->sel;
  WinFillRect(hps, &r, selected ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW);
  bool drawn = false;
  if (StyleOf(hwnd) & LS_OWNERDRAW) {
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    OWNERITEM oi{};
    oi.hwnd = hwnd;
    oi.hps = hps;
    oi.fsState = oi.fsStateOld = selected ? TRUE : FALSE;
    oi.rclItem = {r.xLeft - d->hpos, r.yBottom, r.xRight, r.yTop};
    oi.idItem = index;
    oi.hItem = it.handle;
    USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    if (owner) drawn = LONGFROMMR(WinSendMsg(owner, WM_DRAWITEM, MPFROMSHORT(id), MPFROMP(&oi))) != 0;
  }
  if (!drawn) {
    RECTL tr{r.xLeft + 2 - d->hpos, r.yBottom, r.xRight, r.yTop};
    LONG fg = selected ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
    if (!WinIsWindowEnabled(hwnd)) fg = SYSCLR_MENUDISABLEDTEXT;
    WinDrawText(hps, (LONG)it.text.size(), it.text.c_str(), &tr, fg,
                selected ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW, DT_LEFT | DT_VCENTER);
  }
  // The focus mark sits on the selected row, or on the top row while none is.
  if (d->focused && (selected || (d->sel == LIT_NONE && index == d->top))) DottedRect(hps, r, SYSCLR_WINDOWTEXT);
}

void Paint(HWND hwnd) {
  RECTL upd;
  HPS hps = WinBeginPaint(hwnd, 0, &upd);
  if (!hps) return;
  ListData* d = DataOf(hwnd);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  if (!d) {
    WinFillRect(hps, &r, SYSCLR_WINDOW);
    WinEndPaint(hps);
    return;
  }
  Layout l = LayoutOf(hwnd, d);
  WinFillRect(hps, &l.area, SYSCLR_WINDOW);
  LONG last = std::min<LONG>(Count(d), d->top + l.rows + 1);
  for (LONG i = d->top; i < last; ++i) PaintItem(hwnd, d, hps, l, i);
  // Border and bars last: they cover whatever a row drew beyond its place.
  // A sunken edge; a combo box's popup gets a plain dark frame instead.
  bool popup = (StyleOf(hwnd) & LS_VORN_COMBOLIST) != 0;
  LONG dark = popup ? SYSCLR_WINDOWFRAME : SYSCLR_BUTTONDARK, light = popup ? SYSCLR_WINDOWFRAME : SYSCLR_BUTTONLIGHT;
  Fill(hps, r.xLeft, r.yTop - 1, r.xRight, r.yTop, dark);
  Fill(hps, r.xLeft, r.yBottom, r.xLeft + 1, r.yTop, dark);
  Fill(hps, r.xLeft, r.yBottom, r.xRight, r.yBottom + 1, light);
  Fill(hps, r.xRight - 1, r.yBottom, r.xRight, r.yTop, light);
  PaintBar(hps, VParts(hwnd, d, l), true, Count(d) > l.rows);
  if (StyleOf(hwnd) & LS_HORZSCROLL) {
    PaintBar(hps, HParts(hwnd, d, l), false, MaxHpos(hwnd, d) > 0);
    Fill(hps, l.hbar.xRight, l.hbar.yBottom, l.vbar.xRight, l.hbar.yTop, SYSCLR_DIALOGBACKGROUND);
  }
  WinEndPaint(hps);
}

// ------------------------------------------------------------------ input

LONG ItemAt(HWND hwnd, ListData* d, const Layout& l, LONG y) {
  int h = ItemHeight(hwnd, d);
  if (y >= l.area.yTop) return d->top > 0 ? d->top - 1 : 0;
  LONG row = (l.area.yTop - 1 - y) / h;
  return d->top + row;
}

void Scroll(HWND hwnd, ListData* d, bool vertical, USHORT cmd, LONG pos) {
  Layout l = LayoutOf(hwnd, d);
  if (vertical) {
    switch (cmd) {
      case SB_LINEUP: SetTop(hwnd, d, d->top - 1); break;
      case SB_LINEDOWN: SetTop(hwnd, d, d->top + 1); break;
      case SB_PAGEUP: SetTop(hwnd, d, d->top - l.rows); break;
      case SB_PAGEDOWN: SetTop(hwnd, d, d->top + l.rows); break;
      case SB_SLIDERTRACK:
      case SB_SLIDERPOSITION: SetTop(hwnd, d, pos); break;
      default: return;
    }
  } else {
    LONG step = std::max<LONG>(8, gpi::Metrics(wm::FontPoints(hwnd)).averageWidth * 2);
    LONG page = std::max<LONG>(step, l.area.xRight - l.area.xLeft - step);
    switch (cmd) {
      case SB_LINELEFT: SetHpos(hwnd, d, d->hpos - step); break;
      case SB_LINERIGHT: SetHpos(hwnd, d, d->hpos + step); break;
      case SB_PAGEUP: SetHpos(hwnd, d, d->hpos - page); break;
      case SB_PAGEDOWN: SetHpos(hwnd, d, d->hpos + page); break;
      case SB_SLIDERTRACK:
      case SB_SLIDERPOSITION: SetHpos(hwnd, d, pos); break;
      default: return;
    }
  }
  NotifyOwner(hwnd, LN_SCROLL);
}

// A press on a scroll bar; answers FALSE when the point is on neither bar.
bool PressBar(HWND hwnd, ListData* d, const Layout& l, LONG x, LONG y) {
  bool vertical = base::Contains(l.vbar, x, y);
  if (!vertical && !base::Contains(l.hbar, x, y)) return false;
  BarParts p = vertical ? VParts(hwnd, d, l) : HParts(hwnd, d, l);
  if (base::Contains(p.less, x, y)) Scroll(hwnd, d, vertical, SB_LINEUP, 0);
  else if (base::Contains(p.more, x, y)) Scroll(hwnd, d, vertical, SB_LINEDOWN, 0);
  else if (base::Contains(p.thumb, x, y)) {
    d->drag = vertical ? DRAG_VTHUMB : DRAG_HTHUMB;
    d->dragOffset = vertical ? p.thumb.yTop - y : x - p.thumb.xLeft;
    WinSetCapture(HWND_DESKTOP, hwnd);
  } else if (vertical) Scroll(hwnd, d, true, y > p.thumb.yTop ? SB_PAGEUP : SB_PAGEDOWN, 0);
  else Scroll(hwnd, d, false, x < p.thumb.xLeft ? SB_PAGEUP : SB_PAGEDOWN, 0);
  return true;
}

void DragThumb(HWND hwnd, ListData* d, LONG x, LONG y) {
  Layout l = LayoutOf(hwnd, d);
  if (d->drag == DRAG_VTHUMB) {
    BarParts p = VParts(hwnd, d, l);
    LONG size = p.thumb.yTop - p.thumb.yBottom, len = p.track.yTop - p.track.yBottom;
    LONG range = MaxTop(hwnd, d);
    if (len <= size || range <= 0) return;
    LONG start = p.track.yTop - (y + d->dragOffset);
    SetTop(hwnd, d, (LONG)(((long long)start * range + (len - size) / 2) / (len - size)));
  } else {
    BarParts p = HParts(hwnd, d, l);
    LONG size = p.thumb.xRight - p.thumb.xLeft, len = p.track.xRight - p.track.xLeft;
    LONG range = MaxHpos(hwnd, d);
    if (len <= size || range <= 0) return;
    LONG start = x - d->dragOffset - p.track.xLeft;
    SetHpos(hwnd, d, (LONG)(((long long)start * range + (len - size) / 2) / (len - size)));
  }
}

void SelectShown(HWND hwnd, ListData* d, LONG index) {
  if (Count(d) == 0) return;
  index = std::clamp<LONG>(index, 0, Count(d) - 1);
  ShowItem(hwnd, d, index);
  Select(hwnd, d, index, true);
}

MRESULT OnMouse(HWND hwnd, ListData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
  bool comboList = (StyleOf(hwnd) & LS_VORN_COMBOLIST) != 0;
  Layout l = LayoutOf(hwnd, d);
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      if (!comboList) WinSetFocus(HWND_DESKTOP, hwnd);
      if (PressBar(hwnd, d, l, x, y)) return MRFROMLONG(TRUE);
      if (!base::Contains(l.area, x, y)) return MRFROMLONG(TRUE);
      LONG index = ItemAt(hwnd, d, l, y);
      if (index >= Count(d)) return MRFROMLONG(TRUE);
      SelectShown(hwnd, d, index);
      if (msg == WM_BUTTON1DBLCLK) {
        if (!comboList) NotifyOwner(hwnd, LN_ENTER);
        return MRFROMLONG(TRUE);
      }
      d->drag = DRAG_SELECT;
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_MOUSEMOVE:
      if (d->drag == DRAG_SELECT && Count(d) > 0) SelectShown(hwnd, d, ItemAt(hwnd, d, l, y));
      else if (d->drag == DRAG_VTHUMB || d->drag == DRAG_HTHUMB) DragThumb(hwnd, d, x, y);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP: {
      Drag was = d->drag;
      if (was == DRAG_NONE) return MRFROMLONG(TRUE);
      d->drag = DRAG_NONE;
      WinSetCapture(HWND_DESKTOP, 0);
      // A combo box's list ends the choice when the button comes up on an item.
      if (was == DRAG_SELECT && comboList && base::Contains(l.area, x, y)) NotifyOwner(hwnd, LN_ENTER);
      return MRFROMLONG(TRUE);
    }
  }
  return 0;
}

// Typing a character selects the next item that begins with it.
bool SelectByLetter(HWND hwnd, ListData* d, USHORT ch) {
  LONG n = Count(d);
  int want = toupper(ch & 0xFF);
  for (LONG k = 1; k <= n; ++k) {
    LONG i = ((d->sel == LIT_NONE ? -1 : d->sel) + k) % n;
    if (i < 0) i += n;
    const std::string& t = d->items[(size_t)i].text;
    if (!t.empty() && toupper((unsigned char)t[0]) == want) {
      SelectShown(hwnd, d, i);
      return true;
    }
  }
  return false;
}

MRESULT OnChar(HWND hwnd, ListData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
  if (fs & KC_KEYUP) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  LONG rows = LayoutOf(hwnd, d).rows;
  LONG cur = d->sel == LIT_NONE ? (d->top - 1) : d->sel;
  if ((fs & KC_VIRTUALKEY) && !(fs & (KC_ALT | KC_CTRL))) {
    switch (vk) {
      case VK_UP: SelectShown(hwnd, d, d->sel == LIT_NONE ? d->top : cur - 1); return MRFROMLONG(TRUE);
      case VK_DOWN: SelectShown(hwnd, d, cur + 1); return MRFROMLONG(TRUE);
      case VK_PAGEUP: SelectShown(hwnd, d, cur - rows + 1); return MRFROMLONG(TRUE);
      case VK_PAGEDOWN: SelectShown(hwnd, d, cur + rows - 1); return MRFROMLONG(TRUE);
      case VK_HOME: SelectShown(hwnd, d, 0); return MRFROMLONG(TRUE);
      case VK_END: SelectShown(hwnd, d, Count(d) - 1); return MRFROMLONG(TRUE);
      case VK_LEFT: Scroll(hwnd, d, false, SB_LINELEFT, 0); return MRFROMLONG(TRUE);
      case VK_RIGHT: Scroll(hwnd, d, false, SB_LINERIGHT, 0); return MRFROMLONG(TRUE);
      case VK_ENTER:
      case VK_NEWLINE:
        // An owner that acts on LN_ENTER answers TRUE; otherwise the Enter
        // goes on to the owner as a key the list has no use for, so that a
        // dialog presses its default push button.
        if (StyleOf(hwnd) & LS_VORN_COMBOLIST) break;
        if (NotifyOwner(hwnd, LN_ENTER)) return MRFROMLONG(TRUE);
        break;
      default: break;
    }
  }
  if ((fs & KC_CHAR) && !(fs & (KC_ALT | KC_CTRL)) && ch > ' ' && ch <= 0xFF && !(StyleOf(hwnd) & LS_VORN_COMBOLIST)) {
    if (SelectByLetter(hwnd, d, ch)) return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Script support: brings the item with exactly this text into view and gives
// its rectangle in screen coordinates.
MRESULT ItemRectFor(HWND hwnd, ListData* d, const char* text, PRECTL out) {
  if (!text || !out) return MRFROMLONG(FALSE);
  for (LONG i = 0; i < Count(d); ++i) {
    if (d->items[(size_t)i].text != text) continue;
    ShowItem(hwnd, d, i);
    Layout l = LayoutOf(hwnd, d);
    RECTL r = ItemRect(hwnd, d, l, i);
    RECTL s = wm::ScreenRect(hwnd);
    *out = {s.xLeft + r.xLeft, s.yBottom + r.yBottom, s.xLeft + r.xRight, s.yBottom + r.yTop};
    return MRFROMLONG(TRUE);
  }
  return MRFROMLONG(FALSE);
}

// WM_VORN_LISTSTATE: what a front end that draws the list itself needs.
void FillListState(HWND hwnd, ListData* d, wm::ListState* out) {
  if (!out) return;
  Layout l = LayoutOf(hwnd, d);
  BarParts bar = VParts(hwnd, d, l);
  RECTL s = wm::ScreenRect(hwnd);
  auto onScreen = [&s](const RECTL& r) {
    return RECTL{s.xLeft + r.xLeft, s.yBottom + r.yBottom, s.xLeft + r.xRight, s.yBottom + r.yTop};
  };
  out->rows = l.rows;
  out->hscroll = d->hpos;
  out->vbar = onScreen(l.vbar);
  out->lineUp = onScreen(bar.less);
  out->lineDown = onScreen(bar.more);
}

void DumpState(HWND hwnd, ListData* d, std::string* out) {
  if (!out) return;
  *out += "count=" + std::to_string(Count(d)) + " top=" + std::to_string(d->top) +
          " selected=" + std::to_string(d->sel);
  if (d->sel >= 0) *out += " \"" + d->items[(size_t)d->sel].text + "\"";
  if (StyleOf(hwnd) & LS_HORZSCROLL)
    *out += " hscroll=" + std::to_string(d->hpos) + "/" + std::to_string(MaxHpos(hwnd, d));
}

MRESULT OnListMessage(HWND hwnd, ListData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case LM_QUERYITEMCOUNT: return MRFROMLONG(Count(d));
    case LM_INSERTITEM: return MRFROMLONG(InsertItem(hwnd, d, (SHORT)SHORT1FROMMP(mp1), (const char*)mp2));
    case LM_SETTOPINDEX: {
      // The index is read as an unsigned 16-bit count, so a list past 32767
      // items still scrolls to its end when given its count.
      LONG want = SHORT1FROMMP(mp1);
      SetTop(hwnd, d, want);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYTOPINDEX: return MRFROMLONG(Count(d) ? d->top : LIT_NONE);
    case LM_DELETEITEM: return MRFROMLONG(DeleteItem(hwnd, d, (SHORT)SHORT1FROMMP(mp1)));
    case LM_DELETEALL:
      d->items.clear();
      d->top = d->hpos = d->widest = 0;
      d->sel = LIT_NONE;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    case LM_SELECTITEM: {
      LONG index = (SHORT)SHORT1FROMMP(mp1);
      bool on = SHORT1FROMMP(mp2) != 0;
      if (index == LIT_NONE) {
        Select(hwnd, d, LIT_NONE, true);
        return MRFROMLONG(TRUE);
      }
      if (index < 0 || index >= Count(d)) return MRFROMLONG(FALSE);
      if (on) Select(hwnd, d, index, true);
      else if (d->sel == index) Select(hwnd, d, LIT_NONE, true);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION: {
      LONG after = (SHORT)SHORT1FROMMP(mp1);
      if (after != LIT_FIRST) return MRFROMLONG(LIT_NONE);  // one selection at most
      return MRFROMLONG(d->sel);
    }
    case LM_SETITEMTEXT: {
      LONG index = (SHORT)SHORT1FROMMP(mp1);
      if (index < 0 || index >= Count(d)) return MRFROMLONG(FALSE);
      Item& it = d->items[(size_t)index];
      int oldWidth = it.width;
      it.text = mp2 ? (const char*)mp2 : "";
      Measure(hwnd, d, it);
      if (oldWidth >= d->widest) RecomputeWidest(d);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMTEXTLENGTH: {
      LONG index = (SHORT)SHORT1FROMMP(mp1);
      if (index < 0 || index >= Count(d)) return MRFROMLONG(LIT_ERROR);
      return MRFROMLONG(d->items[(size_t)index].text.size());
    }
    case LM_QUERYITEMTEXT:
      return MRFROMLONG(QueryItemText(d, (SHORT)SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), (char*)mp2));
    case LM_SETITEMHANDLE: {
      LONG index = (SHORT)SHORT1FROMMP(mp1);
      if (index < 0 || index >= Count(d)) return MRFROMLONG(FALSE);
      d->items[(size_t)index].handle = LONGFROMMP(mp2);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMHANDLE: {
      LONG index = (SHORT)SHORT1FROMMP(mp1);
      if (index < 0 || index >= Count(d)) return 0;
      return MRFROMLONG(d->items[(size_t)index].handle);
    }
    case LM_SEARCHSTRING:
      return MRFROMLONG(SearchString(d, SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1), (const char*)mp2));
    case LM_SETITEMHEIGHT: {
      LONG h = LONGFROMMP(mp1);
      if (h <= 0 || h > 1000) return MRFROMLONG(FALSE);
      d->itemHeight = (int)h;
      d->heightSet = true;
      d->top = std::clamp<LONG>(d->top, 0, MaxTop(hwnd, d));
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
  }
  return 0;
}

}  // namespace

MRESULT ListBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ListData* d = DataOf(hwnd);
  if (msg == WM_CREATE) {
    WinSetWindowPtr(hwnd, QWP_CTLDATA, new ListData);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  if (msg == WM_DESTROY) {
    if (d && d->drag != DRAG_NONE) WinSetCapture(HWND_DESKTOP, 0);
    WinSetWindowPtr(hwnd, QWP_CTLDATA, nullptr);
    delete d;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  if (msg == WM_PAINT) {
    Paint(hwnd);
    return 0;
  }
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) return OnListMessage(hwnd, d, msg, mp1, mp2);
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE: return OnMouse(hwnd, d, msg, mp1, mp2);
    case WM_CHAR: return OnChar(hwnd, d, msg, mp1, mp2);
    case WM_VSCROLL:
    case WM_HSCROLL:
      Scroll(hwnd, d, msg == WM_VSCROLL, SHORT2FROMMP(mp2), (SHORT)SHORT1FROMMP(mp2));
      return 0;
    case WM_SETFOCUS:
      d->focused = SHORT1FROMMP(mp2) != 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      NotifyOwner(hwnd, d->focused ? LN_SETFOCUS : LN_KILLFOCUS);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SIZE:
      d->top = std::clamp<LONG>(d->top, 0, MaxTop(hwnd, d));
      d->hpos = std::clamp<LONG>(d->hpos, 0, MaxHpos(hwnd, d));
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_ENABLE: WinInvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_VORN_ITEMRECT: return ItemRectFor(hwnd, d, (const char*)mp1, (PRECTL)mp2);
    case WM_VORN_DUMPSTATE: DumpState(hwnd, d, (std::string*)PVOIDFROMMP(mp1)); return 0;
    case WM_VORN_LISTSTATE: FillListState(hwnd, d, (wm::ListState*)PVOIDFROMMP(mp1)); return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace vorn::ctl
