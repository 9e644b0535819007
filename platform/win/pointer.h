// Pointer handles: what WinLoadPointer, WinQuerySysPointer and
// WinDestroyPointer hand out, and the images behind them (pointer.cpp).
#pragma once

#include "platform/gpi/gfx.h"
#include "platform/os2def.h"
#include "platform/pmwin.h"

namespace vorn::wm {

// The image of a pointer handle (loaded, copied or a system pointer); nullptr
// for an unknown or destroyed handle.
const gpi::Image* PointerImage(HPOINTER hptr);
// Converts a resource pointer image; false (and `out` empty) when its size is
// outside 1..256 or it has no rows. Unknown palette characters are transparent.
bool ImageFromResource(const POINTERIMAGE& res, gpi::Image& out);
// WinLoadPointer's work on a given resource table; 0 when the table holds no
// usable RT_POINTER resource of that id.
HPOINTER LoadPointerFrom(const RESOURCETABLE& table, ULONG id);

}  // namespace vorn::wm
