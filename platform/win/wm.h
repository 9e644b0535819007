// What the window manager core offers the rest of the platform (controls,
// message box, file dialog, desktop shell, front ends) beyond the public calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os2def.h"

// Private messages of the platform's own classes (never seen by the program).
// WM_VORN_ITEMRECT: a list box or combo box brings the item whose text equals
// (const char*)mp1 into view (a combo box drops its list down first) and stores
// the item's rectangle in SCREEN coordinates in *(PRECTL)mp2; answers TRUE,
// or FALSE when there is no such item. Used by the script's select and open.
#define WM_VORN_ITEMRECT 0x0F00
// WM_VORN_DUMPSTATE: a control appends a description of its state (selection,
// item count, top index...) to *(std::string*)mp1, for the script's dump.
#define WM_VORN_DUMPSTATE 0x0F01
// WM_VORN_LISTSTATE: a list box fills *(wm::ListState*)mp1 (platform/win/view.h)
// with its rows, horizontal scroll position and scroll bar, for a front end.
#define WM_VORN_LISTSTATE 0x0F02

namespace vorn::wm {

// The template id of the dialog that a window belongs to (the window itself
// when it is a dialog, else its nearest dialog ancestor); 0 when none.
ULONG DialogTemplateId(HWND hwnd);
// The id of a control as the trace names it (QWS_ID).
ULONG ControlId(HWND hwnd);
// The platform's clock in milliseconds (virtual on the headless front end).
uint64_t NowMs();
// When the next timer is due on that clock; UINT64_MAX when none runs.
uint64_t NextTimerDue();
// Window rectangle in screen coordinates.
RECTL ScreenRect(HWND hwnd);
// The font point size a window draws with (its own "size.face" presentation
// parameter or the nearest ancestor's/owner's; 8 by default).
int FontPoints(HWND hwnd);

}  // namespace vorn::wm

namespace vorn::wm {
// Reads VORN_SCREEN again (tests).
void ReloadSettings();
// False when VORN_SCREEN is set and is no screen size (WIDTHxHEIGHT, from
// 320x240 to 8192x8192).
bool ScreenSettingValid();
}  // namespace vorn::wm
