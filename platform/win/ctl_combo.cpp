// The combo box (WC_COMBOBOX, CBS_DROPDOWNLIST): a read-only selection field
// with a drop button, and a list box that drops down below it in a popup (a
// child of HWND_DESKTOP, on top of everything) when opened by a click, Alt+Down,
// F4 or CBM_SHOWLIST. The list is hidden again when an item is chosen, on
// Escape and when the combo box loses the focus. Up and Down change the
// selection while the list is closed, as while it is open.
//
// The template height of a combo box includes its dropped list: the window
// shrinks to one line at the TOP of its rectangle, and the rest becomes the
// popup's height. The list box messages (LM_*) are answered by the list;
// notifications go to the owner as WM_CONTROL(id, CBN_LBSELECT / CBN_SHOWLIST /
// CBN_ENTER).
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

// Joins a one-line field with a separate list box window that holds the items and the selection;
// the combo box keeps no copy of either and asks the list each time. The list is created at
// WM_CREATE with the combo box as its owner, so its notifications come back as WM_CONTROL and are
// passed on under CBN codes. ShowList is the one place that changes shown, and resizing marks the
// time in which the window is changing its own size.
struct ComboData {
  HWND list = 0;
  LONG fieldHeight = 20;
  LONG dropHeight = 0;  // popup height
  bool shown = false;
  bool focused = false;
  bool resizing = false;
};

ComboData* DataOf(HWND hwnd) { return (ComboData*)WinQueryWindowPtr(hwnd, QWP_CTLDATA); }

LONG ButtonWidth() {
  LONG v = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
  // Falls back to 16 pixels when the system value is zero or negative.
  return v > 0 ? v : 16;
}

// Keeps the window one line high at the top of the rectangle it was given; the
// height beyond that line is the popup's.
void ShrinkToField(HWND hwnd, ComboData* d) {
  // WinSetWindowPos below brings WM_SIZE back to this function; the flag stops that inner call.
  if (d->resizing) return;
  SWP swp{};
  // A window already one line high or lower is left alone, which also keeps the popup height
  // recorded earlier.
  if (!WinQueryWindowPos(hwnd, &swp) || swp.cy <= d->fieldHeight) return;
  d->dropHeight = swp.cy - d->fieldHeight;
  d->resizing = true;
  // The origin is the bottom left, so y has to rise for the top edge to stay in place. With y 10,
  // height 120 and a 24-pixel field, 96 pixels go to the popup and the field ends up at y 106, its
  // top still at 130.
  WinSetWindowPos(hwnd, 0, swp.x, swp.y + swp.cy - d->fieldHeight, swp.cx, d->fieldHeight, SWP_MOVE | SWP_SIZE);
  d->resizing = false;
}

LONG SelectedIndex(ComboData* d) {
  // The cast to SHORT turns the 16-bit "none" answer, 0xFFFF, into -1, so callers can test for a
  // negative index.
  return d->list ? (SHORT)SHORT1FROMMR(WinSendMsg(d->list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)) : LIT_NONE;
}

std::string SelectedText(ComboData* d) {
  LONG sel = SelectedIndex(d);
  if (sel < 0) return std::string();
  LONG len = (LONG)LONGFROMMR(WinSendMsg(d->list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(sel), 0));
  if (len <= 0) return std::string();
  // One byte more than the text leaves room for the terminating zero; the resize below trims the
  // string to the length the list reports.
  std::string s((size_t)len + 1, '\0');
  LONG got = (LONG)LONGFROMMR(WinSendMsg(d->list, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, len + 1), MPFROMP(s.data())));
  s.resize((size_t)std::max<LONG>(0, got));
  return s;
}

void ShowList(HWND hwnd, ComboData* d, bool show) {
  if (!d->list || show == d->shown) return;
  if (show && !WinIsWindowVisible(hwnd)) return;
  d->shown = show;
  if (!show) {
    WinShowWindow(d->list, FALSE);
    WinInvalidateRect(hwnd, nullptr, FALSE);
    return;
  }
  RECTL s = wm::ScreenRect(hwnd);
  int rowH = gpi::Metrics(wm::FontPoints(hwnd)).height + 2;
  LONG h = std::max<LONG>(d->dropHeight, rowH * 3 + 2);
  LONG y = s.yBottom - h;
  if (y < 0) y = s.yTop;  // no room below: open upward
  WinSetWindowPos(d->list, HWND_TOP, s.xLeft, y, s.xRight - s.xLeft, h, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
  LONG sel = SelectedIndex(d);
  if (sel >= 0) WinSendMsg(d->list, LM_SETTOPINDEX, MPFROMSHORT(sel), 0);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  NotifyOwner(hwnd, CBN_SHOWLIST);
}

void Paint(HWND hwnd) {
  RECTL upd;
  HPS hps = WinBeginPaint(hwnd, 0, &upd);
  if (!hps) return;
  ComboData* d = DataOf(hwnd);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  bool enabled = WinIsWindowEnabled(hwnd);
  LONG bw = ButtonWidth();
  // In a window narrower than the drop button the field becomes empty rather than getting its
  // right edge left of its left one.
  RECTL field{r.xLeft, r.yBottom, std::max(r.xLeft, r.xRight - bw), r.yTop};
  RECTL button{field.xRight, r.yBottom, r.xRight, r.yTop};
  WinFillRect(hps, &field, SYSCLR_WINDOW);
  Fill(hps, field.xLeft, field.yTop - 1, field.xRight, field.yTop, SYSCLR_BUTTONDARK);
  Fill(hps, field.xLeft, field.yBottom, field.xLeft + 1, field.yTop, SYSCLR_BUTTONDARK);
  Fill(hps, field.xLeft, field.yBottom, field.xRight, field.yBottom + 1, SYSCLR_BUTTONLIGHT);
  std::string text = d ? SelectedText(d) : std::string();
  RECTL tr{field.xLeft + 3, field.yBottom + 2, field.xRight - 2, field.yTop - 2};
  bool focused = d && d->focused;
  if (focused && !text.empty()) {
    int w = TextWidthFor(hwnd, text.c_str(), (int)text.size());
    // The highlight hugs the text, with a pixel or two to spare, and stops at the field's inner
    // edge when the text is longer.
    RECTL hl{tr.xLeft - 1, tr.yBottom, std::min<LONG>(tr.xLeft + w + 2, tr.xRight), tr.yTop};
    WinFillRect(hps, &hl, SYSCLR_HILITEBACKGROUND);
  }
  LONG fg = !enabled ? SYSCLR_MENUDISABLEDTEXT : focused ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
  WinDrawText(hps, (LONG)text.size(), text.c_str(), &tr, fg, focused ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW,
              DT_LEFT | DT_VCENTER);
  // The drop button: raised, with a down arrow; pressed while the list shows.
  bool down = d && d->shown;
  WinFillRect(hps, &button, SYSCLR_BUTTONMIDDLE);
  // Swapping the two edge colours is what makes the button look pushed in while the list shows.
  LONG light = down ? SYSCLR_BUTTONDARK : SYSCLR_BUTTONLIGHT, dark = down ? SYSCLR_BUTTONLIGHT : SYSCLR_BUTTONDARK;
  Fill(hps, button.xLeft, button.yTop - 1, button.xRight, button.yTop, light);
  Fill(hps, button.xLeft, button.yBottom, button.xLeft + 1, button.yTop, light);
  Fill(hps, button.xLeft, button.yBottom, button.xRight, button.yBottom + 1, dark);
  Fill(hps, button.xRight - 1, button.yBottom, button.xRight, button.yTop, dark);
  LONG cx = (button.xLeft + button.xRight) / 2, cy = (button.yBottom + button.yTop) / 2;
  LONG size = std::max<LONG>(2, std::min(button.xRight - button.xLeft, button.yTop - button.yBottom) / 4);
  LONG arrow = enabled ? SYSCLR_WINDOWTEXT : SYSCLR_BUTTONDARK;
  // Row i is 2i+1 pixels wide and lies i pixels above the lowest one. With size 4 the rows are 1,
  // 3, 5 and 7 wide going up, so the tip points down.
  for (LONG i = 0; i < size; ++i) Fill(hps, cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1, arrow);
  WinEndPaint(hps);
}

bool IsNavigationKey(USHORT vk) {
  return vk == VK_UP || vk == VK_DOWN || vk == VK_PAGEUP || vk == VK_PAGEDOWN || vk == VK_HOME || vk == VK_END;
}

MRESULT OnChar(HWND hwnd, ComboData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  USHORT vk = SHORT2FROMMP(mp2);
  // Character-only keys and key releases go to the default procedure; what follows deals with
  // virtual keys going down and needs the list.
  if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY) || !d->list) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // VK_F1 + 3 is F4, as the function keys have consecutive codes. This test stands before the
  // navigation keys because Alt+Down would otherwise look like Down.
  if (((fs & KC_ALT) && vk == VK_DOWN) || vk == VK_F1 + 3) {
    ShowList(hwnd, d, !d->shown);
    return MRFROMLONG(TRUE);
  }
  if (IsNavigationKey(vk) && !(fs & (KC_ALT | KC_CTRL))) {
    // The list moves its own selection, hidden or not, and the change comes back through
    // OnListNotify. The key counts as handled whatever the list answered.
    WinSendMsg(d->list, msg, mp1, mp2);
    return MRFROMLONG(TRUE);
  }
  // With the list closed these keys fall through to the default procedure, so Enter and Escape
  // keep their usual meaning in the dialog.
  if (d->shown && (vk == VK_ESC || vk == VK_ENTER || vk == VK_NEWLINE)) {
    ShowList(hwnd, d, false);
    // Escape only hides the list. It does not bring back an earlier selection, and the owner is
    // not told of a choice.
    if (vk != VK_ESC) NotifyOwner(hwnd, CBN_ENTER);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// WM_CONTROL from the drop-down list.
MRESULT OnListNotify(HWND hwnd, ComboData* d, USHORT code) {
  switch (code) {
    case LN_SELECT:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      NotifyOwner(hwnd, CBN_LBSELECT);
      break;
    case LN_ENTER:
      // The list is hidden before the owner hears of the choice, so whatever the owner does then
      // happens with the popup out of the way.
      ShowList(hwnd, d, false);
      NotifyOwner(hwnd, CBN_ENTER);
      break;
    case LN_KILLFOCUS: {
      HWND focus = WinQueryFocus(HWND_DESKTOP);
      // Focus moving between the field and its own list does not close the popup; focus going
      // anywhere else does.
      if (focus != hwnd && focus != d->list) ShowList(hwnd, d, false);
      break;
    }
    default: break;
  }
  return 0;
}

MRESULT OnCreate(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  auto* d = new ComboData;
  WinSetWindowPtr(hwnd, QWP_CTLDATA, d);
  d->fieldHeight = gpi::Metrics(wm::FontPoints(hwnd)).height + 8;
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
  d->list = WinCreateWindow(HWND_DESKTOP, WC_LISTBOX, "", LS_VORN_COMBOLIST | (style & LS_HORZSCROLL), 0, 0, 0, 0,
                            hwnd, HWND_TOP, id, nullptr, nullptr);
  ShrinkToField(hwnd, d);
  return WinDefWindowProc(hwnd, WM_CREATE, mp1, mp2);
}

}  // namespace

MRESULT ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) return OnCreate(hwnd, mp1, mp2);
  ComboData* d = DataOf(hwnd);
  // Before WM_CREATE and after WM_DESTROY there is no data. Painting still draws an empty field
  // then, and the rest gets the default treatment.
  if (!d) return msg == WM_PAINT ? (Paint(hwnd), MRESULT(0)) : WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Passes on the whole run of LM_ message numbers, so the program can treat the combo box as if
  // it were the list box.
  if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) {
    MRESULT r = d->list ? WinSendMsg(d->list, msg, mp1, mp2) : 0;
    // These can change or remove the text shown in the field without a selection notice, so the
    // field is repainted here.
    if (msg == LM_DELETEALL || msg == LM_DELETEITEM || msg == LM_SETITEMTEXT) WinInvalidateRect(hwnd, nullptr, FALSE);
    return r;
  }
  switch (msg) {
    case WM_DESTROY: {
      WinSetWindowPtr(hwnd, QWP_CTLDATA, nullptr);
      // The list is no child of the combo box, so it is destroyed explicitly. The window word is
      // already cleared, so notifications the list sends while it goes find no data.
      if (d->list) WinDestroyWindow(d->list);
      delete d;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_SIZE: ShrinkToField(hwnd, d); return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_MOVE:
      if (d->shown) {
        // The popup does not move with the field. Closing and reopening it works out its place
        // afresh, including whether it opens downward or upward.
        ShowList(hwnd, d, false);
        ShowList(hwnd, d, true);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SHOW:
      if (!SHORT1FROMMP(mp1)) ShowList(hwnd, d, false);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      WinSetFocus(HWND_DESKTOP, hwnd);
      ShowList(hwnd, d, !d->shown);
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP: return MRFROMLONG(TRUE);
    case WM_CHAR: return OnChar(hwnd, d, msg, mp1, mp2);
    case WM_SETFOCUS: {
      d->focused = SHORT1FROMMP(mp2) != 0;
      // When the focus goes to the drop-down list itself the popup stays open.
      if (!d->focused && HWNDFROMMP(mp1) != d->list) ShowList(hwnd, d, false);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_ENABLE:
      if (!SHORT1FROMMP(mp1)) ShowList(hwnd, d, false);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CONTROL:
      // The second test keeps a message with a null source from matching a list that was never
      // created.
      if (HWNDFROMMP(mp2) == d->list && d->list) return OnListNotify(hwnd, d, SHORT2FROMMP(mp1));
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_QUERYWINDOWPARAMS: {
      auto* p = (PWNDPARAMS)PVOIDFROMMP(mp1);
      if (!p) return 0;
      std::string text = SelectedText(d);
      if (p->fsStatus & WPM_TEXT) {
        ULONG n = 0;
        if (p->pszText && p->cchText > 0) {
          // One byte is kept for the terminator: "Medium" asked for with cchText 4 gives "Med" and
          // a count of 3.
          n = (ULONG)std::min<size_t>(text.size(), p->cchText - 1);
          memcpy(p->pszText, text.data(), n);
          p->pszText[n] = '\0';
        }
        p->cchText = n;
      } else if (p->fsStatus & WPM_CCHTEXT) {
        p->cchText = (ULONG)text.size();
      }
      return MRFROMLONG(TRUE);
    }
    case CBM_SHOWLIST: ShowList(hwnd, d, SHORT1FROMMP(mp1) != 0); return MRFROMLONG(TRUE);
    case CBM_ISLISTSHOWING: return MRFROMLONG(d->shown);
    case CBM_HILITE: WinInvalidateRect(hwnd, nullptr, FALSE); return MRFROMLONG(TRUE);
    case WM_QUERYDLGCODE: return 0;
    case WM_VORN_ITEMRECT:
      // The list must be open and in place before it can name a screen rectangle for the item.
      ShowList(hwnd, d, true);
      return d->list ? WinSendMsg(d->list, msg, mp1, mp2) : MRFROMLONG(FALSE);
    case WM_VORN_DUMPSTATE: {
      // The list appends its own state first, and " open" follows it in the same string.
      if (d->list) WinSendMsg(d->list, msg, mp1, mp2);
      auto* out = (std::string*)PVOIDFROMMP(mp1);
      if (out && d->shown) *out += " open";
      return 0;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace vorn::ctl
