// The front ends the platform's start-up chooses from.
#pragma once

#include <memory>
#include <string>

#include "platform/win/display.h"
#include "platform/wp/shell.h"

namespace vorn::display {

// A virtual clock that moves only when told to, and nobody in front of it:
// scripted runs (tests, unattended installs).
std::unique_ptr<Display> CreateHeadlessDisplay();

// Why the window front end did not open.
enum class WindowFailure {
  None,        // it opened
  NotInBuild,  // this build has no window front end
  NoLibrary,   // the SDL2 library cannot be loaded, or lacks a call
  NoDisplay,   // no window system answers
};
struct WindowOpening {
  std::unique_ptr<Display> display;  // the front end, when it opened
  WindowFailure failure = WindowFailure::None;
  std::string reason;  // one line naming what is missing, when it did not
};
// A real window for each of the program's top-level windows, through SDL2
// loaded at run time.
WindowOpening CreateSdlDisplay();
// Character cells on the terminal at standard input and output; fails
// (nullptr, with the reason in `error`) when they are not a terminal or the
// terminal is one it cannot drive (TERM unset, dumb or unknown).
std::unique_ptr<Display> CreateTtyDisplay(std::string& error);
// Whether standard input and output are both a terminal.
bool TerminalAvailable();

// The PNG of one of the desktop shell's icons, drawn from the system
// pointers; the start-up hands it to the shell with wp::SetIconSource.
bool DesktopIconPng(wp::ObjectIcon icon, std::string& png);

}  // namespace vorn::display
