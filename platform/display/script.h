// The script of VORN_SCRIPT: one action a line, run whenever the program
// waits for input and the display has none pending, as a person at the mouse
// and keyboard would act in the active window. Loading checks every line
// first; a bad line fails the load with "FILE:LINE: what is wrong" in
// `error`, and nothing runs. A loaded script is the platform's input script
// (CurrentInputScript) until it is cleared.
#pragma once

#include <string>

namespace vorn::display {

bool LoadScriptFile(const std::string& hostPath, std::string& error);
bool LoadScriptText(const std::string& text, const std::string& name, std::string& error);
// Forgets the script (tests).
void ClearScript();
bool ScriptLoaded();

}  // namespace vorn::display
