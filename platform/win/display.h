// The narrow interface between the window system and a screen. A front end
// presents pixels and delivers input; it knows nothing of windows beyond the
// top-level summary it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::gpi {
struct Surface;
}

namespace vorn {

// Input in screen pixels, origin at the lower left of the virtual screen.
struct InputEvent {
  // Restore: the desktop brought back the host window of a minimised
  // top-level window (`hwnd`), which is restored as its icon's click would.
  enum Kind { None, MouseMove, ButtonDown, ButtonUp, Wheel, Key, Char, Close, Restore };
  Kind kind = None;
  uint32_t hwnd = 0;       // the top-level window (Restore)
  int x = 0, y = 0;        // pointer position (mouse events)
  int button = 1;          // 1 left, 2 right, 3 middle
  int clicks = 1;          // 2 for the second press of a double click; 0: the
                           // front end does not count, the core decides by time
  int wheel = 0;           // wheel steps, positive away from the user
  uint16_t vkey = 0;       // VK_* for Key (0 for a plain character key)
  uint16_t ch = 0;         // CP850 character for Char (and for Key when it has one)
  uint16_t kc = 0;         // KC_SHIFT | KC_CTRL | KC_ALT
  bool keyUp = false;
};

// What a front end needs to know of the top-level windows, front to back.
struct TopLevel {
  uint32_t hwnd = 0;
  uint32_t owner = 0;  // the top-level window that owns this one, or 0
  int x = 0, y = 0, cx = 0, cy = 0;  // screen pixels, origin lower left
  std::string titleUtf8;
  bool active = false;
  bool minimized = false;
  const uint32_t* iconRgba = nullptr;  // 32 x 32, 0xAARRGGBB, or nullptr
};

class Display {
 public:
  virtual ~Display() = default;
  // The screen changed; `screen` is the whole virtual screen.
  virtual void Present(const gpi::Surface& screen) {}
  virtual void TopLevelsChanged(const std::vector<TopLevel>& windows) {}
  // Takes one pending input event without waiting.
  virtual bool Poll(InputEvent& event) { return false; }
  // Waits until input is pending or the clock reaches untilMs (UINT64_MAX: no
  // timer is due). A virtual clock jumps forward instead.
  virtual void Wait(uint64_t untilMs) {}
  // Milliseconds since the display was opened.
  virtual uint64_t NowMs() = 0;
  // Lets time pass by (script `wait`): a virtual clock jumps, a real one sleeps
  // while input still arrives.
  virtual void Advance(uint64_t ms) = 0;
  virtual void Beep(unsigned frequency, unsigned ms) {}
  // Whether drawing done outside a paint message (a progress bar during a
  // long piece of work) is to be composed and presented at once. A screen
  // nobody watches is composed when the program next waits.
  virtual bool ShowsDrawingAtOnce() const { return true; }
  // Nobody is left to give input (a script has run out, or no person can
  // type): says so on standard error, naming the window that waits, and ends
  // the process with 70.
  virtual void NoInputLeft();
};

// The display chosen at start-up. Until one is set, a display with a virtual
// clock and nobody in front of it stands in (tests).
Display& CurrentDisplay();
void SetDisplay(std::unique_ptr<Display> display);
// A display with a virtual clock that moves only when told to, and nobody in
// front of it: waiting for input there is waiting for ever (NoInputLeft).
std::unique_ptr<Display> CreateVirtualClockDisplay();

// A source of scripted input, consulted whenever the program waits and the
// display has no input pending. Step takes one step (it routes input through
// wm::RouteInput, lets time pass, or acts on the screen) and answers false
// once nothing is left.
class InputScript {
 public:
  virtual ~InputScript() = default;
  virtual bool Step() = 0;
};
// The script in use, or nullptr; the core does not own it.
InputScript* CurrentInputScript();
void SetInputScript(InputScript* script);

namespace wm {
// Input as a person gives it, routed by hit-testing into messages.
void RouteInput(const InputEvent& ev);
}  // namespace wm

}  // namespace vorn
