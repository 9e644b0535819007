// Registration of the built-in control classes, and the few helpers that the
// control procedures share.
#include "platform/win/controls.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/gpi/gfx.h"
#include "platform/win/wm.h"
#include "platform/pmwin.h"

namespace vorn::ctl {

// Registers static, push button, entry field, list box and combo box under
// their public class names. Each keeps its state behind the window word at
// QWP_CTLDATA, allocated at WM_CREATE and released at WM_DESTROY.
void RegisterControlClasses(HAB hab) {
  WinRegisterClass(hab, WC_STATIC, StaticWndProc, 0, CB_CTLWORDS);
  WinRegisterClass(hab, WC_BUTTON, ButtonWndProc, 0, CB_CTLWORDS);
  WinRegisterClass(hab, WC_ENTRYFIELD, EntryFieldWndProc, 0, CB_CTLWORDS);
  WinRegisterClass(hab, WC_LISTBOX, ListBoxWndProc, 0, CB_CTLWORDS);
  WinRegisterClass(hab, WC_COMBOBOX, ComboBoxWndProc, 0, CB_CTLWORDS);
}


MRESULT NotifyOwner(HWND hwnd, USHORT code) {
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  if (!owner) return 0;
  USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
  return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(hwnd));
}

std::string WindowText(HWND hwnd) {
  LONG len = WinQueryWindowTextLength(hwnd);
  if (len <= 0) return std::string();
  std::vector<char> buf((size_t)len + 1, '\0');
  LONG got = WinQueryWindowText(hwnd, len + 1, buf.data());
  if (got < 0) got = 0;
  return std::string(buf.data(), (size_t)got);
}

int TextWidthFor(HWND hwnd, const char* text, int len) {
  if (len <= 0) return 0;
  return gpi::TextWidth(wm::FontPoints(hwnd), text, len);
}

void Fill(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG color) {
  RECTL r{x0, y0, x1, y1};
  if (x1 > x0 && y1 > y0) WinFillRect(hps, &r, color);
}

void DottedRect(HPS hps, const RECTL& r, LONG color) {
  for (LONG x = r.xLeft; x < r.xRight; x += 2) {
    Fill(hps, x, r.yBottom, x + 1, r.yBottom + 1, color);
    Fill(hps, x, r.yTop - 1, x + 1, r.yTop, color);
  }
  for (LONG y = r.yBottom; y < r.yTop; y += 2) {
    Fill(hps, r.xLeft, y, r.xLeft + 1, y + 1, color);
    Fill(hps, r.xRight - 1, y, r.xRight, y + 1, color);
  }
}

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = toupper((unsigned char)a[i]), cb = toupper((unsigned char)b[i]);
    if (ca != cb) return ca - cb;
  }
  return (int)a.size() - (int)b.size();
}

}  // namespace vorn::ctl
