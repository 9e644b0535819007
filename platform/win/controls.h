// Registration of the built-in control classes (static, button, entry field,
// list box, combo box) and the message box's and file dialog's own classes.
// Called by WinInitialize.
#pragma once

#include <string>

#include "platform/os2def.h"

// The window procedures of the built-in classes and the helpers they share.
namespace vorn::ctl {
void RegisterControlClasses(HAB hab);
MRESULT StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ListBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Window-word offset of a control's state; the first word (QWL_USER) stays
// free for the program, as on the platform.
constexpr LONG QWP_CTLDATA = 8;
constexpr ULONG CB_CTLWORDS = 16;

// A list box style of the platform's own: the drop-down list of a combo box
// (a click selects and ends the choice with LN_ENTER; it never takes the focus).
constexpr ULONG LS_VORN_COMBOLIST = 0x00000100UL;

// WM_CONTROL(id, code) sent to the window's owner; returns its answer.
MRESULT NotifyOwner(HWND hwnd, USHORT code);
// The window's text (through WinQueryWindowText), CP850.
std::string WindowText(HWND hwnd);
// Text width in pixels at the window's font.
int TextWidthFor(HWND hwnd, const char* text, int len);
// Fills (x0, y0)-(x1, y1) of a control's presentation space, exclusive at the
// right and top; nothing when the rectangle is empty.
void Fill(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG color);
// The focus mark: a dotted outline just inside r, every other pixel in `color`.
void DottedRect(HPS hps, const RECTL& r, LONG color);
// Orders two texts by their bytes' ASCII upper case; a text that is the start
// of the other comes first. Negative, zero or positive, as strcmp.
int CompareNoCase(const std::string& a, const std::string& b);
}  // namespace vorn::ctl
