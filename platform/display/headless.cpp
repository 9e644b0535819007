// The headless front end: a virtual clock that moves only when told to, and
// nobody in front of it, so that input comes from the script alone.
#include "platform/display/frontends.h"

namespace vorn::display {

// The virtual clock is the window system's own; nothing more is needed.
std::unique_ptr<Display> CreateHeadlessDisplay() { return CreateVirtualClockDisplay(); }

#ifndef VORN_HAVE_SDL
WindowOpening CreateSdlDisplay() {
  WindowOpening result;
  result.failure = WindowFailure::NotInBuild;
  result.reason = "this build has no window front end";
  return result;
}
#endif

}  // namespace vorn::display
