// The front ends the platform's start-up chooses from.
#pragma once

#include <memory>
#include <string>

#include "platform/win/display.h"
#include "platform/wp/shell.h"

namespace vorn {

// A virtual clock that moves only when told to, and nobody in front of it:
// scripted runs (tests, unattended installs).
std::unique_ptr<Display> CreateHeadlessDisplay();
// A real window; fails (nullptr, with the reason in `error`) when no display
// can be reached or this build has no window front end.
std::unique_ptr<Display> CreateSdlDisplay(std::string& error);

// The PNG of one of the desktop shell's icons, drawn from the system
// pointers; the start-up hands it to the shell with shell::SetIconSource.
bool DesktopIconPng(shell::ObjectIcon icon, std::string& png);

}  // namespace vorn
