// What the kernel layer asks of the layers above it.
#pragma once

namespace vorn::dos {

// DosBeep's tone goes to this handler (the display's sound or bell); until one
// is set, a tone is only traced.
using BeepHandler = void (*)(unsigned frequency, unsigned ms);
void SetBeepHandler(BeepHandler handler);

// Work a layer leaves for the moment the program next waits for input or
// ends (the desktop shell writes its store then, once for all the changes
// made since the program last waited). A routine asked for twice before it
// ran runs once. The window system runs them before it waits, DosExit before
// the process ends.
using IdleRoutine = void (*)();
void RunWhenIdle(IdleRoutine routine);
void RunIdleRoutines();

}  // namespace vorn::dos
