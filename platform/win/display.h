// The narrow interface between the window system and a screen. A front end
// presents pixels and delivers input; it knows nothing of windows beyond the
// top-level summary it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::gfx {
struct Surface;
}

namespace vorn {

// Input in screen pixels, origin at the lower left of the virtual screen.
struct InputEvent {
  enum Kind { None, MouseMove, ButtonDown, ButtonUp, Wheel, Key, Char, Close };
  Kind kind = None;
  int x = 0, y = 0;        // pointer position (mouse events)
  int button = 1;          // 1 left, 2 right, 3 middle
  int clicks = 1;          // 2 for the second press of a double click
  int wheel = 0;           // wheel steps, positive away from the user
  uint16_t vkey = 0;       // VK_* for Key (0 for a plain character key)
  uint16_t ch = 0;         // CP850 character for Char (and for Key when it has one)
  uint16_t kc = 0;         // KC_SHIFT | KC_CTRL | KC_ALT
  bool keyUp = false;
};

// What a front end needs to know of the top-level windows, front to back.
struct TopLevel {
  uint32_t hwnd = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // screen pixels, origin lower left
  std::string titleUtf8;
  bool active = false;
  bool minimized = false;
  const uint32_t* iconRgba = nullptr;  // 32 x 32, 0xAARRGGBB, or nullptr
};

class Display {
 public:
  virtual ~Display() = default;
  // The screen changed inside the given rectangle (screen pixels, origin lower left).
  virtual void Present(const gfx::Surface& screen, int x, int y, int cx, int cy) {}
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
  // True for a display that has no person in front of it: without a script
  // the program cannot get input there.
  virtual bool Headless() const { return false; }
};

// The display chosen at start-up; never null after the platform's main has run.
Display& CurrentDisplay();
void SetDisplay(std::unique_ptr<Display> display);

std::unique_ptr<Display> CreateHeadlessDisplay();
// Fails (nullptr, with the reason in `error`) when no display can be reached
// or the front end was not built.
std::unique_ptr<Display> CreateSdlDisplay(std::string& error);

}  // namespace vorn
