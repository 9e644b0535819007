// WinMessageBox: a modal dialog made on the fly from a template built for the
// text, the title and the style. The box sizes itself to its text, wrapped at
// 60% of the screen width, and is centred on the screen. Its push buttons
// carry their answer values as control ids (MBID_OK 1 ... MBID_ENTER 9), so the
// answer is simply the id of the button pressed. Escape answers MBID_CANCEL
// when the box has a Cancel button and does nothing otherwise.
//
// The text is control 0xFFF1 and the icon 0xFFF2. The template is made on the
// fly (WinCreateDlg) with the id MSGBOX_TEMPLATE_ID (0xFFF0), which the window
// manager's `dialog` and `dismiss` trace lines name. When it returns, the box traces
// `msgbox style-in-hex title text answer`.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gpi/gfx.h"
#include "platform/dos/trace.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace {

constexpr USHORT MSGBOX_TEXT_ID = 0xFFF1;
constexpr USHORT MSGBOX_ICON_ID = 0xFFF2;
constexpr int FONT_POINTS = 8;
constexpr LONG MARGIN = 6;        // dialog units
constexpr LONG BUTTON_CY = 14;
constexpr LONG BUTTON_GAP = 4;
constexpr LONG ICON_CX = 16;

struct ButtonSpec {
  USHORT id;
  const char* text;
};

const ButtonSpec kOk{MBID_OK, "OK"}, kCancel{MBID_CANCEL, "Cancel"}, kAbort{MBID_ABORT, "~Abort"},
    kRetry{MBID_RETRY, "~Retry"}, kIgnore{MBID_IGNORE, "~Ignore"}, kYes{MBID_YES, "~Yes"}, kNo{MBID_NO, "~No"},
    kHelp{MBID_HELP, "Help"}, kEnter{MBID_ENTER, "~Enter"};

// The buttons of a style's button set (its low four bits); false for an
// unknown set.
bool ButtonsFor(ULONG style, std::vector<ButtonSpec>& out) {
  switch (style & 0x000F) {
    case MB_OK: out = {kOk}; break;
    case MB_OKCANCEL: out = {kOk, kCancel}; break;
    case MB_RETRYCANCEL: out = {kRetry, kCancel}; break;
    case MB_ABORTRETRYIGNORE: out = {kAbort, kRetry, kIgnore}; break;
    case MB_YESNO: out = {kYes, kNo}; break;
    case MB_YESNOCANCEL: out = {kYes, kNo, kCancel}; break;
    case MB_CANCEL: out = {kCancel}; break;
    case MB_ENTER: out = {kEnter}; break;
    case MB_ENTERCANCEL: out = {kEnter, kCancel}; break;
    default: return false;
  }
  if (style & MB_HELP) out.push_back(kHelp);
  return true;
}

// The system pointer of the style's icon, 0 for none.
LONG IconFor(ULONG style) {
  switch (style & 0x00F0) {
    case MB_ICONQUESTION: return SPTR_ICONQUESTION;
    case MB_ICONEXCLAMATION: return SPTR_ICONWARNING;
    case MB_ICONASTERISK: return SPTR_ICONINFORMATION;
    case MB_ICONHAND: return SPTR_ICONERROR;
    default: return 0;
  }
}

// Greedy word wrap at maxWidth pixels; line feeds end lines. Answers the
// widest line's width, and the number of lines in `lines`.
int WrapText(const std::string& text, int maxWidth, int& lines) {
  int widest = 0;
  lines = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    std::string line;
    size_t i = 0;
    do {
      size_t sp = para.find(' ', i);
      std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
      std::string trial = line.empty() ? word : line + " " + word;
      int w = vorn::gpi::TextWidth(FONT_POINTS, trial.c_str(), (int)trial.size());
      if (!line.empty() && w > maxWidth) {
        widest = std::max(widest, vorn::gpi::TextWidth(FONT_POINTS, line.c_str(), (int)line.size()));
        ++lines;
        line = word;
      } else {
        line = trial;
      }
      i = sp == std::string::npos ? para.size() + 1 : sp + 1;
    } while (i <= para.size());
    widest = std::max(widest, vorn::gpi::TextWidth(FONT_POINTS, line.c_str(), (int)line.size()));
    ++lines;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return std::min(widest, maxWidth);
}

int ButtonWidth(const char* text) {
  std::string plain;
  for (const char* p = text; *p; ++p)
    if (*p != '~') plain += *p;
  int px = vorn::gpi::TextWidth(FONT_POINTS, plain.c_str(), (int)plain.size());
  return std::max<int>(40, (px + 1) / 2 + 12);
}

struct BoxState {
  bool hasCancel = false;
  USHORT defaultId = 0;
};

MRESULT MessageBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      auto* st = (BoxState*)PVOIDFROMMP(mp2);
      WinSetWindowPtr(hwnd, QWL_USER, st);
      if (HWND b = st ? WinWindowFromID(hwnd, st->defaultId) : 0) {
        WinSetFocus(HWND_DESKTOP, b);
        return MRFROMLONG(TRUE);
      }
      return 0;
    }
    case WM_COMMAND: {
      auto* st = (BoxState*)WinQueryWindowPtr(hwnd, QWL_USER);
      USHORT id = SHORT1FROMMP(mp1);
      if (id == MBID_CANCEL && st && !st->hasCancel) return 0;
      if (!WinWindowFromID(hwnd, id)) return 0;
      WinDismissDlg(hwnd, id);
      return 0;
    }
    case WM_HELP: return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// The screen position of the owner's top-level window, (0, 0) without one.
POINTL OwnerOrigin(HWND owner) {
  if (!owner || owner == HWND_DESKTOP || !WinIsWindow(0, owner)) return POINTL{0, 0};
  HWND top = owner;
  for (HWND p = WinQueryWindow(top, QW_PARENT); p && p != HWND_DESKTOP; p = WinQueryWindow(top, QW_PARENT)) top = p;
  RECTL r = vorn::wm::ScreenRect(top);
  return POINTL{r.xLeft, r.yBottom};
}

std::string Hex(ULONG v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%04lX", (unsigned long)v);
  return buf;
}

}  // namespace

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG idWindow, ULONG flStyle) {
  std::vector<ButtonSpec> buttons;
  std::string text = pszText ? pszText : "";
  std::string title = pszTitle ? pszTitle : "Error";
  if (!ButtonsFor(flStyle, buttons)) {
    vorn::trace::Event("msgbox", {vorn::trace::Field::Raw(Hex(flStyle)), title, text, (unsigned)MBID_ERROR});
    return MBID_ERROR;
  }
  LONG screenW = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), screenH = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  LONG icon = IconFor(flStyle);
  int lines = 0;
  int textPx = WrapText(text, std::max<LONG>(200, screenW * 6 / 10), lines);
  vorn::gpi::FontMetrics fm = vorn::gpi::Metrics(FONT_POINTS);
  LONG textCx = (textPx + 8 + 1) / 2, textCy = std::max<LONG>(8, (lines * fm.height + 2 + 1) / 2);
  LONG textX = MARGIN + (icon ? ICON_CX + MARGIN : 0);
  LONG rowCx = -BUTTON_GAP;
  for (const ButtonSpec& b : buttons) rowCx += ButtonWidth(b.text) + BUTTON_GAP;
  LONG bodyCy = std::max<LONG>(textCy, icon ? ICON_CX : 0);
  LONG cx = std::max(textX + textCx + MARGIN, rowCx + 2 * MARGIN);
  LONG titlePx = vorn::gpi::TextWidth(FONT_POINTS, title.c_str(), (int)title.size());
  cx = std::max<LONG>(cx, (titlePx + 1) / 2 + 40);
  LONG cy = MARGIN + BUTTON_CY + MARGIN + bodyCy + MARGIN;

  // Items: the text, the icon, then the buttons in a centred row.
  std::vector<std::string> iconText;
  std::vector<DIALOGITEM> items;
  LONG textY = MARGIN + BUTTON_CY + MARGIN + (bodyCy - textCy);
  items.push_back({MSGBOX_TEXT_ID, WC_STATIC, nullptr, textX, textY, textCx, textCy,
                   WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, nullptr});
  std::string iconName = "#" + std::to_string(icon);
  if (icon)
    items.push_back({MSGBOX_ICON_ID, WC_STATIC, iconName.c_str(), MARGIN, MARGIN + BUTTON_CY + MARGIN + bodyCy - ICON_CX,
                     ICON_CX, ICON_CX, WS_VISIBLE | SS_SYSICON, nullptr});
  items[0].pszText = text.c_str();
  ULONG defIndex = (flStyle & 0x0300) >> 8;
  if (defIndex >= buttons.size()) defIndex = 0;
  BoxState st;
  LONG x = (cx - rowCx) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const ButtonSpec& b = buttons[i];
    ULONG style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == 0 ? WS_GROUP : 0);
    if (i == defIndex) style |= BS_DEFAULT;
    if (b.id == MBID_HELP) style |= BS_HELP | BS_NOPOINTERFOCUS;
    if (b.id == MBID_CANCEL) st.hasCancel = true;
    LONG w = ButtonWidth(b.text);
    items.push_back({b.id, WC_BUTTON, b.text, x, MARGIN, w, BUTTON_CY, style, nullptr});
    x += w + BUTTON_GAP;
  }
  st.defaultId = buttons[defIndex].id;

  LONG titleBar = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  DIALOGTEMPLATE t{};
  t.pszTitle = title.c_str();
  t.cx = cx;
  t.cy = cy;
  // Template positions count from the owner's frame: centre on the screen all the same.
  POINTL origin = OwnerOrigin(hwndOwner);
  t.x = (std::max<LONG>(0, (screenW - 2 * cx) / 2) - origin.x) / 2;
  t.y = (std::max<LONG>(0, (screenH - 2 * cy - titleBar) / 2) - origin.y) / 2;
  t.flStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | ((flStyle & MB_SYSTEMMODAL) ? FS_SYSMODAL : 0);
  t.flCreateFlags = FCF_TITLEBAR | FCF_DLGBORDER;
  t.codepage = 850;
  t.pszFont = "8.Helv";
  t.items = items.data();
  t.cItems = (ULONG)items.size();
  t.id = MSGBOX_TEMPLATE_ID;

  ULONG answer = MBID_ERROR;
  HWND dlg = WinCreateDlg(HWND_DESKTOP, hwndOwner, MessageBoxProc, &t, &st);
  if (dlg) {
    answer = WinProcessDlg(dlg);
    if (WinIsWindow(0, dlg)) WinDestroyWindow(dlg);
    if (answer == DID_ERROR) answer = MBID_ERROR;
  }
  vorn::trace::Event("msgbox", {vorn::trace::Field::Raw(Hex(flStyle)), title, text, (unsigned)answer});
  return answer;
}
