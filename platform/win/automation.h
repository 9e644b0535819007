// What scripted input needs of the window system: the active window's
// controls as a person sees them (present, visible, enabled, not covered),
// where to click them, their state for a dump, and the screen as a picture.
// Nothing here changes a window; input itself goes in through RouteInput.
#pragma once

#include <string>

#include "platform/os2def.h"

namespace vorn::wm {

// The screen point at the centre of control `id` of the active window, when a
// click there reaches that control; otherwise 0, with the reason in `why`
// ("there is no control 5 of dialog 100", "... is hidden", "... is disabled",
// "... is covered", "no window is active").
HWND ClickableControl(ULONG id, LONG& x, LONG& y, std::string& why);
// The centre of the item whose text is `text` in list or combo box `control`
// (brought into view, a combo box dropped down first), when a click there
// reaches the control; false with the reason in `why`.
bool ItemPoint(HWND control, ULONG id, const std::string& text, LONG& x, LONG& y, std::string& why);
// Writes one `dump` trace event per control of the active window; false when
// no window is active.
bool DumpActiveWindow();
// The most characters entry field `control` takes (its text limit), or -1
// when `control` is no entry field.
long EntryFieldLimit(HWND control);
// Writes an `input` trace event: what the user did (`what`: "click",
// "key enter", "type TEXT"...) at window `target`, named by its dialog's
// template id and its control id.
void TraceInput(HWND target, const std::string& what);
// Composes the screen and writes it as a PNG file (host path); false with
// the reason in `why`, when given, when it cannot be written.
bool WriteScreenPng(const std::string& hostPath, std::string* why = nullptr);

}  // namespace vorn::wm
