// The entry field (WC_ENTRYFIELD): one line of editable CP850 text with a
// caret, a selection and a text limit (32 until EM_SETTEXTLIMIT). The field
// keeps its own text buffer and answers WM_SETWINDOWPARAMS and
// WM_QUERYWINDOWPARAMS itself, so WinQueryWindowText sees the edited text.
//
// The limit holds for every way in: typed text beyond it is refused (EN_OVERFLOW
// to the owner), text set by the program is cut to it, and lowering the limit
// cuts the present text. Keys the field does not use (Enter, Escape, Tab, Up,
// Down...) go to WinDefWindowProc, which passes them on to the owner.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win/controls.h"
#include "platform/gpi/gfx.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace vorn::ctl {
namespace {

// Keeps the text and editing state of one entry field, allocated at WM_CREATE and freed at
// WM_DESTROY. Keys and the mouse end in MoveCaret when only the position changes and in Changed
// when the text does; both bring the caret into view and ask for a repaint. The caret, the anchor
// and the text limit count characters of one byte. The anchor and the caret stay within the text,
// and either may come first, so code that needs them in order uses SelMin and SelMax.
struct EntryData {
  std::string text;
  size_t limit = 32;
  size_t anchor = 0;  // the selection runs from the anchor to the caret
  size_t caret = 0;
  size_t first = 0;   // first visible character
  bool focused = false;
  bool changed = false;
  bool tracking = false;
};

EntryData* DataOf(HWND hwnd) { return (EntryData*)WinQueryWindowPtr(hwnd, QWP_CTLDATA); }

size_t SelMin(const EntryData* d) { return std::min(d->anchor, d->caret); }
size_t SelMax(const EntryData* d) { return std::max(d->anchor, d->caret); }

// The text area inside the border (and the margin with ES_MARGIN).
RECTL TextArea(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  bool margin = (WinQueryWindowULong(hwnd, QWL_STYLE) & ES_MARGIN) != 0;
  r.xLeft += margin ? 3 : 1;
  r.xRight -= margin ? 2 : 1;
  r.yBottom += 1;
  r.yTop -= margin ? 2 : 1;
  // A field narrower than its borders gets an empty text area instead of an inverted one.
  if (r.xRight < r.xLeft) r.xRight = r.xLeft;
  return r;
}

// Measures the characters from `from` up to but not including `to`; an empty or reversed range is
// 0 wide.
int Width(HWND hwnd, const EntryData* d, size_t from, size_t to) {
  if (to <= from) return 0;
  return TextWidthFor(hwnd, d->text.data() + from, (int)(to - from));
}

// Scrolls so that the caret is visible; with ES_AUTOSCROLL by a third of the
// field at a time, so typing does not scroll on every character.
void KeepCaretVisible(HWND hwnd, EntryData* d) {
  // Deleting or replacing text can leave the first visible character beyond the new end.
  if (d->first > d->text.size()) d->first = d->text.size();
  if (d->caret < d->first) {
    // A caret to the left of the view becomes the first visible character.
    d->first = d->caret;
    return;
  }
  RECTL a = TextArea(hwnd);
  int avail = (int)(a.xRight - a.xLeft) - 2;
  if (avail < 1) avail = 1;
  // Nothing scrolls while the caret still fits, so the view stays still during ordinary typing.
  if (Width(hwnd, d, d->first, d->caret) <= avail) return;
  bool autoscroll = (WinQueryWindowULong(hwnd, QWL_STYLE) & ES_AUTOSCROLL) != 0;
  // With 90 pixels available, autoscroll moves on until the caret is at most 60 pixels in, which
  // leaves 30 for the next characters. Without it the text moves just far enough for the caret to
  // fit.
  int keep = autoscroll ? avail * 2 / 3 : avail;
  while (d->first < d->caret && Width(hwnd, d, d->first, d->caret) > keep) ++d->first;
}

// The flag, the scroll position and the repaint request are settled before the owner is told, so
// an owner that queries the field from EN_CHANGE gets the new state. Callers make this their last
// step on the data.
void Changed(HWND hwnd, EntryData* d) {
  d->changed = true;
  KeepCaretVisible(hwnd, d);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  NotifyOwner(hwnd, EN_CHANGE);
}

void SetText(HWND hwnd, EntryData* d, const char* text, size_t len) {
  // Text from the program is cut to the limit without EN_OVERFLOW, unlike typed text, which is
  // refused.
  d->text.assign(text, std::min(len, d->limit));
  d->anchor = d->caret = 0;
  d->first = 0;
  Changed(hwnd, d);
}

void Paint(HWND hwnd) {
  RECTL upd;
  HPS hps = WinBeginPaint(hwnd, 0, &upd);
  if (!hps) return;
  EntryData* d = DataOf(hwnd);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  bool margin = (WinQueryWindowULong(hwnd, QWL_STYLE) & ES_MARGIN) != 0;
  bool enabled = WinIsWindowEnabled(hwnd);
  WinFillRect(hps, &r, margin ? SYSCLR_DIALOGBACKGROUND : SYSCLR_WINDOW);
  RECTL field = r;
  if (margin) {
    // Sunken edge, two pixels: grey and black at the top and left, white and
    // light grey at the bottom and right.
    auto edge = [&](LONG x0, LONG y0, LONG x1, LONG y1, LONG c) {
      RECTL e{x0, y0, x1, y1};
      WinFillRect(hps, &e, c);
    };
    edge(r.xLeft, r.yTop - 1, r.xRight, r.yTop, SYSCLR_BUTTONDARK);
    edge(r.xLeft, r.yBottom, r.xLeft + 1, r.yTop, SYSCLR_BUTTONDARK);
    edge(r.xLeft, r.yBottom, r.xRight, r.yBottom + 1, SYSCLR_BUTTONLIGHT);
    edge(r.xRight - 1, r.yBottom, r.xRight, r.yTop, SYSCLR_BUTTONLIGHT);
    edge(r.xLeft + 1, r.yTop - 2, r.xRight - 1, r.yTop - 1, SYSCLR_WINDOWFRAME);
    edge(r.xLeft + 1, r.yBottom + 1, r.xLeft + 2, r.yTop - 1, SYSCLR_WINDOWFRAME);
    field = {r.xLeft + 2, r.yBottom + 1, r.xRight - 1, r.yTop - 2};
    WinFillRect(hps, &field, SYSCLR_WINDOW);
  }
  if (!d) {
    WinEndPaint(hps);
    return;
  }
  RECTL a = TextArea(hwnd);
  int points = wm::FontPoints(hwnd);
  gpi::FontMetrics fm = gpi::Metrics(points);
  LONG base = a.yBottom + ((a.yTop - a.yBottom) - fm.height) / 2 + fm.descent;
  LONG x0 = a.xLeft + 1;
  size_t s0 = SelMin(d), s1 = SelMax(d);
  LONG fg = enabled ? SYSCLR_WINDOWTEXT : SYSCLR_MENUDISABLEDTEXT;
  // Three runs: before, inside and after the selection.
  size_t cuts[4] = {d->first, std::max(d->first, s0), std::max(d->first, s1), d->text.size()};
  if (!d->focused) cuts[1] = cuts[2] = cuts[3];
  LONG x = x0;
  for (int run = 0; run < 3; ++run) {
    size_t from = cuts[run], to = std::max(cuts[run], cuts[run + 1]);
    if (to <= from) continue;
    int w = Width(hwnd, d, from, to);
    RECTL tr{x, a.yBottom, x + w, a.yTop};
    LONG color = fg, back = SYSCLR_WINDOW;
    if (run == 1) {
      WinFillRect(hps, &tr, SYSCLR_HILITEBACKGROUND);
      color = SYSCLR_HILITEFOREGROUND;
      back = SYSCLR_HILITEBACKGROUND;
    }
    RECTL clip{x, a.yBottom, std::min<LONG>(x + w, a.xRight), a.yTop};
    if (clip.xRight > clip.xLeft) {
      GpiSetColor(hps, color);
      GpiSetBackColor(hps, back);
      POINTL pt{x, base};
      GpiCharStringAt(hps, &pt, (LONG)(to - from), d->text.data() + from);
    }
    x += w;
    if (x >= a.xRight) break;
  }
  // Whatever ran past the text area is covered by the edge again.
  RECTL rest{a.xRight, field.yBottom, field.xRight, field.yTop};
  if (rest.xRight > rest.xLeft) WinFillRect(hps, &rest, SYSCLR_WINDOW);
  if (d->focused && d->caret >= d->first) {
    LONG cx = x0 + Width(hwnd, d, d->first, d->caret);
    if (cx >= a.xRight) cx = a.xRight - 1;
    RECTL c{cx, base - fm.descent, cx + 1, base - fm.descent + fm.height};
    if (c.yBottom < a.yBottom) c.yBottom = a.yBottom;
    if (c.yTop > a.yTop) c.yTop = a.yTop;
    WinFillRect(hps, &c, SYSCLR_WINDOWTEXT);
  }
  WinEndPaint(hps);
}

// The character position nearest to window x.
size_t PositionAt(HWND hwnd, const EntryData* d, LONG x) {
  RECTL a = TextArea(hwnd);
  // Text is drawn one pixel inside the area, so the same pixel comes off here.
  LONG rel = x - (a.xLeft + 1);
  if (rel <= 0) return d->first;
  for (size_t i = d->first; i < d->text.size(); ++i) {
    int left = Width(hwnd, d, d->first, i), right = Width(hwnd, d, d->first, i + 1);
    // Compares with the middle of the character, rounded up. For one that spans 10 to 17 the
    // middle is 14: a click at 13 puts the caret before it, a click at 14 after it.
    if (rel < (left + right + 1) / 2) return i;
  }
  return d->text.size();
}

void MoveCaret(HWND hwnd, EntryData* d, size_t pos, bool extend) {
  // Positions past the end are cut here, so the Right key may simply pass caret + 1.
  d->caret = std::min(pos, d->text.size());
  // Leaving the anchor where it is extends the selection; moving it along ends the selection.
  if (!extend) d->anchor = d->caret;
  KeepCaretVisible(hwnd, d);
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Only changes the data. Repainting and telling the owner are left to the caller, which may have
// more to change first.
bool DeleteSelection(EntryData* d) {
  size_t s0 = SelMin(d), s1 = SelMax(d);
  if (s0 == s1) return false;
  d->text.erase(s0, s1 - s0);
  d->anchor = d->caret = s0;
  return true;
}

// Typed text replaces the selection; it is refused whole when the result
// would pass the limit. Answers FALSE when refused.
bool InsertTyped(HWND hwnd, EntryData* d, char ch) {
  if (WinQueryWindowULong(hwnd, QWL_STYLE) & ES_READONLY) return false;
  size_t selLen = SelMax(d) - SelMin(d);
  // Counts the length after the replacement. With a limit of 32 and a full field, a key typed over
  // 3 selected characters gives 32 - 3 + 1 = 30 and is accepted; with nothing selected it gives 33
  // and is refused.
  if (d->text.size() - selLen + 1 > d->limit) {
    NotifyOwner(hwnd, EN_OVERFLOW);
    return false;
  }
  DeleteSelection(d);
  d->text.insert(d->caret, 1, ch);
  d->caret++;
  d->anchor = d->caret;
  Changed(hwnd, d);
  return true;
}

// Answers TRUE when the key was the field's own.
bool OnVirtualKey(HWND hwnd, EntryData* d, USHORT vk, USHORT fs) {
  bool shift = (fs & KC_SHIFT) != 0;
  bool readOnly = (WinQueryWindowULong(hwnd, QWL_STYLE) & ES_READONLY) != 0;
  switch (vk) {
    case VK_LEFT: MoveCaret(hwnd, d, d->caret > 0 ? d->caret - 1 : 0, shift); return true;
    case VK_RIGHT: MoveCaret(hwnd, d, d->caret + 1, shift); return true;
    case VK_HOME: MoveCaret(hwnd, d, 0, shift); return true;
    case VK_END: MoveCaret(hwnd, d, d->text.size(), shift); return true;
    case VK_BACKSPACE:
      // A read-only field still claims Backspace and Delete, so they do not travel on to the
      // owner.
      if (readOnly) return true;
      if (!DeleteSelection(d)) {
        // At the start of the text there is nothing to delete, and the owner gets no EN_CHANGE.
        if (d->caret == 0) return true;
        d->text.erase(d->caret - 1, 1);
        // No selection means that the anchor and the caret are equal, so both step back together.
        d->anchor = --d->caret;
      }
      Changed(hwnd, d);
      return true;
    case VK_DELETE:
      if (readOnly) return true;
      if (!DeleteSelection(d)) {
        if (d->caret >= d->text.size()) return true;
        // The character after the caret goes, so the caret and the anchor stay where they are.
        d->text.erase(d->caret, 1);
      }
      Changed(hwnd, d);
      return true;
    default: return false;
  }
}

MRESULT OnChar(HWND hwnd, EntryData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  USHORT ch = SHORT1FROMMP(mp2);
  USHORT vk = SHORT2FROMMP(mp2);
  if (fs & KC_KEYUP) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Virtual keys come first, because an editing key may also carry a character code that must not
  // be typed into the text.
  if ((fs & KC_VIRTUALKEY) && OnVirtualKey(hwnd, d, vk, fs)) return MRFROMLONG(TRUE);
  // Control codes and 0x7F are not text, and neither is anything with Ctrl or Alt held. Codes up
  // to 0xFF are allowed for the upper half of CP850.
  bool typed = (fs & KC_CHAR) && !(fs & (KC_CTRL | KC_ALT)) && ch >= 0x20 && ch <= 0xFF && ch != 0x7F;
  // A message can carry both a virtual key and a character. If the field did not use the key
  // above, the character counts as typed only for the space bar or when no key code is given.
  if (typed && !((fs & KC_VIRTUALKEY) && vk != VK_SPACE && vk != 0)) {
    // The key is reported as handled even when the character is refused, so a full or read-only
    // field does not hand it on.
    InsertTyped(hwnd, d, (char)ch);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT OnMouse(HWND hwnd, EntryData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Signed, because during a captured drag the mouse can be left of the field, where x is
  // negative.
  LONG x = (SHORT)SHORT1FROMMP(mp1);
  switch (msg) {
    case WM_BUTTON1DOWN: {
      bool shift = (SHORT2FROMMP(mp2) & KC_SHIFT) != 0;
      WinSetFocus(HWND_DESKTOP, hwnd);
      // With Shift the old anchor stays, so the click extends the selection up to the clicked
      // position.
      MoveCaret(hwnd, d, PositionAt(hwnd, d, x), shift);
      d->tracking = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DBLCLK:
      WinSetFocus(HWND_DESKTOP, hwnd);
      d->anchor = 0;
      // A double click selects the whole text, from the anchor at 0 to the caret at the end.
      MoveCaret(hwnd, d, d->text.size(), true);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      // While the button is held the anchor stays at the pressed position and the caret follows
      // the mouse.
      if (d->tracking) MoveCaret(hwnd, d, PositionAt(hwnd, d, x), true);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (d->tracking) {
        d->tracking = false;
        WinSetCapture(HWND_DESKTOP, 0);
      }
      return MRFROMLONG(TRUE);
  }
  return 0;
}

MRESULT OnSetParams(HWND hwnd, EntryData* d, PWNDPARAMS p) {
  if (!p) return 0;
  if (p->fsStatus & WPM_TEXT) {
    const char* t = p->pszText ? p->pszText : "";
    size_t len = (p->fsStatus & WPM_CCHTEXT) ? p->cchText : strlen(t);
    SetText(hwnd, d, t, len);
  }
  // The default procedure is not called, so its stored text is not updated; from creation on, the
  // field's own buffer is the one that counts.
  return MRFROMLONG(TRUE);
}

MRESULT OnQueryParams(EntryData* d, PWNDPARAMS p) {
  if (!p) return 0;
  if (p->fsStatus & WPM_TEXT) {
    ULONG n = 0;
    if (p->pszText && p->cchText > 0) {
      // As much as fits is copied, less one byte for the terminator, and cchText returns the
      // number copied. A length query without WPM_TEXT returns the full length instead.
      n = (ULONG)std::min<size_t>(d->text.size(), p->cchText - 1);
      memcpy(p->pszText, d->text.data(), n);
      p->pszText[n] = '\0';
    }
    p->cchText = n;
  } else if (p->fsStatus & WPM_CCHTEXT) {
    p->cchText = (ULONG)d->text.size();
  }
  return MRFROMLONG(TRUE);
}

MRESULT OnEditMessage(HWND hwnd, EntryData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case EM_SETTEXTLIMIT: {
      d->limit = SHORT1FROMMP(mp1);
      if (d->text.size() > d->limit) {
        d->text.resize(d->limit);
        // The selection must not point beyond the shortened text. With a new limit of 5, a
        // selection from 3 to 9 becomes 3 to 5.
        d->anchor = std::min(d->anchor, d->limit);
        d->caret = std::min(d->caret, d->limit);
        Changed(hwnd, d);
      }
      return MRFROMLONG(TRUE);
    }
    // Always gives the lower position first, whichever way the selection was made.
    case EM_QUERYSEL: return MRFROM2SHORT(SelMin(d), SelMax(d));
    case EM_SETSEL: {
      // Both ends are cut to the text length, so 0 and 0xFFFF select everything. The second value
      // becomes the caret, and the view scrolls to it.
      d->anchor = std::min<size_t>(SHORT1FROMMP(mp1), d->text.size());
      d->caret = std::min<size_t>(SHORT2FROMMP(mp1), d->text.size());
      KeepCaretVisible(hwnd, d);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYCHANGED: {
      bool was = d->changed;
      // Asking resets the flag, so the next query tells only of changes made since this one.
      d->changed = false;
      return MRFROMLONG(was);
    }
    case EM_QUERYFIRSTCHAR: return MRFROMSHORT(d->first);
    case EM_SETFIRSTCHAR: {
      size_t f = SHORT1FROMMP(mp1);
      if (f > d->text.size()) return MRFROMLONG(FALSE);
      d->first = f;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
  }
  return 0;
}

}  // namespace

MRESULT EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EntryData* d = DataOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* nd = new EntryData;
      // Text the window was created with may already sit in the generic storage.
      char buf[512] = {0};
      WNDPARAMS wp{};
      wp.fsStatus = WPM_TEXT;
      wp.cchText = sizeof buf;
      wp.pszText = buf;
      // Asks the default procedure directly. The field's own handler answers from EntryData, which
      // is not attached to the window yet.
      WinDefWindowProc(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), 0);
      // Text given at creation obeys the initial limit as well, so only its first 32 characters
      // are kept.
      nd->text.assign(buf, std::min<size_t>(strnlen(buf, sizeof buf), nd->limit));
      WinSetWindowPtr(hwnd, QWP_CTLDATA, nd);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_DESTROY:
      // A field destroyed in the middle of a drag gives the mouse capture back.
      if (d && d->tracking) WinSetCapture(HWND_DESKTOP, 0);
      WinSetWindowPtr(hwnd, QWP_CTLDATA, nullptr);
      delete d;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT: Paint(hwnd); return 0;
    default: break;
  }
  // Everything below uses the data, so messages that come before creation or after destruction end
  // here.
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_SETWINDOWPARAMS: return OnSetParams(hwnd, d, (PWNDPARAMS)PVOIDFROMMP(mp1));
    case WM_QUERYWINDOWPARAMS: return OnQueryParams(d, (PWNDPARAMS)PVOIDFROMMP(mp1));
    case WM_CHAR: return OnChar(hwnd, d, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE: return OnMouse(hwnd, d, msg, mp1, mp2);
    case WM_SETFOCUS:
      d->focused = SHORT1FROMMP(mp2) != 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      NotifyOwner(hwnd, d->focused ? EN_SETFOCUS : EN_KILLFOCUS);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_ENABLE: WinInvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_QUERYDLGCODE: return MRFROMLONG(DLGC_ENTRYFIELD);
    case EM_SETTEXTLIMIT:
    case EM_QUERYSEL:
    case EM_SETSEL:
    case EM_QUERYCHANGED:
    case EM_QUERYFIRSTCHAR:
    case EM_SETFIRSTCHAR: return OnEditMessage(hwnd, d, msg, mp1, mp2);
    case WM_VORN_DUMPSTATE: {
      auto* out = (std::string*)PVOIDFROMMP(mp1);
      if (out)
        *out += "sel=" + std::to_string(SelMin(d)) + ".." + std::to_string(SelMax(d)) +
                " limit=" + std::to_string(d->limit);
      return 0;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace vorn::ctl
