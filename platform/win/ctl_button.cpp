// The push button (WC_BUTTON, BS_PUSHBUTTON). A click goes to the button's
// OWNER as WM_COMMAND(id, MPFROM2SHORT(CMDSRC_PUSHBUTTON, fPointer)), or as
// WM_HELP for BS_HELP. The button tracks the mouse between press and release,
// so a release outside it presses nothing. Space presses it at once; Enter is
// the dialog manager's, which sends BM_CLICK.
#include <cctype>
#include <string>

#include "platform/base/rect.h"
#include "platform/win/controls.h"
#include "platform/gpi/gfx.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace vorn::ctl {
namespace {

// Holds the state of one push button, allocated at WM_CREATE, kept in the window words at
// QWP_CTLDATA and freed at WM_DESTROY. Mouse messages change hilite and tracking, and Paint draws
// from the result; a press ends in Click, whether it came from the mouse, the space bar or
// BM_CLICK. isDefault mirrors the BS_DEFAULT style bit, and BM_SETDEFAULT changes both together.
struct ButtonData {
  bool hilite = false;    // drawn pressed
  bool tracking = false;  // mouse captured between press and release
  bool focused = false;
  bool isDefault = false;
};

ButtonData* DataOf(HWND hwnd) { return (ButtonData*)WinQueryWindowPtr(hwnd, QWP_CTLDATA); }

// A 3-D edge of the given width: top and left in `light`, bottom and right in `dark`.
void Bevel(HPS hps, const RECTL& r, int width, LONG light, LONG dark) {
  for (int i = 0; i < width; ++i) {
    // Each pass draws one ring, a pixel further in than the last. The dark edges are filled last,
    // so they take the corners they share with the light ones.
    LONG l = r.xLeft + i, b = r.yBottom + i, rt = r.xRight - i, t = r.yTop - i;
    Fill(hps, l, t - 1, rt, t, light);
    Fill(hps, l, b, l + 1, t, light);
    Fill(hps, l, b, rt, b + 1, dark);
    Fill(hps, rt - 1, b, rt, t, dark);
  }
}

void Outline(HPS hps, const RECTL& r, LONG color) {
  Fill(hps, r.xLeft, r.yTop - 1, r.xRight, r.yTop, color);
  Fill(hps, r.xLeft, r.yBottom, r.xRight, r.yBottom + 1, color);
  Fill(hps, r.xLeft, r.yBottom, r.xLeft + 1, r.yTop, color);
  Fill(hps, r.xRight - 1, r.yBottom, r.xRight, r.yTop, color);
}

std::string WithoutMnemonic(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops the '~' marks, which are not drawn, so that the focus mark is measured on the visible
    // text: "~Save" is measured as "Save". A '~' at the very end marks nothing and stays.
    if (s[i] == '~' && i + 1 < s.size()) continue;
    out += s[i];
  }
  return out;
}

void Paint(HWND hwnd) {
  RECTL upd;
  HPS hps = WinBeginPaint(hwnd, 0, &upd);
  if (!hps) return;
  ButtonData* d = DataOf(hwnd);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  bool enabled = WinIsWindowEnabled(hwnd);
  bool pressed = d && d->hilite;
  bool isDefault = d && d->isDefault;
  WinFillRect(hps, &r, SYSCLR_BUTTONMIDDLE);
  RECTL face = r;
  Outline(hps, face, SYSCLR_WINDOWFRAME);
  face.xLeft += 1; face.yBottom += 1; face.xRight -= 1; face.yTop -= 1;
  if (isDefault) {
    Outline(hps, face, SYSCLR_WINDOWFRAME);
    face.xLeft += 1; face.yBottom += 1; face.xRight -= 1; face.yTop -= 1;
  }
  if (pressed)
    Bevel(hps, face, 2, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT);
  else
    Bevel(hps, face, 2, SYSCLR_BUTTONLIGHT, SYSCLR_BUTTONDARK);
  std::string text = WindowText(hwnd);
  RECTL tr = face;
  if (pressed) { tr.xLeft += 1; tr.xRight += 1; tr.yBottom -= 1; tr.yTop -= 1; }
  ULONG fl = DT_CENTER | DT_VCENTER | DT_MNEMONIC | (enabled ? 0 : DT_HALFTONE);
  WinDrawText(hps, (LONG)text.size(), text.c_str(), &tr, SYSCLR_MENUTEXT, SYSCLR_BUTTONMIDDLE, fl);
  if (d && d->focused && !text.empty()) {
    std::string plain = WithoutMnemonic(text);
    gpi::FontMetrics fm = gpi::Metrics(wm::FontPoints(hwnd));
    int w = TextWidthFor(hwnd, plain.c_str(), (int)plain.size());
    LONG cxm = (tr.xLeft + tr.xRight) / 2, cym = (tr.yBottom + tr.yTop) / 2;
    RECTL fr{cxm - w / 2 - 3, cym - fm.height / 2 - 1, cxm - w / 2 + w + 3, cym - fm.height / 2 + fm.height + 1};
    if (fr.xLeft < face.xLeft + 2) fr.xLeft = face.xLeft + 2;
    if (fr.xRight > face.xRight - 2) fr.xRight = face.xRight - 2;
    if (fr.yBottom < face.yBottom + 2) fr.yBottom = face.yBottom + 2;
    if (fr.yTop > face.yTop - 2) fr.yTop = face.yTop - 2;
    DottedRect(hps, fr, SYSCLR_WINDOWFRAME);
  }
  WinEndPaint(hps);
}

void SetHilite(HWND hwnd, ButtonData* d, bool on) {
  // Mouse moves arrive here one after another while the button is held; only a real change causes
  // a repaint.
  if (d->hilite == on) return;
  d->hilite = on;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Tells the owner that the button was pressed. Nothing of the button may be
// touched afterwards: the owner may destroy it.
void Click(HWND hwnd, bool fPointer) {
  // The handle, id and style are all read before the message is sent, because the window may no
  // longer exist when WinSendMsg returns. A button without an owner presses nothing.
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  if (!owner) return;
  USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  ULONG msg = (style & BS_HELP) ? WM_HELP : WM_COMMAND;
  WinSendMsg(owner, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, fPointer ? TRUE : FALSE));
}

bool Inside(HWND hwnd, MPARAM mp1) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  // The SHORT casts keep the sign. With the mouse captured, a point three pixels left of the
  // button arrives as 65533 and has to count as -3, not as a point far to the right.
  return base::Contains(r, (SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1));
}

// TRUE when the button's text marks `ch` with '~' (letters compare without case).
bool MatchesMnemonic(HWND hwnd, USHORT ch) {
  std::string text = WindowText(hwnd);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '~') continue;
    unsigned char m = (unsigned char)text[i + 1];
    // The first '~' that has a character after it decides, and later ones are not looked at. In
    // "S~ave" both 'a' and 'A' match, while 's' does not.
    return toupper(m) == toupper(ch & 0xFF);
  }
  return false;
}

MRESULT OnMouse(HWND hwnd, ButtonData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      // A disabled button swallows the press without starting to track, so the release that
      // follows also does nothing.
      if (!WinIsWindowEnabled(hwnd)) return MRFROMLONG(TRUE);
      if (!(WinQueryWindowULong(hwnd, QWL_STYLE) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
      d->tracking = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      SetHilite(hwnd, d, true);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      // Dragging out of the button raises it and dragging back presses it again, so the picture
      // shows what a release at that moment would do.
      if (d->tracking) SetHilite(hwnd, d, Inside(hwnd, mp1));
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP: {
      // A release without a press that began here, for instance one dragged in from another
      // window, is taken but presses nothing.
      if (!d->tracking) return MRFROMLONG(TRUE);
      d->tracking = false;
      WinSetCapture(HWND_DESKTOP, 0);
      bool press = Inside(hwnd, mp1);
      // Tracking, capture and highlight are all cleared before Click, because the owner may
      // destroy the button, and d with it, during that call.
      SetHilite(hwnd, d, false);
      if (press) Click(hwnd, true);
      return MRFROMLONG(TRUE);
    }
  }
  return 0;
}

MRESULT OnChar(HWND hwnd, ButtonData* d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  USHORT vk = SHORT2FROMMP(mp2);
  USHORT ch = SHORT1FROMMP(mp2);
  bool space = ((fs & KC_VIRTUALKEY) && vk == VK_SPACE) || ((fs & KC_CHAR) && ch == ' ');
  if (space && !(fs & (KC_ALT | KC_CTRL))) {
    // The press happens as the key goes down. The key-up of the space bar is still reported as
    // handled, so it does not travel on to the default procedure.
    if (!(fs & KC_KEYUP) && WinIsWindowEnabled(hwnd)) Click(hwnd, false);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

MRESULT ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ButtonData* d = DataOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* nd = new ButtonData;
      nd->isDefault = (WinQueryWindowULong(hwnd, QWL_STYLE) & BS_DEFAULT) != 0;
      WinSetWindowPtr(hwnd, QWP_CTLDATA, nd);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_DESTROY:
      // A button destroyed while it is held down must give the capture back, or the mouse would
      // stay tied to a window that is gone.
      if (d && d->tracking) WinSetCapture(HWND_DESKTOP, 0);
      // The pointer is cleared before the delete, so a message that arrives during the rest of the
      // destruction finds no data instead of freed memory.
      WinSetWindowPtr(hwnd, QWP_CTLDATA, nullptr);
      delete d;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      if (!d) break;
      return OnMouse(hwnd, d, msg, mp1, mp2);
    case WM_CHAR:
      if (!d) break;
      return OnChar(hwnd, d, msg, mp1, mp2);
    case WM_SETFOCUS:
      if (d) {
        d->focused = SHORT1FROMMP(mp2) != 0;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_ENABLE:
    case WM_SETWINDOWPARAMS: {
      // The default procedure stores the new text first; the repaint requested after it then shows
      // that text. WM_ENABLE only needs the repaint, for the halftone text.
      MRESULT r = msg == WM_SETWINDOWPARAMS ? WinDefWindowProc(hwnd, msg, mp1, mp2) : 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case BM_CLICK:
      if (!WinIsWindowEnabled(hwnd)) return 0;
      Click(hwnd, false);
      return 0;
    case BM_SETHILITE: {
      if (!d) return 0;
      bool old = d->hilite;
      SetHilite(hwnd, d, SHORT1FROMMP(mp1) != 0);
      return MRFROMLONG(old);
    }
    case BM_QUERYHILITE: return MRFROMLONG(d && d->hilite);
    case BM_SETDEFAULT: {
      if (!d) return 0;
      bool on = SHORT1FROMMP(mp1) != 0;
      ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
      // The style is written even when the flag already agrees, while the repaint is kept for a
      // real change.
      WinSetWindowULong(hwnd, QWL_STYLE, on ? (style | BS_DEFAULT) : (style & ~(ULONG)BS_DEFAULT));
      if (d->isDefault != on) {
        d->isDefault = on;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return MRFROMLONG(TRUE);
    }
    case WM_QUERYDLGCODE:
      // Reports the button as the default one from the flag, so the answer follows BM_SETDEFAULT
      // at once.
      return MRFROMLONG(DLGC_BUTTON | DLGC_PUSHBUTTON | (d && d->isDefault ? DLGC_DEFAULT : 0));
    case WM_MATCHMNEMONIC: return MRFROMLONG(MatchesMnemonic(hwnd, SHORT1FROMMP(mp1)) ? TRUE : FALSE);
    case WM_VORN_DUMPSTATE: {
      auto* out = (std::string*)PVOIDFROMMP(mp1);
      if (out && d) *out += std::string(d->isDefault ? "default" : "") + (d->hilite ? " pressed" : "");
      return 0;
    }
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace vorn::ctl
