// The static control (WC_STATIC): text, icons, rectangles and frames. Its text
// lives in the window manager's generic storage; this class only draws.
//
// The style's low seven bits are the kind (SS_TEXT, SS_ICON, ...); for text the
// DT_ alignment flags ride in the same style word, as on the platform.
#include <cstdlib>
#include <string>

#include "platform/win/controls.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace vorn::ctl {
namespace {

struct StaticData {
  HPOINTER icon = 0;
  bool ownsIcon = false;  // loaded from the "#n" text, destroyed with the window
  bool iconLoaded = false;
};

StaticData* DataOf(HWND hwnd) { return (StaticData*)WinQueryWindowPtr(hwnd, QWP_CTLDATA); }

ULONG KindOf(ULONG style) { return style & 0x7F; }

// The pointer named by an icon static's "#n" text: pointer resource n of the
// program (SS_ICON) or system pointer n (SS_SYSICON). 0 when the text names none.
void LoadIconFromText(HWND hwnd, StaticData* d, ULONG kind) {
  d->iconLoaded = true;
  std::string text = WindowText(hwnd);
  if (text.size() < 2 || text[0] != '#') return;
  char* end = nullptr;
  unsigned long n = strtoul(text.c_str() + 1, &end, 10);
  if (!end || *end != '\0') return;
  if (kind == SS_SYSICON) {
    d->icon = WinQuerySysPointer(HWND_DESKTOP, (LONG)n, FALSE);
    d->ownsIcon = false;
  } else {
    d->icon = WinLoadPointer(HWND_DESKTOP, 0, (ULONG)n);
    d->ownsIcon = d->icon != 0;
  }
}

void FillFrame(HPS hps, const RECTL& r, LONG color) {
  RECTL e = r;
  e.yBottom = e.yTop - 1;
  WinFillRect(hps, &e, color);
  e = r;
  e.yTop = e.yBottom + 1;
  WinFillRect(hps, &e, color);
  e = r;
  e.xRight = e.xLeft + 1;
  WinFillRect(hps, &e, color);
  e = r;
  e.xLeft = e.xRight - 1;
  WinFillRect(hps, &e, color);
}

// A group box: an etched frame with the text broken into its top edge.
void PaintGroupBox(HWND hwnd, HPS hps, const RECTL& rcl) {
  std::string text = WindowText(hwnd);
  int points = wm::FontPoints(hwnd);
  int lineH = points * 3 / 2 + 2;
  RECTL f = rcl;
  f.yTop -= lineH / 2;
  RECTL inner = f;
  inner.xLeft += 1;
  inner.yTop -= 1;
  FillFrame(hps, inner, CLR_WHITE);
  RECTL outer = f;
  outer.xRight -= 1;
  outer.yBottom += 1;
  FillFrame(hps, outer, SYSCLR_BUTTONDARK);
  if (text.empty()) return;
  RECTL t{rcl.xLeft + 6, rcl.yTop - lineH, rcl.xRight - 6, rcl.yTop};
  RECTL ext = t;
  WinDrawText(hps, -1, text.c_str(), &ext, SYSCLR_WINDOWSTATICTEXT, SYSCLR_DIALOGBACKGROUND,
              DT_LEFT | DT_TOP | DT_MNEMONIC | DT_QUERYEXTENT);
  RECTL gap{t.xLeft - 2, t.yBottom, ext.xRight + 2, t.yTop};
  WinFillRect(hps, &gap, SYSCLR_DIALOGBACKGROUND);
  WinDrawText(hps, -1, text.c_str(), &t, SYSCLR_WINDOWSTATICTEXT, SYSCLR_DIALOGBACKGROUND,
              DT_LEFT | DT_TOP | DT_MNEMONIC);
}

void PaintIcon(HWND hwnd, HPS hps, const RECTL& rcl, ULONG kind) {
  StaticData* d = DataOf(hwnd);
  if (!d) return;
  if (!d->iconLoaded) LoadIconFromText(hwnd, d, kind);
  if (!d->icon) return;
  LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXICON);
  LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
  if (cx <= 0) cx = 32;
  if (cy <= 0) cy = 32;
  LONG x = rcl.xLeft + (rcl.xRight - rcl.xLeft - cx) / 2;
  LONG y = rcl.yBottom + (rcl.yTop - rcl.yBottom - cy) / 2;
  ULONG fs = WinIsWindowEnabled(hwnd) ? DP_NORMAL : DP_HALFTONED;
  WinDrawPointer(hps, x, y, d->icon, fs);
}

void Paint(HWND hwnd) {
  RECTL upd;
  HPS hps = WinBeginPaint(hwnd, 0, &upd);
  if (!hps) return;
  RECTL rcl;
  WinQueryWindowRect(hwnd, &rcl);
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  ULONG kind = KindOf(style);
  // An icon is drawn over what its parent painted, so that an icon placed over
  // the edge of a neighbouring text leaves the text readable.
  bool transparent = kind == SS_FGNDRECT || kind == SS_HALFTONERECT || kind == SS_ICON || kind == SS_SYSICON;
  if (!transparent) WinFillRect(hps, &rcl, SYSCLR_DIALOGBACKGROUND);
  switch (kind) {
    case SS_TEXT: {
      std::string text = WindowText(hwnd);
      ULONG fl = (style & 0x7F00) & ~(ULONG)DT_QUERYEXTENT;
      if (!WinIsWindowEnabled(hwnd)) fl |= DT_HALFTONE;
      WinDrawText(hps, (LONG)text.size(), text.c_str(), &rcl, SYSCLR_WINDOWSTATICTEXT,
                  SYSCLR_DIALOGBACKGROUND, fl);
      break;
    }
    case SS_GROUPBOX: PaintGroupBox(hwnd, hps, rcl); break;
    case SS_ICON:
    case SS_SYSICON: PaintIcon(hwnd, hps, rcl, kind); break;
    case SS_FGNDRECT: WinFillRect(hps, &rcl, SYSCLR_WINDOWFRAME); break;
    case SS_HALFTONERECT: WinFillRect(hps, &rcl, SYSCLR_BUTTONDARK); break;
    case SS_FGNDFRAME: FillFrame(hps, rcl, SYSCLR_WINDOWFRAME); break;
    case SS_HALFTONEFRAME: FillFrame(hps, rcl, SYSCLR_BUTTONDARK); break;
    case SS_BKGNDFRAME: FillFrame(hps, rcl, SYSCLR_DIALOGBACKGROUND); break;
    default: break;
  }
  WinEndPaint(hps);
}

}  // namespace

MRESULT StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      auto* d = new StaticData;
      WinSetWindowPtr(hwnd, QWP_CTLDATA, d);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_DESTROY: {
      StaticData* d = DataOf(hwnd);
      WinSetWindowPtr(hwnd, QWP_CTLDATA, nullptr);
      if (d && d->ownsIcon) WinDestroyPointer(d->icon);
      delete d;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_SETWINDOWPARAMS: {
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      StaticData* d = DataOf(hwnd);
      ULONG kind = KindOf(WinQueryWindowULong(hwnd, QWL_STYLE));
      if (d && (kind == SS_ICON || kind == SS_SYSICON) && d->iconLoaded && d->icon == 0) d->iconLoaded = false;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case SM_SETHANDLE: {
      StaticData* d = DataOf(hwnd);
      if (!d) return 0;
      if (d->ownsIcon && d->icon && d->icon != (HPOINTER)LONGFROMMP(mp1)) WinDestroyPointer(d->icon);
      d->icon = (HPOINTER)LONGFROMMP(mp1);
      d->ownsIcon = false;
      d->iconLoaded = true;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case SM_QUERYHANDLE: {
      StaticData* d = DataOf(hwnd);
      if (!d) return 0;
      ULONG kind = KindOf(WinQueryWindowULong(hwnd, QWL_STYLE));
      if (!d->iconLoaded && (kind == SS_ICON || kind == SS_SYSICON)) LoadIconFromText(hwnd, d, kind);
      return MRFROMLONG(d->icon);
    }
    case WM_ENABLE: WinInvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_QUERYDLGCODE: return MRFROMLONG(DLGC_STATIC);
    case WM_MATCHMNEMONIC: return 0;
    case WM_VORN_DUMPSTATE: {
      StaticData* d = DataOf(hwnd);
      auto* out = (std::string*)PVOIDFROMMP(mp1);
      if (out && d && d->icon) *out += "icon=" + std::to_string(d->icon);
      return 0;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace vorn::ctl
